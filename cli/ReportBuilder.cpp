/*
 * Builds the command line's CardReport from a TestRun. SetWritePass copies the write-pass figures
 * that both builders share. BuildCardReport then adds the status-text verdict, the block map, the
 * estimate from the verify pass and the read speeds. BuildCardReportWithoutVerify instead marks
 * verify as not run, makes a problem verdict from the written and verified sizes, and estimates
 * from the real size alone.
 */
#include "cli/ReportBuilder.h"

#include <initializer_list>

#include "engine/CapacityEstimate.h"
#include "engine/StatusText.h"

namespace {

// The status texts break lines with CR LF; the report, like a terminal, with LF.
std::string WithLineFeeds(const std::string& text) {
    std::string out;
    for (std::size_t k = 0; k < text.size(); ++k) {
        // Skips the CR of each CR LF pair and keeps the LF that follows it, so "a\r\nb" becomes
        // "a\nb". A lone CR is kept.
        if (text.compare(k, 2, "\r\n") == 0) continue;
        out += text[k];
    }
    return out;
}

// The format with each "%.2f" replaced, in order, by the next size in gigabytes.
std::string WithGigabytes(std::string_view format, std::initializer_list<std::uint32_t> megabytes) {
    static constexpr std::string_view kPlaceholder = "%.2f";
    std::string text;
    auto value = megabytes.begin();
    std::size_t start = 0;
    // Each placeholder uses the next value in order, so the format must not hold more "%.2f" than
    // there are values. Text after the last placeholder is appended on return.
    for (std::size_t at; (at = format.find(kPlaceholder, start)) != std::string_view::npos;) {
        text.append(format.substr(start, at - start));
        text.append(FormatGigabytes(*value++));
        start = at + kPlaceholder.size();
    }
    return text.append(format.substr(start));
}

void SetEstimate(CardReport& report, const CapacityEstimate& estimate) {
    report.intactBytes = estimate.intactBytes;
    report.estimatedBytes = estimate.estimatedBytes;
    report.safeBytes = estimate.safeBytes;
    report.damageScattered = estimate.scattered;
    report.estimateSource = estimate.source;
    report.whyNoEstimate = estimate.whyNone;
    // noEstimateText is filled only when there is no estimate; otherwise it keeps CardReport's
    // default.
    if (estimate.source == EstimateSource::none)
        report.noEstimateText = NoEstimateText(estimate.whyNone);
}

// What the write pass finished before it set m_bWriteDone.
void SetWritePass(CardReport& report, const TestRun& run) {
    report.version = VEXLORN_VERSION;
    report.writtenMB = run.m_nWrittenMB;
    report.verifiedMB = run.m_nVerifiedMB;
    report.writeEnd = WriteEndKey(run.m_eWriteEnd);
    report.writeEndText = DescribeWriteEnd(run);
    report.writtenBlocks = run.m_nWrittenBlocks;
    report.writeSpeeds = run.m_writeSpeeds.Stretches();
    report.writeSeconds = run.m_writeSpeeds.Seconds();
}

}  // namespace

std::string_view WriteEndKey(WriteEnd end) {
    switch (end) {
        case WriteEnd::running:
            return "running";
        case WriteEnd::full:
            return "full";
        case WriteEnd::stoppedByUser:
            return "stoppedByUser";
        case WriteEnd::ioError:
            return "ioError";
        case WriteEnd::notCreated:
            return "notCreated";
        case WriteEnd::dataLost:
            return "dataLost";
        case WriteEnd::mediumGone:
            return "mediumGone";
    }
    // A value outside the listed enumerators is reported as "running".
    return "running";
}

CardReport BuildCardReport(const TestRun& run) {
    CardReport report;
    SetWritePass(report, run);
    report.sound = IsSoundVerdict(run);
    // When no status text is available, the verdict text is empty rather than an error.
    report.verdictText = WithLineFeeds(FormatStatusText(run).value_or(std::string()));

    report.classBlocks = run.m_blockMap.Totals();
    report.map = run.m_blockMap.Runs();
    report.mapGranuleBlocks = run.m_blockMap.Granularity();
    // The estimate uses the block map from the verify pass, the count of written blocks and the
    // real size the run recorded.
    SetEstimate(report,
                EstimateAfterVerify(run.m_blockMap, run.m_nWrittenBlocks, run.m_nRealSizeBlocks));

    report.readSpeeds = run.m_readSpeeds.Stretches();
    report.verifySeconds = run.m_verifySeconds;
    report.fullReadSeconds = run.m_fullReadSeconds;
    return report;
}

CardReport BuildCardReportWithoutVerify(const TestRun& run, const std::string& whyNotVerified) {
    CardReport report;
    SetWritePass(report, run);
    // A report without verify is never sound. Its verdict is the problem format, with the written
    // and verified MB in that order.
    report.sound = false;
    report.verdictText =
        WithLineFeeds(WithGigabytes(kProblemVerdictFormat, {report.writtenMB, report.verifiedMB}));
    report.verifyRan = false;
    report.verifyNotRunText = whyNotVerified;
    SetEstimate(report, EstimateWithoutVerify(run.m_nRealSizeBlocks));
    return report;
}
