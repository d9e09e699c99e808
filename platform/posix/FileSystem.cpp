// The real file system on POSIX: test files created exclusively and read back through
// open/read/write/fdatasync/close, entries looked at and removed without following links, and the
// medium's identity, free space and uncached reads and files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/posix/DataPlacement.h"
#include "platform/posix/FileErrors.h"
#include "platform/posix/FileLock.h"
#include "platform/posix/MediumIdentity.h"
#include "platform/posix/UncachedFile.h"
#include "platform/posix/UncachedRead.h"

namespace {

// statfs's type of every file system served by a FUSE driver, fuseblk ones included.
constexpr decltype(statfs::f_type) kFuseMagic = 0x65735546;

class PosixOpenFile final : public OpenFile {
  public:
    explicit PosixOpenFile(int descriptor) : m_descriptor(descriptor) {}
    ~PosixOpenFile() override {
        if (m_descriptor >= 0) ::close(m_descriptor);
    }

    std::uint32_t Read(void* buffer, std::uint32_t count) override {
        for (;;) {
            ssize_t got = ::read(m_descriptor, buffer, count);
            if (got >= 0) return static_cast<std::uint32_t>(got);
            if (errno != EINTR) RaiseFileError("read", errno);
        }
    }

    // A write that stops short is continued, so that the error of the part that did not fit
    // tells why (ENOSPC when full, EIO when the card failed); a write of nothing means full.
    void Write(const void* buffer, std::uint32_t count) override {
        const char* rest = static_cast<const char*>(buffer);
        std::uint32_t left = count;
        while (left > 0) {
            ssize_t put = ::write(m_descriptor, rest, left);
            if (put < 0) {
                if (errno == EINTR) continue;
                RaiseFileError("write", errno);
            }
            if (put == 0) RaiseFileError("write", ENOSPC);
            rest += put;
            left -= static_cast<std::uint32_t>(put);
        }
    }

    void Flush() override {
        while (::fdatasync(m_descriptor) != 0)
            if (errno != EINTR) RaiseWriteBackError(errno);
    }

    // A failure here is left for fdatasync, which reports every write-back error of the file.
    void StartFlush() override { ::sync_file_range(m_descriptor, 0, 0, SYNC_FILE_RANGE_WRITE); }

    void Seek(std::uint64_t position) override {
        if (::lseek(m_descriptor, static_cast<off_t>(position), SEEK_SET) < 0)
            RaiseFileError("seek", errno);
    }

    void Close() override {
        int descriptor = m_descriptor;
        m_descriptor = -1;
        // Linux releases the descriptor even when close reports an error, so it is never retried.
        if (::close(descriptor) != 0 && errno != EINTR) RaiseFileError("close", errno);
    }

