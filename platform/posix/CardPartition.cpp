// Linux names a block device's place in sysfs as /sys/dev/block/MAJOR:MINOR; a partition's folder
// holds a "partition" attribute and lies in its disk's folder, and sizes there count 512-byte
// units whatever the device's sector size.
#include "platform/CardPartition.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/posix/MountTable.h"
#include "platform/posix/RemovableDevice.h"

namespace {

namespace fs = std::filesystem;

// SysfsSize multiplies by this: a size attribute of 2048 becomes 1048576 bytes.
constexpr std::uint64_t kSysfsUnit = 512;

// The attribute's number in bytes, or 0 when the text is empty or std::stoull rejects it;
// DescribePartition treats 0 as an unreadable size.
std::uint64_t SysfsSize(const fs::path& attribute) {
    const std::string text = ReadAttribute(attribute);
    try {
        return text.empty() ? 0 : std::stoull(text) * kSysfsUnit;
    } catch (const std::exception&) {
        return 0;
    }
}

// Turns the per-mount options into mount(2) flags for mounting the file system again as it was;
// names not in the table, rw among them, add nothing.
unsigned long MountFlags(std::string_view options) {
    struct Flag {
        const char* name;
        unsigned long flag;
    };
    static constexpr Flag kFlags[] = {{"ro", MS_RDONLY},         {"nosuid", MS_NOSUID},
                                      {"nodev", MS_NODEV},       {"noexec", MS_NOEXEC},
                                      {"sync", MS_SYNCHRONOUS},  {"dirsync", MS_DIRSYNC},
                                      {"noatime", MS_NOATIME},   {"nodiratime", MS_NODIRATIME},
                                      {"relatime", MS_RELATIME}, {"strictatime", MS_STRICTATIME},
                                      {"lazytime", MS_LAZYTIME}};
    unsigned long flags = 0;
    for (const Flag& flag : kFlags)
        if (HasOption(options, flag.name)) flags |= flag.flag;
    return flags;
}

// The file system's options without rw and ro, which the mount's flags carry.
std::string MountData(std::string_view superOptions) {
    std::string data;
    // The loop runs while start <= size so the option after the last comma is read;
    // "rw,uid=1000,fmask=0022" gives "uid=1000,fmask=0022", and empty options are dropped.
    for (std::size_t start = 0; start <= superOptions.size();) {
        std::size_t end = superOptions.find(',', start);
        if (end == std::string_view::npos) end = superOptions.size();
        const std::string_view option = superOptions.substr(start, end - start);
        if (!option.empty() && option != "rw" && option != "ro") {
            if (!data.empty()) data += ',';
            data += option;
        }
        start = end + 1;
    }
    return data;
}

// A device's serial: the first "serial" attribute on the way up from the disk (a USB device
// carries it, an MMC card its "serial" too).
std::string DiskSerial(const fs::path& disk, const fs::path& root) {
    // Climbs parent folders only while the path is longer than root, so the search stops at the
    // devices tree and never reads attributes above it.
    for (fs::path at = disk; at.native().size() > root.native().size(); at = at.parent_path()) {
        const std::string serial = ReadAttribute(at / "serial");
        if (!serial.empty()) return serial;
        const std::string deviceSerial = ReadAttribute(at / "device" / "serial");
        if (!deviceSerial.empty()) return deviceSerial;
    }
    return std::string();
}

std::string Number(dev_t device) {
    return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// Fills in where the partition of device (named to the user as name) lies and what else of its
// disk is mounted (mounts other than self); empty, or why it cannot be told.
std::string DescribePartition(const std::string& name, dev_t device, const SystemView& view,
                              const std::vector<Mount>& table, const Mount* self,
                              CardPartition& partition) {
    std::error_code error;
    // Resolved once, so the disk paths compared below and DiskSerial's stopping root share one
    // canonical form.
    const fs::path sysRoot = fs::canonical(view.sysRoot, error);
    if (error) return "读不到 " + view.sysRoot;
    // Resolving the link lands in the device tree, where a partition's parent folder is its disk.
    const fs::path node = fs::canonical(sysRoot / "dev" / "block" / Number(device), error);
    if (error) return name + " 不在块设备上";
    // When this check fails, exists returns false, so the node is taken as a whole disk.
    const bool isPartition = fs::exists(node / "partition", error);
    const fs::path disk = isPartition ? node.parent_path() : node;

    partition.device = device;
    partition.devicePath = "/dev/" + node.filename().native();
    partition.startBytes = isPartition ? SysfsSize(node / "start") : 0;
    partition.bytes = SysfsSize(node / "size");
    partition.diskBytes = SysfsSize(disk / "size");
    partition.diskSerial = DiskSerial(disk, sysRoot / "devices");
    partition.removable = IsRemovableDevice(device, view.sysRoot);
    // 0 covers both an unreadable and an empty size, so either fails the lookup.
    if (partition.bytes == 0) return "读不到 " + partition.devicePath + " 的大小";

    // Records mounts of this same device, bind mounts included, and mounts of the disk's other
    // partitions; self is skipped by address.
    for (const Mount& mount : table) {
        if (&mount == self) continue;
        if (mount.device == device) {
            partition.otherMounts.push_back(mount.mountPoint);
            continue;
        }
        // Major 0 is the kernel's anonymous devices (tmpfs, proc and the like), which have no
        // block node to look up.
        if (major(mount.device) == 0) continue;
        const fs::path other =
            fs::canonical(sysRoot / "dev" / "block" / Number(mount.device), error);
        if (error) continue;
        const fs::path otherDisk =
            fs::exists(other / "partition", error) ? other.parent_path() : other;
        if (otherDisk == disk) partition.otherMounts.push_back(mount.mountPoint);
    }
    return std::string();
}

}  // namespace

std::variant<CardPartition, std::string> FindCardPartition(const std::string& folder,
                                                           const SystemView& view) {
    std::error_code error;
    // Resolved so a folder given through links, '.' or '..' still equals the mount point as
    // listed.
    const fs::path wanted = fs::canonical(folder, error);
    if (error) return folder + " 不存在或打不开";
    const std::vector<Mount> table = ReadMountTable(view.mountInfoPath);
    const Mount* card = nullptr;
    for (const Mount& mount : table)
        if (mount.mountPoint == wanted.native()) card = &mount;  // the last one is on top
    if (card == nullptr) return folder + " 不是一个文件系统的挂载点";
    // A root other than "/" is a bind mount of a folder inside the file system.
    if (card->root != "/") return folder + " 只挂载了文件系统的一部分";

    CardPartition partition;
    partition.mountPoint = card->mountPoint;
    partition.fileSystemType = card->fileSystemType;
    // Flags come from the per-mount options and data from the file system's own options, the split
    // mount(2) takes.
    partition.mountFlags = MountFlags(card->options);
    partition.mountData = MountData(card->superOptions);
    if (std::string why = DescribePartition(folder, card->device, view, table, card, partition);
        !why.empty())
        return why;
    return partition;
}

std::variant<CardPartition, std::string> FindUnmountedPartition(const std::string& devicePath,
                                                                const SystemView& view) {
    struct stat status {};
    // stat follows links, so a /dev/disk/by-id name works; st_rdev then is the device it names.
    if (::stat(devicePath.c_str(), &status) != 0 || !S_ISBLK(status.st_mode))
        return devicePath + " 不是块设备";
    const std::vector<Mount> table = ReadMountTable(view.mountInfoPath);
    // A mounted device must be named by its mount point, since only that path records the flags
    // and data for mounting again.
    for (const Mount& mount : table)
        if (mount.device == status.st_rdev)
            return devicePath + " 挂载在 " + mount.mountPoint + "，请给出它的挂载点";
    CardPartition partition;
    if (std::string why =
            DescribePartition(devicePath, status.st_rdev, view, table, nullptr, partition);
        !why.empty())
        return why;
    return partition;
}
