/*
 * Builds the report's lines for people, in Chinese, from a filled CardReport: the verdict summary,
 * the estimate, the per-class lines, the speeds and speed classes, the random reads and writes,
 * and the times. FormatLines holds the shared body; FormatReportLines prints it with one line per
 * block class, FormatFindingLines without them and framed by the write end and the test-file
 * lines. Sizes go through SizeInGigabytes so they read as the verdict does.
 */
#include "report/ReportText.h"

#include <cstdio>
#include <optional>

#include "engine/TestFiles.h"
#include "engine/analysis/CapacityEstimate.h"
#include "report/BlockClassTable.h"
#include "report/CleanUpText.h"
#include "report/SpeedClass.h"
#include "report/SpeedSummary.h"
#include "report/Units.h"

namespace {

// The smallest start of the test data worth a line: what the sizes in G show at all.
constexpr std::uint64_t kShownDataStartBytes = 10ull << 20;

template <typename... Args>
std::string Format(const char* format, Args... args) {
    char line[512];
    // Arguments go through printf's variadic conversions, which is why callers pass c_str() and
    // widen integers to unsigned long long.
    std::snprintf(line, sizeof line, format, args...);
    return line;
}

void AddSpeedLine(TextLines& lines, const char* pass, const std::vector<SpeedStretch>& stretches) {
    // No line when SummarizeSpeeds finds nothing to summarize; otherwise summary->slowest indexes
    // stretches and gives the range of the slowest stretch.
    const std::optional<SpeedSummary> summary = SummarizeSpeeds(stretches);
    if (!summary) return;
    const SpeedStretch& slowest = stretches[summary->slowest];
    lines.push_back(
        Format("%s速度（每 256MiB 一段）：最低 %.1f MB/s，中位 %.1f MB/s，最高 %.1f MB/s；"
               "最慢的一段 %s 至 %s",
               pass, summary->minMBps, summary->medianMBps, summary->maxMBps,
               SizeInGigabytes(slowest.firstByte).c_str(),
               SizeInGigabytes(slowest.firstByte + slowest.bytes).c_str()));
}

void AddSpeedClassLines(TextLines& lines, const CardReport& report) {
    // A label and a colon: a closing bracket after Latin letters looks unmatched in CJK fonts.
    lines.push_back("速度等级：" + SpeedClassFigure(report));
    if (const std::optional<std::string> iops = IopsFigure(report)) {
        lines.push_back("随机读写：" + *iops);
        // The A2 caveat follows only a measured figure, since a failed measurement shows just its
        // reason; the reader caveat ends these lines whether or not random reads and writes ran.
        if (report.iops->measured) lines.push_back(kApplicationClassCaveat);
    }
    lines.push_back(kReaderCaveat);
}

std::string EstimateLine(const CardReport& report) {
    // A write stopped by the user or by a taken name leaves the estimate a lower bound, and the
    // line says so.
    const char* lowerBound =
        report.writeEnd == WriteEnd::stoppedByUser || report.writeEnd == WriteEnd::nameTaken
            ? "（写入被中途停止，只是下限）"
            : "";
    switch (report.estimateSource) {
        case EstimateSource::fullRead:
            return Format("估计实际容量（不含文件系统自己占的）：%s%s，可放心使用：%s",
                          SizeInGigabytes(report.estimatedBytes).c_str(), lowerBound,
                          SizeInGigabytes(report.safeBytes).c_str());
        case EstimateSource::writePass:
            // Measured along the card, the size includes the file system's share; along the test
            // data, it does not.
            return Format(
                report.estimateAlongCard
                    ? "估计实际容量（写入时按数据在卡上的位置测得，含文件系统自己占的）："
                      "%s%s，可放心使用：%s"
                    : "估计实际容量（写入时测得，不含文件系统自己占的）：%s%s，可放心使用：%s",
                SizeInGigabytes(report.estimatedBytes).c_str(), lowerBound,
                SizeInGigabytes(report.safeBytes).c_str());
        case EstimateSource::none:
            break;
    }
    // Scattered damage is a finding: such a card holds nothing safely.
    if (report.whyNoEstimate == NoEstimate::scattered)
        return report.noEstimateText + "，可放心使用 0.00G";
    // Any other missing estimate is reported as such, with the reason NoEstimateText gave.
    return "无法估计实际容量：" + report.noEstimateText;
}

}  // namespace

std::string SpeedClassFigure(const CardReport& report) {
    // The classes rest on the slowest whole stretch of writing; without one whole stretch of
    // SpeedLog::kStretchBytes written, no class can be told.
    const std::optional<double> sustained = SustainedWriteMBps(report.writeSpeeds);
    if (!sustained)
        return Format("写入不足一整段 %lluMiB，测不出",
                      static_cast<unsigned long long>(SpeedLog::kStretchBytes >> 20));
    return Format("按写入最慢的一整段 %.1f MB/s，%s", *sustained,
                  ClassRatingText(RateSpeedClasses(*sustained)).c_str());
}

