#include "engine/SessionProgress.h"

#include <cstdio>

#include "engine/TestFiles.h"
#include "engine/TimeLeft.h"

namespace {

std::string Gigabytes(std::uint64_t blocks) {
    return FormatGigabytes(blocks / kBlocksPerMB);
}

std::string MegabytesPerSecond(std::uint64_t bytesPerSecond) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB/s", static_cast<double>(bytesPerSecond) / 1e6);
    return text;
}

}  // namespace

SessionProgress DescribeProgress(const SessionSnapshot& snapshot) {
    SessionProgress progress;
    switch (snapshot.phase) {
        case SessionPhase::ready:
        case SessionPhase::written:
            break;
        case SessionPhase::writing: {
            progress.status = FormatProgressLines(snapshot.writtenMB, snapshot.verifiedMB);
            progress.movingMB = snapshot.writtenMB;
            if (snapshot.writeBytesPerSecond != 0)
                progress.details.push_back("介质写入 " +
                                           MegabytesPerSecond(snapshot.writeBytesPerSecond));
            if (const std::optional<std::string> left = TimeLeftText(
                    snapshot.freeBytesAtStart, snapshot.writtenBlocks * BYTES_PER_BLOCK,
                    snapshot.writeBytesPerSecond))
                progress.details.push_back(*left);
            break;
        }
        case SessionPhase::verifying:
            progress.status = FormatProgressLines(snapshot.writtenMB, snapshot.verifiedMB);
            progress.movingMB = snapshot.verifiedMB;
            break;
        case SessionPhase::fullRead:
            // The verdict is final once the verify pass has stopped; the full read after it may
            // take as long again, and a status that stood still meanwhile would look like a hang.
            progress.status =
                FormatVerdictLines(snapshot.sound, snapshot.writtenMB, snapshot.verifiedMB);
            progress.details.push_back("全盘读取：" + Gigabytes(snapshot.fullReadBlocks) + "G / " +
                                       Gigabytes(snapshot.writtenBlocks) + "G");
            progress.movingMB = static_cast<std::uint32_t>(snapshot.fullReadBlocks / kBlocksPerMB);
            break;
        case SessionPhase::done:
            if (!snapshot.interrupted)
                progress.status =
                    FormatVerdictLines(snapshot.sound, snapshot.writtenMB, snapshot.verifiedMB);
            break;
    }
    return progress;
}
