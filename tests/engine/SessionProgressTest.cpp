/*
 * Checks how DescribeProgress turns a SessionSnapshot into a permille bar, a pass line, the
 * dialog's status lines and the answer at the end of writing. Writing builds a snapshot of the
 * write pass whose MiB and block counters agree, on a card announced as 1024 MiB. Each case then
 * changes the phase and counters from there.
 */
#include "engine/SessionProgress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "engine/TestFiles.h"

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// Blocks in one MiB, used to keep each block counter in step with its MiB counter.
constexpr std::uint64_t kBlocksPerMiB = kMiB / BYTES_PER_BLOCK;

SessionSnapshot Writing(std::uint64_t writtenMiB, std::uint64_t freeMiB,
                        std::uint64_t bytesPerSecond) {
    SessionSnapshot snapshot;
    snapshot.phase = SessionPhase::writing;
    snapshot.writtenMB = static_cast<std::uint32_t>(writtenMiB);
    snapshot.writtenBlocks = writtenMiB * kBlocksPerMiB;
    snapshot.freeBytesAtStart = freeMiB * kMiB;
    snapshot.writeBytesPerSecond = bytesPerSecond;
    snapshot.announcedBytes = 1024 * kMiB;
    return snapshot;
}

// True when any line holds part anywhere inside it, so answers are checked by pieces rather than
// as whole lines.
bool Contains(const TextLines& lines, const std::string& part) {
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// Worked through: 96 of 512 MiB gives 187 permille (187.5 cut down) and 18%, and 96 MiB prints as
// 0.09G. At 20,000,000 bytes per second, the 102 MiB left take about 5 s, shown as under a minute.
// With no free space known there is no whole, so there is no bar and no share.
TEST(SessionProgress, TheRunningPassReadsAsAShareOfItsWholeWithSpeedAndTimeLeft) {
    struct Case {
        const char* name;
        SessionSnapshot snapshot;
        std::optional<std::uint32_t> permille;
        std::string passLine;
    };
    SessionSnapshot verifying = Writing(512, 512, 0);
    verifying.phase = SessionPhase::verifying;
    verifying.verifiedBlocks = 128 * kBlocksPerMiB;
    verifying.readBytesPerSecond = 40'000'000;
    SessionSnapshot fullRead = verifying;
    fullRead.phase = SessionPhase::fullRead;
    fullRead.fullReadBlocks = 384 * kBlocksPerMiB;
    SessionSnapshot unknownFree = Writing(100, 0, 0);
    const Case cases[] = {
        {"writing, speed not known yet", Writing(96, 512, 0), 187, "写入：0.09G / 0.50G（18%）"},
        {"writing at card speed", Writing(410, 512, 20'000'000), 800,
         "写入：0.40G / 0.50G（80%），介质写入 20.0 MB/s，约剩不到 1 分钟"},
        {"verifying against what was written", verifying, 250,
         "校验：0.13G / 0.50G（25%），介质读取 40.0 MB/s，约剩不到 1 分钟"},
        {"full read", fullRead, 750,
         "全盘读取：0.38G / 0.50G（75%），介质读取 40.0 MB/s，约剩不到 1 分钟"},
        {"free space unknown: no bar", unknownFree, std::nullopt, "写入：0.10G"},
    };
    for (const Case& c : cases) {
        const SessionProgress progress = DescribeProgress(c.snapshot);
        EXPECT_EQ(progress.permille, c.permille) << c.name;
        EXPECT_EQ(progress.passLine, c.passLine) << c.name;
    }
}

// The status must be exactly what FormatProgressLines gives for the same counters, so the dialog's
// text does not change.
TEST(SessionProgress, TheWindowsStatusStaysAsTheDialogShowsIt) {
    const SessionProgress progress = DescribeProgress(Writing(410, 512, 20'000'000));
    ASSERT_TRUE(progress.status);
    EXPECT_EQ(*progress.status, FormatProgressLines(410, 0));
}

TEST(SessionProgress, WritingsEndIsToldInPlainWordsWithTheAnnouncedSizeBesideTheRealOne) {
    SessionSnapshot counterfeit = Writing(310, 1000, 0);
    counterfeit.phase = SessionPhase::written;
    counterfeit.writeEnd = WriteEnd::dataLost;
    counterfeit.writeEndText = "已写入的数据有丢失：这张卡实际只存得下约 0.25G，是扩容卡或故障卡。";
    counterfeit.realSizeBlocks = 256 * kBlocksPerMiB;
    const TextLines answer = DescribeProgress(counterfeit).answer;
    // An announced 1024 MiB beside a measured 256 MiB reads as 1.00G against 0.25G.
    EXPECT_TRUE(Contains(answer, "标称 1.00G，实际约 0.25G")) << JoinLines(answer, "|");
    EXPECT_TRUE(Contains(answer, counterfeit.writeEndText));
    EXPECT_TRUE(Contains(answer, "3.数据检验"));

    // Lost before its size could be measured: the written size is already too much.
    counterfeit.realSizeBlocks = 0;
    const TextLines unmeasured = DescribeProgress(counterfeit).answer;
    EXPECT_TRUE(
        Contains(unmeasured, "标称 1.00G，写入 0.30G 后已有数据读回来不对，实际存不下这么多"))
        << JoinLines(unmeasured, "|");
    // With 310 of 1000 free MiB, the line shows 31%, and 1000 MiB prints as 0.98G.
    EXPECT_EQ(DescribeProgress(counterfeit).passLine, "写入：0.30G / 0.98G（31%）")
        << "the writing's line stays at its end, without a time left";

    SessionSnapshot stopped = Writing(310, 1000, 0);
    stopped.phase = SessionPhase::verifying;
    stopped.writeEnd = WriteEnd::stoppedByUser;
    EXPECT_TRUE(Contains(DescribeProgress(stopped).answer, "只写了 0.30G"));

    SessionSnapshot full = Writing(512, 512, 0);
    full.phase = SessionPhase::written;
    full.writeEnd = WriteEnd::full;
    EXPECT_TRUE(Contains(DescribeProgress(full).answer, "卡已写满，共写入 0.50G"));
}

TEST(SessionProgress, AnnouncedBesideRealOnlyWhereBothAreKnown) {
    // If either size is 0, the comparison is left out altogether.
    EXPECT_EQ(AnnouncedBesideReal(64 * 1024 * kMiB, 8 * 1024 * kMiB), "标称 64.00G，实际约 8.00G");
    EXPECT_EQ(AnnouncedBesideReal(0, 8 * kMiB), "");
    EXPECT_EQ(AnnouncedBesideReal(64 * kMiB, 0), "");
}

}  // namespace
