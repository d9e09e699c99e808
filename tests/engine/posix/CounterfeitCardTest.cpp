// Both passes on ext4 over a faulty card: the kernel's cache, write-back and direct I/O stand
// between the passes and the card, and the file system's own tables suffer from the fault too.
// The card is ejected and re-inserted between the passes, as its user would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>

#include "engine/StatusText.h"
#include "engine/TestFiles.h"
#include "support/FaultyCardMount.h"
#include "support/TestHost.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
// A counterfeit announces more than its real size by over 1 GiB, so that a write pass that missed
// the fault would go on past where it must stop. ext4 places the first test file within its
// first two block groups (128 MiB each), so the real size ends inside it.
constexpr std::uint32_t kAnnouncedMiB = 2048;
constexpr std::uint32_t kRealMiB = 192;
constexpr std::uint32_t kHonestMiB = 256;

#define SKIP_OR_REQUIRE_MOUNTED(card)                                      \
    if (!(card).SkipReason().empty()) GTEST_SKIP() << (card).SkipReason(); \
    ASSERT_TRUE((card).Mounted()) << (card).Error()

using Past = FaultyCardConfig::PastRealSize;

int TestFilesIn(const std::string& folder) {
    int count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        count += entry.path().extension() == kTestFileSuffix;
    return count;
}

FaultyCardConfig Card(Past past, std::uint32_t realMiB = kRealMiB) {
    FaultyCardConfig config;
    config.announcedBytes = kAnnouncedMiB * kMiB;
    config.realBytes = realMiB * kMiB;
    config.pastRealSize = past;
    return config;
}

FaultyCardConfig WrapKeepingStart() {
    FaultyCardConfig config = Card(Past::wrapAround);
    config.wrapKeepsBytes = 32 * kMiB;
    return config;
}

FaultyCardConfig Discarding(std::uint8_t erasedValue) {
    FaultyCardConfig config = Card(Past::discard);
    config.erasedValue = erasedValue;
    return config;
}

FaultyCardConfig Honest(std::uint32_t announcedMiB) {
    FaultyCardConfig config = Card(Past::ioError, announcedMiB);
    config.announcedBytes = announcedMiB * kMiB;
    return config;
}

// It stores the real size's worth of writes, wherever they go, and then nothing.
FaultyCardConfig StopsStoring() {
    FaultyCardConfig config = Card(Past::wrapAround, kAnnouncedMiB);
    config.stopStoringAfterBytes = kRealMiB * kMiB;
    return config;
}

struct Counterfeit {
    const char* name;
    FaultyCardConfig card;
};

void PrintTo(const Counterfeit& counterfeit, std::ostream* out) {
    *out << counterfeit.name;
}

class CounterfeitOnExt4 : public testing::TestWithParam<Counterfeit> {};

TEST_P(CounterfeitOnExt4, StopsTheWritePassEarlyAndGetsTheProblemVerdict) {
    FaultyCardMount card(GetParam().card);
    SKIP_OR_REQUIRE_MOUNTED(card);
    TestHost host(PlatformFileSystem(), card.Root());
    host.Write();

    const WriteEnd end = host.run.m_eWriteEnd;
    EXPECT_NE(end, WriteEnd::full) << DescribeWriteEnd(host.run);
    EXPECT_NE(end, WriteEnd::stoppedByUser) << DescribeWriteEnd(host.run);
    EXPECT_LE(host.run.m_nWrittenMB, kRealMiB + 1024u);
    EXPECT_TRUE(IsFailedRun(host.run));

    // A card broken badly enough may not mount again; the verify pass then finds nothing.
    const bool mountedAgain = card.Reinsert();
    EXPECT_FALSE(host.Verify()) << (mountedAgain ? "" : card.Error());
    EXPECT_EQ(host.test.GetVerdict(), CardTest::Verdict::problem);
    EXPECT_LE(host.run.m_nVerifiedMB, kRealMiB);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CounterfeitOnExt4,
    testing::Values(Counterfeit{"FailsWithEioPastItsRealSize", Card(Past::ioError)},
                    Counterfeit{"WrapsOntoItsStart", Card(Past::wrapAround)},
                    Counterfeit{"WrapsKeepingItsStart", WrapKeepingStart()},
                    Counterfeit{"DiscardsReadingZeros", Discarding(0x00)},
                    Counterfeit{"DiscardsReadingOnes", Discarding(0xFF)},
                    Counterfeit{"StopsStoring", StopsStoring()}),
    [](const testing::TestParamInfo<Counterfeit>& info) { return std::string(info.param.name); });

TEST(HonestCardOnExt4, IsFilledAndGetsTheSoundVerdict) {
    FaultyCardMount card(Honest(kHonestMiB));
    SKIP_OR_REQUIRE_MOUNTED(card);
    TestHost host(PlatformFileSystem(), card.Root());
    host.Write();
    EXPECT_EQ(host.run.m_eWriteEnd, WriteEnd::full) << DescribeWriteEnd(host.run);
    // All but ext4's own tables.
    EXPECT_GT(host.run.m_nWrittenMB, kHonestMiB - 16u);

    ASSERT_TRUE(card.Reinsert()) << card.Error();
    EXPECT_TRUE(host.Verify()) << *FormatStatusText(host.run);
    EXPECT_EQ(host.run.m_nVerifiedMB, host.run.m_nWrittenMB);
    EXPECT_EQ(TestFilesIn(card.MountPoint()), 0) << "the clean-up removes them";
}

TEST(HonestCardOnExt4, PulledOutWhileWritingLeavesNoFileBehindItsMountPoint) {
    // Large enough that the write pass is still writing its first file when the card goes.
    FaultyCardMount card(Honest(kAnnouncedMiB));
    SKIP_OR_REQUIRE_MOUNTED(card);
    CardTest test(PlatformFileSystem(), nullptr);
    ASSERT_TRUE(test.StartWrite(card.Root()));
    while (test.Run().m_nWrittenMB < 64 && !test.WritePassEnded())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(card.DetachLazily());

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!test.WritePassEnded() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(test.WritePassEnded());
    const WriteEnd end = test.Run().m_eWriteEnd;
    EXPECT_TRUE(end == WriteEnd::mediumGone || end == WriteEnd::ioError)
        << DescribeWriteEnd(test.Run());
    EXPECT_TRUE(fs::is_empty(card.MountPoint()));
}

}  // namespace
