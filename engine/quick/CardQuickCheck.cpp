#include "engine/quick/CardQuickCheck.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "engine/SameMedium.h"
#include "engine/quick/QuickCheckSystem.h"
#include "platform/File.h"
#include "platform/MediumLock.h"

namespace {

CardIdentity IdentityOf(QuickCheckSystem& system, const CardPartition& partition) {
    CardIdentity card{std::string(),   partition.diskSerial, partition.startBytes,
                      partition.bytes, partition.mountPoint, partition.devicePath};
    if (const std::optional<MediumIdentity> identity = system.Identify(partition.mountPoint))
        card.fileSystemUuid = identity->uuid;
    return card;
}

// Keeps a full test, one waiting at its question too, and a quick check off one card at once: both
// take the card's lock. Nothing, and outcome's refusal, where another run holds it; nothing either
// where locks cannot be taken at all, as a full test then goes on too.
std::unique_ptr<MediumLock> ClaimCard(QuickCheckSystem& system, const CardPartition& partition,
                                      CardQuickCheckOutcome& outcome) {
    const std::optional<MediumIdentity> identity = system.Identify(partition.mountPoint);
    if (!identity) return nullptr;
    MediumLockResult result = system.LockCard(MediumLockKey(*identity));
    if (const auto* held = std::get_if<MediumHeldBy>(&result)) {
        outcome.refusal = "这张卡正被另一个检测使用" +
                          (held->processId != 0 ? "（进程 " + std::to_string(held->processId) + "）"
                                                : std::string()) +
                          "，等它结束后再快速检测";
        return nullptr;
    }
    if (auto* lock = std::get_if<std::unique_ptr<MediumLock>>(&result)) return std::move(*lock);
    return nullptr;
}

// The card's partition; nothing where the check may not write it (why in outcome).
std::optional<CardPartition> CheckablePartition(QuickCheckSystem& system,
                                                const CardQuickCheckRequest& request,
                                                CardQuickCheckOutcome& outcome) {
    auto found = system.FindPartition(request.mountPoint);
    if (auto* why = std::get_if<std::string>(&found)) {
        outcome.refusal = std::move(*why);
        return std::nullopt;
    }
    CardPartition& partition = std::get<CardPartition>(found);
    if (!partition.removable && !request.allowNonRemovable) {
        outcome.refusal = request.mountPoint + " 不在可移动介质上，为免误写系统盘而拒绝";
        outcome.notRemovable = true;
    } else if (!partition.otherMounts.empty()) {
        outcome.refusal = "同一设备上还挂载着 " + partition.otherMounts.front() +
                          "，快速检测要独占设备，请先卸载它";
    } else if (const CardIdentity card = IdentityOf(system, partition);
               card.fileSystemUuid.empty() && card.deviceSerial.empty()) {
        // Interrupted, its journal would match no card met later.
        outcome.refusal =
            "读不到这张卡文件系统的 UUID，也读不到设备的序列号，检测万一被中断就认不出"
            "它来恢复，因此不做快速检测";
    } else {
        outcome.refusal = system.PrepareJournalFolder(request.journalFolder, partition);
    }
    if (!outcome.refusal.empty()) return std::nullopt;
    return std::move(partition);
}

// Puts back every journal of an interrupted check of card; false when one could not be, or is
// not whole or not this user's own (nothing written after it). A journal whose stamps the card
// does not hold is another card's, and stays for it. Journals that cannot tell their card are
// named wherever a check would run.
bool PutBackEarlier(QuickCheckSystem& system, RawDevice& device, const std::string& journals,
                    const CardIdentity& card, CardQuickCheckListener& listener,
                    CardQuickCheckOutcome& outcome, JournalMatch match = JournalMatch::sameCard) {
    FileSystem& files = system.JournalDisk();
    for (const std::string& path : FindUnreadableJournals(files, journals)) {
        RestoreOutcome unreadable = RestoreFromJournal(files, path, device);
        listener.EarlierCheckPutBack(unreadable);
        outcome.earlier.push_back(std::move(unreadable));
    }
    for (const std::string& path : FindJournals(files, journals, card, match)) {
        RestoreOutcome restore;
        if (std::string refusal = system.JournalFileRefusal(path); !refusal.empty()) {
            restore.journalUnusable = true;
            restore.failure = std::move(refusal);
        } else {
            restore = RestoreFromJournal(files, path, device);
        }
        listener.EarlierCheckPutBack(restore);
        outcome.earlier.push_back(std::move(restore));
    }
    return std::all_of(
        outcome.earlier.begin(), outcome.earlier.end(),
        [](const RestoreOutcome& restore) { return restore.complete || restore.notThisCard; });
}

// Runs onCard with the card's partition off its mount point and open, and mounts it again
// whatever happens meanwhile. A card that could not be opened or went away: why in the answer.
template <typename OnCard>
void WithCardOffItsMountPoint(QuickCheckSystem& system, const CardPartition& partition,
                              CardQuickCheckListener& listener, CardQuickCheckOutcome& outcome,
                              OnCard onCard) {
    const std::unique_ptr<RawAccess> access = system.Access(partition);
    if (std::string unmounted = access->Unmount(); !unmounted.empty()) {
        outcome.refusal = unmounted;
        return;
    }
    listener.Unmounted(partition);
    try {
        std::string why;
        if (std::unique_ptr<RawDevice> device = access->Open(&why)) {
            onCard(*device);
        } else {
            outcome.answer.result.failure = why;
        }
    } catch (const std::exception& failure) {
        // The check puts back what it wrote before it ends; this is what escaped even that.
        outcome.answer.result.kind = QuickCheckResult::Kind::stoppedShort;
        outcome.answer.result.failure = failure.what();
        outcome.answer.result.restore.failure =
            "检测中途出错，卡上改写过的地方可能还没恢复；日志留在系统盘上，下次快速检测这张卡时"
            "会先按它恢复";
    }
    outcome.mountAgainFailure = access->MountAgain();
    if (outcome.mountAgainFailure.empty() && !access->MountedAt().empty())
        outcome.mountPoint = access->MountedAt();
}

}  // namespace

