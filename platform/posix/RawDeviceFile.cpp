/*
 * Wraps a block device, or a regular file standing for one, as a RawDevice that moves whole
 * sectors through one reusable aligned buffer. OpenRawDevice checks the node's kind, opens it for
 * synchronous reads and writes with direct I/O when allowed, and passes the descriptor to
 * AdoptRawDevice. AdoptRawDevice checks the device number, learns the size and sector size, and
 * builds the PosixRawDevice that owns and closes the descriptor. ReadAt and WriteAt copy through
 * the buffer, and Transfer loops until every byte has moved.
 */
#include "platform/posix/RawDeviceFile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/AlignedMemory.h"
#include "platform/posix/FileErrors.h"

namespace {

// Sector size assumed for a regular file; a block device reports its own through BLKSSZGET.
constexpr std::uint32_t kFileSectorBytes = 512;

class PosixRawDevice final : public RawDevice {
  public:
    PosixRawDevice(int descriptor, bool direct, std::uint64_t bytes, std::uint32_t sectorBytes)
        : m_descriptor(descriptor), m_direct(direct), m_bytes(bytes), m_sectorBytes(sectorBytes) {}
    ~PosixRawDevice() override { ::close(m_descriptor); }
    PosixRawDevice(const PosixRawDevice&) = delete;
    PosixRawDevice& operator=(const PosixRawDevice&) = delete;

    std::uint64_t Bytes() const override { return m_bytes; }
    std::uint32_t SectorBytes() const override { return m_sectorBytes; }

    void ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        char* aligned = Buffer(count);
        // Without direct I/O, the range's cached pages are dropped first so that the read has to
        // reach the medium.
        if (!m_direct)
            ::posix_fadvise(m_descriptor, static_cast<off_t>(offset), static_cast<off_t>(count),
                            POSIX_FADV_DONTNEED);
        Transfer("read", offset, count, [&](std::size_t done) {
            return ::pread(m_descriptor, aligned + done, count - done,
                           static_cast<off_t>(offset + done));
        });
        std::memcpy(buffer, aligned, count);
    }

    void WriteAt(std::uint64_t offset, const void* buffer, std::size_t count) override {
        char* aligned = Buffer(count);
        std::memcpy(aligned, buffer, count);
        Transfer("write", offset, count, [&](std::size_t done) {
            return ::pwrite(m_descriptor, aligned + done, count - done,
                            static_cast<off_t>(offset + done));
        });
    }

  private:
    // Reallocates only for a larger count than any before, so every call reuses and overwrites the
    // same buffer.
    char* Buffer(std::size_t count) {
        if (count > m_bufferBytes) {
            m_buffer = AllocateAligned(count, "raw device");
            m_bufferBytes = count;
        }
        return m_buffer.get();
    }

    template <typename Step>
    void Transfer(const char* operation, std::uint64_t offset, std::size_t count, Step step) {
        // Checking count against m_bytes first keeps m_bytes - count from wrapping. Example: on a
        // 4096-byte device with count 512, offset 3584 passes, but offset 4096 exceeds 3584 and is
        // refused.
        if (offset % m_sectorBytes != 0 || count % m_sectorBytes != 0 || count > m_bytes ||
            offset > m_bytes - count)
            throw CFileException(CFileException::generic, EINVAL,
                                 std::string(operation) + ": not whole sectors of the device");
        for (std::size_t done = 0; done < count;) {
            const ssize_t part = step(done);
            // An interrupted call retries from the same point. A zero return means no progress, so
            // it is raised as EIO rather than looping forever.
            if (part < 0 && errno == EINTR) continue;
            if (part < 0) RaiseFileError(operation, errno);
            if (part == 0) RaiseFileError(operation, EIO);
            done += static_cast<std::size_t>(part);
        }
    }

    int m_descriptor;
    bool m_direct;
    std::uint64_t m_bytes;
    std::uint32_t m_sectorBytes;
    AlignedMemory m_buffer;
    std::size_t m_bufferBytes = 0;
};

}  // namespace

std::unique_ptr<RawDevice> OpenRawDevice(const std::string& path,
                                         std::optional<std::uint64_t> expectedDevice) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) RaiseFileError("open", errno);
    const bool block = S_ISBLK(status.st_mode);
    if (!block && !S_ISREG(status.st_mode)) RaiseFileError("open", ENODEV);
    const int flags = O_RDWR | O_DSYNC | O_CLOEXEC | (block ? O_EXCL : 0);
    // O_DIRECT is added apart from the other flags so that an EINVAL refusal can be retried with
    // the same flags but without it.
    int descriptor = ::open(path.c_str(), flags | O_DIRECT);
    if (descriptor < 0 && errno == EINVAL) descriptor = ::open(path.c_str(), flags);
    if (descriptor < 0) RaiseFileError("open", errno);
    return AdoptRawDevice(descriptor, path, expectedDevice);
}

std::unique_ptr<RawDevice> AdoptRawDevice(int descriptor, const std::string& name,
                                          std::optional<std::uint64_t> expectedDevice) {
    struct stat opened {};
    // With expectedDevice, a node that is not a block device, or carries another device number, is
    // refused as removed media.
    if (::fstat(descriptor, &opened) != 0 ||
        (expectedDevice && (!S_ISBLK(opened.st_mode) ||
                            static_cast<std::uint64_t>(opened.st_rdev) != *expectedDevice))) {
        ::close(descriptor);
        throw CFileException(CFileException::removedMedia, ENODEV,
                             name + " is no longer the device that was unmounted");
    }
    // Whether direct I/O is on is read back from the descriptor, since an adopted one's flags are
    // not otherwise known; an fcntl failure counts as not direct.
    const int flags = ::fcntl(descriptor, F_GETFL);
    const bool direct = flags >= 0 && (flags & O_DIRECT) != 0;
    std::uint64_t bytes = static_cast<std::uint64_t>(opened.st_size);
    int sectorBytes = kFileSectorBytes;
    // A block device's st_size does not give its size, so the ioctls supply both the byte count
    // and the logical sector size.
    if (S_ISBLK(opened.st_mode) && (::ioctl(descriptor, BLKGETSIZE64, &bytes) != 0 ||
                                    ::ioctl(descriptor, BLKSSZGET, &sectorBytes) != 0)) {
        const int error = errno;
        ::close(descriptor);
        RaiseFileError("open", error);
    }
    return std::make_unique<PosixRawDevice>(descriptor, direct, bytes,
                                            static_cast<std::uint32_t>(sectorBytes));
}
