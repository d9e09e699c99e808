// The POSIX raw device: a block device (or, for tests, a regular file standing for one) opened
// past the page cache.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/RawDevice.h"

// Opens path for reading and writing with direct I/O (falling back to dropping the cached pages
// where the file refuses it) and synchronous writes; a block device is opened exclusively, which
// the kernel refuses while a file system on it is mounted anywhere. With expectedDevice, the node
// opened must be that very block device (a name can pass to another device meanwhile). Raises
// CFileException.
std::unique_ptr<RawDevice> OpenRawDevice(const std::string& path,
                                         std::optional<std::uint64_t> expectedDevice = {});

// The raw device of a descriptor opened elsewhere for reading and writing (a disk service hands
// one over), named name in errors; checked as OpenRawDevice checks what it opens, and closed with
// the device. Raises CFileException (closing the descriptor).
std::unique_ptr<RawDevice> AdoptRawDevice(int descriptor, const std::string& name,
                                          std::optional<std::uint64_t> expectedDevice = {});
