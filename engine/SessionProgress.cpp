/*
 * Turns one SessionSnapshot into everything a window or the command line shows while a card test
 * runs: status lines, details, a moving MiB count, a permille for a bar, a one-line pass summary
 * and answer lines in plain words. DescribeProgress switches on the session's phase. Each phase
 * picks its done and whole amounts: while writing, the written bytes of the free space at start;
 * afterwards, the verified or fully read blocks of those written. WriteEndAnswer explains why
 * writing stopped and is reused by the written, verifying and full-read phases, each of which then
 * appends what happens next.
 */
#include "engine/SessionProgress.h"

#include <algorithm>
#include <cstdio>

#include "engine/TestFiles.h"
#include "engine/TimeLeft.h"

namespace {

// Binary MiB, the unit FormatGigabytes takes; the speed text below uses decimal MB instead.
constexpr std::uint64_t kBytesPerMiB = std::uint64_t{1} << 20;

std::string Gigabytes(std::uint64_t blocks) {
    // Integer division by the blocks in one MiB drops any partial MiB before formatting.
    return FormatGigabytes(blocks / kBlocksPerMB);
}

std::string GigabytesOfBytes(std::uint64_t bytes) {
    return FormatGigabytes(bytes / kBytesPerMiB);
}

std::string MegabytesPerSecond(std::uint64_t bytesPerSecond) {
    char text[32];
    // Decimal megabytes a second: 20300000 bytes a second prints "20.3 MB/s".
    std::snprintf(text, sizeof text, "%.1f MB/s", static_cast<double>(bytesPerSecond) / 1e6);
    return text;
}

std::uint32_t Permille(std::uint64_t done, std::uint64_t whole) {
    if (whole == 0) return 0;
    // done is capped at whole, so a count that overruns never shows above 1000, and a whole of 0
    // returns 0 instead of dividing. Example: 420 of 512 MiB gives 420000 / 512 = 820.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(done, whole) * 1000 / whole);
}

// "写入：0.41G / 0.50G（82%）" and after it, where known, the speed and the time left.
std::string PassLine(const char* pass, std::uint64_t doneBytes, std::uint64_t wholeBytes,
                     const char* speedName, std::uint64_t bytesPerSecond) {
    std::string line = std::string(pass) + "：" + GigabytesOfBytes(doneBytes);
    // A whole of 0 means the free space is unknown: the line keeps the done amount but drops "/
    // whole" and the percentage. The percentage is permille / 10 truncated, so 820 shows as 82%.
    if (wholeBytes != 0)
        line += "G / " + GigabytesOfBytes(wholeBytes) + "G（" +
                std::to_string(Permille(doneBytes, wholeBytes) / 10) + "%）";
    else
        line += "G";
    // A speed of 0 means none is known, and the speed part is left out; the written phase always
    // passes 0.
    if (bytesPerSecond != 0)
        line += "，" + std::string(speedName) + MegabytesPerSecond(bytesPerSecond);
    if (const std::optional<std::string> left = TimeLeftText(wholeBytes, doneBytes, bytesPerSecond))
        line += "，" + *left;
    return line;
}

// Why writing ended, in a user's words, and what to do next.
TextLines WriteEndAnswer(const SessionSnapshot& snapshot) {
    // The snapshot counts blocks, while GigabytesOfBytes takes bytes, so both sizes are converted
    // first.
    const std::uint64_t writtenBytes = snapshot.writtenBlocks * BYTES_PER_BLOCK;
    const std::uint64_t realBytes = snapshot.realSizeBlocks * BYTES_PER_BLOCK;
    TextLines answer;
    switch (snapshot.writeEnd) {
        case WriteEnd::full:
            answer.push_back("写入结束：卡已写满，共写入 " + GigabytesOfBytes(writtenBytes) +
                             "G。");
            break;
        case WriteEnd::stoppedByUser:
            answer.push_back("写入已停止，只写了 " + GigabytesOfBytes(writtenBytes) +
                             "G：校验只能证明这一部分，其余空间没有测到。");
            break;
        case WriteEnd::dataLost:
            // AnnouncedBesideReal is empty unless both the announced and the measured real size
            // are nonzero.
            if (const std::string sizes = AnnouncedBesideReal(snapshot.announcedBytes, realBytes);
                !sizes.empty()) {
                answer.push_back("写入时发现数据丢失：" + sizes + "。");
            } else if (snapshot.announcedBytes != 0) {
                // Lost before its size could be measured: what was written is already too much.
                answer.push_back("写入时发现数据丢失：标称 " +
                                 GigabytesOfBytes(snapshot.announcedBytes) + "G，写入 " +
                                 GigabytesOfBytes(writtenBytes) +
                                 "G 后已有数据读回来不对，实际存不下这么多。");
            }
            // In every dataLost case the write pass's own line follows. When neither size is
            // known, it is the only line.
            answer.push_back(snapshot.writeEndText);
            break;
        default:
            // Every other end is shown as the write pass worded it.
            answer.push_back("写入结束：" + snapshot.writeEndText);
            break;
    }
    return answer;
}

}  // namespace

