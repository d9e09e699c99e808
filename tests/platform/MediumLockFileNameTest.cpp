// The lock file's name for a medium's key, the same on every platform.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/MediumLockFile.h"

TEST(MediumLockFileName, KeepsAUuidReadableAndEscapesTheRest) {
    EXPECT_EQ(MediumLockFileName("2f1c0b9e-77aa-4d1e-9a0b-1c2d3e4f5a6b"),
              "vexlorn-2f1c0b9e-77aa-4d1e-9a0b-1c2d3e4f5a6b");
    EXPECT_EQ(MediumLockFileName("/dev/sdb1"), "vexlorn-_2fdev_2fsdb1");
}

TEST(MediumLockFileName, IsShortAndSafeAndDiffersForEveryKey) {
    const std::string longStart(300, 'x');
    const std::string longName = MediumLockFileName(longStart + "1");
    const std::vector<std::string> keys = {
        "", "-", "_", "a/b", "a_b", "a_2fb", "a b", "a.b", "AB", "ab", "Ab", "卡", "_e5_8d_a1",
        std::string(1, '\0'), std::string(64, 'a'), std::string(65, 'a'), longStart + "1",
        longStart + "2", "1" + longStart,
        // Spelled like a shortened name, so that it cannot stand for the key shortened there.
        longName.substr(8)};
    std::set<std::string> names;
    for (const std::string& key : keys) {
        const std::string name = MediumLockFileName(key);
        EXPECT_EQ(name.rfind("vexlorn-", 0), 0u) << name;
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << name;
        EXPECT_LE(name.size(), 80u) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), keys.size());
}
