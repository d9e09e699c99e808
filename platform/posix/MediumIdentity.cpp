// The UUID is looked up the way the system names volumes, through the /dev/disk/by-uuid links of
// the mount's source device, so no disk needs to be read. Where those links are missing (no udev,
// as in containers) the file system's own UUID is asked for instead.
#include "platform/posix/MediumIdentity.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Older kernel headers lack this request of Linux 6.8 and later; its layout is part of the
// kernel's interface.
struct FileSystemUuid {
    std::uint8_t length;
    std::uint8_t bytes[16];
};
constexpr unsigned long getFileSystemUuid = _IOR(0x15, 0, FileSystemUuid);

// mountinfo writes space, tab, newline and backslash in names as \ and three octal digits.
std::string Unescaped(const std::string& field) {
    std::string text;
    for (std::size_t at = 0; at < field.size(); ++at) {
        if (field[at] == '\\' && at + 3 < field.size()) {
            const std::string digits = field.substr(at + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                text += static_cast<char>(std::stoi(digits, nullptr, 8));
                at += 3;
                continue;
            }
        }
        text += field[at];
    }
    return text;
}

// The block device a file system on device number mounted was mounted from. File systems such
// as btrfs give their files a number of their own, not the device's; mountinfo names the source.
// Falls back to mounted itself.
dev_t SourceDevice(dev_t mounted) {
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string mountId, parentId, numbers;
        fields >> mountId >> parentId >> numbers;
        unsigned major = 0, minor = 0;
        if (std::sscanf(numbers.c_str(), "%u:%u", &major, &minor) != 2 ||
            makedev(major, minor) != mounted)
            continue;
        std::string field;
        while (fields >> field && field != "-") {
        }
        std::string type, source;
        fields >> type >> source;
        struct stat status;
        if (::stat(Unescaped(source).c_str(), &status) == 0 && S_ISBLK(status.st_mode))
            return status.st_rdev;
    }
    return mounted;
}

std::string UuidFromDeviceLinks(dev_t device) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/dev/disk/by-uuid", error)) {
        struct stat status;
        if (::stat(entry.path().c_str(), &status) == 0 && S_ISBLK(status.st_mode) &&
            status.st_rdev == device)
            return entry.path().filename();
    }
    return std::string();
}

// udev's link names write a space and other unsafe bytes as \x and two hexadecimal digits.
std::string LabelFromDeviceLinks(dev_t device) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/dev/disk/by-label", error)) {
        struct stat status;
        if (::stat(entry.path().c_str(), &status) != 0 || !S_ISBLK(status.st_mode) ||
            status.st_rdev != device)
            continue;
        const std::string name = entry.path().filename();
        std::string label;
        for (std::size_t at = 0; at < name.size(); ++at) {
            unsigned byte = 0;
            if (name.compare(at, 2, "\\x") == 0 && at + 3 < name.size() &&
                std::sscanf(name.substr(at + 2, 2).c_str(), "%2x", &byte) == 1) {
                label += static_cast<char>(byte);
                at += 3;
            } else {
                label += name[at];
            }
        }
        return label;
    }
    return std::string();
}

std::string UuidFromFileSystem(int directory) {
    FileSystemUuid uuid{};
    if (::ioctl(directory, getFileSystemUuid, &uuid) != 0 || uuid.length == 0 ||
        uuid.length > sizeof uuid.bytes)
        return std::string();
    std::string text;
    for (std::size_t at = 0; at < uuid.length; ++at) {
        // Written as blkid writes a 16-byte UUID: 8-4-4-4-12 hexadecimal digits.
        if (uuid.length == 16 && (at == 4 || at == 6 || at == 8 || at == 10)) text += '-';
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", uuid.bytes[at]);
        text += digits;
    }
    return text;
}

}  // namespace

std::optional<MediumIdentity> IdentifyMedium(const std::string& root) {
    // One descriptor for every question, so that all answers are about the same file system even
    // if the medium goes away meanwhile.
    int directory;
    do {
        directory = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (directory < 0 && errno == EINTR);
    if (directory < 0) return std::nullopt;
    struct stat status;
    struct statvfs fileSystem;
    std::optional<MediumIdentity> identity;
    if (::fstat(directory, &status) == 0 && ::fstatvfs(directory, &fileSystem) == 0) {
        identity = MediumIdentity{};
        identity->device = status.st_dev;
        identity->fileSystemId = fileSystem.f_fsid;
        const dev_t source = SourceDevice(status.st_dev);
        identity->uuid = UuidFromDeviceLinks(source);
        if (identity->uuid.empty()) identity->uuid = UuidFromFileSystem(directory);
        identity->label = LabelFromDeviceLinks(source);
        identity->totalBytes =
            static_cast<std::uint64_t>(fileSystem.f_blocks) * fileSystem.f_frsize;
    }
    ::close(directory);
    return identity;
}

std::string DeviceNumberText(std::uint64_t device) {
    return std::to_string(::major(static_cast<dev_t>(device))) + ':' +
           std::to_string(::minor(static_cast<dev_t>(device)));
}
