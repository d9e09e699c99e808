/*
 * Runs one test of a medium. The write and verify passes run on worker threads, or on the caller's
 * thread, and talk to a Shared host held through a shared_ptr that every worker copies. Start-up
 * methods set the TestRun flags before a pass starts and put them back if no thread starts, so a
 * later call can try again. The write pass's end is signalled through a condition variable that
 * the verify pass waits on. The destructor cuts the listener off, under a mutex, so no
 * announcement reaches an owner that is gone.
 */
#include "engine/CardSession.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "engine/SameMedium.h"
#include "engine/StatusText.h"
#include "engine/Verdict.h"
#include "engine/VerifyPass.h"
#include "engine/WritePass.h"
#include "platform/Thread.h"

// What the owner shares with its workers. Each worker holds it, so a worker that outlives the
// owner keeps using this and never the owner.
class CardSession::Shared final : public PassHost {
  public:
    Shared(FileSystem& medium, PassEndListener* listener)
        : m_medium(medium), m_listener(listener) {}

    TestRun& Run() override { return m_run; }
    FileSystem& Medium() override { return m_medium; }
    bool Abandoned() const override { return m_abandoned; }
    // The listener is told before the flag is set and waiters are woken, so a verify pass waiting
    // here resumes only after the owner's handler has returned.
    void OnWritePassEnded() override {
        Tell(&PassEndListener::WritePassEnded);
        {
            std::lock_guard lock(m_writeEndMutex);
            // The flag is set under the mutex the waiter checks it under, so the notification
            // cannot fall between the waiter's check and its sleep.
            m_writePassEnded = true;
        }
        m_writeEnd.notify_all();
    }
    void WaitForWritePassEnd() override {
        std::unique_lock lock(m_writeEndMutex);
        // The predicate also returns at once when the pass had already ended before the wait, and
        // it covers spurious wake-ups.
        m_writeEnd.wait(lock, [this] { return m_writePassEnded.load(); });
    }
    void OnVerifyPassEnded() override {
        Tell(&PassEndListener::VerifyPassEnded);
        m_verifyPassEnded = true;
    }

    // The owner is going: from now on nobody is told and no clean-up starts.
    void Abandon() {
        // Taking the listener mutex makes this wait for any Tell in progress; after it, Tell calls
        // nobody.
        std::lock_guard lock(m_listenerMutex);
        m_abandoned = true;
        m_listener = nullptr;
    }

    TestRun m_run;
    std::atomic<bool> m_writePassEnded{false};
    std::atomic<bool> m_verifyPassEnded{false};

  private:
    // Under the lock, so that the owner's destruction waits for an announcement in progress.
    void Tell(void (PassEndListener::*announce)()) {
        std::lock_guard lock(m_listenerMutex);
        if (m_listener) (m_listener->*announce)();
    }

    FileSystem& m_medium;
    std::mutex m_writeEndMutex;
    std::condition_variable m_writeEnd;
    std::mutex m_listenerMutex;
    PassEndListener* m_listener;
    std::atomic<bool> m_abandoned{false};
};

CardSession::CardSession(FileSystem& medium, PassEndListener* listener, Threads threads)
    : m_shared(std::make_shared<Shared>(medium, listener)), m_threads(threads) {}

// Only the listener is cut off here. Shared lives on while any worker still holds its copy of the
// pointer.
CardSession::~CardSession() {
    m_shared->Abandon();
}

const TestRun& CardSession::Run() const {
    return m_shared->m_run;
}

TestRun& CardSession::Run() {
    return m_shared->m_run;
}

void CardSession::Reset() {
    m_shared->m_run.Reset();
    m_shared->m_writePassEnded = false;
    m_shared->m_verifyPassEnded = false;
    m_bVerifyStarted = false;
    m_bEndedWithoutVerify = false;
    // The session's hold on the claimed medium goes too: the lock object is destroyed.
    m_mediumLock.reset();
}

