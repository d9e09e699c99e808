// Linux: the mount table comes from mountinfo, what each device is from sysfs.
#include "platform/RemovableDrives.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/posix/MountTable.h"
#include "platform/posix/RemovableDevice.h"

namespace {

namespace fs = std::filesystem;

// SCSI optical drives report removable=1, yet a disc is no medium to fill with test files.
constexpr unsigned kOpticalDriveMajor = 11;

bool IsStrictAncestor(const std::string& folder, const std::string& path) {
    if (folder == "/") return path.size() > 1 && path.front() == '/';
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

const Mount* FindMount(const std::vector<Mount>& table, int id) {
    for (const Mount& mount : table) {
        if (mount.id == id) return &mount;
    }
    return nullptr;
}

// Whether the mount point now leads somewhere else: another mount lies on top of this mount or
// of one it hangs under, or a sibling is mounted on a folder above it. Test files written at a
// covered root would land on the covering file system.
bool IsCovered(const Mount& mount, const std::vector<Mount>& table) {
    const Mount* current = &mount;
    for (std::size_t depth = 0; current != nullptr && depth <= table.size(); ++depth) {
        for (const Mount& other : table) {
            if (&other == current) continue;
            const bool onTop =
                other.parentId == current->id && other.mountPoint == current->mountPoint;
            const bool aboveSibling = other.parentId == current->parentId &&
                                      IsStrictAncestor(other.mountPoint, current->mountPoint);
            if (onTop || aboveSibling) return true;
        }
        current = current->parentId == current->id ? nullptr : FindMount(table, current->parentId);
    }
    return false;
}

std::string WithTrailingSlash(std::string path) {
    if (path.empty() || path.back() != '/') path.push_back('/');
    return path;
}

}  // namespace

// The medium rule: the disk is marked removable, or it hangs on a USB bus (a card reader or a
// stick), or it is an SD card in an MMC slot. An internal eMMC (card type "MMC"), fixed disks and
// virtual block devices (loop, RAM disk, zram, device-mapper) match none of these.
bool IsRemovableDevice(dev_t device, const std::string& sysRoot) {
    // Major 0 has no block device behind it: network shares, tmpfs, proc and other virtual ones.
    if (major(device) == 0 || major(device) == kOpticalDriveMajor) return false;
    std::error_code error;
    const fs::path root = fs::canonical(sysRoot, error);
    if (error) return false;
    const std::string number = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    const fs::path node = fs::canonical(root / "dev" / "block" / number, error);
    if (error) return false;
    const fs::path busPath = node.lexically_relative(root / "devices");
    if (busPath.empty() || *busPath.begin() == "..") return false;

    const fs::path disk = fs::exists(node / "partition", error) ? node.parent_path() : node;
    if (ReadAttribute(disk / "removable") == "1") return true;
    for (const fs::path& component : busPath) {
        if (component.native().starts_with("usb")) return true;
    }
    return disk.filename().native().starts_with("mmcblk") &&
           ReadAttribute(disk / "device" / "type") == "SD";
}

std::vector<std::string> ListRemovableDriveRoots() {
    return ListRemovableDriveRoots(SystemView());
}

std::vector<std::string> ListRemovableDriveRoots(const SystemView& view) {
    const std::vector<Mount> table = ReadMountTable(view.mountInfoPath);
    std::vector<std::string> roots;
    std::set<dev_t> listed;
    for (const Mount& mount : table) {
        // A bind mount of a subfolder shows only part of the medium; a read-only one cannot take
        // test files.
        if (mount.root != "/" || HasOption(mount.options, "ro") ||
            HasOption(mount.superOptions, "ro")) {
            continue;
        }
        if (listed.contains(mount.device) || !IsRemovableDevice(mount.device, view.sysRoot) ||
            IsCovered(mount, table)) {
            continue;
        }
        listed.insert(mount.device);
        roots.push_back(WithTrailingSlash(mount.mountPoint));
    }
    return roots;
}

bool IsOnRemovableMedium(const std::string& path) {
    return IsOnRemovableMedium(path, SystemView());
}

bool IsOnRemovableMedium(const std::string& path, const SystemView& view) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    return IsRemovableDevice(status.st_dev, view.sysRoot);
}
