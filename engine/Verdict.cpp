#include "engine/Verdict.h"

bool WritePassFailed(const TestRun& run) {
    const WriteEnd end = run.m_eWriteEnd;
    // A name in the way stops the pass as the user's stop does: the card is not to blame.
    return end != WriteEnd::full && end != WriteEnd::stoppedByUser && end != WriteEnd::nameTaken;
}

bool IsFailedRun(const TestRun& run) {
    return WritePassFailed(run) || run.m_nVerifiedBlocks < run.m_nWrittenBlocks;
}

bool IsSoundVerdict(const TestRun& run) {
    return !IsFailedRun(run) && run.m_nWrittenMB == run.m_nVerifiedMB;
}
