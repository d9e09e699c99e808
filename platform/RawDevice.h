// A whole block device, or one partition of it, read and written at byte offsets past every
// cache of the system, as the quick check reaches a card. Offsets and counts are multiples of
// SectorBytes(). Each call returns once the device has answered or reports the data stored.
// Failures raise CFileException (hardIO for an I/O error, removedMedia for a device gone).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class RawDevice {
  public:
    virtual ~RawDevice() = default;
    virtual std::uint64_t Bytes() const = 0;
    virtual std::uint32_t SectorBytes() const = 0;
    virtual void ReadAt(std::uint64_t offset, void* buffer, std::size_t count) = 0;
    virtual void WriteAt(std::uint64_t offset, const void* buffer, std::size_t count) = 0;
};

// What the quick check needs from the system to reach a card's file system raw: the file system
// taken off its mount point so that nothing else writes the device meanwhile, the device opened,
// and the file system mounted again where it was. Running as root this is done directly; a
// desktop session would ask its disk service instead.
class RawAccess {
  public:
    virtual ~RawAccess() = default;
    // Each returns an empty string on success, else why it failed.
    virtual std::string Unmount() = 0;
    // The device, opened exclusively; nothing when it cannot be (reason in *why).
    virtual std::unique_ptr<RawDevice> Open(std::string* why) = 0;
    virtual std::string MountAgain() = 0;
    // Where the file system is mounted once MountAgain succeeded: where it was, or where the
    // disk service put it.
    virtual std::string MountedAt() const = 0;
};
