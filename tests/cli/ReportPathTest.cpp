/*
 * Tests CheckReportPath, which returns an empty string when a report may be written at a path and
 * otherwise a message that starts with the path and holds the reason. The second argument is the
 * root of the medium under test, ending in a slash, or nullopt when there is none. The fixture
 * gives each test a fresh temporary folder holding a subfolder and a plain file. The mounted test
 * makes its own medium, links onto it and remounts it read-only.
 */
#include "cli/ReportPath.h"

#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/SizeLimitedMount.h"

namespace fs = std::filesystem;

class ReportPathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp fills in the X's in place, so the name must be a writable array.
        char folder[] = "/tmp/vexlorn-report-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
        fs::create_directory(folder_ + "/sub");
        std::ofstream(folder_ + "/file") << "x";
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string folder_;
};

// A path whose file does not exist yet and an existing file are both accepted.
TEST_F(ReportPathTest, AFileInAWritableFolderElsewhereIsAccepted) {
    for (const std::string& path : {folder_ + "/r.svg", folder_ + "/sub/r.svg", folder_ + "/file"})
        EXPECT_EQ(CheckReportPath(path, std::nullopt), "") << path;
    // /proc is another device than this folder.
    EXPECT_EQ(CheckReportPath(folder_ + "/r.svg", "/proc/"), "");
}

// A missing parent, a file used as a folder and a folder itself each get their own reason after
// the same prefix; a trailing slash and an empty path share the reason that there is no file name.
TEST_F(ReportPathTest, RefusesWithTheReason) {
    struct Case {
        std::string path;
        std::string why;
    } cases[] = {
        {folder_ + "/missing/r.svg", std::strerror(ENOENT)},
        {folder_ + "/file/r.svg", "不是目录"},
        {folder_ + "/sub", "这是一个目录"},
        {folder_ + "/sub/", "没有文件名"},
        {"", "没有文件名"},
    };
    for (const Case& c : cases) {
        const std::string error = CheckReportPath(c.path, std::nullopt);
        // rfind from position 0 tests that the message starts with the prefix.
        EXPECT_EQ(error.rfind("无法把报告写到 " + c.path + "：", 0), 0u) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
}

TEST_F(ReportPathTest, RefusesTheMediumUnderTest) {
    // A writable folder is still refused when it lies under the medium root.
    const std::string error = CheckReportPath(folder_ + "/sub/r.svg", folder_ + "/");
    EXPECT_NE(error.find("被测的介质"), std::string::npos) << error;
}

TEST(ReportPathMounted, RefusesAReadOnlyFolderAndALinkOntoTheMedium) {
    SizeLimitedMount medium("64k");
    SKIP_UNLESS_MOUNTED(medium);
    std::ofstream(medium.Root() + "old.svg") << "<svg/>";
    char folder[] = "/tmp/vexlorn-report-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string link = std::string(folder) + "/r.svg";
    // The link sits outside the medium but points at a file on it, so it is refused only when that
    // medium is named.
    ASSERT_EQ(::symlink((medium.Root() + "old.svg").c_str(), link.c_str()), 0);
    const std::string error = CheckReportPath(link, medium.Root());
    EXPECT_NE(error.find("被测的介质"), std::string::npos) << error;
    EXPECT_EQ(CheckReportPath(link, std::nullopt), "");

    std::string root = medium.Root();
    // Root() ends in a slash, which the path given to mount(2) drops.
    root.pop_back();
    ASSERT_EQ(::mount(nullptr, root.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    // Even root may not write there: the folder, and the file through the link.
    EXPECT_NE(CheckReportPath(root + "/r.svg", std::nullopt).find(std::strerror(EROFS)),
              std::string::npos);
    EXPECT_NE(CheckReportPath(link, std::nullopt).find(std::strerror(EROFS)), std::string::npos);
    fs::remove_all(folder);
}
