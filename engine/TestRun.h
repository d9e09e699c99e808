// The state one card test shares between its owner (the dialog or the command line) and the two
// worker passes. Flags hold 0 or 1; counters are whole MiB. Each word has one writer at a time
// and is polled by the others, so every access is an indivisible load or store of memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/EarlierTestFiles.h"
#include "engine/SpeedLog.h"
#include "engine/TestFileCleanUp.h"
#include "engine/analysis/BlockMap.h"

// Why the write pass ended. Only a full medium and the user's stop end it well; every other end
// makes the run a failed one, whatever the counters say.
enum class WriteEnd : std::uint32_t {
    running,        // not ended yet (or never started)
    full,           // the medium refused more data and has no room left
    stoppedByUser,  // the user's stop
    ioError,        // a write or flush failed, or the medium said full with room left
    notCreated,     // a test file could not be created while room was left
    dataLost,       // data already written read back wrong or not at all
    mediumGone,     // the root is no longer the medium the pass started on
    nameTaken,      // something not ours stands under a test file's name: not the card's fault
};

struct TestRun {
    // Root of the medium under test, exactly as the drive list shows it, separator included.
    // Written by the owner only before it starts the pass that reads it.
    std::string m_szDrive;

    std::atomic<std::uint32_t> m_nWrittenMB{0};
    std::atomic<std::uint32_t> m_bStopWrite{1};  // set also means: no write pass running
    std::atomic<std::uint32_t> m_bWriteDone{0};
    std::atomic<std::uint32_t> m_bStopVerify{1};  // set also means: no verify pass running
    std::atomic<std::uint32_t> m_bVerifyDone{0};
    std::atomic<std::uint32_t> m_nVerifiedMB{0};
    std::atomic<std::uint32_t> m_bWriteStarted{0};

    // Blocks written and blocks read back intact, counted from the start of test0. The MiB
    // counters cannot tell a loss inside the last, partly written MiB; these can.
    std::atomic<std::uint64_t> m_nWrittenBlocks{0};
    std::atomic<std::uint64_t> m_nVerifiedBlocks{0};

    std::atomic<WriteEnd> m_eWriteEnd{WriteEnd::running};
    // The card's real size, in blocks, as the write pass measured it when it found data lost (or
    // a failure) while the file system still knew where every block lies; 0 when it measured
    // none. Along the card where the medium told where the data lies, else along the test data.
    // Written before m_bWriteDone is set.
    std::atomic<std::uint64_t> m_nRealSizeBlocks{0};
    std::atomic<bool> m_bRealSizeAlongCard{false};
    std::atomic<std::uint64_t> m_nTestDataStartBytes{0};  // along the card: where the data begins
    // The system's message for an ioError. Plain text, so not indivisible: the write worker
    // writes it before it sets m_bWriteDone, and nobody reads it before seeing m_bWriteDone set.
    std::string m_szWriteError;

    // For whoever tells how long the write pass will take: the bytes free on the medium when it
    // started (0 when the system could not tell), and its write speed at the medium over the
    // last few stretches in bytes a second (0 until a few are timed). Kept by the write pass.
    std::atomic<std::uint64_t> m_nFreeBytesAtStart{0};
    std::atomic<std::uint64_t> m_nRecentWriteBytesPerSecond{0};
    // The same for the verify pass and the full read: their read speed over the last stretches.
    std::atomic<std::uint64_t> m_nRecentReadBytesPerSecond{0};
    // The size the medium's file system announces, as the write pass found it at its start (0
    // when the system could not tell): what a counterfeit claims to hold.
    std::atomic<std::uint64_t> m_nAnnouncedBytes{0};

    // Chosen at random when the write pass starts and stamped into every block it writes, so that
    // data left by an earlier run never reads back as this run's.
    std::atomic<std::uint32_t> m_nRunId{0};

    // Test files the write pass created, counted from test0: the only ones the clean-up removes.
    std::atomic<std::uint32_t> m_nFilesCreated{0};
    // Kept by the write worker before it sets m_bWriteDone, like m_szWriteError: the medium at
    // the root when it started (empty when it could not be told), the test files of earlier runs
    // it removed first, and for nameTaken what stood in the way.
    std::optional<MediumIdentity> m_writtenMedium;
    std::vector<std::string> m_earlierFilesRemoved;
    NameInTheWay m_nameInTheWay;

    // Set by the owner before it starts the verify pass: read on past the first differing block to
    // the end of the written data and classify every block into m_blockMap.
    std::atomic<std::uint32_t> m_bFullRead{0};
    // Set by the owner to end the session: the verify pass and the full read read no further
    // (there is then no verdict), and the write pass stops as at the user's stop.
    std::atomic<std::uint32_t> m_bAbandonRead{0};
    // The full read's progress: blocks classified so far, counted from the start of test0.
    std::atomic<std::uint64_t> m_nFullReadBlocks{0};

    // Kept by the workers, like m_szWriteError: the write worker's before it sets m_bWriteDone,
    // the verify worker's before it sets m_bVerifyDone; nobody reads them earlier.
    // While a pass runs they change under m_liveFindingsLock, which whoever shows them as they
    // grow takes to copy them.
    SpeedLog m_writeSpeeds;
    SpeedLog m_readSpeeds;  // the verify pass and the full read after it
    BlockMap m_blockMap;
    mutable std::mutex m_liveFindingsLock;
    double m_verifySeconds = 0;    // up to the block the verify pass stopped at
    double m_fullReadSeconds = 0;  // from there to the end of the written data

    // What became of the test files: kept by whoever removes them (the verify worker after its
    // pass, else the owner) before it sets m_bCleanUpDone.
    TestFileCleanUp m_cleanUp;
    std::atomic<std::uint32_t> m_bCleanUpDone{0};

    // The values a freshly initialised dialog starts from.
    void Reset();
};
