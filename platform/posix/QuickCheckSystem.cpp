#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/CardPartition.h"

namespace {

// The system disk's state, unless VEXLORN_JOURNAL_DIR says otherwise.
constexpr char kJournalFolder[] = "/var/lib/vexlorn/quick-check";

}  // namespace

bool MayOpenRawDevices() {
    return ::geteuid() == 0;
}

std::string QuickCheckJournalFolder() {
    const char* chosen = std::getenv("VEXLORN_JOURNAL_DIR");
    return chosen != nullptr && *chosen != '\0' ? chosen : kJournalFolder;
}

std::string PrepareJournalFolder(const std::string& folder, const CardPartition& partition) {
    std::error_code error;
    // The journals hold what the card held.
    if (std::filesystem::create_directories(folder, error))
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    struct stat status {};
    if (error || ::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return "无法使用日志目录 " + folder;
    if (status.st_dev == partition.device) return "日志目录 " + folder + " 在被检测的卡上";
    return std::string();
}
