// Direct I/O (O_DIRECT) moves the data between the caller's memory and the device, and O_DSYNC
// makes each write return only once the device reports it stored, past the device's own write
// cache. File systems that refuse direct I/O (EINVAL at open or at the first transfer: ramfs,
// some FUSE servers) are used without it: writes still wait for the device, and the range's clean
// pages are dropped before each read so that it has to go to the medium.
#include "platform/posix/UncachedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/posix/AlignedMemory.h"
#include "platform/posix/FileErrors.h"
#include "platform/posix/FileLock.h"

namespace {

class PosixUncachedFile final : public UncachedFile {
  public:
    PosixUncachedFile(int descriptor, bool direct) : m_descriptor(descriptor), m_direct(direct) {}
    ~PosixUncachedFile() override { ::close(m_descriptor); }
    PosixUncachedFile(const PosixUncachedFile&) = delete;
    PosixUncachedFile& operator=(const PosixUncachedFile&) = delete;

    void ReadAt(std::uint64_t offset, void* buffer, std::uint32_t count) override {
        char* aligned = Buffer(count);
        std::uint32_t got = 0;
        while (got < count) {
            const ssize_t part = Transfer("read", [&] {
                // Only clean pages go; the writes before left none dirty.
                if (!m_direct)
                    ::posix_fadvise(m_descriptor, static_cast<off_t>(offset + got), count - got,
                                    POSIX_FADV_DONTNEED);
                return ::pread(m_descriptor, aligned + got, count - got,
                               static_cast<off_t>(offset + got));
            });
            if (part == 0) break;
            got += static_cast<std::uint32_t>(part);
        }
        if (got < count)
            throw CFileException(CFileException::generic, 0,
                                 "read: the file ends " + std::to_string(got) + " bytes after " +
                                     std::to_string(offset));
        std::memcpy(buffer, aligned, count);
    }

    void WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t count) override {
        char* aligned = Buffer(count);
        std::memcpy(aligned, buffer, count);
        const ssize_t put = Transfer("write", [&] {
            return ::pwrite(m_descriptor, aligned, count, static_cast<off_t>(offset));
        });
        // The device takes whole blocks or nothing; only a full medium stops a write short.
        if (put != static_cast<ssize_t>(count)) RaiseFileError("write", ENOSPC);
    }

  private:
    char* Buffer(std::uint32_t count) {
        if (count > m_bufferSize) {
            m_buffer = AllocateAligned(count, "allocate");
            m_bufferSize = count;
        }
        return m_buffer.get();
    }

    // Runs one pread or pwrite, retrying when interrupted. A file system that opens files for
    // direct I/O but refuses the transfer says so at the first one; the file goes on without.
    template <typename Call>
    ssize_t Transfer(const char* operation, const Call& call) {
        for (;;) {
            const ssize_t done = call();
            if (done >= 0) {
                m_transferred = true;
                return done;
            }
            if (errno == EINTR) continue;
            if (errno == EINVAL && m_direct && !m_transferred) {
                TurnDirectIOOff(operation);
                continue;
            }
            RaiseFileError(operation, errno);
        }
    }

    void TurnDirectIOOff(const char* operation) {
        const int flags = ::fcntl(m_descriptor, F_GETFL);
        if (flags < 0 || ::fcntl(m_descriptor, F_SETFL, flags & ~O_DIRECT) != 0)
            RaiseFileError(operation, errno);
        m_direct = false;
    }

    int m_descriptor;
    bool m_direct;
    bool m_transferred = false;
    AlignedMemory m_buffer;
    std::uint32_t m_bufferSize = 0;
};

int OpenForBoth(const std::string& name, int extraFlags) {
    // O_NOFOLLOW: a link planted under the file's name must not redirect writes elsewhere.
    int descriptor;
    do {
        descriptor =
            ::open(name.c_str(), O_RDWR | O_DSYNC | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | extraFlags);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

}  // namespace

std::unique_ptr<UncachedFile> OpenUncachedFile(const std::string& name) {
    bool direct = true;
    int descriptor = OpenForBoth(name, O_DIRECT);
    if (descriptor < 0 && errno == EINVAL) {
        direct = false;
        descriptor = OpenForBoth(name, 0);
    }
    if (descriptor < 0) RaiseFileError("open", errno);
    auto file = std::make_unique<PosixUncachedFile>(descriptor, direct);

    struct stat status;
    if (::fstat(descriptor, &status) != 0) RaiseFileError("open", errno);
    if (!S_ISREG(status.st_mode))
        throw CFileException(CFileException::accessDenied, 0, "open: " + name + " is no file");
    if (!LockExclusively(descriptor))
        throw CFileException(CFileException::accessDenied, EWOULDBLOCK,
                             "open: " + name + " is held by another opener");
    return file;
}
