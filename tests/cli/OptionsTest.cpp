/*
 * Checks ParseSize and ParseCliOptions through Parse, which puts a program name in front of the
 * test's arguments as argv[0]. Each parse yields either CliOptions or a message string. Accepted
 * lines are checked field by field. Refused lines must give a non-empty message, and where an
 * option's own argument is missing, the message must start with that option's name.
 */
#include "cli/Options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// arguments is taken by value, so inserting the program name leaves the caller's vector alone, and
// data() then serves as the argv array.
std::variant<CliOptions, std::string> Parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "vexlorn-cli");
    return ParseCliOptions(static_cast<int>(arguments.size()), arguments.data());
}

}  // namespace

TEST(CliOptions, Sizes) {
    struct Case {
        const char* text;
        // nullopt marks a text ParseSize must refuse.
        std::optional<std::uint64_t> bytes;
    } cases[] = {
        {"1024", 1024},
        {"512M", 512ull << 20},
        {"4g", 4ull << 30},
        {"2T", 2ull << 40},
        {"16k", 16ull << 10},
        {"", std::nullopt},
        {"M", std::nullopt},
        {"4GB", std::nullopt},
        {"-1", std::nullopt},
        {"1.5G", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"17179869184G", std::nullopt},  // 2^64 bytes does not fit
    };
    // The text is streamed with each failure so the failing case is named.
    for (const Case& c : cases) EXPECT_EQ(ParseSize(c.text), c.bytes) << c.text;
}

TEST(CliOptions, AcceptedCommandLines) {
    // A lone non-option argument becomes root, and flags not given stay false.
    auto options = std::get<CliOptions>(Parse({"/media/u/CARD", "--no-prompt"}));
    EXPECT_EQ(options.root, "/media/u/CARD");
    EXPECT_TRUE(options.noPrompt);
    EXPECT_FALSE(options.allowNonRemovable);

    // Sizes given to --simulate and --real stand without any root.
    options = std::get<CliOptions>(Parse({"--simulate", "4G", "--real", "512M"}));
    EXPECT_EQ(options.simulateBytes, 4ull << 30);
    EXPECT_EQ(options.realBytes, 512ull << 20);
    EXPECT_TRUE(options.root.empty());

    // After "--" an argument starting with a dash is still taken as the root.
    options = std::get<CliOptions>(Parse({"--allow-non-removable", "--", "-odd name"}));
    EXPECT_EQ(options.root, "-odd name");
    EXPECT_TRUE(options.allowNonRemovable);

    EXPECT_TRUE(std::get<CliOptions>(Parse({"--help"})).help);

    EXPECT_TRUE(std::get<CliOptions>(Parse({"--iops", "/media/u/CARD"})).iops);
    EXPECT_FALSE(std::get<CliOptions>(Parse({"/media/u/CARD"})).iops);

    options = std::get<CliOptions>(
        Parse({"--quick", "--allow-non-removable", "--json", "/media/u/CARD"}));
    EXPECT_TRUE(options.quick);
    EXPECT_TRUE(options.json);
    EXPECT_TRUE(options.allowNonRemovable);
    EXPECT_EQ(options.root, "/media/u/CARD");
    EXPECT_FALSE(std::get<CliOptions>(Parse({"/media/u/CARD"})).quick);
}

TEST(CliOptions, RefusedCommandLines) {
    const std::vector<std::vector<const char*>> cases = {
        {},
        {"/a", "/b"},
        {"--bogus", "/a"},
        {"--simulate"},
        {"--simulate", "lots"},
        {"--real", "1G", "/a"},
        {"--simulate", "1G", "/a"},
        {"--simulate", "1G", "--real", "2G"},
        {""},
        {"--quick"},
        {"--quick", "--simulate", "1G"},
        {"--quick", "--iops", "/a"},
        {"--quick", "--no-prompt", "/a"},
        {"--quick", "--report", "r.svg", "/a"},
    };
    for (const auto& arguments : cases) {
        auto result = Parse(arguments);
        // The argument count is all that tells which case failed.
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << arguments.size();
        EXPECT_FALSE(std::get<std::string>(result).empty());
    }
}

TEST(CliOptions, AnOptionsArgumentIsNeverTheNextOption) {
    struct Case {
        std::vector<const char*> arguments;
        // rfind(named, 0) == 0 below is a prefix test: the message must begin with this option's
        // name.
        const char* named;  // the option the message must name
    } cases[] = {
        {{"--report", "--json", "/a"}, "--report"},
        {{"/a", "--report"}, "--report"},
        {{"/a", "--report", ""}, "--report"},
        {{"--report", "--", "/a"}, "--report"},
        {{"--simulate", "--real", "1G"}, "--simulate"},
        {{"--simulate"}, "--simulate"},
        {{"--simulate", "4G", "--real", "--json"}, "--real"},
        {{"--simulate", "4G", "--real"}, "--real"},
    };
    for (const Case& c : cases) {
        const auto result = Parse(c.arguments);
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.named;
        const std::string& error = std::get<std::string>(result);
        // The message must also contain the text that every missing-argument message carries.
        EXPECT_EQ(error.rfind(c.named, 0), 0u) << error;
        EXPECT_NE(error.find("缺少"), std::string::npos) << error;
    }
    // A single dash is an ordinary first character for a file name.
    EXPECT_EQ(std::get<CliOptions>(Parse({"--report", "-x.svg", "/a"})).svgReport, "-x.svg");
}
