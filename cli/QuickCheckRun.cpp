#include "cli/QuickCheckRun.h"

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
    std::filesystem::create_directories(folder, error);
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

    CardIdentity card{std::string(), partition.diskSerial, partition.startBytes, partition.bytes};
    if (const std::optional<MediumIdentity> identity =
            PlatformFileSystem().Identify(partition.mountPoint))
        card.fileSystemUuid = identity->uuid;

    const std::unique_ptr<RawAccess> access = MakeRootRawAccess(partition);
    const std::string unmounted = access->Unmount();
    if (!unmounted.empty()) return Fail(unmounted + "（卡上的文件可能正被使用）");
    std::fprintf(text, "已卸载 %s，正在快速检测 %s，约一分钟，请勿拔卡…\n",
                 partition.mountPoint.c_str(), partition.devicePath.c_str());
    std::fflush(text);

    std::string why;
    std::unique_ptr<RawDevice> device = access->Open(&why);
    std::optional<RestoreOutcome> earlier;
    QuickCheckAnswer answer{{}, partition.startBytes, partition.diskBytes};
    bool earlierFailed = false;
    if (device) {
        // An earlier check's journal goes back first, before anything else touches the card.
        for (const std::string& path : FindJournals(PlatformFileSystem(), journals, card)) {
            earlier = RestoreFromJournal(PlatformFileSystem(), path, *device);
            Print(text, EarlierRestoreLines(*earlier));
            if (!earlier->complete) {
                earlierFailed = true;
                break;
            }
        }
        if (!earlierFailed)
            answer.result =
                RunQuickCheck(*device, {PlatformFileSystem(), journals, card, /*nonce=*/0});
        device.reset();
    } else {
        answer.result.failure = why;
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

    if (earlierFailed || answer.FoundCounterfeit() || !answer.result.restore.notPutBack.empty() ||
        !answer.result.restore.failure.empty())
        return 1;
    if (answer.result.kind != QuickCheckResult::Kind::noneFound || !mountAgainFailure.empty())
        return 2;
    return 0;
}
