#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/CardPartition.h"
#include "platform/posix/DiskServiceRawAccess.h"
#include "platform/posix/RootRawAccess.h"

namespace {

// Root's on the system disk's state; a desktop user's in their own state folder.
constexpr char kRootJournalFolder[] = "/var/lib/vexlorn/quick-check";
constexpr char kUserJournalFolder[] = "vexlorn/quick-check";

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

std::unique_ptr<RawAccess> MakeRawAccess(const CardPartition& partition) {
    if (::geteuid() == 0) return MakeRootRawAccess(partition);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    std::unique_ptr<RawAccess> access = MakeDiskServiceRawAccess(partition, bus, kDiskServiceName);
    if (bus) g_object_unref(bus);
    return access;
}

std::string RootQuickCheckJournalFolder() {
    if (std::string chosen = Variable("VEXLORN_JOURNAL_DIR"); !chosen.empty()) return chosen;
    return kRootJournalFolder;
}

std::string QuickCheckJournalFolder() {
    if (::geteuid() == 0 || !Variable("VEXLORN_JOURNAL_DIR").empty())
        return RootQuickCheckJournalFolder();
    if (std::string state = Variable("XDG_STATE_HOME"); !state.empty())
        return state + "/" + kUserJournalFolder;
    return Variable("HOME") + "/.local/state/" + kUserJournalFolder;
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
