// The quick check of a card's raw device: a few stamps written at chosen places of the partition
// and read back past every cache tell a counterfeit card, its real size and what it does with
// data past it, in well under a minute; every place written is journaled first and put back at
// the end. What it does not prove: that every block holds data (only the full test proves that),
// and that a card which stops storing after some amount of data stops only after more than the
// check writes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/quick/QuickJournal.h"
#include "platform/File.h"
#include "platform/RawDevice.h"

struct QuickCheckResult {
    enum class Kind {
        noneFound,          // every place checked kept its stamp
        wraps,              // data past the real size lands on earlier data
        dropsWrites,        // data past the real size is lost
        failsPastRealSize,  // transfers past the real size fail
        stopsStoring,       // after some amount written, nothing more is stored anywhere
        damaged,            // places inside the card failed or lost their data, places past them
                            // kept theirs: not a smaller card, but not one to trust
        cardGone,           // the card went away or stopped answering midway: no answer
        stoppedShort,       // the check could not go on, through no fault of the card (the
                            // journal's disk full, memory short, the device made read-only):
                            // no answer, failure says why
        notChecked,         // nothing was written (failure says why)
    };
    Kind kind = Kind::notChecked;
    // wraps, dropsWrites, failsPastRealSize: where the card's store ends on the device checked;
    // damaged: the lowest place found damaged.
    std::uint64_t realBytes = 0;
    std::uint64_t wrapKeepsBytes = 0;  // wraps: the start it never wraps onto
    std::uint64_t places = 0;          // places stamped and read back
    std::uint64_t bytesWritten = 0;    // stamps written, not counting the restore
    double seconds = 0;                // the check and the restore
    std::string failure;               // cardGone, stoppedShort, notChecked: why
    RestoreOutcome restore;
};

// How far a check has come: the bytes it moved to and from the card against what a check of a
// device this size typically moves (a search may take a round more or fewer).
struct QuickCheckProgress {
    bool puttingBack = false;  // the places written are being put back
    std::uint64_t bytesMoved = 0;
    std::uint64_t typicalBytes = 0;
};

struct QuickCheckSetup {
    FileSystem& files;  // the system disk's, where the journal goes
    std::string journalFolder;
    CardIdentity card;
    std::uint64_t nonce = 0;  // 0: a random one
    // Told after every transfer, on the checking thread.
    std::function<void(const QuickCheckProgress&)> progress = {};
};

// Checks the device (a card's partition, or the whole card) and puts it back as it was.
QuickCheckResult RunQuickCheck(RawDevice& device, const QuickCheckSetup& setup);

// The smallest device the check's layout fits in.
inline constexpr std::uint64_t kQuickCheckMinimumBytes = std::uint64_t{128} << 20;
