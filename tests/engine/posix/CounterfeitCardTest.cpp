// Both passes on ext4 over a faulty card: the kernel's cache, write-back and direct I/O stand
// between the passes and the card, and the file system's own tables suffer from the fault too.
// The card is ejected and re-inserted between the passes, as its user would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "engine/StatusText.h"
#include "engine/TestFiles.h"
#include "engine/Verdict.h"
#include "sim/CardModel.h"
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
constexpr std::uint32_t kLargerRealMiB = 700;
constexpr std::uint32_t kHonestMiB = 256;

#define SKIP_OR_REQUIRE_MOUNTED(card)                                      \
    if (!(card).SkipReason().empty()) GTEST_SKIP() << (card).SkipReason(); \
    ASSERT_TRUE((card).Mounted()) << (card).Error()

using Past = CardModelConfig::PastRealSize;

int TestFilesIn(const std::string& folder) {
    int count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        count += entry.path().extension() == kTestFileSuffix;
    return count;
}

CardModelConfig Card(Past past, std::uint32_t realMiB = kRealMiB) {
    CardModelConfig config;
    config.announcedBytes = kAnnouncedMiB * kMiB;
    config.realBytes = realMiB * kMiB;
    config.pastRealSize = past;
    return config;
}

CardModelConfig WrapKeepingStart(std::uint32_t realMiB) {
    CardModelConfig config = Card(Past::wrapAround, realMiB);
    config.wrapKeepsBytes = 32 * kMiB;
    return config;
}

CardModelConfig Discarding(std::uint8_t erasedValue, std::uint32_t realMiB) {
    CardModelConfig config = Card(Past::discard, realMiB);
    config.erasedValue = erasedValue;
    return config;
}

CardModelConfig Honest(std::uint32_t announcedMiB) {
    CardModelConfig config = Card(Past::ioError, announcedMiB);
    config.announcedBytes = announcedMiB * kMiB;
    return config;
}

// It stores the real size's worth of writes, wherever they go, and then nothing.
CardModelConfig StopsStoring(std::uint32_t realMiB) {
    CardModelConfig config = Card(Past::wrapAround, kAnnouncedMiB);
    config.stopStoringAfterBytes = std::uint64_t{realMiB} * kMiB;
    return config;
}

struct Counterfeit {
    const char* name;
    CardModelConfig (*make)(std::uint32_t realMiB);
};

void PrintTo(const Counterfeit& counterfeit, std::ostream* out) {
    *out << counterfeit.name;
}

