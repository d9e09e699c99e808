#include "cli/PassRunner.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/ProgressDisplay.h"
#include "cli/StallWatch.h"
#include "engine/TimeLeft.h"
#include "engine/StatusText.h"
#include "engine/TestFiles.h"
#include "platform/Thread.h"
#include "report/ReportText.h"

namespace {

// The verify pass has stopped at its first differing block and reads on to the end of the data.
void ShowFullReadProgress(ProgressDisplay& display, const TestRun& run) {
    display.Update({FormatFullReadProgress(run)},
                   static_cast<std::uint32_t>(run.m_nFullReadBlocks / kBlocksPerMB),
                   ProgressDisplay::Clock::now());
}

// Grows while the verify pass reads: its own count until the first differing block, then the
// full read's.
std::uint64_t VerifyProgress(const TestRun& run) {
    return run.m_nVerifiedBlocks + run.m_nFullReadBlocks;
}

void AddTimeLeft(TextLines& lines, const TestRun& run) {
    if (const std::optional<std::string> left =
            TimeLeftText(run.m_nFreeBytesAtStart, run.m_nWrittenBlocks * BYTES_PER_BLOCK,
                         run.m_nRecentWriteBytesPerSecond))
        lines.push_back(*left);
}

}  // namespace

PassOutcome RunPass(CardSession& test, Pass pass, const std::string& root, const PassWatch& watch) {
    const TestRun& run = test.Run();
    const bool writing = pass == Pass::write;
    const std::atomic<std::uint32_t>& counter = writing ? run.m_nWrittenMB : run.m_nVerifiedMB;
    const auto start = ProgressDisplay::Clock::now();
    if (!(writing ? test.StartWrite(root) : test.StartVerify(root))) return PassOutcome::notStarted;
    ProgressDisplay display(stdout, ::isatty(STDOUT_FILENO) == 1);
    StallWatch stall(watch.verifyStallBound);
    std::optional<ProgressDisplay::Clock::time_point> cleanUpStart;
    while (!(writing ? test.WritePassEnded() : test.VerifyPassEnded())) {
        if (writing && watch.stopAsked()) test.StopWrite();
        if (auto lines = FormatStatusText(run)) {
            if (writing) AddTimeLeft(*lines, run);
            display.Update(*lines, counter, ProgressDisplay::Clock::now());
        }
        else if (!writing && run.m_bStopVerify != 0)
            ShowFullReadProgress(display, run);
        if (!writing && run.m_bVerifyDone != 0) {
            // The reading is over; only the clean-up is left, which has a bound of its own.
            if (!cleanUpStart) cleanUpStart = ProgressDisplay::Clock::now();
            if (ProgressDisplay::Clock::now() - *cleanUpStart > watch.cleanUpBound &&
                !test.VerifyPassEnded()) {
                display.Finish();
                return PassOutcome::cleanUpStalled;
            }
        } else if (!writing &&
                   stall.Stalled(VerifyProgress(run), ProgressDisplay::Clock::now()) &&
                   !test.VerifyPassEnded()) {
            display.Finish();
            return PassOutcome::stalled;
        }
        SleepMilliseconds(100);
    }
    // The pass has ended, so the status text has gone quiet; its final figures still belong here.
    const auto end = ProgressDisplay::Clock::now();
    display.Update(FormatProgressLines(run), counter, end);
    display.Finish();
    // The full read goes on past the first differing block: its speed is what was read in all.
    const std::uint32_t megabytesRead =
        writing ? counter.load()
                : std::max(counter.load(),
                           static_cast<std::uint32_t>(run.m_nFullReadBlocks / kBlocksPerMB));
    std::printf("%s用时 %.1f 秒（%.1f MB/s）\n", writing ? "写入" : "校验",
                std::chrono::duration<double>(end - start).count(),
                ProgressDisplay::MegabytesPerSecond(0, megabytesRead, end - start));
    return PassOutcome::ended;
}
