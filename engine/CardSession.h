// One card session: a whole test of one medium, for the window and the command line alike. It holds
// the medium claimed for the run, starts the write pass, the user's stop and the verify pass (with
// the full read and the clean-up after it), gives the verdict with or without the verify pass,
// removes the run's test files where no verify pass does, and is interrupted as a whole. It
// publishes what it is doing as a snapshot that both programs render through one function. It is
// the host the workers talk to; its owner hears of a pass's end through PassEndListener, on the
// worker's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/PassHost.h"
#include "platform/MediumLock.h"

// Where a session stands. A verify pass confirmed while the writer still finishes waits for it, so
// the session is writing until the write pass has ended.
enum class SessionPhase {
    ready,      // nothing started
    writing,    // the write pass runs
    written,    // the write pass has ended; no verify pass yet
    verifying,  // the verify pass reads up to the first block that differs
    fullRead,   // its verdict is known; the full read goes on to the end of the written data
    done,       // the verdict is in, with or without a verify pass, or the session was interrupted
};

// The session at one moment, for whoever shows its progress. Counters are read after the phase,
// so that a phase past writing always comes with the write pass's final figures.
struct SessionSnapshot {
    SessionPhase phase = SessionPhase::ready;
    std::uint32_t writtenMB = 0;
    std::uint32_t verifiedMB = 0;
    std::uint64_t writtenBlocks = 0;
    std::uint64_t verifiedBlocks = 0;
    std::uint64_t fullReadBlocks = 0;
    // The free space when writing started, and the write speed at the medium over the last few
    // stretches written through to it (not what the system's cache took in); 0 until known.
    std::uint64_t freeBytesAtStart = 0;
    std::uint64_t writeBytesPerSecond = 0;
    // The same for reading, over the last stretches the verify pass and the full read read.
    std::uint64_t readBytesPerSecond = 0;
    // The size the medium announced when writing started; 0 when not known.
    std::uint64_t announcedBytes = 0;
    WriteEnd writeEnd = WriteEnd::running;
    // Once the write pass has ended: why, as one line, and the real size it measured in blocks
    // (0: none).
    std::string writeEndText;
    std::uint64_t realSizeBlocks = 0;
    bool verifyStarted = false;
    bool verified = false;     // done: the verdict comes from a verify pass
    bool sound = false;        // done: the verdict
    bool interrupted = false;  // stopped as a whole: no verdict is given
    bool cleanedUp = false;    // the verify worker has dealt with the test files
};

// What the passes have found so far, for a report that fills in while they run: the speeds
// stretch by stretch and the full read's map as far as it has read.
struct FindingsSoFar {
    std::vector<SpeedStretch> writeSpeeds;
    std::vector<SpeedStretch> readSpeeds;
    std::vector<MapRun> map;
    std::uint64_t mapGranuleBlocks = 1;
    BlockClassCounts classBlocks{};
};

// How a session tells its owner that a pass has ended. Called on the worker's thread after the
// worker's last use of the medium, and never once the session has been destroyed.
class PassEndListener {
  public:
    virtual void WritePassEnded() {}
    virtual void VerifyPassEnded() {}

  protected:
    ~PassEndListener() = default;
};

class CardSession {
  public:
    enum class Threads {
        workers,  // each pass on a worker thread of its own, never waited for
        caller,   // each pass on the thread that starts it, which returns once the pass has ended
    };
    enum class Verdict { pending, sound, problem };

    // listener may be null: nobody is told, and the owner asks WritePassEnded and VerifyPassEnded.
    CardSession(FileSystem& medium, PassEndListener* listener, Threads threads = Threads::workers);
    // A worker that still runs keeps the shared state alive but tells nobody of its end and starts
    // no clean-up: the files written so far stay on the medium.
    ~CardSession();
    CardSession(const CardSession&) = delete;
    CardSession& operator=(const CardSession&) = delete;

    // The state shared with the workers, for whoever watches the test.
    const TestRun& Run() const;
    // For tests that act on the state by hand, as a stalled card or a racing press would.
    TestRun& Run();

    // The state of a session before its first pass: no pass running, nothing counted.
    void Reset();

    bool WriteStarted() const;
    // Starts the write pass on root (a drive root, separator included). Refused when a write pass
    // has been started already, or when the system gives no thread for it; the test then stays
    // as it was, so a later call may try again.
    bool StartWrite(const std::string& root);
    // The user's stop: the write worker finishes the block in hand and ends.
    void StopWrite();
    // Whether the write worker has ended.
    bool WritePassEnded() const;

    // Whether the verify pass reads on past the first differing block to the end of the written
    // data and classifies every block (TestRun::m_blockMap). Off unless asked; taken at
    // StartVerify. The status texts and the verdict are the same either way.
    void SetFullRead(bool fullRead) { m_bFullRead = fullRead; }

    bool VerifyStarted() const;
    // Starts the verify pass on root, which may differ from the written one (the medium may come
    // back as another drive); the pass waits for the write worker's end first. Refused as
    // StartWrite is: at most one verify pass a session.
    bool StartVerify(const std::string& root);
    // Whether the verify worker has ended, its clean-up started.
    bool VerifyPassEnded() const;

    // Pending until the verify pass is done; then sound when the whole MiB written and read back
    // correctly are equal. The problem verdict after EndWithoutVerify.
    Verdict GetVerdict() const;

    // Where the session stands now.
    SessionSnapshot Snapshot() const;
    // Copies of what the passes have logged so far; safe while they run.
    FindingsSoFar Findings() const;

    // Gives the problem verdict without a verify pass: for a write pass that failed while the
    // medium does not come back. Refused (false) before the write pass has ended, once a verify
    // pass has started, and for a write pass that did not fail.
    bool EndWithoutVerify();

    // Stops the session as a whole (the program is told to end): the running pass stops as soon
    // as it can, the verify pass reads no further and gives no verdict, but still removes the
    // run's test files where the written medium is at its root. Nothing starts afterwards.
    void Interrupt();
    bool Interrupted() const;

    // Claims the medium written (its identity at the root) for this session's life, so that
    // no second run on this machine tests it meanwhile. Nothing when claimed (or when the system
    // keeps no locks: the test goes on); else the process that tests it now.
    std::optional<MediumHeldBy> ClaimMedium(const MediumIdentity& medium);

    // Removes the test files this run wrote from root, where root holds the written medium, on
    // the calling thread; for a run the verify pass does not clean up after (no verify pass, or
    // one cut short). Only once the write pass has ended.
    TestFileCleanUp RemoveTestFiles(const std::string& root) const;

  private:
    class Shared;
    bool Start(unsigned (*pass)(PassHost*));

    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<MediumLock> m_mediumLock;
    Threads m_threads;
    bool m_bVerifyStarted = false;
    bool m_bEndedWithoutVerify = false;
    bool m_bFullRead = false;
};
