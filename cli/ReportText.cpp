/*
 * Formats the terminal lines of a card report: a verify summary or the reason verify did not run,
 * a capacity estimate, one speed line per pass and the timings. Sizes go through Gigabytes, which
 * floors bytes to whole MiB before FormatGigabytes, so every size is shown the same way the
 * verdict shows it. Lines are built by Format, a printf-style helper with a fixed buffer.
 */
#include "cli/ReportText.h"

#include <cstdio>
#include <optional>

#include "cli/ReportBuilder.h"
#include "cli/SpeedSummary.h"
#include "engine/CapacityEstimate.h"
#include "engine/StatusText.h"
#include "engine/TestFiles.h"

namespace {

// kBlocksPerMB blocks of BYTES_PER_BLOCK bytes each, widened to 64 bits so the product cannot
// overflow.
constexpr std::uint64_t kBytesPerMB = std::uint64_t{kBlocksPerMB} * BYTES_PER_BLOCK;

// Whole MiB of bytes, shown as the verdict shows sizes.
std::string Gigabytes(std::uint64_t bytes) {
    // Integer division floors partial MiB, and the cast keeps the low 32 bits of the MiB count.
    return FormatGigabytes(static_cast<std::uint32_t>(bytes / kBytesPerMB));
}

std::string_view ClassLabel(BlockClass blockClass) {
    switch (blockClass) {
        case BlockClass::intact:
            return "完好";
        case BlockClass::otherPlace:
            return "别处的数据（地址回绕）";
        case BlockClass::otherRun:
            return "以前的旧数据";
        case BlockClass::nearlyIntact:
            return "个别位出错";
        case BlockClass::zeros:
            return "全 00";
        case BlockClass::ones:
            return "全 FF";
        case BlockClass::garbage:
            return "乱码";
        case BlockClass::unreadable:
            return "读不出";
        case BlockClass::missing:
            return "缺失";
    }
    return "乱码";
}

template <typename... Args>
std::string Format(const char* format, Args... args) {
    // The line is cut off at 511 bytes plus the terminator, because snprintf truncates to the
    // buffer size.
    char line[512];
    std::snprintf(line, sizeof line, format, args...);
    return line;
}

std::string SpeedLine(const char* pass, const std::vector<SpeedStretch>& stretches) {
    const std::optional<SpeedSummary> summary = SummarizeSpeeds(stretches);
    // With no summary, the pass adds no line at all.
    if (!summary) return {};
    // summary->slowest indexes into the same stretches; its bounds are shown as the start and end
    // byte of that stretch.
    const SpeedStretch& slowest = stretches[summary->slowest];
    return Format(
        "%s速度（每 256MiB 一段）：最低 %.1f MB/s，中位 %.1f MB/s，最高 %.1f MB/s；"
        "最慢的一段 %sG 至 %sG\n",
        pass, summary->minMBps, summary->medianMBps, summary->maxMBps,
        Gigabytes(slowest.firstByte).c_str(), Gigabytes(slowest.firstByte + slowest.bytes).c_str());
}

std::string EstimateLine(const CardReport& report) {
    // The key string is compared, not the enum: when the write pass was stopped by the user, the
    // estimate is marked as only a lower bound.
    const char* lowerBound = report.writeEnd == WriteEndKey(WriteEnd::stoppedByUser)
                                 ? "（写入被中途停止，只是下限）"
                                 : "";
    switch (report.estimateSource) {
        case EstimateSource::fullRead:
            return Format("估计实际容量（不含文件系统自己占的）：%sG%s，可放心使用：%sG\n",
                          Gigabytes(report.estimatedBytes).c_str(), lowerBound,
                          Gigabytes(report.safeBytes).c_str());
        case EstimateSource::writePass:
            return Format(
                "估计实际容量（写入时测得，不含文件系统自己占的）：%sG%s，可放心使用：%sG\n",
                Gigabytes(report.estimatedBytes).c_str(), lowerBound,
                Gigabytes(report.safeBytes).c_str());
        case EstimateSource::none:
            break;
    }
    // Scattered damage is a finding: such a card holds nothing safely.
    if (report.whyNoEstimate == NoEstimate::scattered)
        return report.noEstimateText + "，可放心使用 0.00G\n";
    return "无法估计实际容量：" + report.noEstimateText + "\n";
}

}  // namespace

std::string FormatFullReadProgress(const TestRun& run) {
    // Both sizes are block counts times BYTES_PER_BLOCK, shown as full-read blocks out of written
    // blocks.
    return Format("全盘读取：%sG / %sG", Gigabytes(run.m_nFullReadBlocks * BYTES_PER_BLOCK).c_str(),
                  Gigabytes(run.m_nWrittenBlocks * BYTES_PER_BLOCK).c_str());
}

std::string FormatReportLines(const CardReport& report) {
    std::string text;
    if (report.verifyRan) {
        text += Format("全盘读取：写入的 %sG 中完好的有 %sG\n",
                       Gigabytes(report.writtenBlocks * BYTES_PER_BLOCK).c_str(),
                       Gigabytes(report.intactBytes).c_str());
        // Walks every class by index, skipping intact (already counted in the first line) and any
        // class with no blocks.
        for (std::size_t k = 0; k < kBlockClassCount; ++k) {
            const auto blockClass = static_cast<BlockClass>(k);
            if (blockClass == BlockClass::intact || report.classBlocks[k] == 0) continue;
            text += Format("  %s：%llu 块（%sG）\n", std::string(ClassLabel(blockClass)).c_str(),
                           static_cast<unsigned long long>(report.classBlocks[k]),
                           Gigabytes(report.classBlocks[k] * BYTES_PER_BLOCK).c_str());
        }
    } else {
        text += "校验没有进行：" + report.verifyNotRunText + "\n";
    }
    text += EstimateLine(report);
    text += SpeedLine("写入", report.writeSpeeds);
    text += SpeedLine("读取", report.readSpeeds);
    // The verify and full-read times appear only when verify ran.
    if (report.verifyRan)
        text += Format("用时：写入 %.1f 秒，校验 %.1f 秒，其后全盘读取 %.1f 秒\n",
                       report.writeSeconds, report.verifySeconds, report.fullReadSeconds);
    else
        text += Format("用时：写入 %.1f 秒\n", report.writeSeconds);
    return text;
}
