// One card test: the write pass over the chosen medium, the user's stop, and the verify pass, each
// started with the state its worker expects, and the verdict. The main dialog, the command line
// and the tests all drive their passes through it. It is the host the workers talk to; its owner
// hears of a pass's end through PassEndListener, on the worker's thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/PassHost.h"
#include "platform/MediumLock.h"

// How a card test tells its owner that a pass has ended. Called on the worker's thread after the
// worker's last use of the medium, and never once the card test has been destroyed.
class PassEndListener {
  public:
    virtual void WritePassEnded() {}
    virtual void VerifyPassEnded() {}

  protected:
    ~PassEndListener() = default;
};

class CardTest {
  public:
    enum class Threads {
        workers,  // each pass on a worker thread of its own, never waited for
        caller,   // each pass on the thread that starts it, which returns once the pass has ended
    };
    enum class Verdict { pending, sound, problem };

    // listener may be null: nobody is told, and the owner asks WritePassEnded and VerifyPassEnded.
    CardTest(FileSystem& medium, PassEndListener* listener, Threads threads = Threads::workers);
    // A worker that still runs keeps the shared state alive but tells nobody of its end and starts
    // no clean-up: the files written so far stay on the medium.
    ~CardTest();
    CardTest(const CardTest&) = delete;
    CardTest& operator=(const CardTest&) = delete;

    // The state shared with the workers, for whoever watches the test.
    const TestRun& Run() const;
    // For tests that act on the state by hand, as a stalled card or a racing press would.
    TestRun& Run();

    // The state of a card test before its first pass: no pass running, nothing counted.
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
    // StartWrite is: at most one verify pass a card test.
    bool StartVerify(const std::string& root);
    // Whether the verify worker has ended, its clean-up started.
    bool VerifyPassEnded() const;

    // Pending until the verify pass is done; then sound when the whole MiB written and read back
    // correctly are equal.
    Verdict GetVerdict() const;

    // Claims the medium written (its identity at the root) for this card test's life, so that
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
    bool m_bFullRead = false;
};
