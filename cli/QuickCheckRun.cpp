#include "cli/QuickCheckRun.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "cli/QuickJsonReport.h"
#include "engine/quick/CardQuickCheck.h"
#include "report/QuickCheckText.h"

namespace {

int Fail(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "vexlorn-cli: %s\n", message.c_str());
    return 2;
}

// The check did not run: why on standard error and, for --json, in a report on standard output.
int Refuse(bool json, const std::string& why) {
    if (json) std::printf("%s\n", FormatQuickJsonRefusal(why).c_str());
    return Fail(why);
}

void Print(std::FILE* out, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
}

// While the card is off its mount point and being written, Ctrl-C, Ctrl-\, SIGTERM and SIGHUP
// wait: the check ends within a minute, and then the card is back as it was and mounted again.
// Each is answered at once, so that nobody takes the wait for a hang; once they are let through
// again, those that came act as they would have had they come then (one the program ignores, as
// under nohup, does nothing).
class SignalsHeld {
  public:
    SignalsHeld() {
        sigemptyset(&m_held);
        sigemptyset(&m_came);
        for (int signal : kHeld) sigaddset(&m_held, signal);
        ::pthread_sigmask(SIG_BLOCK, &m_held, &m_before);
        // Threads started from now on, this one included, hold them too: they reach the program
        // only through its sigwaitinfo.
        m_answering = std::thread([this] { AnswerSignals(); });
    }
    ~SignalsHeld() {
        // A held signal sent to the answering thread alone ends it.
        ::pthread_kill(m_answering.native_handle(), SIGTERM);
        m_answering.join();
        ::pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
        for (int signal : kHeld)
            if (sigismember(&m_came, signal)) ::raise(signal);
    }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    void AnswerSignals() {
        static constexpr char kRestoring[] = "正在恢复卡上改写的地方，请稍候…\n";
        for (;;) {
            siginfo_t info;
            if (::sigwaitinfo(&m_held, &info) < 0) continue;
            // Only the destructor sends one from within the program; the user's come from outside.
            if (info.si_pid == ::getpid()) return;
            [[maybe_unused]] const ssize_t written =
                ::write(STDERR_FILENO, kRestoring, sizeof kRestoring - 1);
            sigaddset(&m_came, info.si_signo);
        }
    }

    // In the order the system delivers pending signals: the lowest number first.
    static constexpr int kHeld[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
    sigset_t m_held;
    sigset_t m_came;  // written by the answering thread alone, read once it has ended
    sigset_t m_before;
    std::thread m_answering;
};

// Says what the check does as it does it; the answer comes at the end.
class TerminalListener final : public CardQuickCheckListener {
  public:
    TerminalListener(std::FILE* text, bool announceCheck)
        : m_text(text), m_announceCheck(announceCheck) {}
    void Unmounted(const CardPartition& partition) override {
        if (!m_announceCheck) return;
        std::fprintf(m_text, "已卸载 %s，正在快速检测 %s，约一分钟，请勿拔卡…\n",
                     partition.mountPoint.c_str(), partition.devicePath.c_str());
        std::fflush(m_text);
    }
    void EarlierCheckPutBack(const RestoreOutcome& outcome) override {
        Print(m_text, EarlierRestoreLines(outcome));
    }
    void Progressed(const QuickCheckProgress&) override {}

  private:
    std::FILE* m_text;
    bool m_announceCheck;
};

// The mount point of the file system folder lies on.
std::string MountPointOf(const std::string& folder) {
    std::error_code error;
    std::filesystem::path at = std::filesystem::canonical(folder, error);
    if (error) return folder;
    struct stat status {};
    if (::stat(at.c_str(), &status) != 0) return folder;
    while (at.has_parent_path() && at != at.parent_path()) {
        struct stat parent {};
        if (::stat(at.parent_path().c_str(), &parent) != 0 || parent.st_dev != status.st_dev) break;
        at = at.parent_path();
    }
    return at.string();
}

bool IsBlockDevice(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISBLK(status.st_mode);
}

// --quick DEVICE: a card whose file system no longer mounts after an interrupted check gets back
// what the check changed; then it can be mounted and checked as usual.
int PutBackOnDevice(const std::string& devicePath) {
    const SignalsHeld held;
    TerminalListener listener(stdout, /*announceCheck=*/false);
    const CardQuickCheckOutcome outcome =
        PutBackEarlierQuickChecksOnDevice(devicePath, QuickCheckJournalFolder(), listener);
    if (!outcome.refusal.empty()) return Fail(outcome.refusal);
    if (!outcome.answer.result.failure.empty()) return Fail(outcome.answer.result.failure);
    if (outcome.earlier.empty()) {
        Print(stdout,
              {"系统盘上没有 " + devicePath + " 被中断的快速检测留下的日志，卡上没有要恢复的。"});
        return 0;
    }
    if (outcome.earlierFailed) return 1;
    Print(stdout, {"可以挂载这张卡了；要检测它，挂载后再运行 vexlorn-cli --quick 挂载点。"});
    return 0;
}

}  // namespace

