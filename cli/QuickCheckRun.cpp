#include "cli/QuickCheckRun.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/QuickJsonReport.h"
#include "platform/CardPartition.h"
#include "report/QuickCheckText.h"

namespace {

// Where journals are kept unless VEXLORN_JOURNAL_DIR says otherwise: the system disk's state.
constexpr char kJournalFolder[] = "/var/lib/vexlorn/quick-check";

int Fail(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "vexlorn-cli: %s\n", message.c_str());
    return 2;
}

std::string JournalFolder() {
    const char* chosen = std::getenv("VEXLORN_JOURNAL_DIR");
    return chosen != nullptr && *chosen != '\0' ? chosen : kJournalFolder;
}

// The journal must outlive the card's partition: never on it.
std::string PrepareJournalFolder(const std::string& folder, const CardPartition& partition) {
    std::error_code error;
    // The journals hold what the card held: for root's eyes only, where the folder is new.
    if (std::filesystem::create_directories(folder, error))
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    struct stat status {};
    if (error || ::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return "无法使用日志目录 " + folder;
    if (status.st_dev == partition.device) return "日志目录 " + folder + " 在被检测的卡上";
    return std::string();
}

void Print(std::FILE* out, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
}

CardIdentity IdentityOf(const CardPartition& partition) {
    CardIdentity card{std::string(), partition.diskSerial, partition.startBytes, partition.bytes};
    if (const std::optional<MediumIdentity> identity =
            PlatformFileSystem().Identify(partition.mountPoint))
        card.fileSystemUuid = identity->uuid;
    return card;
}

// While the card is off its mount point and being written, Ctrl-C, SIGTERM and SIGHUP wait: the
// check ends within a minute, and then the card is back as it was and mounted again. A signal
// that came meanwhile ends the program once they are let through again.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal);
        ::sigprocmask(SIG_BLOCK, &held, &m_before);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &m_before, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t m_before;
};

// Puts back every journal of an interrupted check of card; false when one could not be.
bool PutBackEarlierChecks(RawDevice& device, const std::string& journals, const CardIdentity& card,
                          std::FILE* text, std::optional<RestoreOutcome>& last) {
    for (const std::string& path : FindJournals(PlatformFileSystem(), journals, card)) {
        last = RestoreFromJournal(PlatformFileSystem(), path, device);
        Print(text, EarlierRestoreLines(*last));
        if (!last->complete) return false;
    }
    return true;
}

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

}  // namespace

int RunQuickCheckCommand(const CliOptions& options) {
    std::FILE* text = options.json ? stderr : stdout;
    if (::geteuid() != 0) return Fail("快速检测要直接读写卡的设备，需要 root 权限（例如用 sudo）");
    auto found = FindCardPartition(options.root);
    if (const auto* why = std::get_if<std::string>(&found)) return Fail(*why);
    const CardPartition& partition = std::get<CardPartition>(found);
    if (!partition.removable && !options.allowNonRemovable)
        return Fail(
            options.root +
            " 不在可移动介质上，为免误写系统盘而拒绝（确需检测请加 --allow-non-removable）");
    if (!partition.otherMounts.empty())
        return Fail("同一设备上还挂载着 " + partition.otherMounts.front() +
                    "，快速检测要独占设备，请先卸载它");
    const std::string journals = JournalFolder();
    const std::string refused = PrepareJournalFolder(journals, partition);
    if (!refused.empty()) return Fail(refused);
    const CardIdentity card = IdentityOf(partition);

    const SignalsHeld held;
    const std::unique_ptr<RawAccess> access = MakeRootRawAccess(partition);
    const std::string unmounted = access->Unmount();
    if (!unmounted.empty()) return Fail(unmounted + "（卡上的文件可能正被使用）");
    std::fprintf(text, "已卸载 %s，正在快速检测 %s，约一分钟，请勿拔卡…\n",
                 partition.mountPoint.c_str(), partition.devicePath.c_str());
    std::fflush(text);

    std::string why;
    std::optional<RestoreOutcome> earlier;
    QuickCheckAnswer answer{{}, partition.startBytes, partition.diskBytes};
    bool earlierFailed = false;
    // Whatever happens to the check, the card is mounted again.
    try {
        if (std::unique_ptr<RawDevice> device = access->Open(&why)) {
            // An earlier check's journal goes back first, before anything else touches the card.
            earlierFailed = !PutBackEarlierChecks(*device, journals, card, text, earlier);
            if (!earlierFailed)
                answer.result =
                    RunQuickCheck(*device, {PlatformFileSystem(), journals, card, /*nonce=*/0});
        } else {
            answer.result.failure = why;
        }
    } catch (const std::exception& failure) {
        answer.result.kind = QuickCheckResult::Kind::cardGone;
        answer.result.failure = failure.what();
    }
    const std::string mountAgainFailure = access->MountAgain();

    if (!earlierFailed) Print(text, QuickCheckLines(answer));
    if (!mountAgainFailure.empty())
        Print(text, {mountAgainFailure});
    else
        Print(text, {"已重新挂载到 " + partition.mountPoint + "。"});
    if (options.json) {
        std::printf("%s\n", FormatQuickJsonReport(answer, earlier, mountAgainFailure).c_str());
        std::fflush(stdout);
    }

    if (earlierFailed || answer.FoundProblem() || !answer.result.restore.notPutBack.empty() ||
        !answer.result.restore.failure.empty())
        return 1;
    if (answer.result.kind != QuickCheckResult::Kind::noneFound || !mountAgainFailure.empty())
        return 2;
    return 0;
}

bool PutBackInterruptedQuickCheck(const std::string& root) {
    const std::string journals = JournalFolder();
    // Only root sees the journals: others are told where a check's data may still wait.
    std::error_code error;
    if (::geteuid() != 0 && std::filesystem::is_directory(journals, error) &&
        !PlatformFileSystem().ListNames(journals))
        std::fprintf(stderr,
                     "注意：看不到快速检测的日志目录 %s；这张卡若有快速检测被中断过，请先用 root "
                     "权限运行 vexlorn-cli --quick 恢复它。\n",
                     journals.c_str());
    auto found = FindCardPartition(MountPointOf(root));
    if (!std::holds_alternative<CardPartition>(found)) return true;
    const CardPartition& partition = std::get<CardPartition>(found);
    const CardIdentity card = IdentityOf(partition);
    if (FindJournals(PlatformFileSystem(), journals, card).empty()) return true;
    if (::geteuid() != 0) {
        Fail(
            "这张卡上次快速检测被中断，卡上还有没恢复的数据；请先用 root 权限运行 vexlorn-cli "
            "--quick " +
            partition.mountPoint + " 恢复");
        return false;
    }
    const SignalsHeld held;
    const std::unique_ptr<RawAccess> access = MakeRootRawAccess(partition);
    const std::string unmounted = access->Unmount();
    if (!unmounted.empty()) {
        Fail(unmounted);
        return false;
    }
    std::string why;
    bool restored = false;
    try {
        if (std::unique_ptr<RawDevice> device = access->Open(&why)) {
            std::optional<RestoreOutcome> last;
            restored = PutBackEarlierChecks(*device, journals, card, stdout, last);
        } else {
            Fail(why);
        }
    } catch (const std::exception& failure) {
        Fail(failure.what());
    }
    const std::string mountAgainFailure = access->MountAgain();
    if (!mountAgainFailure.empty()) Fail(mountAgainFailure);
    return restored && mountAgainFailure.empty();
}
