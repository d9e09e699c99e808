// The report's lines where they explain a figure or leave one out: the safe size below the
// estimate, and the full read's time only where the full read read something.
#include "report/ReportText.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/TestFiles.h"

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(ReportLines, SayWhyTheSafeSizeIsBelowTheEstimateOnlyWhereItIs) {
    struct Case {
        std::uint64_t estimated, safe;
        bool explained;
    } const cases[] = {
        {481 * MiB, 448 * MiB, true},  // an honest card of 0.47G: safe 0.44G
        {256 * MiB, 256 * MiB, false},
        {0, 0, false},  // no estimate at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.estimated);
        CardReport report;
        report.estimateSource = c.estimated ? EstimateSource::fullRead : EstimateSource::none;
        report.estimatedBytes = c.estimated;
        report.safeBytes = c.safe;
        const std::string text = JoinLines(FormatFindingLines(report), "\n");
        EXPECT_EQ(Contains(text, "\n可放心使用的大小是估计实际容量按 64MiB 向下取整\n"),
                  c.explained)
            << text;
    }
}

TEST(ReportLines, GiveTheFullReadsTimeOnlyWhereItReadSomething) {
    CardReport report;
    report.writtenBlocks = 64 * MiB / BYTES_PER_BLOCK;
    report.writeSeconds = 3.2;
    report.verifySeconds = 1.6;
    report.fullReadSeconds = 0.4;

    report.verifiedBlocks = report.writtenBlocks;  // a sound card: the verify pass read it all
    std::string text = JoinLines(FormatFindingLines(report), "\n");
    EXPECT_TRUE(Contains(text, "\n用时：写入 3.2 秒，校验 1.6 秒\n")) << text;

    report.verifiedBlocks = report.writtenBlocks / 4;  // stopped early: the full read read on
    text = JoinLines(FormatFindingLines(report), "\n");
    EXPECT_TRUE(Contains(text, "\n用时：写入 3.2 秒，校验 1.6 秒，其后全盘读取 0.4 秒\n")) << text;
}

TEST(ReportLines, SumUpTheVerdictInOneLineAUserActsOn) {
    const auto writingFor = [](std::uint64_t seconds) {
        // Two whole stretches of 256 MiB at the same speed: the slowest gives the class.
        return std::vector<SpeedStretch>{{0, 256 * MiB, static_cast<double>(seconds)},
                                         {256 * MiB, 256 * MiB, static_cast<double>(seconds)}};
    };
    struct Case {
        const char* name;
        bool sound;
        WriteEnd writeEnd;
        EstimateSource source;
        NoEstimate whyNone;
        std::string expected;
    } const cases[] = {
        {"counterfeit", false, WriteEnd::dataLost, EstimateSource::writePass,
         NoEstimate::nothingWritten,
         "结论：这张卡存不下它标称的容量：标称 1.00G，实际约 0.25G，可放心使用 0.19G。"},
        {"counterfeit stopped early", false, WriteEnd::stoppedByUser, EstimateSource::fullRead,
         NoEstimate::nothingWritten, "实际约 0.25G（只是下限），可放心使用 0.19G"},
        {"failing all over", false, WriteEnd::full, EstimateSource::none, NoEstimate::scattered,
         "多大的数据都不能放心存"},
        {"sound, full", true, WriteEnd::full, EstimateSource::fullRead, NoEstimate::nothingWritten,
         "结论：容量真实，写满的 0.50G 全部读回正确；速度等级达到 C10"},
        {"sound, stopped early", true, WriteEnd::stoppedByUser, EstimateSource::fullRead,
         NoEstimate::nothingWritten, "这只是下限"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CardReport report;
        report.sound = c.sound;
        report.writeEnd = c.writeEnd;
        report.announcedBytes = 1024 * MiB;
        report.writtenBlocks = 512 * MiB / BYTES_PER_BLOCK;
        report.writeSpeeds = writingFor(20);  // 13.4 MB/s
        report.estimateSource = c.source;
        report.estimatedBytes = c.source == EstimateSource::none ? 0 : 256 * MiB;
        report.safeBytes = c.source == EstimateSource::none ? 0 : 192 * MiB;
        report.whyNoEstimate = c.whyNone;
        const std::string summary = FormatVerdictSummary(report);
        EXPECT_TRUE(Contains(summary, c.expected)) << summary;
    }
}
