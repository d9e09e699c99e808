// A quick check told across processes: every event and the whole outcome arrive as they were
// sent, texts with tabs, line ends and backslashes included, and a line that is not the relay's
// (cut short, padded, out of range) is refused without telling anything.
#include "engine/quick/QuickCheckRelay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records what the receiver tells the listener. Each event becomes one line of text in told, in
// the order it arrives, and each earlier restore is also kept whole in earlier so its fields can
// be compared. An empty told after a refused line shows that the line reached no listener method.
struct Recorder final : CardQuickCheckListener {
    void Unmounted(const CardPartition& partition) override {
        told.push_back("unmounted " + partition.mountPoint + " " + partition.devicePath);
    }
    // Both lists grow here, so told keeps the order of all events while earlier keeps the full
    // data of this one.
    void EarlierCheckPutBack(const RestoreOutcome& outcome) override {
        earlier.push_back(outcome);
        told.push_back("earlier");
    }
    // puttingBack goes through std::to_string as a bool promoted to int, so it reads as 1 or 0.
    // That is why the expected text is "progress 1 123456789 987654321".
    void Progressed(const QuickCheckProgress& progress) override {
        told.push_back("progress " + std::to_string(progress.puttingBack) + " " +
                       std::to_string(progress.bytesMoved) + " " +
                       std::to_string(progress.typicalBytes));
    }
    std::vector<std::string> told;
    std::vector<RestoreOutcome> earlier;
};

// Compares each field of RestoreOutcome that these tests set. A field the relay drops or changes
// then fails under its own name instead of as one unequal struct.
void ExpectSameRestore(const RestoreOutcome& got, const RestoreOutcome& sent) {
    EXPECT_EQ(got.complete, sent.complete);
    EXPECT_EQ(got.places, sent.places);
    EXPECT_EQ(got.notPutBack, sent.notPutBack);
    EXPECT_EQ(got.changedSince, sent.changedSince);
    EXPECT_EQ(got.notThisCard, sent.notThisCard);
    EXPECT_EQ(got.journalUnusable, sent.journalUnusable);
    EXPECT_EQ(got.failure, sent.failure);
}

// Fills every compared field except complete, with values that strain the encoding. Two places are
// not put back, one of them at 40 << 30, an offset past 32 bits. One place is changed since. The
// failure text holds non-ASCII characters.
RestoreOutcome CutShortRestore() {
    RestoreOutcome restore;
    restore.places = 7;
    restore.notPutBack = {{4096, 512}, {std::uint64_t{40} << 30, 1 << 20}};
    restore.changedSince = {{9 << 20, 4096}};
    restore.journalUnusable = true;
    // Mixes a tab, runs of backslashes, and a carriage return with a line feed. All of these must
    // come back unchanged even though no sent line may hold a line feed.
    restore.failure = "读取错误\t(\\\\.\\E:)\r\n第二行";
    return restore;
}

TEST(QuickCheckRelay, TellsEveryEventAndTheWholeOutcomeAsSent) {
    std::vector<std::string> lines;
    QuickCheckRelaySender sender([&](const std::string& line) { lines.push_back(line); });
    CardPartition partition;
    partition.mountPoint = "E:\\";
    partition.devicePath = "\\\\.\\E:";
    RestoreOutcome earlier;
    earlier.complete = true;
    earlier.places = 12;
    RestoreOutcome anotherCards;
    anotherCards.notThisCard = true;
    CardQuickCheckOutcome outcome;
    outcome.mountPoint = "E:\\";
    // Three earlier restores of different shapes: one complete, one for another card, and the
    // cut-short one. The outcome line must carry the whole list and its order.
    outcome.earlier = {earlier, anotherCards, CutShortRestore()};
    outcome.earlierFailed = true;
    outcome.mountAgainFailure = "E:\\ 没能重新挂载：\t设备未就绪";
    outcome.answer.partitionStart = 1 << 20;
    outcome.answer.announcedBytes = std::uint64_t{64} << 30;
    QuickCheckResult& result = outcome.answer.result;
    result.kind = QuickCheckResult::Kind::wraps;
    // 8 GiB less 1 MiB, which is 8588886016. It is past 32 bits and not a power of two, so neither
    // truncation nor rounding would pass.
    result.realBytes = (std::uint64_t{8} << 30) - (1 << 20);
    result.wrapKeepsBytes = 1 << 24;
    result.places = 173;
    result.bytesWritten = 91 << 20;
    // 24.875 is 24 + 7/8, which a double holds exactly. EXPECT_EQ on it therefore tests that the
    // relay keeps every digit, with no tolerance needed.
    result.seconds = 24.875;
    // A single backslash with nothing after it, which puts an escape character at the very end of
    // a field.
    result.failure = "\\";
    result.restore = CutShortRestore();

    sender.Unmounted(partition);
    sender.EarlierCheckPutBack(earlier);
    sender.Progressed({/*puttingBack=*/true, 123456789, 987654321});
    sender.SendOutcome(outcome);
    // The sender must escape every line end inside its texts. Without that, a receiver reading
    // line by line would split an event.
    for (const std::string& line : lines) EXPECT_EQ(line.find('\n'), std::string::npos) << line;

    Recorder recorder;
    QuickCheckRelayReceiver receiver(recorder);
    // Each line the sender wrote must be accepted. Events go straight to the recorder, while the
    // outcome line is held for Outcome().
    for (const std::string& line : lines) EXPECT_TRUE(receiver.Take(line)) << line;
    // Only the three events appear in told. The outcome line, with its own list of earlier
    // restores, tells the listener nothing.
    EXPECT_EQ(recorder.told, (std::vector<std::string>{"unmounted E:\\ \\\\.\\E:", "earlier",
                                                       "progress 1 123456789 987654321"}));
    ASSERT_EQ(recorder.earlier.size(), 1u);
    ExpectSameRestore(recorder.earlier[0], earlier);

    ASSERT_TRUE(receiver.Outcome());
    const CardQuickCheckOutcome& got = *receiver.Outcome();
    // refusal and notRemovable were never set on the sent outcome, so they must arrive at their
    // default values.
    EXPECT_EQ(got.refusal, "");
    EXPECT_FALSE(got.notRemovable);
    EXPECT_EQ(got.mountPoint, outcome.mountPoint);
    ASSERT_EQ(got.earlier.size(), 3u);
    for (std::size_t at = 0; at < 3; ++at) ExpectSameRestore(got.earlier[at], outcome.earlier[at]);
    EXPECT_TRUE(got.earlierFailed);
    EXPECT_EQ(got.mountAgainFailure, outcome.mountAgainFailure);
    EXPECT_EQ(got.answer.partitionStart, outcome.answer.partitionStart);
    EXPECT_EQ(got.answer.announcedBytes, outcome.answer.announcedBytes);
    EXPECT_EQ(got.answer.result.kind, result.kind);
    EXPECT_EQ(got.answer.result.realBytes, result.realBytes);
    EXPECT_EQ(got.answer.result.wrapKeepsBytes, result.wrapKeepsBytes);
    EXPECT_EQ(got.answer.result.places, result.places);
    EXPECT_EQ(got.answer.result.bytesWritten, result.bytesWritten);
    EXPECT_EQ(got.answer.result.seconds, result.seconds);
    EXPECT_EQ(got.answer.result.failure, result.failure);
    ExpectSameRestore(got.answer.result.restore, result.restore);
}

