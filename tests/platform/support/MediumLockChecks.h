// What the per-medium lock must do on every platform within one process, checked on lock files in
// a folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/MediumLockFile.h"
#include "platform/support/MediumLockOutcome.h"

namespace medium_lock_checks {

inline std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Each call is a run of its own: a second one in the same process is refused with the process's
// own id until the first lets go.
inline void RefusesTheSameProcessUntilItReleases(const std::filesystem::path& folder,
                                                 std::uint32_t ownId) {
    MediumLockResult first = LockMediumIn(Utf8(folder), "medium");
    ASSERT_EQ(Describe(first), "locked");
    EXPECT_EQ(Describe(LockMediumIn(Utf8(folder), "medium")), HeldBy(ownId));
    std::get<std::unique_ptr<MediumLock>>(first).reset();
    EXPECT_EQ(Describe(LockMediumIn(Utf8(folder), "medium")), "locked");
}

// Keys alike once made fit for a file name (by escaping, by case, by a long common start), and
// keys holding separators, dots or Chinese, are each a lock of their own, in a file directly in
// folder.
inline void KeepsEveryKeyApart(const std::filesystem::path& folder, std::uint32_t ownId) {
    const std::string longStart(200, 'k');
    const std::vector<std::string> keys = {"a/b",      "a b",           "a_b",          "a_2fb",
                                           "../b",     "F:\\",          "AB",           "ab",
                                           "存储卡 1", longStart + "1", longStart + "2"};
    std::vector<MediumLockResult> held;
    for (const std::string& key : keys) {
        held.push_back(LockMediumIn(Utf8(folder), key));
        EXPECT_EQ(Describe(held.back()), "locked") << key;
    }
    for (const std::string& key : keys)
        EXPECT_EQ(Describe(LockMediumIn(Utf8(folder), key)), HeldBy(ownId)) << key;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, keys.size());
}

}  // namespace medium_lock_checks
