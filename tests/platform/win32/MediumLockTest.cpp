// The per-medium lock between processes on Windows: runs of medium_lock_holder take it, hold it,
// end or are terminated, on lock files in a folder of the test's own.
#include "platform/win32/Win32Api.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/MediumLockFile.h"
#include "platform/support/MediumLockChecks.h"
#include "platform/win32/WideText.h"

namespace fs = std::filesystem;
using medium_lock_checks::Describe;
using medium_lock_checks::HeldBy;
using medium_lock_checks::Utf8;

namespace {

std::uint32_t OwnId() {
    return GetCurrentProcessId();
}

// The holder program as Windows names it: a path of this machine's root is on Wine's drive Z:.
std::wstring HolderProgram() {
    // The macro gives the holder's path as built, so /out/holder.exe becomes Z:\out\holder.exe. A
    // path that cannot be converted gives empty text.
    std::string path = VEXLORN_MEDIUM_LOCK_HOLDER;
    if (!path.empty() && path.front() == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return WideFromUtf8(path).value_or(L"");
}

// A run in a process of its own that tries the lock, tells how that went, and keeps what it got
// until it is told to end or is terminated. It inherits every handle of this process's that may
// be inherited.
class ChildRun {
  public:
    // Two pipes are created inheritable: the child reports on one and waits on the other for its
    // input to end.
    ChildRun(const fs::path& folder, const std::string& key) {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE toldRead, toldWrite, holdRead;
        if (!CreatePipe(&toldRead, &toldWrite, &inheritable, 0)) return;
        if (!CreatePipe(&holdRead, &m_hold, &inheritable, 0)) {
            CloseHandle(toldRead);
            CloseHandle(toldWrite);
            return;
        }
        // The parent's ends lose inheritance. If the child inherited m_hold, it would hold a
        // writer to its own input, and closing m_hold here would never end that input.
        SetHandleInformation(toldRead, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(m_hold, HANDLE_FLAG_INHERIT, 0);

        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = holdRead;
        startup.hStdOutput = toldWrite;
        startup.hStdError = toldWrite;
        const std::wstring program = HolderProgram();
        std::wstring command = L"\"" + program + L"\" \"" + folder.wstring() + L"\" \"" +
                               WideFromUtf8(key).value_or(L"") + L"\"";
        // Inheritance is turned on so the child receives its pipe ends.
        m_started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                                   CREATE_NO_WINDOW, nullptr, nullptr, &startup, &m_process) != 0;
        if (!m_started) m_outcome = "not started: error " + std::to_string(GetLastError());
        // The parent drops its copies of the child's ends, so a child that exits without writing a
        // line makes the read below fail instead of blocking.
        CloseHandle(toldWrite);
        CloseHandle(holdRead);
        char text[512];
        DWORD got = 0;
        // This blocks until the child has written a full line, the pipe has closed, or reading has
        // failed.
        while (m_started && m_outcome.find('\n') == std::string::npos &&
               ReadFile(toldRead, text, sizeof text, &got, nullptr) && got > 0)
            m_outcome.append(text, got);
        CloseHandle(toldRead);
        // Outcome holds the line without its newline, for example locked.
        if (!m_outcome.empty() && m_outcome.back() == '\n') m_outcome.pop_back();
    }
    // A run that is still going is terminated. m_hold stays open until here unless End has closed
    // it.
    ~ChildRun() {
        if (m_started) Terminate();
        if (m_hold != nullptr) CloseHandle(m_hold);
    }
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;

    const std::string& Outcome() const { return m_outcome; }
    std::uint32_t Id() const { return m_process.dwProcessId; }

    // Ends the run as it ends by itself: what it holds is released and the process exits.
    void End() {
        // Closing m_hold ends the child's input, so the child leaves its read loop and returns,
        // letting go of what it held.
        CloseHandle(m_hold);
        m_hold = nullptr;
        Wait();
    }

    void Terminate() {
        // The child exits with code 1 and does no cleanup of its own.
        TerminateProcess(m_process.hProcess, 1);
        Wait();
    }

  private:
    void Wait() {
        // This waits at most a minute, then closes both handles whether or not the process has
        // ended. Clearing m_started keeps the destructor from terminating the run again.
        WaitForSingleObject(m_process.hProcess, 60000);
        CloseHandle(m_process.hThread);
        CloseHandle(m_process.hProcess);
        m_started = false;
    }

    bool m_started = false;
    PROCESS_INFORMATION m_process{};
    HANDLE m_hold = nullptr;
    std::string m_outcome;
};

class Win32MediumLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("vexlorn-locks-" + std::to_string(OwnId()) + "-" +
                                              std::to_string(GetTickCount()));
        ASSERT_TRUE(fs::create_directory(folder));
    }
    void TearDown() override { fs::remove_all(folder); }

