#include "report/BlockClassTable.h"

#include <array>
#include <cstddef>

namespace {

struct Look {
    std::string_view key;
    std::string_view label;
    std::string_view colour;
};

// In the enumeration's order. Intact is the only green; data that came back from elsewhere is red
// and brown, lost writes are blues, damage is amber, purple and black, an absent file grey.
constexpr std::array<Look, kBlockClassCount> kLooks{{
    {"intact", "完好", "#2e9d4f"},
    {"otherPlace", "别处的数据（地址回绕）", "#d7301f"},
    {"otherRun", "以前测试留下的旧数据", "#8c510a"},
    {"nearlyIntact", "个别位出错", "#f0b400"},
    {"zeros", "全 00（写入丢失）", "#2c5fb8"},
    {"ones", "全 FF（写入丢失）", "#7fb8e0"},
    {"garbage", "乱码", "#7b3294"},
    {"unreadable", "读取失败", "#202020"},
    {"missing", "文件缺失或过短", "#b0b0b0"},
}};

const Look& LookOf(BlockClass blockClass) {
    return kLooks[static_cast<std::size_t>(blockClass)];
}

}  // namespace

std::string_view BlockClassKey(BlockClass blockClass) {
    return LookOf(blockClass).key;
}

std::string_view BlockClassLabel(BlockClass blockClass) {
    return LookOf(blockClass).label;
}

std::string_view BlockClassColour(BlockClass blockClass) {
    return LookOf(blockClass).colour;
}
