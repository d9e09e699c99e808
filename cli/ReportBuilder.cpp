#include "cli/ReportBuilder.h"

#include "engine/CapacityEstimate.h"
#include "engine/StatusText.h"

namespace {

// The status texts break lines with CR LF; the report, like a terminal, with LF.
std::string WithLineFeeds(const std::string& text) {
    std::string out;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text.compare(k, 2, "\r\n") == 0) continue;
        out += text[k];
    }
    return out;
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
    return "running";
}

CardReport BuildCardReport(const TestRun& run) {
    CardReport report;
    report.version = VEXLORN_VERSION;
    report.sound = IsSoundVerdict(run);
    report.verdictText = WithLineFeeds(FormatStatusText(run).value_or(std::string()));
    report.writtenMB = run.m_nWrittenMB;
    report.verifiedMB = run.m_nVerifiedMB;
    report.writeEnd = WriteEndKey(run.m_eWriteEnd);
    report.writeEndText = DescribeWriteEnd(run);

    report.writtenBlocks = run.m_nWrittenBlocks;
    report.classBlocks = run.m_blockMap.Totals();
    report.map = run.m_blockMap.Runs();
    report.mapGranuleBlocks = run.m_blockMap.Granularity();
    const CapacityEstimate estimate = EstimateCapacity(run.m_blockMap);
    report.intactBytes = estimate.intactBytes;
    report.estimatedBytes = estimate.estimatedBytes;
    report.safeBytes = estimate.safeBytes;
    report.damageScattered = estimate.scattered;

    report.writeSpeeds = run.m_writeSpeeds.Stretches();
    report.readSpeeds = run.m_readSpeeds.Stretches();
    report.writeSeconds = run.m_writeSpeeds.Seconds();
    report.verifySeconds = run.m_verifySeconds;
    report.fullReadSeconds = run.m_fullReadSeconds;
    return report;
}
