// The Win32 raw device: a volume (\\.\E:) opened unbuffered and written through, or for tests a
// file standing for one, read and written at byte offsets with page-aligned buffers.
#pragma once

#include "platform/win32/Win32Api.h"

#include <cstdint>
#include <memory>
#include <string>

#include "platform/RawDevice.h"

// A device over handle, opened for reading and writing with FILE_FLAG_NO_BUFFERING and
// FILE_FLAG_WRITE_THROUGH, named name in errors; handle stays its opener's to close.
std::unique_ptr<RawDevice> MakeRawVolumeDevice(HANDLE handle, const std::string& name,
                                               std::uint64_t bytes, std::uint32_t sectorBytes);