  private:
    int m_descriptor;
};

EntryKind KindOf(const struct stat& status) {
    if (S_ISREG(status.st_mode))
        return status.st_nlink > 1 ? EntryKind::linkedFile : EntryKind::file;
    if (S_ISLNK(status.st_mode)) return EntryKind::symbolicLink;
    if (S_ISDIR(status.st_mode)) return EntryKind::folder;
    if (S_ISFIFO(status.st_mode)) return EntryKind::fifo;
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return EntryKind::device;
    return EntryKind::other;
}

int OpenRetrying(const char* name, int flags, mode_t mode = 0) {
    int descriptor;
    do {
        descriptor = ::open(name, flags, mode);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// Closes a descriptor as it goes out of scope.
struct Descriptor {
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

RemovalOutcome Outcome(RemovalOutcome::Result result, EntryKind kind, int error = 0) {
    return RemovalOutcome{result, kind, error != 0 ? std::strerror(error) : std::string()};
}

class PosixFileSystem final : public FileSystem {
  public:
    std::unique_ptr<OpenFile> Open(const std::string& name, Disposition disposition) override {
        // O_NOFOLLOW: a link planted under a test file's name must not redirect anything
        // elsewhere. O_EXCL: nothing existing is ever written through, whatever it is.
        // O_NONBLOCK: a FIFO under the name is refused below instead of waiting for a writer.
        const int flags = disposition == Disposition::createNew
                              ? O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY
                              : O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
        const int descriptor = OpenRetrying(name.c_str(), flags, 0666);
        if (descriptor < 0) return nullptr;
        auto file = std::make_unique<PosixOpenFile>(descriptor);

        struct stat status;
        if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
        if (disposition == Disposition::createNew) {
            // Made just now, so a second name would mean someone linked it meanwhile.
            if (status.st_nlink != 1 || !LockExclusively(descriptor)) return nullptr;
        } else if (!LockShared(descriptor) ||
                   ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            return nullptr;
        }
        return file;
    }

    std::optional<std::vector<std::string>> ListNames(const std::string& root) override {
        const int directory = OpenRetrying(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directory < 0) return std::nullopt;
        DIR* listing = ::fdopendir(directory);
        if (listing == nullptr) {
            ::close(directory);
            return std::nullopt;
        }
        std::vector<std::string> names;
        errno = 0;
        while (dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
            errno = 0;
        }
        const bool complete = errno == 0;
        ::closedir(listing);
        if (!complete) return std::nullopt;
        return names;
    }

    std::optional<EntryKind> Examine(const std::string& name) override {
        struct stat status;
        if (::lstat(name.c_str(), &status) == 0) return KindOf(status);
        if (errno == ENOENT) return EntryKind::nothing;
        return std::nullopt;
    }

    // POSIX cannot remove a file through its descriptor, so the name is looked at again right
    // before it goes: it must still be the very file that was opened and read.
    RemovalOutcome RemoveFileIf(const std::string& name, const ContentCheck& ours) override {
        using Result = RemovalOutcome::Result;
        const std::optional<EntryKind> kind = Examine(name);
        if (!kind) return Outcome(Result::failed, EntryKind::nothing, errno);
        if (*kind == EntryKind::nothing) return Outcome(Result::missing, *kind);
        if (*kind != EntryKind::file) return Outcome(Result::notAFile, *kind);

        const Descriptor file(
            OpenRetrying(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
        if (file.fd < 0) {
            if (errno == ENOENT) return Outcome(Result::missing, EntryKind::nothing);
            return Outcome(Result::failed, *kind, errno);
        }
        struct stat opened;
        if (::fstat(file.fd, &opened) != 0) return Outcome(Result::failed, *kind, errno);
        if (KindOf(opened) != EntryKind::file) return Outcome(Result::notAFile, KindOf(opened));
        std::uint8_t head[256];
        ssize_t got;
        do {
            got = ::pread(file.fd, head, sizeof head, 0);
        } while (got < 0 && errno == EINTR);
        if (got < 0) return Outcome(Result::failed, *kind, errno);
        if (!ours(head, static_cast<std::uint32_t>(got))) return Outcome(Result::notOurs, *kind);

        struct stat now;
        if (::lstat(name.c_str(), &now) != 0)
            return errno == ENOENT ? Outcome(Result::missing, EntryKind::nothing)
                                   : Outcome(Result::failed, *kind, errno);
        if (now.st_dev != opened.st_dev || now.st_ino != opened.st_ino ||
            KindOf(now) != EntryKind::file)
            return Outcome(Result::notAFile, KindOf(now));
        if (::unlink(name.c_str()) != 0) return Outcome(Result::failed, *kind, errno);
        return Outcome(Result::removed, *kind);
    }

    std::optional<MediumIdentity> Identify(const std::string& root) override {
        return IdentifyMedium(root);
    }

    std::optional<std::uint64_t> FreeBytes(const std::string& root) override {
        struct statvfs fileSystem;
        int result;
        do {
            result = ::statvfs(root.c_str(), &fileSystem);
        } while (result != 0 && errno == EINTR);
        if (result != 0) return std::nullopt;
        // f_bavail leaves out the blocks reserved for root, which this process may not use.
        return static_cast<std::uint64_t>(fileSystem.f_bavail) * fileSystem.f_frsize;
    }

    std::uint32_t ReadUncached(const std::string& name, std::uint64_t offset, void* buffer,
                               std::uint32_t count) override {
        return ReadFromMedium(name, offset, buffer, count);
    }

    std::unique_ptr<UncachedFile> OpenUncached(const std::string& name) override {
        return OpenUncachedFile(name);
    }

    bool ReadsReachTheMedium(const std::string& root) override {
        struct statfs fileSystem;
        int result;
        do {
            result = ::statfs(root.c_str(), &fileSystem);
        } while (result != 0 && errno == EINTR);
        return result != 0 || fileSystem.f_type != kFuseMagic;
    }

    std::optional<std::vector<DataExtent>> DataPlacement(const std::string& name) override {
        return QueryDataPlacement(name);
    }
};

}  // namespace

FileSystem& PlatformFileSystem() {
    // Never destroyed: a worker may still use it while the process exits.
    static auto* fileSystem = new PosixFileSystem;
    return *fileSystem;
}
