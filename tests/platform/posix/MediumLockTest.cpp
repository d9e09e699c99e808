// The per-medium lock between processes: children made with fork take it, hold it, end or are
// killed, on lock files in a folder of the test's own.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "platform/MediumLockFile.h"
#include "platform/support/MediumLockChecks.h"

namespace fs = std::filesystem;
using medium_lock_checks::Describe;
using medium_lock_checks::HeldBy;

namespace {

// The id of nobody, whose runs cannot write files of root's.
constexpr uid_t kNobody = 65534;

std::uint32_t OwnId() {
    return static_cast<std::uint32_t>(::getpid());
}

// A child process that tries the lock, tells how that went, and keeps what it got until it is
// told to end or is killed. As user, when given, it is another user's run.
class ChildRun {
  public:
    ChildRun(const std::string& folder, const std::string& key,
             std::optional<uid_t> user = std::nullopt) {
        int told[2], hold[2];
        if (::pipe2(told, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) return;
        m_process = ::fork();
        if (m_process == 0) {
            ::close(told[0]);
            ::close(hold[1]);
            std::string outcome = "could not become the other user";
            MediumLockResult result = MediumHeldBy{};
            if (!user || ::setuid(*user) == 0) {
                result = LockMediumIn(folder, key);
                outcome = Describe(result);
            }
            [[maybe_unused]] ssize_t written = ::write(told[1], outcome.data(), outcome.size());
            ::close(told[1]);
            char ignored;
            [[maybe_unused]] ssize_t got = ::read(hold[0], &ignored, 1);
            ::_exit(0);
        }
        ::close(told[1]);
        ::close(hold[0]);
        m_hold = hold[1];
        char text[512];
        ssize_t got;
        while ((got = ::read(told[0], text, sizeof text)) > 0) m_outcome.append(text, got);
        ::close(told[0]);
    }
    ~ChildRun() {
        if (m_process > 0) Kill();
    }
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;

    const std::string& Outcome() const { return m_outcome; }
    std::uint32_t Id() const { return static_cast<std::uint32_t>(m_process); }

    // Ends the run as it ends by itself: what it holds is released and the process exits.
    void End() {
        ::close(m_hold);
        Wait();
    }

    void Kill() {
        ::kill(m_process, SIGKILL);
        ::close(m_hold);
        Wait();
    }

  private:
    void Wait() {
        int status;
        while (::waitpid(m_process, &status, 0) < 0 && errno == EINTR) {
        }
        m_process = -1;
    }

    pid_t m_process = -1;
    int m_hold = -1;
    std::string m_outcome;
};

// Starts runs child processes at once on key and gives what each was told, by process id; they
// hold what they got until all have answered.
std::map<std::uint32_t, std::string> RunTogether(const std::string& folder, const std::string& key,
                                                 int runs) {
    int go[2], told[2], hold[2];
    if (::pipe2(go, O_CLOEXEC) != 0 || ::pipe2(told, O_CLOEXEC) != 0 ||
        ::pipe2(hold, O_CLOEXEC) != 0)
        return {};
    std::vector<pid_t> children;
    for (int run = 0; run < runs; ++run) {
        const pid_t child = ::fork();
        if (child < 0) break;
        if (child == 0) {
            ::close(go[1]);
            ::close(told[0]);
            ::close(hold[1]);
            char ignored;
            [[maybe_unused]] ssize_t got = ::read(go[0], &ignored, 1);
            const MediumLockResult result = LockMediumIn(folder, key);
            const std::string line = std::to_string(::getpid()) + " " + Describe(result) + "\n";
            [[maybe_unused]] ssize_t written = ::write(told[1], line.data(), line.size());
            got = ::read(hold[0], &ignored, 1);
            ::_exit(0);
        }
        children.push_back(child);
    }
    ::close(go[0]);
    ::close(go[1]);
    ::close(told[1]);
    ::close(hold[0]);
    std::string lines;
    char text[512];
    ssize_t got;
    while (std::count(lines.begin(), lines.end(), '\n') < static_cast<long>(children.size()) &&
           (got = ::read(told[0], text, sizeof text)) > 0)
        lines.append(text, got);
    ::close(told[0]);
    ::close(hold[1]);
    for (pid_t child : children) ::waitpid(child, nullptr, 0);

    std::map<std::uint32_t, std::string> outcomes;
    std::istringstream reading(lines);
    std::uint32_t id;
    std::string outcome;
    while (reading >> id && std::getline(reading >> std::ws, outcome)) outcomes[id] = outcome;
    return outcomes;
}

class PosixMediumLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char made[] = "/tmp/vexlorn-locks-XXXXXX";
        ASSERT_NE(::mkdtemp(made), nullptr);
        folder = made;
    }
    void TearDown() override { fs::remove_all(folder); }

    MediumLockResult Lock(const std::string& key) { return LockMediumIn(folder, key); }
    std::string LockFile(const std::string& key) const {
        return folder + "/" + MediumLockFileName(key);
    }

    std::string folder;
};

}  // namespace

