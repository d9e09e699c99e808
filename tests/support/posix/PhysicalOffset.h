// Where a file's data lies on its device, so that a test can change or read the medium itself
// behind the file system's back.
#pragma once

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The device offset of the file's first byte, through the kernel's extent map; nothing unless
// the file's start lies in one extent that the map reports.
inline std::optional<std::uint64_t> PhysicalOffset(const std::string& name) {
    const int descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    std::vector<std::uint64_t> space((sizeof(fiemap) + sizeof(fiemap_extent)) / 8 + 1);
    auto* map = reinterpret_cast<fiemap*>(space.data());
    map->fm_start = 0;
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = 1;
    const bool mapped = ::ioctl(descriptor, FS_IOC_FIEMAP, map) == 0 &&
                        map->fm_mapped_extents == 1 && map->fm_extents[0].fe_logical == 0;
    ::close(descriptor);
    if (!mapped) return std::nullopt;
    return map->fm_extents[0].fe_physical;
}