// The test data's places on the card, in writing order, as the file system's own map of the
// files gives them while the file system is whole: pairs of card offset and length.
std::vector<std::pair<std::uint64_t, std::uint64_t>> TestDataOnCard(const std::string& root,
                                                                    std::uint64_t files) {
    constexpr unsigned kExtents = 512;
    std::vector<std::uint8_t> request(sizeof(fiemap) + kExtents * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(request.data());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> places;
    for (std::uint64_t file = 0; file < files; ++file) {
        const int descriptor = ::open(TestFileName(root, static_cast<std::uint32_t>(file)).c_str(),
                                      O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) break;
        std::fill(request.begin(), request.end(), 0);
        map->fm_length = ~std::uint64_t{0};
        map->fm_extent_count = kExtents;
        const bool mapped = ::ioctl(descriptor, FS_IOC_FIEMAP, map) == 0;
        ::close(descriptor);
        if (!mapped) break;
        for (unsigned k = 0; k < map->fm_mapped_extents; ++k)
            places.emplace_back(map->fm_extents[k].fe_physical, map->fm_extents[k].fe_length);
    }
    return places;
}

// The card's real size along the card, as the write pass is to measure it: where its data stops
// holding. For a card that stops storing, that is where on the card the test data lay when it
// stopped; for a card that wraps keeping its start, with no test data in the part it keeps, only
// the part that wraps can be seen.
std::uint64_t SizeAlongTheCard(const CardModelConfig& card,
                               const std::vector<std::pair<std::uint64_t, std::uint64_t>>& places) {
    if (card.stopStoringAfterBytes) {
        std::uint64_t stored = 0;
        for (const auto& [offset, length] : places) {
            if (stored + length >= *card.stopStoringAfterBytes)
                return offset + (*card.stopStoringAfterBytes - stored);
            stored += length;
        }
        return 0;
    }
    std::uint64_t lowest = ~std::uint64_t{0};
    for (const auto& place : places) lowest = std::min(lowest, place.first);
    if (card.pastRealSize == Past::wrapAround && lowest >= card.wrapKeepsBytes)
        return card.realBytes - card.wrapKeepsBytes;
    return card.realBytes;
}

class CounterfeitOnExt4 : public testing::TestWithParam<Counterfeit> {};

TEST_P(CounterfeitOnExt4, StopsTheWritePassEarlyAndGetsTheProblemVerdict) {
    for (const std::uint32_t realMiB : {kRealMiB, kLargerRealMiB}) {
        SCOPED_TRACE("real size " + std::to_string(realMiB) + " MiB");
        const CardModelConfig config = GetParam().make(realMiB);
        FaultyCardMount card(config);
        SKIP_OR_REQUIRE_MOUNTED(card);
        TestHost host(PlatformFileSystem(), card.Root());
        host.test.SetFullRead(true);
        host.Write();

        const WriteEnd end = host.run.m_eWriteEnd;
        EXPECT_NE(end, WriteEnd::full) << DescribeWriteEnd(host.run);
        EXPECT_NE(end, WriteEnd::stoppedByUser) << DescribeWriteEnd(host.run);
        EXPECT_TRUE(IsFailedRun(host.run));
        const std::uint64_t real = realMiB * kMiB;
        const std::uint64_t written = host.run.m_nWrittenBlocks * BYTES_PER_BLOCK;
        EXPECT_LE(written, real + std::max(real / 20, 64 * kMiB));
        // Measured along the card, whatever the file placement; the tolerance covers what the
        // file system's own writes took of a card that stops storing.
        const std::uint64_t files =
            (host.run.m_nWrittenBlocks + BLOCKS_PER_FILE - 1) / BLOCKS_PER_FILE;
        const std::uint64_t holds = SizeAlongTheCard(config, TestDataOnCard(card.Root(), files));
        EXPECT_TRUE(host.run.m_bRealSizeAlongCard);
        const std::uint64_t measured = host.run.m_nRealSizeBlocks * BYTES_PER_BLOCK;
        const std::uint64_t tolerance = std::max(holds / 100, 4 * kMiB);
        EXPECT_GE(measured + tolerance, holds);
        EXPECT_LE(measured, holds + tolerance);
        std::printf(
            "%-28s real %4u MiB, along the card %6.1f MiB: measured %6.1f MiB, "
            "written %6.1f MiB\n",
            GetParam().name, realMiB, static_cast<double>(holds) / kMiB,
            static_cast<double>(measured) / kMiB, static_cast<double>(written) / kMiB);

        // A card broken badly enough may not mount again; the verify pass then finds nothing.
        const bool mountedAgain = card.Reinsert();
        EXPECT_FALSE(host.Verify()) << (mountedAgain ? "" : card.Error());
        EXPECT_EQ(host.test.GetVerdict(), CardSession::Verdict::problem);
        EXPECT_LE(host.run.m_nVerifiedMB, realMiB);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CounterfeitOnExt4,
    testing::Values(
        Counterfeit{"FailsWithEioPastItsRealSize",
                    [](auto real) { return Card(Past::ioError, real); }},
        Counterfeit{"WrapsOntoItsStart", [](auto real) { return Card(Past::wrapAround, real); }},
        Counterfeit{"WrapsKeepingItsStart", WrapKeepingStart},
        Counterfeit{"DiscardsReadingZeros", [](auto real) { return Discarding(0x00, real); }},
        Counterfeit{"DiscardsReadingOnes", [](auto real) { return Discarding(0xFF, real); }},
        Counterfeit{"StopsStoring", StopsStoring}),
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
    EXPECT_TRUE(host.Verify()) << JoinLines(*FormatStatusText(host.run), "\n");
    EXPECT_EQ(host.run.m_nVerifiedMB, host.run.m_nWrittenMB);
    EXPECT_EQ(TestFilesIn(card.MountPoint()), 0) << "the clean-up removes them";
}

TEST(HonestCardOnExt4, UncachedReadsReachTheCardThroughExt4NotThroughAFuseDriver) {
    FaultyCardMount card(Honest(kHonestMiB));
    SKIP_OR_REQUIRE_MOUNTED(card);
    EXPECT_TRUE(PlatformFileSystem().ReadsReachTheMedium(card.Root()));
    // The server is a FUSE driver: what it serves may come from the system's cache.
    EXPECT_FALSE(PlatformFileSystem().ReadsReachTheMedium(card.ImageFolder() + "/"));
}

TEST(HonestCardOnExt4, PulledOutWhileWritingLeavesNoFileBehindItsMountPoint) {
    // Large enough that the write pass is still writing its first file when the card goes.
    FaultyCardMount card(Honest(kAnnouncedMiB));
    SKIP_OR_REQUIRE_MOUNTED(card);
    CardSession test(PlatformFileSystem(), nullptr);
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
