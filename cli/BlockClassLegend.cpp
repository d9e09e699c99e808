#include "cli/BlockClassLegend.h"

#include <array>
#include <cstddef>

namespace {

struct Look {
    std::string_view colour;
    std::string_view label;
};

// In the enumeration's order. Intact is the only green; data that came back from elsewhere is red
// and brown, lost writes are blues, damage is amber, purple and black, an absent file grey.
constexpr std::array<Look, kBlockClassCount> kLooks{{
    {"#2e9d4f", "完好"},
    {"#d7301f", "别处的数据（地址回绕）"},
    {"#8c510a", "以前测试留下的旧数据"},
    {"#f0b400", "个别位出错"},
    {"#2c5fb8", "全 00（写入丢失）"},
    {"#7fb8e0", "全 FF（写入丢失）"},
    {"#7b3294", "乱码"},
    {"#202020", "读取失败"},
    {"#b0b0b0", "文件缺失或过短"},
}};

const Look& LookOf(BlockClass blockClass) {
    return kLooks[static_cast<std::size_t>(blockClass)];
}

}  // namespace

std::string_view BlockClassColour(BlockClass blockClass) {
    return LookOf(blockClass).colour;
}

std::string_view BlockClassLabel(BlockClass blockClass) {
    return LookOf(blockClass).label;
}
