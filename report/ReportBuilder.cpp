/*
 * Fills a CardReport from a TestRun in two ways: BuildCardReport after the verify pass, taking the
 * verdict, block map and estimate from it, and BuildCardReportWithoutVerify, which gives the
 * problem verdict and an estimate from the write pass alone. Both start with SetWritePass, which
 * copies the write pass's results and counters.
 */
#include "report/ReportBuilder.h"

#include "engine/StatusText.h"
#include "engine/TestFiles.h"
#include "engine/Verdict.h"
#include "engine/analysis/CapacityEstimate.h"

namespace {

void SetEstimate(CardReport& report, const CapacityEstimate& estimate) {
    report.intactBytes = estimate.intactBytes;
    report.estimatedBytes = estimate.estimatedBytes;
    report.safeBytes = estimate.safeBytes;
    report.damageScattered = estimate.scattered;
    report.estimateSource = estimate.source;
    report.estimateAlongCard = estimate.alongCard;
    report.whyNoEstimate = estimate.whyNone;
    // The explanation is filled only without an estimate, so noEstimateText stays empty while
    // there is one.
    if (estimate.source == EstimateSource::none)
        report.noEstimateText = NoEstimateText(estimate.whyNone);
}

MeasuredSize WritePassSize(const TestRun& run) {
    // The write pass's real size, whether it was measured along the card, and where the test data
    // starts; both estimates take it.
    return {run.m_nRealSizeBlocks, run.m_bRealSizeAlongCard, run.m_nTestDataStartBytes};
}

// What the write pass finished before it set m_bWriteDone.
void SetWritePass(CardReport& report, const TestRun& run) {
    report.version = VEXLORN_VERSION;
    report.writtenMB = run.m_nWrittenMB;
    report.announcedBytes = run.m_nAnnouncedBytes;
    report.verifiedMB = run.m_nVerifiedMB;
    report.verifiedBlocks = run.m_nVerifiedBlocks;
    report.writeEnd = run.m_eWriteEnd;
    report.writeEndText = DescribeWriteEnd(run);
    report.writtenBlocks = run.m_nWrittenBlocks;
    report.realSize = WritePassSize(run);
    report.writeSpeeds = run.m_writeSpeeds.Stretches();
    report.writeSeconds = run.m_writeSpeeds.Seconds();
    report.earlierFilesRemoved = run.m_earlierFilesRemoved;
    // The clean-up result is copied only once the run marks it done; otherwise the report keeps a
    // default TestFileCleanUp.
    if (run.m_bCleanUpDone != 0) report.cleanUp = run.m_cleanUp;
}

}  // namespace

CardReport BuildCardReport(const TestRun& run) {
    CardReport report;
    SetWritePass(report, run);
    report.sound = IsSoundVerdict(run);
    // The verdict lines use the counters already copied into the report, so they agree with
    // writtenMB and verifiedMB.
    report.verdictLines = FormatVerdictLines(report.sound, report.writtenMB, report.verifiedMB);

    report.classBlocks = run.m_blockMap.Totals();
    report.map = run.m_blockMap.Runs();
    report.mapGranuleBlocks = run.m_blockMap.Granularity();
    SetEstimate(report,
                EstimateAfterVerify(run.m_blockMap, run.m_nWrittenBlocks, WritePassSize(run)));

    report.readSpeeds = run.m_readSpeeds.Stretches();
    report.verifySeconds = run.m_verifySeconds;
    report.fullReadSeconds = run.m_fullReadSeconds;
    return report;
}

CardReport BuildCardReportWithoutVerify(const TestRun& run, const std::string& whyNotVerified) {
    CardReport report;
    SetWritePass(report, run);
    report.sound = false;
    report.verdictLines = FormatVerdictLines(false, report.writtenMB, report.verifiedMB);
    report.verifyRan = false;
    report.verifyNotRunText = whyNotVerified;
    SetEstimate(report, EstimateWithoutVerify(WritePassSize(run)));
    return report;
}
