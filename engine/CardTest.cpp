/*
 * Runs one test of a medium. The passes run on worker threads, or on the caller's thread, against
 * a Shared host kept alive through a shared_ptr that every worker copies. The write and verify
 * starts set the TestRun flags first and undo them if no thread starts. The write pass's end is
 * signalled through a condition variable the verify pass waits on. The destructor detaches the
 * listener under a mutex, so no announcement reaches an owner that has gone.
 */
#include "engine/CardTest.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "engine/SameMedium.h"
#include "engine/Verdict.h"
#include "engine/VerifyPass.h"
#include "engine/WritePass.h"
#include "platform/Thread.h"

// What the owner shares with its workers. Each worker holds it, so a worker that outlives the
// owner keeps using this and never the owner.
class CardTest::Shared final : public PassHost {
  public:
    Shared(FileSystem& medium, PassEndListener* listener)
        : m_medium(medium), m_listener(listener) {}

    TestRun& Run() override { return m_run; }
    FileSystem& Medium() override { return m_medium; }
    bool Abandoned() const override { return m_abandoned; }
    // The listener is told first, then the flag is set under the waiters' mutex and they are
    // woken, so no wake-up is lost and a waiting verify pass resumes only after the handler
    // returns.
    void OnWritePassEnded() override {
        Tell(&PassEndListener::WritePassEnded);
        {
            std::lock_guard lock(m_writeEndMutex);
            m_writePassEnded = true;
        }
        m_writeEnd.notify_all();
    }
    void WaitForWritePassEnd() override {
        std::unique_lock lock(m_writeEndMutex);
        m_writeEnd.wait(lock, [this] { return m_writePassEnded.load(); });
    }
    void OnVerifyPassEnded() override {
        Tell(&PassEndListener::VerifyPassEnded);
        m_verifyPassEnded = true;
    }

    // The owner is going: from now on nobody is told and no clean-up starts.
    void Abandon() {
        // Holding the listener mutex makes this wait for any announcement in progress.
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

CardTest::CardTest(FileSystem& medium, PassEndListener* listener, Threads threads)
    : m_shared(std::make_shared<Shared>(medium, listener)), m_threads(threads) {}

CardTest::~CardTest() {
    // Shared survives while a worker still holds its pointer; only the listener is detached.
    m_shared->Abandon();
}

const TestRun& CardTest::Run() const {
    return m_shared->m_run;
}

TestRun& CardTest::Run() {
    return m_shared->m_run;
}

void CardTest::Reset() {
    m_shared->m_run.Reset();
    m_shared->m_writePassEnded = false;
    m_shared->m_verifyPassEnded = false;
    // Neither the medium lock nor the full-read choice is touched here.
    m_bVerifyStarted = false;
}

// In caller mode the pass has ended when this returns, and the result is always true. In worker
// mode the result is whether a thread started.
bool CardTest::Start(unsigned (*pass)(PassHost*)) {
    if (m_threads == Threads::caller) {
        pass(m_shared.get());
        return true;
    }
    std::shared_ptr<Shared> shared = m_shared;
    return StartWorkerThread([shared, pass] { pass(shared.get()); });
}

bool CardTest::WriteStarted() const {
    return m_shared->m_run.m_bWriteStarted != 0;
}

bool CardTest::StartWrite(const std::string& root) {
    TestRun& run = m_shared->m_run;
    if (run.m_bWriteStarted != 0) return false;
    run.m_bWriteStarted = 1;
    run.m_szDrive = root;
    run.m_nWrittenMB = 0;
    // A set stop flag also means that no write pass runs, so it is cleared last.
    run.m_bStopWrite = 0;
    if (Start(WriteThreadProc)) return true;
    // Undoes the start so that a later StartWrite can try again.
    run.m_bStopWrite = 1;
    run.m_bWriteStarted = 0;
    return false;
}

void CardTest::StopWrite() {
    m_shared->m_run.m_bStopWrite = 1;
}

bool CardTest::WritePassEnded() const {
    return m_shared->m_writePassEnded;
}

bool CardTest::VerifyStarted() const {
    return m_bVerifyStarted;
}

bool CardTest::StartVerify(const std::string& root) {
    // The only refusal is for a verify pass already started. The state of the write pass is not
    // checked here.
    if (m_bVerifyStarted) return false;
    TestRun& run = m_shared->m_run;
    run.m_szDrive = root;
    // The full-read choice is copied at the start; later SetFullRead calls do not reach this pass.
    run.m_bFullRead = m_bFullRead ? 1 : 0;
    run.m_bStopVerify = 0;
    m_bVerifyStarted = true;
    if (Start(VerifyThreadProc)) return true;
    run.m_bStopVerify = 1;
    m_bVerifyStarted = false;
    return false;
}

bool CardTest::VerifyPassEnded() const {
    return m_shared->m_verifyPassEnded;
}

CardTest::Verdict CardTest::GetVerdict() const {
    const TestRun& run = m_shared->m_run;
    // Pending until the verify pass is done; then the verdict comes from IsSoundVerdict.
    if (run.m_bVerifyDone == 0) return Verdict::pending;
    return IsSoundVerdict(run) ? Verdict::sound : Verdict::problem;
}

std::optional<MediumHeldBy> CardTest::ClaimMedium(const MediumIdentity& medium) {
    // The file system's UUID names the card wherever it is mounted; without one, its device.
    const std::string key = NamesAFileSystem(medium.uuid)
                                ? medium.uuid
                                : DeviceNumberText(medium.device) + "-" +
                                      std::to_string(medium.fileSystemId);
    MediumLockResult result = LockMedium(key);
    // Another holder is returned. A lock obtained is kept for this object's life. Any other result
    // gives nullopt.
    if (auto* held = std::get_if<MediumHeldBy>(&result)) return *held;
    if (auto* lock = std::get_if<std::unique_ptr<MediumLock>>(&result))
        m_mediumLock = std::move(*lock);
    return std::nullopt;
}

TestFileCleanUp CardTest::RemoveTestFiles(const std::string& root) const {
    const TestRun& run = m_shared->m_run;
    // Before the write pass has ended, nothing is removed and a default TestFileCleanUp is
    // returned.
    if (run.m_bWriteDone == 0) return TestFileCleanUp();
    return RemoveOwnTestFiles(m_shared->Medium(), root, run.m_writtenMedium, run.m_nRunId,
                              run.m_nFilesCreated);
}