// In caller mode the pass runs to its end here and the start always succeeds. Otherwise the worker
// captures its own shared_ptr, and the result is whether the thread started. The pass's return
// value is not used.
bool CardSession::Start(unsigned (*pass)(PassHost*)) {
    if (m_threads == Threads::caller) {
        pass(m_shared.get());
        return true;
    }
    std::shared_ptr<Shared> shared = m_shared;
    return StartWorkerThread([shared, pass] { pass(shared.get()); });
}

bool CardSession::WriteStarted() const {
    return m_shared->m_run.m_bWriteStarted != 0;
}

bool CardSession::StartWrite(const std::string& root) {
    TestRun& run = m_shared->m_run;
    // Once the flag is set, every later call is refused, even after the pass has ended.
    if (run.m_bWriteStarted != 0) return false;
    run.m_bWriteStarted = 1;
    run.m_szDrive = root;
    run.m_nWrittenMB = 0;
    // A set stop flag also means that no write pass runs, so it is cleared last.
    run.m_bStopWrite = 0;
    if (Start(WriteThreadProc)) return true;
    // Undoes the start in reverse order: stop is set again first, so no flag ever shows a write
    // pass running that has none.
    run.m_bStopWrite = 1;
    run.m_bWriteStarted = 0;
    return false;
}

void CardSession::StopWrite() {
    m_shared->m_run.m_bStopWrite = 1;
}

bool CardSession::WritePassEnded() const {
    return m_shared->m_writePassEnded;
}

bool CardSession::VerifyStarted() const {
    return m_bVerifyStarted;
}

bool CardSession::StartVerify(const std::string& root) {
    // Also refused after EndWithoutVerify or Interrupt, so neither can be followed by a verify
    // pass.
    if (m_bVerifyStarted || m_bEndedWithoutVerify || Interrupted()) return false;
    TestRun& run = m_shared->m_run;
    run.m_szDrive = root;
    // The full-read choice is copied now. SetFullRead after this does not change a running pass.
    run.m_bFullRead = m_bFullRead ? 1 : 0;
    run.m_bStopVerify = 0;
    m_bVerifyStarted = true;
    if (Start(VerifyThreadProc)) return true;
    run.m_bStopVerify = 1;
    m_bVerifyStarted = false;
    return false;
}

bool CardSession::VerifyPassEnded() const {
    return m_shared->m_verifyPassEnded;
}

CardSession::Verdict CardSession::GetVerdict() const {
    const TestRun& run = m_shared->m_run;
    // The order matters: ending without a verify pass overrides everything. An interrupted session
    // stays pending even if its verify pass had finished.
    if (m_bEndedWithoutVerify) return Verdict::problem;
    if (run.m_bVerifyDone == 0 || Interrupted()) return Verdict::pending;
    return IsSoundVerdict(run) ? Verdict::sound : Verdict::problem;
}

