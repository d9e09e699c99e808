// The drive list and the medium rule on Windows, under Wine: the system drive is fixed, the test
// drive that tools/test-windows.sh maps is of removable type.
#include "platform/RemovableDrives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

TEST(Win32RemovableDrives, TheSystemDriveIsNeitherListedNorRemovable) {
    const std::vector<std::string> roots = ListRemovableDriveRoots();
    EXPECT_EQ(std::count(roots.begin(), roots.end(), "C:\\"), 0);
    // A fixed drive, a folder on it, an empty path and a path of invalid bytes must all count as
    // not removable.
    EXPECT_FALSE(IsOnRemovableMedium("C:\\"));
    const std::u8string temp = std::filesystem::temp_directory_path().u8string();
    EXPECT_FALSE(IsOnRemovableMedium(std::string(temp.begin(), temp.end())));
    EXPECT_FALSE(IsOnRemovableMedium(""));
    EXPECT_FALSE(IsOnRemovableMedium("\xBF\xA8"));
    // Each listed root has the form "X:\" of three characters and must itself count as removable,
    // so the list and the medium rule agree.
    for (const std::string& root : roots) {
        ASSERT_EQ(root.size(), 3u) << root;
        EXPECT_EQ(root.substr(1), ":\\") << root;
        EXPECT_TRUE(IsOnRemovableMedium(root)) << root;
    }
}

TEST(Win32RemovableDrives, TheTestDriveIsListedAndRemovable) {
    const char* letter = std::getenv("VEXLORN_TEST_DRIVE");
    if (letter == nullptr || *letter == '\0')
        GTEST_SKIP() << "VEXLORN_TEST_DRIVE names no test drive (tools/test-windows.sh maps one)";
    // The variable holds a letter with its colon, such as "E:", so the root becomes "E:\", the
    // same form the list uses.
    const std::string root = std::string(letter) + "\\";
    const std::vector<std::string> roots = ListRemovableDriveRoots();
    EXPECT_EQ(std::count(roots.begin(), roots.end(), root), 1) << root;
    EXPECT_TRUE(IsOnRemovableMedium(root));
    // A file path on the drive counts as removable too, not just the bare root.
    EXPECT_TRUE(IsOnRemovableMedium(root + "test0.vexlorn"));
    // A SystemView naming paths that don't exist yields the same list, so on this platform the
    // list does not rest on those paths.
    EXPECT_EQ(ListRemovableDriveRoots(SystemView{"/nonexistent", "/nonexistent"}), roots);
}
