/*
 * Checks the Chinese lines that QuickCheckLines writes for a quick check's answer, and the lines
 * that EarlierRestoreLines writes for a restore left over from an interrupted check. Each case
 * gets its answer from Answer, which fixes every figure except the kind and the real size. The
 * test then changes only the fields under test, so any difference in the output comes from those
 * fields. Most lines are compared whole, while one is searched for a single phrase.
 * FoundCounterfeit is checked beside the text.
 */
#include "report/QuickCheckText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = QuickCheckResult::Kind;
// One MiB is 1048576 bytes, so 9 * kMiB is the 9437184 that the restore text lists as an offset.
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// The fixed figures are 3387 places, 77 MiB written, 34.4 seconds, a complete restore, a 4 MiB
// partition start and 64 GiB announced. They make the second line the same for every kind, and
// they put 64.00G in every counterfeit line.
QuickCheckAnswer Answer(Kind kind, std::uint64_t realBytes) {
    QuickCheckAnswer answer;
    answer.result.kind = kind;
    answer.result.realBytes = realBytes;
    answer.result.places = 3387;
    answer.result.bytesWritten = 77 * kMiB;
    answer.result.seconds = 34.4;
    answer.result.restore.complete = true;
    answer.partitionStart = 4 * kMiB;
    answer.announcedBytes = 64 * 1024 * kMiB;
    return answer;
}

// Four kinds count as counterfeit and name a size; noneFound instead repeats the 3387 places
// checked and says a full test is still needed.
TEST(QuickCheckText, NamesTheKindWithTheCardsRealSizeCountedFromItsStart) {
    struct {
        Kind kind;
        std::uint64_t realBytes;
        const char* line;
        bool counterfeit;
    } const cases[] = {
        {Kind::wraps, 8180 * kMiB,
         "快速检测：这是扩容卡，实际容量约 7.99G（标称 64.00G），超出部分写入后会覆盖前面的数据。",
         true},
        {Kind::dropsWrites, 508 * kMiB,
         "快速检测：这是扩容卡，实际容量约 0.50G（标称 64.00G），超出部分写入的数据会丢失。", true},
        {Kind::failsPastRealSize, 1020 * kMiB,
         "快速检测：这是扩容卡，实际容量约 1.00G（标称 64.00G），超出部分读写出错。", true},
        {Kind::stopsStoring, 0, "快速检测：这是扩容卡或坏卡，写到一定量后不再保存数据。", true},
        {Kind::noneFound, 0,
         "快速检测：在检查的 3387 处没有发现扩容；这不能证明每一块都好，完整测试才能证明。", false},
    };
    for (const auto& c : cases) {
        const QuickCheckAnswer answer = Answer(c.kind, c.realBytes);
        const std::vector<std::string> lines = QuickCheckLines(answer);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.line);
        // The 77 MiB written reads as 77.0M, and the 34.4 seconds reads as 34 with no fraction.
        EXPECT_EQ(lines[1], "检测改写过的地方都已恢复原样（写入 77.0M，用时 34 秒）。");
        EXPECT_EQ(answer.FoundCounterfeit(), c.counterfeit);
    }
}

TEST(QuickCheckText, NamesWhatCouldNotBePutBack) {
    QuickCheckAnswer answer = Answer(Kind::stopsStoring, 0);
    // An incomplete restore adds a third line. Between the kind line and the failure line sits a
    // line naming the places not put back.
    answer.result.restore.complete = false;
    for (std::uint64_t k = 0; k < 10; ++k)
        answer.result.restore.notPutBack.push_back({(9 + k) * kMiB, kMiB});
    answer.result.restore.failure = "卡已拔出：write: card gone";
    const std::vector<std::string> lines = QuickCheckLines(answer);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1],
              "有 10 处没能恢复原样（分区内偏移，字节）：9437184（1048576）、10485760（1048576）、"
              "11534336（1048576）、12582912（1048576）、13631488（1048576）、14680064（1048576）、"
              "15728640（1048576）、16777216（1048576） 等。");
    EXPECT_EQ(
        lines[2],
        "恢复没有做完：卡已拔出：write: card gone。日志留在系统盘上，下次遇到这张卡时会再恢复。");
}

TEST(QuickCheckText, SaysWhenNoAnswerCame) {
    // In both answers the reason is taken from result.failure and follows a fixed prefix. A card
    // that went away still yields a first line, while a refused check yields that single line
    // only.
    QuickCheckAnswer gone = Answer(Kind::cardGone, 0);
    gone.result.failure = "read: card gone";
    EXPECT_EQ(QuickCheckLines(gone).front(), "快速检测没有做完，没有结论：read: card gone");
    EXPECT_FALSE(gone.FoundCounterfeit());
    QuickCheckAnswer refused = Answer(Kind::notChecked, 0);
    refused.result.failure = "卡太小，快速检测至少要 128M";
    EXPECT_EQ(QuickCheckLines(refused),
              std::vector<std::string>{"快速检测没有进行：卡太小，快速检测至少要 128M"});
}

TEST(QuickCheckText, TellsOfAnEarlierCheckPutBack) {
    RestoreOutcome outcome;
    outcome.complete = true;
    outcome.places = 12;
    EXPECT_EQ(EarlierRestoreLines(outcome),
              std::vector<std::string>{
                  "上次快速检测被中断，卡上被改写的 12 处已按系统盘上的日志恢复原样。"});
    outcome.complete = false;
    // Each place is printed as its offset and then its length in parentheses; here that is 4096
    // bytes at offset 4096.
    outcome.notPutBack = {{4096, 4096}};
    const std::vector<std::string> lines = EarlierRestoreLines(outcome);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "上次快速检测被中断，按日志恢复卡上的数据没有成功。");
    EXPECT_EQ(lines[1], "有 1 处没能恢复原样（分区内偏移，字节）：4096（4096）。");
    EXPECT_EQ(lines[2], "日志留在系统盘上，下次遇到这张卡时会再试。");
}

// A journal that is not whole promises no second try; one of another card is kept for it; places
// written since are named beside those put back.
TEST(QuickCheckText, SaysWhatBecameOfAJournalThatWasNotUsedUp) {
    // An unusable journal gives exactly two lines, and the second is the failure text with a full
    // stop added.
    RestoreOutcome unusable;
    unusable.journalUnusable = true;
    unusable.failure = "日志 /j 不完整";
    const std::vector<std::string> refused = EarlierRestoreLines(unusable);
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[1], "日志 /j 不完整。");

    // A journal that belongs to another card gives one line, and only its phrase about keeping the
    // journal for that card is checked.
    RestoreOutcome another;
    another.notThisCard = true;
    const std::vector<std::string> kept = EarlierRestoreLines(another);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("日志留着等那张卡"), std::string::npos) << kept[0];

    RestoreOutcome changed;
    changed.complete = true;
    changed.places = 5;
    // The shift 9 << 20 gives 9437184, the offset printed. The changed places get their own second
    // line, after the line for the 5 places put back.
    changed.changedSince = {{9 << 20, 4096}};
    const std::vector<std::string> partly = EarlierRestoreLines(changed);
    ASSERT_EQ(partly.size(), 2u);
    EXPECT_EQ(partly[1],
              "有 1 处在检测之后被改写过（多半是插回后文件系统自己写的），保持现状没有改回（分区内"
              "偏移，字节）：9437184（4096）。");
}

}  // namespace