TEST_F(PosixMediumLockTest, AnotherProcessIsRefusedWithTheHoldersIdUntilTheHolderEnds) {
    ChildRun holder(folder, "medium");
    ASSERT_EQ(holder.Outcome(), "locked");
    EXPECT_EQ(Describe(Lock("medium")), HeldBy(holder.Id()));
    EXPECT_EQ(ChildRun(folder, "medium").Outcome(), HeldBy(holder.Id()));
    holder.End();
    EXPECT_EQ(Describe(Lock("medium")), "locked");
}

TEST_F(PosixMediumLockTest, AKilledHoldersLockIsTakenOverAndNamesTheNewHolder) {
    ChildRun killed(folder, "medium");
    ASSERT_EQ(killed.Outcome(), "locked");
    killed.Kill();
    MediumLockResult taken = Lock("medium");
    ASSERT_EQ(Describe(taken), "locked");
    EXPECT_EQ(ChildRun(folder, "medium").Outcome(), HeldBy(OwnId()));
}

// Two windows started at once on a card no run has tested yet: one makes the lock file while the
// other finds none, and the other must then take the file made, not fail on it.
TEST_F(PosixMediumLockTest, OfRunsStartedTogetherOnANewKeyExactlyOneGetsIt) {
    constexpr int kRuns = 8;
    for (int round = 0; round < 10; ++round) {
        const std::map<std::uint32_t, std::string> outcomes =
            RunTogether(folder, "medium " + std::to_string(round), kRuns);
        ASSERT_EQ(outcomes.size(), static_cast<std::size_t>(kRuns));
        const auto winner = std::find_if(outcomes.begin(), outcomes.end(),
                                         [](const auto& run) { return run.second == "locked"; });
        ASSERT_NE(winner, outcomes.end());
        for (const auto& [id, outcome] : outcomes) {
            if (id == winner->first) continue;
            EXPECT_EQ(outcome, HeldBy(winner->first)) << "round " << round;
        }
    }
}

TEST_F(PosixMediumLockTest, TheSameProcessIsRefusedUntilItReleases) {
    medium_lock_checks::RefusesTheSameProcessUntilItReleases(folder, OwnId());
}

TEST_F(PosixMediumLockTest, EveryKeyIsALockOfItsOwn) {
    medium_lock_checks::KeepsEveryKeyApart(folder, OwnId());
}

TEST_F(PosixMediumLockTest, AProgramStartedWhileHoldingDoesNotKeepTheLock) {
    MediumLockResult lock = Lock("medium");
    ASSERT_EQ(Describe(lock), "locked");
    // The pipe's end closes in the child when it starts the program, which is when the
    // descriptors it should not inherit go.
    int started[2];
    ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(started[1]);
    char ignored;
    EXPECT_EQ(::read(started[0], &ignored, 1), 0);
    ::close(started[0]);

    std::get<std::unique_ptr<MediumLock>>(lock).reset();
    EXPECT_EQ(::waitpid(program, nullptr, WNOHANG), 0) << "the program has ended";
    EXPECT_EQ(Describe(Lock("medium")), "locked");
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
}

// A lock file that this run may only read (another user's, made under a strict umask) is still
// locked, and a run refused then is told no id rather than the id of the run that left it.
TEST_F(PosixMediumLockTest, AFileThatCanOnlyBeReadIsLockedAndNamesNoHolder) {
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    std::ofstream(LockFile("medium")) << ended << "\n";
    ::chmod(LockFile("medium").c_str(), 0444);
    // root may write any file; nobody may not write root's.
    std::optional<uid_t> user;
    if (::geteuid() == 0) {
        ::chmod(folder.c_str(), 01777);
        user = kNobody;
    }

    ChildRun holder(folder, "medium", user);
    ASSERT_EQ(holder.Outcome(), "locked");
    EXPECT_EQ(Describe(Lock("medium")), HeldBy(0));
}

// The lock file is made for every user's runs to record their ids in, whatever the umask.
TEST_F(PosixMediumLockTest, AnotherUsersRunRecordsItsIdInAFileMadeHere) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
    ::chmod(folder.c_str(), 01777);
    const mode_t mask = ::umask(077);
    ASSERT_EQ(Describe(Lock("medium")), "locked");
    ::umask(mask);

    ChildRun other(folder, "medium", kNobody);
    ASSERT_EQ(other.Outcome(), "locked");
    EXPECT_EQ(Describe(Lock("medium")), HeldBy(other.Id()));
}

TEST_F(PosixMediumLockTest, ALinkUnderTheLocksNameIsNotFollowed) {
    const std::string target = folder + "/elsewhere";
    std::ofstream(target) << "kept";
    fs::create_symlink(target, LockFile("medium"));
    EXPECT_EQ(Describe(Lock("medium")).rfind("error: " + LockFile("medium") + ": ", 0), 0u)
        << Describe(Lock("medium"));
    std::ifstream kept(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
}

TEST_F(PosixMediumLockTest, AFolderThatIsNotThereIsAnError) {
    EXPECT_EQ(Describe(LockMediumIn(folder + "/absent", "medium")),
              "error: " + folder + "/absent/vexlorn-medium: No such file or directory");
}