// A refusal is sent as an outcome alone, with no events before it.
TEST(QuickCheckRelay, ARefusalArrivesWithNothingChecked) {
    std::string sent;
    QuickCheckRelaySender sender([&](const std::string& line) { sent = line; });
    CardQuickCheckOutcome refused;
    refused.refusal = "F:\\ 不在可移动介质上，为免误写系统盘而拒绝";
    refused.notRemovable = true;
    sender.SendOutcome(refused);

    Recorder recorder;
    QuickCheckRelayReceiver receiver(recorder);
    ASSERT_TRUE(receiver.Take(sent));
    ASSERT_TRUE(receiver.Outcome());
    EXPECT_EQ(receiver.Outcome()->refusal, refused.refusal);
    EXPECT_TRUE(receiver.Outcome()->notRemovable);
    // The answer was never filled in, so its kind must arrive as notChecked and not as some other
    // kind.
    EXPECT_EQ(receiver.Outcome()->answer.result.kind, QuickCheckResult::Kind::notChecked);
    EXPECT_TRUE(recorder.told.empty());
}

TEST(QuickCheckRelay, RefusesLinesThatAreNotItsOwn) {
    std::string outcomeLine;
    QuickCheckRelaySender sender([&](const std::string& line) { outcomeLine = line; });
    sender.SendOutcome(CardQuickCheckOutcome());
    // The default outcome is sent with partitionStart and announcedBytes both 0. The first match
    // of this text therefore ends where the kind begins, and replacing one character there with
    // "99" gives a kind with no value. For example, "…\t0\t0\t0…" becomes "…\t0\t0\t99…".
    const std::string kindAt = "\t0\t0\t";  // partitionStart, announcedBytes, then the kind
    const std::size_t kind = outcomeLine.find(kindAt) + kindAt.size();
    std::string kindOutOfRange = outcomeLine;
    kindOutOfRange.replace(kind, 1, "99");

    // Each entry is wrong in one way only: empty, an unknown word, one field too few or too many,
    // a flag other than 0 or 1, a signed or trailing-text count, a place count that disagrees with
    // the places sent, an extra field after the outcome, an outcome cut by two characters, and an
    // out-of-range kind.
    const std::vector<std::string> notTheRelays = {
        "",
        "finished",
        "progress\t1\t2",              // a field short
        "progress\t1\t2\t3\t4",        // a field over
        "progress\t2\t2\t3",           // a flag that is no flag
        "progress\t1\t-2\t3",          // a negative count
        "progress\t1\t2x\t3",          // a count with more after it
        "earlier\t1\t3\t\t2\t0\t512",  // two places announced, one sent
        outcomeLine + "\textra",
        outcomeLine.substr(0, outcomeLine.size() - 2),
        kindOutOfRange,
    };
    // A fresh receiver for each line keeps one refusal from affecting the next. A refused line
    // must return false, tell the listener nothing and leave no outcome.
    for (const std::string& line : notTheRelays) {
        Recorder recorder;
        QuickCheckRelayReceiver receiver(recorder);
        EXPECT_FALSE(receiver.Take(line)) << line;
        EXPECT_TRUE(recorder.told.empty()) << line;
        EXPECT_FALSE(receiver.Outcome()) << line;
    }
}

}  // namespace
