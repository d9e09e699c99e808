/*
 * Creates a sparse image file of the given size and formats it with the mkfs tool for the chosen
 * file system, reporting any failure as text. The file is created exclusively and sized with
 * ftruncate before RunProgram runs the formatter, whose output becomes the error message.
 */
#include "support/CardImage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "support/ProgramRun.h"

const char* KernelFileSystemType(CardFileSystem fileSystem) {
    switch (fileSystem) {
        case CardFileSystem::exfat:
            return "exfat";
        case CardFileSystem::fat32:
            return "vfat";
        case CardFileSystem::ext4:
            break;
    }
    // ext4 breaks out of the switch to reach this return.
    return "ext4";
}

std::string MakeFormattedImage(const std::string& path, std::uint64_t bytes,
                               CardFileSystem fileSystem) {
    // O_EXCL makes creation fail when path already exists.
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool sized = file >= 0 && ::ftruncate(file, static_cast<off_t>(bytes)) == 0;
    if (file >= 0) ::close(file);
    if (!sized) return path + ": " + std::strerror(errno);
    std::vector<std::string> format;
    switch (fileSystem) {
        case CardFileSystem::exfat:
            format = {"mkfs.exfat", path};
            break;
        case CardFileSystem::fat32:
            // "-F 32" forces FAT32 whatever the image size.
            format = {"mkfs.vfat", "-F", "32", path};
            break;
        case CardFileSystem::ext4:
            // "-N 256" asks for only 256 inodes, keeping the inode table small.
            format = {"mkfs.ext4",
                      "-q",
                      "-F",
                      "-m",
                      "0",
                      "-O",
                      "^has_journal,sparse_super2",
                      "-E",
                      "num_backup_sb=0,lazy_itable_init=0,nodiscard",
                      "-N",
                      "256",
                      path};
            break;
    }
    std::string output;
    // An empty string means success.
    if (RunProgram(format, output) == 0) return std::string();
    return format[0] + " failed: " + output;
}
