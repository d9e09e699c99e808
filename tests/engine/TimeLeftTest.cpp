#include "engine/TimeLeft.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

constexpr std::uint64_t kMB = 1'000'000;
constexpr std::uint64_t kGB = 1000 * kMB;

struct TimeLeftCase {
    std::uint64_t freeAtStart;
    std::uint64_t written;
    std::uint64_t bytesPerSecond;
    std::optional<std::string> text;
};

TEST(TimeLeft, FromTheFreeSpaceLeftAtTheMediumsRecentSpeed) {
    const TimeLeftCase cases[] = {
        // A 128 GB card at 20 MB/s: almost two hours, to the minute rounded up.
        {128 * kGB, 0, 20 * kMB, "约剩 1 小时 47 分钟"},
        {128 * kGB, 56 * kGB, 20 * kMB, "约剩 1 小时"},
        {128 * kGB, 127 * kGB, 20 * kMB, "约剩不到 1 分钟"},
        {4 * kGB, 0, 40 * kMB, "约剩 2 分钟"},
        {4 * kGB, 2 * kGB, 30 * kMB, "约剩 2 分钟"},
        {4 * kGB, 4 * kGB - 10 * kMB, 40 * kMB, "约剩不到 1 分钟"},
        // Past the free space it started with (a file system that grew its room): about done.
        {4 * kGB, 5 * kGB, 40 * kMB, "约剩不到 1 分钟"},
        // Not yet known: no speed, or no free space to go by.
        {4 * kGB, 0, 0, std::nullopt},
        {0, 0, 40 * kMB, std::nullopt},
    };
    for (const TimeLeftCase& c : cases)
        EXPECT_EQ(TimeLeftText(c.freeAtStart, c.written, c.bytesPerSecond), c.text)
            << c.freeAtStart << " " << c.written << " " << c.bytesPerSecond;
}

}  // namespace
