// The SVG report as a file, on every system: a folder or name outside ASCII (Chinese, as users
// name them) must not turn into another path on Windows, whose narrow paths use a code page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "report/SvgReport.h"
#include "report/support/ExampleReports.h"

namespace fs = std::filesystem;

namespace {

fs::path Utf8Path(const std::string& path) {
    return fs::path(std::u8string(path.begin(), path.end()));
}

}  // namespace

TEST(SvgFile, IsWrittenWhereItsUtf8PathSaysAndFailsWhereItCannot) {
    const CardReport report = example_reports::HalfWrappedCounterfeit();
    const fs::path folder = fs::temp_directory_path() / Utf8Path("检测报告-svg-test");
    fs::remove_all(folder);
    ASSERT_TRUE(fs::create_directory(folder));
    const std::u8string folderName = folder.u8string();
    const std::string path = std::string(folderName.begin(), folderName.end()) + "/卡报告.svg";

    ASSERT_EQ(WriteSvgReport(report, path), "");
    std::string written;
    {
        // Closed before the folder goes: Windows removes no file that is open.
        std::ifstream file(Utf8Path(path), std::ios::binary);
        written.assign(std::istreambuf_iterator<char>(file), {});
    }
    EXPECT_EQ(written, FormatSvgReport(report));
    EXPECT_NE(written.find("</svg>"), std::string::npos);

    EXPECT_NE(WriteSvgReport(report, path + ".absent/报告.svg"), "");
    fs::remove_all(folder);
}