    MediumLockResult Lock(const std::string& key) { return LockMediumIn(Utf8(folder), key); }

    fs::path folder;
};

}  // namespace

// While a child holds the lock, this process and a second child are both refused with the holder's
// id. After End, the lock is free.
TEST_F(Win32MediumLockTest, AnotherProcessIsRefusedWithTheHoldersIdUntilTheHolderEnds) {
    ChildRun holder(folder, "medium");
    ASSERT_EQ(holder.Outcome(), "locked");
    EXPECT_EQ(Describe(Lock("medium")), HeldBy(holder.Id()));
    // The temporary ChildRun is terminated by its destructor at the end of this statement.
    EXPECT_EQ(ChildRun(folder, "medium").Outcome(), HeldBy(holder.Id()));
    holder.End();
    EXPECT_EQ(Describe(Lock("medium")), "locked");
}

// A terminated holder leaves its lock to be taken, and a later child then names this process as
// the holder.
TEST_F(Win32MediumLockTest, ATerminatedHoldersLockIsTakenOverAndNamesTheNewHolder) {
    ChildRun terminated(folder, "medium");
    ASSERT_EQ(terminated.Outcome(), "locked");
    terminated.Terminate();
    MediumLockResult taken = Lock("medium");
    ASSERT_EQ(Describe(taken), "locked");
    EXPECT_EQ(ChildRun(folder, "medium").Outcome(), HeldBy(OwnId()));
}

TEST_F(Win32MediumLockTest, TheSameProcessIsRefusedUntilItReleases) {
    medium_lock_checks::RefusesTheSameProcessUntilItReleases(folder, OwnId());
}

TEST_F(Win32MediumLockTest, EveryKeyIsALockOfItsOwn) {
    medium_lock_checks::KeepsEveryKeyApart(folder, OwnId());
}

TEST_F(Win32MediumLockTest, AProgramStartedWhileHoldingDoesNotKeepTheLock) {
    MediumLockResult lock = Lock("medium");
    ASSERT_EQ(Describe(lock), "locked");
    // The child inherits this process's inheritable handles while this process holds medium.
    // Releasing must still free the lock, so no inherited copy can keep it.
    ChildRun program(folder, "another medium");
    ASSERT_EQ(program.Outcome(), "locked");
    // Destroying the MediumLock held in the result releases it.
    std::get<std::unique_ptr<MediumLock>>(lock).reset();
    EXPECT_EQ(Describe(Lock("medium")), "locked");
}

// LockMedium keeps its files in the temporary folder, which GetTempPathW takes from TMP first.
TEST_F(Win32MediumLockTest, LockMediumKeepsItsFileInTheTemporaryFolder) {
    wchar_t saved[MAX_PATH + 1] = {};
    // Zero means TMP was unset, and the restore below then removes it.
    const DWORD savedLength = GetEnvironmentVariableW(L"TMP", saved, MAX_PATH + 1);
    ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", folder.wstring().c_str()));
    const MediumLockResult lock = LockMedium("medium");
    // TMP is restored before any assertion can end the test early.
    SetEnvironmentVariableW(L"TMP", savedLength > 0 && savedLength <= MAX_PATH ? saved : nullptr);

    ASSERT_EQ(Describe(lock), "locked");
    EXPECT_TRUE(fs::is_regular_file(folder / MediumLockFileName("medium")));
    // The same key taken through LockMediumIn on the folder is refused with this process's id, so
    // both calls meet one file.
    EXPECT_EQ(Describe(Lock("medium")), HeldBy(OwnId()));
}

TEST_F(Win32MediumLockTest, AFolderThatIsNotThereIsAnError) {
    const std::string outcome = Describe(LockMediumIn(Utf8(folder / "absent"), "medium"));
    // rfind from position 0 tests for a prefix: the error names the lock file's path, then gives
    // the reason.
    EXPECT_EQ(outcome.rfind("error: " + Utf8(folder / "absent" / "vexlorn-medium") + ": ", 0), 0u)
        << outcome;
}