SessionSnapshot CardSession::Snapshot() const {
    const TestRun& run = m_shared->m_run;
    SessionSnapshot snapshot;
    // The flags first: a worker sets them after its figures, so figures read after them are at
    // least as new.
    const bool writeStarted = run.m_bWriteStarted != 0;
    const bool writeDone = run.m_bWriteDone != 0;
    const bool verifyDone = run.m_bVerifyDone != 0;
    // While the verify pass has started but not finished, a set stop-verify flag is shown as
    // fullRead.
    const bool verifying = run.m_bStopVerify == 0;
    snapshot.interrupted = Interrupted();
    snapshot.cleanedUp = run.m_bCleanUpDone != 0;
    snapshot.verifyStarted = m_bVerifyStarted;
    if (!writeStarted)
        snapshot.phase = SessionPhase::ready;
    else if (!writeDone)
        snapshot.phase = SessionPhase::writing;
    else if (m_bEndedWithoutVerify || verifyDone || (snapshot.interrupted && !m_bVerifyStarted))
        snapshot.phase = SessionPhase::done;
    else if (!m_bVerifyStarted)
        snapshot.phase = SessionPhase::written;
    else
        snapshot.phase = verifying ? SessionPhase::verifying : SessionPhase::fullRead;

    snapshot.writtenMB = run.m_nWrittenMB;
    snapshot.verifiedMB = run.m_nVerifiedMB;
    snapshot.writtenBlocks = run.m_nWrittenBlocks;
    snapshot.verifiedBlocks = run.m_nVerifiedBlocks;
    snapshot.fullReadBlocks = run.m_nFullReadBlocks;
    snapshot.freeBytesAtStart = run.m_nFreeBytesAtStart;
    snapshot.writeBytesPerSecond = run.m_nRecentWriteBytesPerSecond;
    snapshot.readBytesPerSecond = run.m_nRecentReadBytesPerSecond;
    snapshot.announcedBytes = run.m_nAnnouncedBytes;
    // Before the write pass ends, these keep their defaults: running, empty text and 0.
    if (writeDone) {
        snapshot.writeEnd = run.m_eWriteEnd;
        snapshot.writeEndText = DescribeWriteEnd(run);
        snapshot.realSizeBlocks = run.m_nRealSizeBlocks;
    }
    snapshot.verified = verifyDone && !m_bEndedWithoutVerify;
    // In other phases sound stays false.
    if (snapshot.phase == SessionPhase::done || snapshot.phase == SessionPhase::fullRead)
        snapshot.sound = !m_bEndedWithoutVerify && IsSoundVerdict(run);
    return snapshot;
}

FindingsSoFar CardSession::Findings() const {
    const TestRun& run = m_shared->m_run;
    // The findings lock is held while the three lists are copied, so they come from one moment
    // even while the workers append.
    const std::lock_guard live(run.m_liveFindingsLock);
    return FindingsSoFar{run.m_writeSpeeds.Stretches(), run.m_readSpeeds.Stretches(),
                         run.m_blockMap.Runs(), run.m_blockMap.Granularity(),
                         run.m_blockMap.Totals()};
}

bool CardSession::EndWithoutVerify() {
    const TestRun& run = m_shared->m_run;
    // Example: a write pass that ended without failing is refused, and the session then needs a
    // verify pass for its verdict.
    if (run.m_bWriteDone == 0 || m_bVerifyStarted || !WritePassFailed(run)) return false;
    m_bEndedWithoutVerify = true;
    return true;
}

void CardSession::Interrupt() {
    TestRun& run = m_shared->m_run;
    // Setting the abandon flag is what makes Interrupted true and makes StartVerify refuse from
    // now on.
    run.m_bAbandonRead = 1;
    run.m_bStopWrite = 1;
}

bool CardSession::Interrupted() const {
    return m_shared->m_run.m_bAbandonRead != 0;
}

std::optional<MediumHeldBy> CardSession::ClaimMedium(const MediumIdentity& medium) {
    MediumLockResult result = LockMedium(MediumLockKey(medium));
    // Another holder gives its details. A lock obtained is kept for the session. Any other result
    // gives nullopt, and the test goes on.
    if (auto* held = std::get_if<MediumHeldBy>(&result)) return *held;
    if (auto* lock = std::get_if<std::unique_ptr<MediumLock>>(&result))
        m_mediumLock = std::move(*lock);
    return std::nullopt;
}

TestFileCleanUp CardSession::RemoveTestFiles(const std::string& root) const {
    const TestRun& run = m_shared->m_run;
    // Before the write pass ends, the result is a default TestFileCleanUp and nothing is touched.
    if (run.m_bWriteDone == 0) return TestFileCleanUp();
    // The medium written, the run id and the number of files the write pass created go along, so
    // the removal can go by what this run wrote.
    return RemoveOwnTestFiles(m_shared->Medium(), root, run.m_writtenMedium, run.m_nRunId,
                              run.m_nFilesCreated);
}
