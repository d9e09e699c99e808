#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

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

// Walks folder from the root, making what is missing (itself for its owner's eyes only, as the
// journals hold what the card held), and refuses a path another user could swap or fill: the
// next check, often root's, writes a journal's content back onto a card.
std::string PrepareJournalFolder(const std::string& folder, const CardPartition& partition) {
    std::error_code error;
    const std::filesystem::path whole = std::filesystem::absolute(folder, error);
    if (folder.empty() || error) return "无法使用日志目录 " + folder;
    // Each folder the path goes through; a trailing "/" or a "." adds none.
    std::vector<std::filesystem::path> steps;
    for (const std::filesystem::path& part : whole)
        if (!part.empty() && part != ".")
            steps.push_back(steps.empty() ? part : steps.back() / part);
    struct stat status {};
    for (const std::filesystem::path& step : steps) {
        const bool last = &step == &steps.back();
        bool found = ::lstat(step.c_str(), &status) == 0;
        if (!found && errno == ENOENT &&
            (::mkdir(step.c_str(), last ? 0700 : 0755) == 0 || errno == EEXIST))
            found = ::lstat(step.c_str(), &status) == 0;
        if (!found) return "无法使用日志目录 " + folder;
        if (S_ISLNK(status.st_mode))
            return last ? "日志目录 " + folder + " 是符号链接，不能用它存放日志"
                        : "日志目录 " + folder + " 的路径上 " + step.string() +
                              " 是符号链接，不能用它存放日志";
        if (!S_ISDIR(status.st_mode)) return "无法使用日志目录 " + folder;
        const bool othersWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        if (last && status.st_uid != ::geteuid())
            return "日志目录 " + folder + " 不属于当前用户，不能用它存放日志";
        if (last && othersWrite)
            return "日志目录 " + folder + " 别的用户也能写入，不能用它存放日志";
        // A sticky folder (/tmp) lets others add entries but not rename or remove this one.
        if (!last && ((status.st_uid != 0 && status.st_uid != ::geteuid()) ||
                      (othersWrite && (status.st_mode & S_ISVTX) == 0)))
            return "日志目录 " + folder + " 的上级目录 " + step.string() +
                   " 别的用户可以改动，不能用它存放日志";
    }
    if (status.st_dev == partition.device) return "日志目录 " + folder + " 在被检测的卡上";
    return std::string();
}

std::string JournalFileRefusal(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return "无法读取日志 " + path;
    if (S_ISLNK(status.st_mode)) return "日志 " + path + " 是符号链接，没有使用它";
    if (!S_ISREG(status.st_mode)) return "日志 " + path + " 不是普通文件，没有使用它";
    // A second name means it was linked in from elsewhere, not written here by a check.
    if (status.st_nlink != 1) return "日志 " + path + " 另有硬链接，没有使用它";
    if (status.st_uid != ::geteuid()) return "日志 " + path + " 不属于当前用户，没有使用它";
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "日志 " + path + " 别的用户也能改写，没有使用它";
    return std::string();
}
