// The quick check of the card whose file system is mounted at a folder, from start to end: the
// card's partition found, and refused where it is not the check's alone to write; the file system
// taken off its mount point; an interrupted earlier check of the same card put back first; the
// check; and the file system mounted again whatever happened meanwhile.
#pragma once

#include <string>
#include <vector>

#include "engine/quick/QuickCheckAnswer.h"
#include "engine/quick/QuickCheckSystem.h"
#include "engine/quick/QuickJournal.h"
#include "platform/CardPartition.h"

struct CardQuickCheckRequest {
    std::string mountPoint;
    bool allowNonRemovable = false;
    std::string journalFolder;
};

// Told on the checking thread as the check goes.
class CardQuickCheckListener {
  public:
    virtual ~CardQuickCheckListener() = default;
    // The file system is off its mount point: the card is the check's now.
    virtual void Unmounted(const CardPartition& partition) = 0;
    virtual void EarlierCheckPutBack(const RestoreOutcome& outcome) = 0;
    virtual void Progressed(const QuickCheckProgress& progress) = 0;
};

struct CardQuickCheckOutcome {
    std::string refusal;        // nothing was touched: why
    bool notRemovable = false;  // refused for a device that is not removable
    std::string mountPoint;
    std::vector<RestoreOutcome> earlier;
    bool earlierFailed = false;  // an earlier check could not be put back: no check ran
    QuickCheckAnswer answer;
    std::string mountAgainFailure;

    // Not a card to trust, or one whose data could not all be put back.
    bool FoundProblem() const;
};

CardQuickCheckOutcome CheckCardQuickly(const CardQuickCheckRequest& request,
                                       CardQuickCheckListener& listener,
                                       QuickCheckSystem& system = PlatformQuickCheckSystem());

// Whether an interrupted check of the card at mountPoint left journals that wait to be put back
// (as far as this process may read the journals' folder).
bool QuickCheckInterrupted(const CardQuickCheckRequest& request,
                           QuickCheckSystem& system = PlatformQuickCheckSystem());

// Puts back what interrupted checks of the card at mountPoint left in their journals, taking its
// file system off the mount point only where there are any; no check runs. An outcome with
// neither refusal nor earlier restores: there was nothing to put back.
CardQuickCheckOutcome PutBackEarlierQuickChecks(
    const CardQuickCheckRequest& request, CardQuickCheckListener& listener,
    QuickCheckSystem& system = PlatformQuickCheckSystem());

// Puts back what interrupted checks left on the partition a block device names, its file system
// mounted nowhere (one the check's interruption left unable to mount); journals are matched by
// the partition's place and size and the device's serial, the file system's UUID being unknown.
CardQuickCheckOutcome PutBackEarlierQuickChecksOnDevice(
    const std::string& devicePath, const std::string& journalFolder,
    CardQuickCheckListener& listener, QuickCheckSystem& system = PlatformQuickCheckSystem());
