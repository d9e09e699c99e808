// Direct I/O (O_DIRECT) bypasses the page cache: the kernel writes back any dirty pages of the
// range first, then reads the device. File systems that refuse it (EINVAL at open or at the first
// read: some FUSE servers, older tmpfs) get the file's data synced and its clean pages dropped
// before a plain read, which then has to go to the medium.
#include "platform/posix/UncachedRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "platform/AlignedRange.h"
#include "platform/posix/AlignedMemory.h"
#include "platform/posix/FileErrors.h"

namespace {

// A regular file's descriptor, or -1 with errno set. O_NONBLOCK: a FIFO put under the name is
// refused (ENXIO) instead of waiting for a writer; it is cleared once the file proves regular.
int OpenForReading(const std::string& name, int extraFlags) {
    int descriptor;
    do {
        descriptor = ::open(name.c_str(),
                            O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | extraFlags);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return descriptor;
    struct stat status;
    const bool regular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    if (!regular || ::fcntl(descriptor, F_SETFL, O_RDONLY | extraFlags) != 0) {
        ::close(descriptor);
        errno = ENXIO;
        return -1;
    }
    return descriptor;
}

class Descriptor {
  public:
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    ~Descriptor() { ::close(m_descriptor); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    operator int() const { return m_descriptor; }

  private:
    int m_descriptor;
};

// Reads the aligned range covering the request into an aligned buffer and copies the asked part
// out. Nothing when the file system refuses direct reads.
std::optional<std::uint32_t> ReadDirectly(int descriptor, std::uint64_t offset, void* buffer,
                                          std::uint32_t count) {
    const AlignedRange range(offset, count, kDirectAlignment);
    const std::size_t size = range.Size();
    const AlignedMemory aligned = AllocateAligned(size, "read");

    std::size_t got = 0;
    while (got < size) {
        ssize_t part = ::pread(descriptor, aligned.get() + got, size - got,
                               static_cast<off_t>(range.Start() + got));
        if (part < 0) {
            if (errno == EINTR) continue;
            if (errno == EINVAL) return std::nullopt;
            RaiseFileError("read", errno);
        }
        if (part == 0) break;
        got += static_cast<std::size_t>(part);
        // Only the end of the file makes a direct read come back short of a block.
        if (got % kDirectAlignment != 0) break;
    }
    return range.CopyOut(aligned.get(), got, buffer);
}

std::uint32_t ReadAfterDroppingCache(const std::string& name, std::uint64_t offset, void* buffer,
                                     std::uint32_t count) {
    const int opened = OpenForReading(name, 0);
    if (opened < 0) RaiseFileError("open", errno);
    Descriptor descriptor(opened);
    // The file's dirty pages, whoever wrote them, are written back through any descriptor of it.
    while (::fdatasync(descriptor) != 0)
        if (errno != EINTR) RaiseWriteBackError(errno);
    // Advice may go unheeded (tmpfs keeps its pages: they are its medium), so failure is no error.
    ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);

    std::uint32_t got = 0;
    while (got < count) {
        ssize_t part = ::pread(descriptor, static_cast<char*>(buffer) + got, count - got,
                               static_cast<off_t>(offset + got));
        if (part < 0) {
            if (errno == EINTR) continue;
            RaiseFileError("read", errno);
        }
        if (part == 0) break;
        got += static_cast<std::uint32_t>(part);
    }
    return got;
}

}  // namespace

std::uint32_t ReadFromMedium(const std::string& name, std::uint64_t offset, void* buffer,
                             std::uint32_t count) {
    const int opened = OpenForReading(name, O_DIRECT);
    if (opened >= 0) {
        Descriptor descriptor(opened);
        if (std::optional<std::uint32_t> got = ReadDirectly(descriptor, offset, buffer, count))
            return *got;
    } else if (errno != EINVAL) {
        RaiseFileError("open", errno);
    }
    return ReadAfterDroppingCache(name, offset, buffer, count);
}