bool CardQuickCheckOutcome::FoundProblem() const {
    return earlierFailed || answer.FoundProblem() || !answer.result.restore.notPutBack.empty() ||
           !answer.result.restore.failure.empty();
}

CardQuickCheckOutcome CheckCardQuickly(const CardQuickCheckRequest& request,
                                       CardQuickCheckListener& listener, QuickCheckSystem& system) {
    CardQuickCheckOutcome outcome;
    outcome.mountPoint = request.mountPoint;
    const std::optional<CardPartition> checkable = CheckablePartition(system, request, outcome);
    if (!checkable) return outcome;
    const CardPartition& partition = *checkable;
    outcome.mountPoint = partition.mountPoint;
    const CardIdentity card = IdentityOf(system, partition);
    outcome.answer.partitionStart = partition.startBytes;
    outcome.answer.announcedBytes = partition.diskBytes;
    const std::unique_ptr<MediumLock> claim = ClaimCard(system, partition, outcome);
    if (!outcome.refusal.empty()) return outcome;
    WithCardOffItsMountPoint(system, partition, listener, outcome, [&](RawDevice& device) {
        // An earlier check's journal goes back first, before anything else touches the card.
        outcome.earlierFailed =
            !PutBackEarlier(system, device, request.journalFolder, card, listener, outcome);
        if (outcome.earlierFailed) return;
        outcome.answer.result = RunQuickCheck(
            device, {system.JournalDisk(), request.journalFolder, card, /*nonce=*/0,
                     [&](const QuickCheckProgress& progress) { listener.Progressed(progress); }});
    });
    return outcome;
}

bool QuickCheckInterrupted(const CardQuickCheckRequest& request, QuickCheckSystem& system) {
    auto found = system.FindPartition(request.mountPoint);
    if (!std::holds_alternative<CardPartition>(found)) return false;
    return !FindJournals(system.JournalDisk(), request.journalFolder,
                         IdentityOf(system, std::get<CardPartition>(found)))
                .empty();
}

CardQuickCheckOutcome PutBackEarlierQuickChecks(const CardQuickCheckRequest& request,
                                                CardQuickCheckListener& listener,
                                                QuickCheckSystem& system) {
    CardQuickCheckOutcome outcome;
    outcome.mountPoint = request.mountPoint;
    auto found = system.FindPartition(request.mountPoint);
    if (!std::holds_alternative<CardPartition>(found)) return outcome;
    const CardPartition& partition = std::get<CardPartition>(found);
    outcome.mountPoint = partition.mountPoint;
    const CardIdentity card = IdentityOf(system, partition);
    if (FindJournals(system.JournalDisk(), request.journalFolder, card).empty()) return outcome;
    if (outcome.refusal = system.PrepareJournalFolder(request.journalFolder, partition);
        !outcome.refusal.empty())
        return outcome;
    const std::unique_ptr<MediumLock> claim = ClaimCard(system, partition, outcome);
    if (!outcome.refusal.empty()) return outcome;
    WithCardOffItsMountPoint(system, partition, listener, outcome, [&](RawDevice& device) {
        outcome.earlierFailed =
            !PutBackEarlier(system, device, request.journalFolder, card, listener, outcome);
    });
    return outcome;
}

CardQuickCheckOutcome PutBackEarlierQuickChecksOnDevice(const std::string& devicePath,
                                                        const std::string& journalFolder,
                                                        CardQuickCheckListener& listener,
                                                        QuickCheckSystem& system) {
    CardQuickCheckOutcome outcome;
    auto found = system.FindUnmountedPartition(devicePath);
    if (auto* why = std::get_if<std::string>(&found)) {
        outcome.refusal = std::move(*why);
        return outcome;
    }
    const CardPartition& partition = std::get<CardPartition>(found);
    if (!partition.otherMounts.empty()) {
        outcome.refusal = "同一设备上还挂载着 " + partition.otherMounts.front() + "，请先卸载它";
        return outcome;
    }
    const CardIdentity card{std::string(),   partition.diskSerial, partition.startBytes,
                            partition.bytes, std::string(),        partition.devicePath};
    if (outcome.refusal = system.PrepareJournalFolder(journalFolder, partition);
        !outcome.refusal.empty())
        return outcome;
    WithCardOffItsMountPoint(system, partition, listener, outcome, [&](RawDevice& device) {
        outcome.earlierFailed = !PutBackEarlier(system, device, journalFolder, card, listener,
                                                outcome, JournalMatch::mayBeCard);
    });
    return outcome;
}
