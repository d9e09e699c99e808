// A verify pass that stops moving is given up; one that moves, however slowly, is not.
#include <gtest/gtest.h>

#include <chrono>

#include "cli/PassRunner.h"
#include "cli/StallWatch.h"
#include "sim/SimulatedMedium.h"
#include "tests/ui/support/WatchedMedium.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr char kRoot[] = "sim:/";

}  // namespace

// Traced: the first look at 100 s starts the clock, and 129 s is only 29 s later. The move to 1 at
// 131 s restarts it, so 160 s (29 s on) is not a stall, but 161 s (30 s on) is, and it stays one
// until a move at 501 s clears it.
TEST(StallWatch, OnlyProgressThatStandsStillForTheWholeBoundIsAStall) {
    const StallWatch::Clock::time_point t0{};
    StallWatch watch(30s);
    EXPECT_FALSE(watch.Stalled(0, t0 + 100s)) << "the first look starts the clock";
    EXPECT_FALSE(watch.Stalled(0, t0 + 129s));
    EXPECT_FALSE(watch.Stalled(1, t0 + 131s)) << "a move restarts it";
    EXPECT_FALSE(watch.Stalled(1, t0 + 160s));
    EXPECT_TRUE(watch.Stalled(1, t0 + 161s));
    EXPECT_TRUE(watch.Stalled(1, t0 + 500s));
    EXPECT_FALSE(watch.Stalled(2, t0 + 501s));
}

TEST(PassWatch, AVerifyPassHeldInARead) {
    SimulatedMedium card(kRoot, {.card = {.announcedBytes = 8 * MiB}});
    WatchedMedium medium(card);
    CardSession test(medium, nullptr);
    // A write pass with the default PassWatch comes first, so the verify pass has written data to
    // read.
    ASSERT_EQ(RunPass(test, Pass::write, kRoot, PassWatch{}), PassOutcome::ended);

    PassWatch watch;
    watch.verifyStallBound = 300ms;
    // Reads past 2 MiB are held, so the verify pass stops moving and is given up after 300 ms,
    // with the hold still in place and the pass not ended.
    medium.HoldReadsAfter(2 * MiB);
    EXPECT_EQ(RunPass(test, Pass::verify, kRoot, watch), PassOutcome::stalled);
    EXPECT_TRUE(medium.Holding());
    EXPECT_FALSE(test.VerifyPassEnded());
    EXPECT_GT(test.Run().m_nVerifiedBlocks, 0u) << "what was verified before the hold counts";
    // The worker left behind goes on once the card answers.
    medium.Release();
}

TEST(PassWatch, AVerifyPassThatMovesRunsToItsEnd) {
    SimulatedMedium card(kRoot, {.card = {.announcedBytes = 8 * MiB}});
    WatchedMedium medium(card);
    CardSession test(medium, nullptr);
    ASSERT_EQ(RunPass(test, Pass::write, kRoot, PassWatch{}), PassOutcome::ended);
    PassWatch watch;
    // Nothing is held, so within a 2 s bound the pass ends and the card is found sound.
    watch.verifyStallBound = 2s;
    EXPECT_EQ(RunPass(test, Pass::verify, kRoot, watch), PassOutcome::ended);
    EXPECT_EQ(test.GetVerdict(), CardSession::Verdict::sound);
}
