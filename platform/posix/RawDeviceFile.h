// The POSIX raw device: a block device (or, for tests, a regular file standing for one) opened
// past the page cache.
#pragma once

#include <memory>
#include <string>

#include "platform/RawDevice.h"

// Opens path for reading and writing with direct I/O (falling back to dropping the cached pages
// where the file refuses it) and synchronous writes; a block device is opened exclusively, which
// the kernel refuses while a file system on it is mounted anywhere. Raises CFileException.
std::unique_ptr<RawDevice> OpenRawDevice(const std::string& path);
