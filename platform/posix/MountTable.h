// The system's mount table (/proc/self/mountinfo) and sysfs attributes, as Linux describes mounts
// and block devices.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One line of the mount table.
struct Mount {
    int id = 0;
    int parentId = 0;
    dev_t device = 0;
    std::string root;  // folder of the file system that appears at the mount point
    std::string mountPoint;
    std::string options;  // the mount's own (ro, nosuid, noatime, ...)
    std::string fileSystemType;
    std::string source;
    std::string superOptions;  // the file system's own
};

// Every mount the table lists, in its order; empty when it cannot be read.
std::vector<Mount> ReadMountTable(const std::string& path);

// Whether the comma-separated options hold option.
bool HasOption(std::string_view options, std::string_view option);

// A file's whole content; nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);
// A sysfs attribute without its trailing newline; empty when it cannot be read.
std::string ReadAttribute(const std::string& path);