int RunQuickCheckCommand(const CliOptions& options) {
    std::FILE* text = options.json ? stderr : stdout;
    if (::geteuid() != 0)
        return Refuse(options.json, "快速检测要直接读写卡的设备，需要 root 权限（例如用 sudo）");
    if (IsBlockDevice(options.root)) {
        if (options.json) return Refuse(true, "恢复设备上被中断的快速检测时不能用 --json");
        return PutBackOnDevice(options.root);
    }
    const SignalsHeld held;
    TerminalListener listener(text, /*announceCheck=*/true);
    const CardQuickCheckOutcome outcome = CheckCardQuickly(
        {options.root, options.allowNonRemovable, QuickCheckJournalFolder()}, listener);
    if (!outcome.refusal.empty()) {
        std::string why = outcome.notRemovable
                              ? outcome.refusal + "（确需检测请加 --allow-non-removable）"
                              : outcome.refusal;
        // A card an interrupted check left unable to mount is no mount point any more.
        const std::optional<std::vector<std::string>> journals =
            PlatformFileSystem().ListNames(QuickCheckJournalFolder());
        if (journals && !journals->empty())
            why +=
                "\n若是快速检测被中断后卡挂载不上了：先用 vexlorn-cli --quick /dev/卡的分区（如 "
                "/dev/sdb1）按系统盘上的日志把它恢复";
        return Refuse(options.json, why);
    }

    if (!outcome.earlierFailed) Print(text, QuickCheckLines(outcome.answer));
    if (!outcome.mountAgainFailure.empty())
        Print(text, {outcome.mountAgainFailure});
    else
        Print(text, {"已重新挂载到 " + outcome.mountPoint + "。"});
    if (options.json) {
        const std::optional<RestoreOutcome> earlier =
            outcome.earlier.empty() ? std::nullopt : std::optional(outcome.earlier.back());
        std::printf(
            "%s\n",
            FormatQuickJsonReport(outcome.answer, earlier, outcome.mountAgainFailure).c_str());
        std::fflush(stdout);
    }

    if (outcome.FoundProblem()) return 1;
    if (outcome.answer.result.kind != QuickCheckResult::Kind::noneFound ||
        !outcome.mountAgainFailure.empty())
        return 2;
    return 0;
}

bool PutBackInterruptedQuickCheck(const std::string& root) {
    const std::string journals = QuickCheckJournalFolder();
    // Only root sees root's journals: others are told where a check's data may still wait.
    const std::string rootJournals = RootQuickCheckJournalFolder();
    std::error_code error;
    if (::geteuid() != 0 && std::filesystem::is_directory(rootJournals, error) &&
        !PlatformFileSystem().ListNames(rootJournals))
        std::fprintf(stderr,
                     "注意：看不到快速检测的日志目录 %s；这张卡若有快速检测被中断过，请先用 root "
                     "权限运行 vexlorn-cli --quick 恢复它。\n",
                     rootJournals.c_str());
    // A check that runs, or was stopped, left its card's folder empty on the system disk.
    for (const LeftJournal& left : FindJournalsLeftAt(PlatformFileSystem(), journals, root)) {
        if (std::holds_alternative<CardPartition>(FindCardPartition(left.card.mountPoint)))
            continue;
        Fail("快速检测时卡挂载在 " + left.card.mountPoint +
             "，现在那里没有挂载卡（检测还在进行，或被中断了）：" + root +
             " 是系统盘上的空目录，不能测试。检测中断了的话，用 vexlorn-cli --quick " +
             left.card.devicePath + " 按日志 " + left.path + " 恢复卡，再挂载它");
        return false;
    }
    const std::string mountPoint = MountPointOf(root);
    const SignalsHeld held;
    TerminalListener listener(stdout, /*announceCheck=*/false);
    const CardQuickCheckOutcome outcome =
        PutBackEarlierQuickChecks({mountPoint, true, journals}, listener);
    if (!outcome.refusal.empty()) {
        Fail(::geteuid() != 0 ? outcome.refusal + "；请先用 root 权限运行 vexlorn-cli --quick " +
                                    mountPoint + " 恢复"
                              : outcome.refusal);
        return false;
    }
    if (!outcome.answer.result.failure.empty()) Fail(outcome.answer.result.failure);
    if (!outcome.mountAgainFailure.empty()) Fail(outcome.mountAgainFailure);
    return !outcome.earlierFailed && outcome.answer.result.failure.empty() &&
           outcome.mountAgainFailure.empty();
}
