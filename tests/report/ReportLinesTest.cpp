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