std::string AnnouncedBesideReal(std::uint64_t announcedBytes, std::uint64_t realBytes) {
    // Either size 0 means it is not known, so the result is empty instead of a "0.00G" figure.
    if (announcedBytes == 0 || realBytes == 0) return {};
    return "标称 " + GigabytesOfBytes(announcedBytes) + "G，实际约 " + GigabytesOfBytes(realBytes) +
           "G";
}

SessionProgress DescribeProgress(const SessionSnapshot& snapshot) {
    SessionProgress progress;
    // Computed once for every phase: it is the done amount while writing and the whole while
    // verifying or reading.
    const std::uint64_t writtenBytes = snapshot.writtenBlocks * BYTES_PER_BLOCK;
    switch (snapshot.phase) {
        // ready leaves every field empty. With no status, the window keeps what it shows.
        case SessionPhase::ready:
            break;
        case SessionPhase::written:
            // The writing's last line stays, without a time left that no longer runs.
            if (snapshot.freeBytesAtStart != 0)
                progress.permille = Permille(writtenBytes, snapshot.freeBytesAtStart);
            progress.passLine = PassLine("写入", writtenBytes, snapshot.freeBytesAtStart, "", 0);
            progress.answer = WriteEndAnswer(snapshot);
            progress.answer.push_back("请弹出卡再插回，选中它，然后按“3.数据检验”。");
            break;
        case SessionPhase::writing: {
            progress.status = FormatProgressLines(snapshot.writtenMB, snapshot.verifiedMB);
            // movingMB follows whichever pass runs: written MiB here, verified MiB while
            // verifying, fully read MiB after.
            progress.movingMB = snapshot.writtenMB;
            if (snapshot.writeBytesPerSecond != 0)
                progress.details.push_back("介质写入 " +
                                           MegabytesPerSecond(snapshot.writeBytesPerSecond));
            // The time left is added only when TimeLeftText produces one from the whole, the done
            // amount and the speed.
            if (const std::optional<std::string> left = TimeLeftText(
                    snapshot.freeBytesAtStart, writtenBytes, snapshot.writeBytesPerSecond))
                progress.details.push_back(*left);
            if (snapshot.freeBytesAtStart != 0)
                progress.permille = Permille(writtenBytes, snapshot.freeBytesAtStart);
            progress.passLine = PassLine("写入", writtenBytes, snapshot.freeBytesAtStart,
                                         "介质写入 ", snapshot.writeBytesPerSecond);
            progress.answer.push_back("正在写入测试数据，直到卡写满。");
            break;
        }
        case SessionPhase::verifying:
            progress.status = FormatProgressLines(snapshot.writtenMB, snapshot.verifiedMB);
            progress.movingMB = snapshot.verifiedMB;
            // Both counts are in blocks, so the ratio needs no unit conversion.
            progress.permille = Permille(snapshot.verifiedBlocks, snapshot.writtenBlocks);
            progress.passLine = PassLine("校验", snapshot.verifiedBlocks * BYTES_PER_BLOCK,
                                         writtenBytes, "介质读取 ", snapshot.readBytesPerSecond);
            progress.answer = WriteEndAnswer(snapshot);
            progress.answer.push_back("正在读回写入的数据并逐块核对。");
            break;
        case SessionPhase::fullRead:
            // The verdict is final once the verify pass has stopped; the full read after it may
            // take as long again, and a status that stood still meanwhile would look like a hang.
            progress.status =
                FormatVerdictLines(snapshot.sound, snapshot.writtenMB, snapshot.verifiedMB);
            progress.details.push_back("全盘读取：" + Gigabytes(snapshot.fullReadBlocks) + "G / " +
                                       Gigabytes(snapshot.writtenBlocks) + "G");
            // Whole MiB read so far, narrowed to the 32 bits movingMB holds.
            progress.movingMB = static_cast<std::uint32_t>(snapshot.fullReadBlocks / kBlocksPerMB);
            progress.permille = Permille(snapshot.fullReadBlocks, snapshot.writtenBlocks);
            progress.passLine = PassLine("全盘读取", snapshot.fullReadBlocks * BYTES_PER_BLOCK,
                                         writtenBytes, "介质读取 ", snapshot.readBytesPerSecond);
            progress.answer = WriteEndAnswer(snapshot);
            progress.answer.push_back(
                snapshot.sound ? "校验全部正确；正在读完全部数据，画出分布图。"
                               : "校验发现读回的数据有错：这张卡存不下写入的数据。正在读完全部"
                                 "数据，读完后给出它实际能存多少。");
            break;
        case SessionPhase::done:
            // An interrupted run gets no verdict and no status, so the window keeps its last lines
            // and only the answer says why.
            if (!snapshot.interrupted)
                progress.status =
                    FormatVerdictLines(snapshot.sound, snapshot.writtenMB, snapshot.verifiedMB);
            else
                progress.answer.push_back("测试已中断，没有结论。");
            break;
    }
    return progress;
}
