// Write speeds on ext4 over a card held to a known write speed: each stretch is timed until the
// card has its data, so every whole one shows the card's speed, and the speed classes follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/SpeedLog.h"
#include "engine/StatusText.h"
#include "report/SpeedClass.h"
#include "report/Units.h"
#include "support/FaultyCardMount.h"
#include "support/WriteHost.h"

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

}  // namespace

TEST(ThrottledCardOnExt4, EveryWholeStretchWritesAtTheCardsSpeedAndTheClassesFollow) {
    // 12 MB/s: a card of Speed Class 10 and UHS class 1, not 3. Room for two whole stretches.
    constexpr double kWriteMBps = 12;
    FaultyCardMount card({.announcedBytes = 640 * kMiB},
                         {.writeBytesPerSecond = static_cast<std::uint64_t>(kWriteMBps * 1e6)});
    if (!card.SkipReason().empty()) GTEST_SKIP() << card.SkipReason();
    ASSERT_TRUE(card.Mounted()) << card.Error();

    // Without checkpoints, whose flushes would time the stretches at the card's speed on a card
    // this small anyway: on a large one they lie 512 MiB apart.
    WriteHost host(PlatformFileSystem(), card.Root());
    host.Write(WritePassOptions{.readBackCheckpoints = false});
    ASSERT_EQ(host.run.m_eWriteEnd, WriteEnd::full) << DescribeWriteEnd(host.run);

    std::vector<double> wholeSpeeds;
    for (const SpeedStretch& stretch : host.run.m_writeSpeeds.Stretches())
        if (stretch.bytes == SpeedLog::kStretchBytes)
            wholeSpeeds.push_back(MegabytesPerSecond(stretch));
    ASSERT_GE(wholeSpeeds.size(), 2u);
    for (const double speed : wholeSpeeds)
        EXPECT_NEAR(speed, kWriteMBps, kWriteMBps / 10) << "not the card's speed";

    const std::optional<double> sustained = SustainedWriteMBps(host.run.m_writeSpeeds.Stretches());
    ASSERT_TRUE(sustained);
    EXPECT_EQ(ClassRatingText(RateSpeedClasses(*sustained)), "达到 C10、U1、V10，达不到 U3、V30");

    // What the command line's time left goes by.
    EXPECT_GT(host.run.m_nFreeBytesAtStart, 600 * kMiB);
    EXPECT_NEAR(static_cast<double>(host.run.m_nRecentWriteBytesPerSecond) / 1e6, kWriteMBps,
                kWriteMBps / 10);
}
