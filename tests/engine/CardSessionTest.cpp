// The card test's own protocol: one pass of each kind, the verdict only once the verify pass is
// done, and an owner that goes away while a worker still runs.
#include "engine/CardSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "sim/SimulatedMedium.h"
#include "tests/ui/support/WatchedMedium.h"

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr char kRoot[] = "sim:/";

struct CountingListener final : PassEndListener {
    void WritePassEnded() override { writeEnds += 1; }
    void VerifyPassEnded() override { verifyEnds += 1; }
    std::atomic<int> writeEnds{0};
    std::atomic<int> verifyEnds{0};
};

// Waits, bounded, until condition holds.
template <typename Condition>
bool Eventually(Condition condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

TEST(CardSession, OnePassOfEachKindAndAVerdictOnlyOnceTheVerifyPassIsDone) {
    SimulatedMedium medium(kRoot, {.card = {.announcedBytes = 4 * MiB}});
    CountingListener listener;
    // Threads::caller runs each pass on the test's own thread, so StartWrite and StartVerify
    // return only after the pass has ended, and the checks that follow need no waiting.
    CardSession test(medium, &listener, CardSession::Threads::caller);
    EXPECT_FALSE(test.WriteStarted());
    // Before any start, both stop flags read 1, which is how the run tells that no pass of that
    // kind is under way.
    EXPECT_EQ(test.Run().m_bStopWrite, 1u) << "no write pass runs before the first start";
    EXPECT_EQ(test.Run().m_bStopVerify, 1u) << "no verify pass runs before the first start";

    ASSERT_TRUE(test.StartWrite(kRoot));
    EXPECT_TRUE(test.WriteStarted());
    EXPECT_TRUE(test.WritePassEnded());
    EXPECT_EQ(test.Run().m_nWrittenMB, 4u);
    // Once a write pass has run, a further StartWrite on the same session is refused with false
    // and the listener is not told a second time.
    EXPECT_FALSE(test.StartWrite(kRoot)) << "a second write pass";
    EXPECT_EQ(listener.writeEnds, 1);
    EXPECT_EQ(test.GetVerdict(), CardSession::Verdict::pending);
    EXPECT_FALSE(test.VerifyPassEnded());

    ASSERT_TRUE(test.StartVerify(kRoot));
    EXPECT_TRUE(test.VerifyStarted());
    EXPECT_TRUE(test.VerifyPassEnded());
    EXPECT_EQ(test.GetVerdict(), CardSession::Verdict::sound);
    EXPECT_FALSE(test.StartVerify(kRoot)) << "a second verify pass";
    EXPECT_EQ(listener.verifyEnds, 1);
    // After a finished verify pass the simulated card holds no test files, unlike the case where
    // the owner goes away mid-pass below.
    EXPECT_TRUE(medium.FileNames().empty());
}

TEST(CardSession, AnOwnerGoneWhileAWorkerRunsIsToldNothingAndNothingIsCleanedUp) {
    SimulatedMedium card(kRoot, {.card = {.announcedBytes = 8 * MiB}});
    WatchedMedium medium(card);
    CountingListener listener;
    // With the default threads argument the passes run on a worker, so the test polls with
    // Eventually instead of checking right after each start.
    auto test = std::make_unique<CardSession>(medium, &listener);
    ASSERT_TRUE(test->StartWrite(kRoot));
    ASSERT_TRUE(Eventually([&] { return test->WritePassEnded(); }));
    EXPECT_EQ(listener.writeEnds, 1);

    // Reads are held once 2 of the 8 MiB are read back, so the verify worker is certain to be
    // parked mid-pass when the session is destroyed.
    medium.HoldReadsAfter(2 * MiB);
    ASSERT_TRUE(test->StartVerify(kRoot));
    ASSERT_TRUE(Eventually([&] { return medium.Holding(); }));
    // The session is destroyed while its worker is held; only after Release may the worker go on,
    // and WaitForWorkersToEnd must succeed before the listener count and the leftover file are
    // checked.
    test.reset();
    medium.Release();
    ASSERT_TRUE(medium.WaitForWorkersToEnd());
    EXPECT_EQ(listener.verifyEnds, 0);
    EXPECT_TRUE(medium.RemovalRoots().empty());
    EXPECT_EQ(card.FileNames(), std::vector<std::string>{"sim:/test0.vexlorn"});
}