std::string FormatVerdictSummary(const CardReport& report) {
    // The written size comes from the blocks written, not writtenMB, so it matches the full-read
    // line.
    const std::string written = SizeInGigabytes(report.writtenBlocks * BYTES_PER_BLOCK);
    const bool stoppedEarly =
        report.writeEnd == WriteEnd::stoppedByUser || report.writeEnd == WriteEnd::nameTaken;
    // A sound card stopped early gets only a lower bound and no speed class, since the space it
    // did not write was never tested.
    if (report.sound) {
        if (stoppedEarly)
            return "结论：写入的 " + written +
                   " 全部读回正确，但写入提前停止了：这只是下限，其余空间没有测到，不能说明整张卡"
                   "。";
        const std::optional<double> sustained = SustainedWriteMBps(report.writeSpeeds);
        return "结论：容量真实，写满的 " + written + " 全部读回正确；速度等级" +
               (sustained ? ClassRatingText(RateSpeedClasses(*sustained))
                          : std::string("测不出（写入不足一整段）")) +
               "。";
    }
    // A card that is not sound but has an estimate gets its real and safe sizes; the announced
    // size is named only when the medium gave one.
    if (report.estimateSource != EstimateSource::none) {
        const std::string real = SizeInGigabytes(report.estimatedBytes);
        const std::string announced = report.announcedBytes != 0
                                          ? "标称 " + SizeInGigabytes(report.announcedBytes) + "，"
                                          : std::string();
        return "结论：这张卡存不下它标称的容量：" + announced + "实际约 " + real +
               (stoppedEarly ? "（只是下限）" : "") + "，可放心使用 " +
               SizeInGigabytes(report.safeBytes) + "。";
    }
    if (report.whyNoEstimate == NoEstimate::scattered)
        return "结论：这张卡有问题：读回的数据错处散在各处，多大的数据都不能放心存。";
    return "结论：这张卡有问题：" + report.noEstimateText + "。";
}

std::optional<std::string> IopsFigure(const CardReport& report) {
    if (!report.iops) return std::nullopt;
    const IopsResult& iops = *report.iops;
    // A failed measurement gives its reason instead of figures.
    if (!iops.measured) return "没有测成：" + iops.failure;
    const std::string figures =
        Format("4KiB 随机，队列深度 1：读 %.0f IOPS，写 %.0f IOPS，用时 %.1f 秒", iops.readIops,
               iops.writeIops, iops.seconds);
    // Each class asks for sustained writing too, which a pass without a whole stretch did not show.
    const std::optional<double> sustained = SustainedWriteMBps(report.writeSpeeds);
    // The application classes are rated only when there are both random figures and a sustained
    // write speed.
    if (!sustained) return figures + "；没有测出持续写入速度，A1、A2 无从判断";
    return figures + "：" + ClassRatingText(RateApplicationClasses(iops, sustained));
}

namespace {

enum class ClassLines { listed, leftOut };

TextLines FormatLines(const CardReport& report, ClassLines classLines) {
    TextLines lines;
    if (report.verifyRan) {
        lines.push_back(Format("全盘读取：写入的 %s 中完好的有 %s",
                               SizeInGigabytes(report.writtenBlocks * BYTES_PER_BLOCK).c_str(),
                               SizeInGigabytes(report.intactBytes).c_str()));
        // The loop condition drops every class line in the leftOut form; intact and empty classes
        // never get a line.
        for (std::size_t k = 0; k < kBlockClassCount && classLines == ClassLines::listed; ++k) {
            const auto blockClass = static_cast<BlockClass>(k);
            if (blockClass == BlockClass::intact || report.classBlocks[k] == 0) continue;
            lines.push_back(
                Format("  %s：%llu 块（%s）", std::string(BlockClassLabel(blockClass)).c_str(),
                       static_cast<unsigned long long>(report.classBlocks[k]),
                       SizeInGigabytes(report.classBlocks[k] * BYTES_PER_BLOCK).c_str()));
        }
    } else {
        lines.push_back("校验没有进行：" + report.verifyNotRunText);
    }
    lines.push_back(EstimateLine(report));
    // Why a size along the card exceeds the intact data: the part of the card before the test data.
    if (report.estimateSource == EstimateSource::writePass && report.estimateAlongCard &&
        report.realSize.testDataStartBytes >= kShownDataStartBytes)
        lines.push_back("  测试数据从卡上 " + SizeInGigabytes(report.realSize.testDataStartBytes) +
                        " 处才开始，卡上在它之前的部分也算在实际容量里");
    // The rounding note appears only when rounding down to kSafeSizeUnitBytes made the safe size
    // smaller.
    if (report.safeBytes < report.estimatedBytes)
        lines.push_back(Format("可放心使用的大小是估计实际容量按 %lluMiB 向下取整",
                               static_cast<unsigned long long>(kSafeSizeUnitBytes >> 20)));
    AddSpeedLine(lines, "写入", report.writeSpeeds);
    AddSpeedLine(lines, "读取", report.readSpeeds);
    AddSpeedClassLines(lines, report);
    // The full-read time is named only when the verify pass left blocks unverified, since the full
    // read then read the rest.
    if (report.verifyRan && report.verifiedBlocks < report.writtenBlocks)
        lines.push_back(Format("用时：写入 %.1f 秒，校验 %.1f 秒，其后全盘读取 %.1f 秒",
                               report.writeSeconds, report.verifySeconds, report.fullReadSeconds));
    else if (report.verifyRan)
        lines.push_back(
            Format("用时：写入 %.1f 秒，校验 %.1f 秒", report.writeSeconds, report.verifySeconds));
    else
        lines.push_back(Format("用时：写入 %.1f 秒", report.writeSeconds));
    return lines;
}

}  // namespace

TextLines FormatReportLines(const CardReport& report) {
    return FormatLines(report, ClassLines::listed);
}

TextLines FormatFindingLines(const CardReport& report) {
    // The write end comes first, then the shared body, then the earlier-files line when there is
    // one, and the clean-up line last.
    TextLines lines{"写入结束：" + report.writeEndText};
    for (std::string& line : FormatLines(report, ClassLines::leftOut))
        lines.push_back(std::move(line));
    // Where the window and the picture are all there is, they say what became of the files.
    if (const std::string earlier = FormatEarlierFilesLine(report.earlierFilesRemoved);
        !earlier.empty())
        lines.push_back(earlier);
    lines.push_back(FormatCleanUpLine(report.cleanUp));
    return lines;
}
