/*
 * Parses vexlorn-cli's arguments in one pass into CliOptions and checks how they combine only
 * after the loop, so the order of options never matters. A problem comes back as the string
 * alternative of the variant, and the first one found ends parsing. Sizes for --simulate and
 * --real go through ParseSize. --help skips every combination check, so help is shown even beside
 * conflicting options.
 */
#include "cli/Options.h"

#include <cctype>
#include <charconv>
#include <string_view>

const char kCliUsage[] =
    "用法: vexlorn-cli [--no-prompt] [--allow-non-removable] [--iops] [--json] [--report 文件.svg] "
    "目录\n"
    "      vexlorn-cli --simulate 容量 [--real 实际容量] [--iops] [--json] [--report 文件.svg]\n"
    "      vexlorn-cli --quick [--allow-non-removable] [--json] 目录\n"
    "      vexlorn-cli --quick 设备\n"
    "\n"
    "把测试文件写满 目录 "
    "所在的优盘/TF卡/SD卡，提示弹出并插回后读回校验，给出鉴定结果，再删除测试文件。\n"
    "\n"
    "  --no-prompt            不等待弹出和插回；校验前先把测试文件写到介质上并丢弃其缓存页\n"
    "  --allow-non-removable  允许测试不在可移动介质上的目录\n"
    "  --simulate 容量        测试一张模拟卡（如 512M、4G），不碰任何真实文件；它存下的数据\n"
    "                         每 1G 占 64M 内存，容量以本机内存的一半装得下为限\n"
    "  --real 实际容量        模拟卡只真实存得下这么多（地址回绕的扩容卡）\n"
    "  --iops                 删除测试文件后再测 4KiB 随机读写（约半分钟，慢卡要几分钟），\n"
    "                         看是否达到 A1、A2\n"
    "  --json                 结束时在标准输出给出一个 JSON 对象，文字改到标准错误\n"
    "  --report 文件.svg      把报告画成一张 SVG 图；测试开始前先确认能写，且不在被测的介质上\n"
    "  --quick                不写满，只在卡的分区上选些地方写入再读回（一分钟内），判断是不是\n"
    "                         扩容卡；原有数据先记在系统盘上，检测完写回；需要 root 权限。\n"
    "                         给出设备（如 /dev/sdb1）时只恢复：检测被中断、卡挂载不上时用\n"
    "\n"
    "提问是否插回时：卡插回后按回车（或回答 y、是、好、对、确认、ok）；回答 n、no、否、不、\n"
    "不是、没有、没 或 插不回来 表示介质插不回来。确认了 5 次介质都不在原处，或一共问了 20 次，\n"
    "就不再问。\n"
    "\n"
    "退出状态: 0 正常, 1 有问题, 2 用法或环境错误（卡正常但报告图写不出来也是 2）\n";

// Takes decimal digits only, with no sign or spaces, then at most one binary suffix. For example,
// "4G" gives value 4 and shift 30, so the result is 4 << 30 = 4294967296.
std::optional<std::uint64_t> ParseSize(const std::string& text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    auto [rest, error] = std::from_chars(text.data(), end, value);
    // A text with no leading digit, such as "" or "G", fails here, and so does a number too big
    // for 64 bits.
    if (error != std::errc() || rest == text.data()) return std::nullopt;
    unsigned shift = 0;
    if (rest != end) {
        switch (std::toupper(static_cast<unsigned char>(*rest))) {
            case 'K':
                shift = 10;
                break;
            case 'M':
                shift = 20;
                break;
            case 'G':
                shift = 30;
                break;
            case 'T':
                shift = 40;
                break;
            default:
                return std::nullopt;
        }
        // Exactly one suffix letter may follow the digits: "4GB" and "4G " both give nullopt.
        if (++rest != end) return std::nullopt;
    }
    // Refuses a value whose high bits the shift would lose. For example, "16777216T" is 2^24
    // against UINT64_MAX >> 40 = 2^24 - 1.
    if (shift != 0 && value > (UINT64_MAX >> shift)) return std::nullopt;
    return value << shift;
}

std::variant<CliOptions, std::string> ParseCliOptions(int argc, const char* const* argv) {
    CliOptions options;
    bool optionsEnded = false;  // after "--" every argument is a directory, even "-x"
    for (int k = 1; k < argc; ++k) {
        const std::string_view argument = argv[k];
        // An option's argument that looks like the next option is a slip: "--report --json DIR"
        // must not write a file named "--json".
        const auto argumentFollows = [&] {
            // An empty next argument also counts as missing, so "--report ''" is refused instead
            // of naming an empty file. Single-dash text such as "-x" is still taken as the value.
            return k + 1 < argc && argv[k + 1][0] != '\0' &&
                   std::string_view(argv[k + 1]).substr(0, 2) != "--";
        };
        // On success this stores the size and moves k past the value; on failure it returns the
        // message. A repeated --simulate or --real just overwrites the earlier size.
        auto sizeArgument = [&](std::optional<std::uint64_t>& size) -> std::optional<std::string> {
            if (!argumentFollows()) return std::string(argument) + " 后面缺少容量";
            size = ParseSize(argv[++k]);
            if (!size) return "容量看不懂: " + std::string(argv[k]) + "（例如 512M、4G）";
            return std::nullopt;
        };
        // A lone "-" is not an option (its size is 1), so it becomes the directory, as every
        // argument does after "--".
        const bool isOption = !optionsEnded && argument.size() > 1 && argument[0] == '-';
        if (isOption && argument == "--") {
            optionsEnded = true;
        } else if (isOption && (argument == "-h" || argument == "--help")) {
            options.help = true;
        } else if (isOption && argument == "--no-prompt") {
            options.noPrompt = true;
        } else if (isOption && argument == "--allow-non-removable") {
            options.allowNonRemovable = true;
        } else if (isOption && argument == "--quick") {
            options.quick = true;
        } else if (isOption && argument == "--iops") {
            options.iops = true;
        } else if (isOption && argument == "--json") {
            options.json = true;
        } else if (isOption && argument == "--report") {
            if (!argumentFollows()) return "--report 后面缺少文件名";
            options.svgReport = argv[++k];
        } else if (isOption && argument == "--simulate") {
            if (auto error = sizeArgument(options.simulateBytes)) return *error;
        } else if (isOption && argument == "--real") {
            if (auto error = sizeArgument(options.realBytes)) return *error;
        } else if (isOption) {
            return "不认识的选项: " + std::string(argument);
        } else {
            // A second directory is refused, and so is an empty one such as "".
            if (!options.root.empty()) return "只能给一个目录";
            if (argument.empty()) return "目录不能为空";
            options.root = argument;
        }
    }
    if (options.help) return options;
    if (options.realBytes && !options.simulateBytes) return "--real 只能和 --simulate 一起用";
    if (options.simulateBytes && !options.root.empty()) return "--simulate 不需要目录";
    // --real equal to --simulate passes, so a simulated card may really hold all of its capacity.
    if (options.simulateBytes && options.realBytes && *options.realBytes > *options.simulateBytes)
        return "--real 不能大于 --simulate";
    if (!options.simulateBytes && options.root.empty()) return "请给出要鉴定的介质的目录";
    if (options.quick &&
        (options.simulateBytes || options.iops || options.noPrompt || !options.svgReport.empty()))
        return "--quick 只能和 --allow-non-removable、--json 一起用";
    return options;
}
