/*
 * Tests how large a simulated card may be for a given physical memory, the refusal messages for
 * sizes past that limit, and the one-line description of a simulated card.
 */
#include "cli/SimulatedCard.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
// kGiB >> 10 below is one MiB.
constexpr std::uint64_t kTiB = std::uint64_t{1} << 40;

}  // namespace

// The limit allows 1 GiB of card for every 64 MiB of half the memory, rounded down to whole GiB.
// For example, 23 GiB 400 MiB of memory gives a half of 11976 MiB, and times 16 that is 191616
// MiB, about 187.1 GiB, hence 187 GiB. 64 MiB of memory allows under 1 GiB, hence 0. The largest
// memory gives the largest whole-GiB value without overflowing.
TEST(SimulatedCard, TheLargestCardKeepsItsStoreInHalfTheMemory) {
    struct Case {
        std::uint64_t memory;
        std::uint64_t largest;
    } cases[] = {
        {16 * kGiB, 128 * kGiB},
        {16 * kGiB - 4096, 127 * kGiB},  // rounded down to whole GiB
        {23 * kGiB + 400 * (kGiB >> 10), 187 * kGiB},
        {64 * (kGiB >> 10), 0},
        {UINT64_MAX, UINT64_MAX / kGiB * kGiB},
    };
    for (const Case& c : cases) EXPECT_EQ(LargestSimulatedBytes(c.memory), c.largest) << c.memory;
    const std::optional<std::uint64_t> memory = PhysicalMemoryBytes();
    ASSERT_TRUE(memory);
    EXPECT_GE(*memory, 64 * (kGiB >> 10));
}

TEST(SimulatedCard, RefusesWhatItCannotHoldNamingTheLimit) {
    const std::uint64_t memory = 16 * kGiB;  // allows 128G
    // Only the bytes actually stored count against the limit: the announced size when no real size
    // is given, otherwise the real one.
    EXPECT_EQ(CheckSimulatedSize(128 * kGiB, std::nullopt, memory), "");
    EXPECT_EQ(CheckSimulatedSize(kTiB, 128 * kGiB, memory), "") << "only what it holds counts";
    EXPECT_EQ(CheckSimulatedSize(UINT64_MAX, 16 * kGiB, memory), "");

    const std::string tooLarge = CheckSimulatedSize(128 * kGiB + 1, std::nullopt, memory);
    EXPECT_EQ(tooLarge.rfind("--simulate 最大 128G：", 0), 0u) << tooLarge;
    EXPECT_NE(tooLarge.find("每 1G 占 64M 内存"), std::string::npos) << tooLarge;
    EXPECT_NE(tooLarge.find("16.00G"), std::string::npos) << tooLarge;
    const std::string realTooLarge = CheckSimulatedSize(kTiB, 129 * kGiB, memory);
    EXPECT_EQ(realTooLarge.rfind("--real 最大 128G：", 0), 0u) << realTooLarge;
}

TEST(SimulatedCard, IsAnnouncedAtAnySize) {
    // Without a real size the card is described as storing its full announced size; a smaller real
    // size adds the note about wrapping.
    EXPECT_EQ(DescribeSimulatedCard(4 * kGiB, std::nullopt),
              "模拟卡：标称 4.00G，实际存得下 4.00G");
    // 5000T is past 32 bits of MiB, where the sizes once came out as 0.00G or worse.
    EXPECT_EQ(DescribeSimulatedCard(5000 * kTiB, 512 * (kGiB >> 10)),
              "模拟卡：标称 5120000.00G，实际存得下 0.50G（写满后地址回绕，覆盖前面的数据）");
    EXPECT_EQ(DescribeSimulatedCard(4096 * kTiB, std::nullopt),
              "模拟卡：标称 4194304.00G，实际存得下 4194304.00G");
}
