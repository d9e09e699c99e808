/*
 * Words the quick check's findings as Chinese lines. QuickCheckLines gives one line for the kind
 * of card found, then, through AddRestoreLines, what became of the places the check overwrote.
 * EarlierRestoreLines does the same for a journal left by an interrupted earlier check. PlaceList
 * shows each place as an offset and a byte count, at most eight of them.
 */
#include "report/QuickCheckText.h"

#include "report/Units.h"

namespace {

using Kind = QuickCheckResult::Kind;

// With ten places, PlaceList names the first eight and adds 等 for the rest.
constexpr std::size_t kPlacesNamed = 8;

std::string PlaceList(const std::vector<JournalPlace>& places) {
    std::string text;
    for (std::size_t at = 0; at < places.size() && at < kPlacesNamed; ++at) {
        if (at > 0) text += "、";
        text += std::to_string(places[at].offset) + "（" + std::to_string(places[at].bytes) + "）";
    }
    if (places.size() > kPlacesNamed) text += " 等";
    return text;
}

// Places rewritten since the check and places not put back come first, then at most one closing
// line; an unusable journal ends with its failure alone, without the note that the journal stays
// for next time.
void AddRestoreLines(const RestoreOutcome& restore, std::vector<std::string>& lines) {
    if (!restore.changedSince.empty())
        lines.push_back("有 " + std::to_string(restore.changedSince.size()) +
                        " 处在检测之后被改写过（多半是插回后文件系统自己写的），保持现状没有改回"
                        "（分区内偏移，字节）：" +
                        PlaceList(restore.changedSince) + "。");
    if (!restore.notPutBack.empty())
        lines.push_back("有 " + std::to_string(restore.notPutBack.size()) +
                        " 处没能恢复原样（分区内偏移，字节）：" + PlaceList(restore.notPutBack) +
                        "。");
    if (restore.journalUnusable) {
        lines.push_back(restore.failure + "。");
        return;
    }
    // The note that the journal stays follows a failure, or places not put back even without one;
    // with neither, no closing line is added.
    if (!restore.failure.empty())
        lines.push_back("恢复没有做完：" + restore.failure +
                        "。日志留在系统盘上，下次遇到这张卡时会再恢复。");
    else if (!restore.notPutBack.empty())
        lines.push_back("日志留在系统盘上，下次遇到这张卡时会再试。");
}

}  // namespace

std::vector<std::string> QuickCheckLines(const QuickCheckAnswer& answer) {
    const QuickCheckResult& result = answer.result;
    std::vector<std::string> lines;
    // The size prefix is built up front but used only by the three kinds that found a real size
    // smaller than the announced one.
    const std::string sizes = "快速检测：这是扩容卡，实际容量约 " +
                              SizeInGigabytes(answer.CardRealBytes()) + "（标称 " +
                              SizeInGigabytes(answer.announcedBytes) + "），";
    switch (result.kind) {
        case Kind::wraps:
            lines.push_back(sizes + "超出部分写入后会覆盖前面的数据。");
            break;
        case Kind::dropsWrites:
            lines.push_back(sizes + "超出部分写入的数据会丢失。");
            break;
        case Kind::failsPastRealSize:
            lines.push_back(sizes + "超出部分读写出错。");
            break;
        case Kind::stopsStoring:
            lines.push_back("快速检测：这是扩容卡或坏卡，写到一定量后不再保存数据。");
            break;
        case Kind::damaged:
            lines.push_back("快速检测：这张卡有坏的地方（分区内 " +
                            SizeInGigabytes(result.realBytes) +
                            " 处存不住数据或读写出错，更后面的地方却是好的），不像扩容卡，但不能"
                            "放心使用；完整测试能看清坏了多少。");
            break;
        case Kind::noneFound:
            lines.push_back("快速检测：在检查的 " + std::to_string(result.places) +
                            " 处没有发现扩容；这不能证明每一块都好，完整测试才能证明。");
            break;
        case Kind::cardGone:
            lines.push_back("快速检测没有做完，没有结论：" + result.failure);
            break;
        case Kind::stoppedShort:
            lines.push_back("快速检测中途停下了，没有结论（不是卡的问题）：" + result.failure);
            break;
        // Nothing was written, so there is no restore to report and the lines are returned at
        // once.
        case Kind::notChecked:
            lines.push_back("快速检测没有进行：" + result.failure);
            return lines;
    }
    // The summary of a complete restore comes before any lines about places left as they are.
    if (result.restore.complete)
        lines.push_back("检测改写过的地方都已恢复原样（写入 " +
                        DataAmountText(result.bytesWritten) + "，用时 " +
                        Printed("%.0f", result.seconds) + " 秒）。");
    AddRestoreLines(result.restore, lines);
    return lines;
}

std::vector<std::string> EarlierRestoreLines(const RestoreOutcome& outcome) {
    std::vector<std::string> lines;
    if (outcome.complete) {
        lines.push_back("上次快速检测被中断，卡上被改写的 " + std::to_string(outcome.places) +
                        " 处已按系统盘上的日志恢复原样。");
        AddRestoreLines(outcome, lines);
        return lines;
    }
    // A journal whose marks are not on this card leaves the card untouched, so no restore lines
    // follow.
    if (outcome.notThisCard) {
        lines.push_back(
            "系统盘上有一次被中断的快速检测的日志，但这张卡上找不到那次检测写的标记："
            "它不是那次检测的卡（比如用同一个镜像写出的另一张卡），或那次检测还没写到"
            "卡上就停了。没有按日志改写这张卡，日志留着等那张卡。");
        return lines;
    }
    lines.push_back("上次快速检测被中断，按日志恢复卡上的数据没有成功。");
    AddRestoreLines(outcome, lines);
    return lines;
}
