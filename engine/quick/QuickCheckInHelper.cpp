/*
 * Runs the quick check across two processes. The asking side starts a helper and feeds each line
 * it prints to a relay receiver, which turns the lines back into listener events and a final
 * outcome. The helper runs the check itself and sends every event and its outcome through a relay
 * sender to its starter.
 */
#include "engine/quick/QuickCheckInHelper.h"

#include <memory>

#include "engine/quick/QuickCheckRelay.h"

CardQuickCheckOutcome CheckCardQuicklyInHelper(const std::string& mountPoint,
                                               CardQuickCheckListener& listener,
                                               const std::string& program) {
    CardQuickCheckOutcome outcome;
    outcome.mountPoint = mountPoint;
    std::string why;
    const std::unique_ptr<QuickCheckHelper> helper =
        StartQuickCheckHelper(mountPoint, &why, program);
    // why carries the starter's reason when no helper could be had.
    if (!helper) {
        outcome.refusal = why;
        return outcome;
    }
    // Which of the listener's events the helper got to tells what became of the card.
    class Following final : public CardQuickCheckListener {
      public:
        explicit Following(CardQuickCheckListener& listener) : m_listener(listener) {}
        void Unmounted(const CardPartition& partition) override {
            unmounted = true;
            m_listener.Unmounted(partition);
        }
        void EarlierCheckPutBack(const RestoreOutcome& restored) override {
            m_listener.EarlierCheckPutBack(restored);
        }
        void Progressed(const QuickCheckProgress& progress) override {
            m_listener.Progressed(progress);
        }
        // Set once the helper reports the unmount, so the check itself had begun on the card.
        bool unmounted = false;

      private:
        CardQuickCheckListener& m_listener;
    } following(listener);
    QuickCheckRelayReceiver receiver(following);
    std::string line;
    while (helper->ReadLine(&line)) receiver.Take(line);
    // A relayed outcome carries its own mountPoint; later outcome lines replace earlier ones.
    if (receiver.Outcome()) return *receiver.Outcome();
    // No outcome and no unmount means the helper ended before touching the card, so this is a
    // refusal.
    if (!following.unmounted) {
        outcome.refusal = "快速检测的进程没有开始检测就结束了";
        return outcome;
    }
    // The helper died with the card in its hands: what it wrote is still in its journal.
    outcome.answer.result.kind = QuickCheckResult::Kind::cardGone;
    outcome.answer.result.failure = "快速检测的进程在检测中意外结束";
    // The card was unmounted but never given back, so the caller is told not to write to it until
    // a new check replays the journal.
    outcome.mountAgainFailure =
        "卡上被检测改写的地方可能还没有恢复：请先不要往卡里写东西，再做一次快速检测，"
        "它会先按系统盘上的日志把这些地方恢复原样。";
    return outcome;
}

int ServeQuickCheck(QuickCheckAssignment& assignment) {
    // Without a starter there is nowhere to send lines, so nothing is checked.
    if (!assignment.starter) return 1;
    QuickCheckRelaySender sender(
        [&](const std::string& line) { assignment.starter->SendLine(line); });
    // The program's drive list holds removable drives only.
    const CardQuickCheckOutcome outcome = CheckCardQuickly(
        {assignment.mountPoint, /*allowNonRemovable=*/false, QuickCheckJournalFolder()}, sender);
    sender.SendOutcome(outcome);
    return 0;
}
