#include "cli/PassRunner.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/ProgressDisplay.h"
#include "cli/StallWatch.h"
#include "engine/SessionProgress.h"
#include "engine/TestFiles.h"
#include "platform/Thread.h"

namespace {

using Clock = ProgressDisplay::Clock;

// Grows while the pass moves: the blocks written, or read by the verify pass and the full read.
std::uint64_t Moved(const SessionSnapshot& snapshot, bool writing) {
    return writing ? snapshot.writtenBlocks : snapshot.verifiedBlocks + snapshot.fullReadBlocks;
}

}  // namespace

PassOutcome RunPass(CardSession& session, Pass pass, const std::string& root,
                    const PassWatch& watch) {
    const bool writing = pass == Pass::write;
    const auto start = Clock::now();
    if (!(writing ? session.StartWrite(root) : session.StartVerify(root)))
        return PassOutcome::notStarted;
    // The write speed shown is the medium's, which the session measures; the system's cache
    // takes data in far faster than a card writes it.
    ProgressDisplay display(stdout, ::isatty(STDOUT_FILENO) == 1, !writing);
    StallWatch stall(watch.verifyStallBound);
    StallWatch waiting(watch.waitShownAfter);
    std::optional<Clock::time_point> cleanUpStart;
    bool interrupted = false;
    while (!(writing ? session.WritePassEnded() : session.VerifyPassEnded())) {
        if (writing && watch.stopAsked()) session.StopWrite();
        if (!interrupted && watch.interruptAsked()) {
            interrupted = true;
            session.Interrupt();
        }
        const auto now = Clock::now();
        const SessionSnapshot snapshot = session.Snapshot();
        const SessionProgress progress = DescribeProgress(snapshot);
        TextLines lines = progress.status.value_or(TextLines{});
        lines.insert(lines.end(), progress.details.begin(), progress.details.end());
        if (waiting.Stalled(Moved(snapshot, writing), now)) lines.push_back("正在等待介质响应…");
        if (!lines.empty()) display.Update(lines, progress.movingMB, now);

        if (!writing && snapshot.phase == SessionPhase::done) {
            // The reading is over; only the clean-up is left, which has a bound of its own.
            if (!cleanUpStart) cleanUpStart = now;
            if (now - *cleanUpStart > watch.cleanUpBound && !session.VerifyPassEnded()) {
                display.Finish();
                return PassOutcome::cleanUpStalled;
            }
        } else if (!writing && !interrupted && stall.Stalled(Moved(snapshot, writing), now) &&
                   !session.VerifyPassEnded()) {
            display.Finish();
            return PassOutcome::stalled;
        }
        SleepMilliseconds(100);
    }
    // The pass has ended; its final figures still belong here.
    const auto end = Clock::now();
    const SessionSnapshot last = session.Snapshot();
    const std::uint32_t counter = writing ? last.writtenMB : last.verifiedMB;
    display.Update(FormatProgressLines(last.writtenMB, last.verifiedMB), counter, end);
    display.Finish();
    // The full read goes on past the first differing block: its speed is what was read in all.
    const std::uint32_t megabytesRead =
        writing ? counter
                : std::max(counter, static_cast<std::uint32_t>(last.fullReadBlocks / kBlocksPerMB));
    std::printf("%s用时 %.1f 秒（%.1f MB/s）\n", writing ? "写入" : "校验",
                std::chrono::duration<double>(end - start).count(),
                ProgressDisplay::MegabytesPerSecond(0, megabytesRead, end - start));
    return PassOutcome::ended;
}
