// The real file system on POSIX: exclusive test files through open/read/write/fdatasync/close,
// the removal of files by suffix on a thread of its own, and the medium's identity, free space
// and uncached reads and files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/File.h"
#include "platform/FileNameMatch.h"
#include "platform/Thread.h"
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

    void Close() override {
        int descriptor = m_descriptor;
        m_descriptor = -1;
        // Linux releases the descriptor even when close reports an error, so it is never retried.
        if (::close(descriptor) != 0 && errno != EINTR) RaiseFileError("close", errno);
    }

  private:
    int m_descriptor;
};

// Removes the matching regular files directly in root. Entries are examined through the
// directory's descriptor without following links, so nothing outside root is ever touched.
void RemoveMatchingFiles(const std::string& root, const std::string& suffix) {
    int directory = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return;
    DIR* listing = ::fdopendir(directory);
    if (listing == nullptr) {
        ::close(directory);
        return;
    }
    while (dirent* entry = ::readdir(listing)) {
        if (!EndsWithIgnoringCase(entry->d_name, suffix)) continue;
        struct stat status;
        if (::fstatat(directory, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(status.st_mode)) continue;
        ::unlinkat(directory, entry->d_name, 0);
    }
    ::closedir(listing);
}

class PosixFileSystem final : public FileSystem {
  public:
    std::unique_ptr<OpenFile> Open(const std::string& name, Disposition disposition) override {
        // O_NOFOLLOW: a link planted under a test file's name must not redirect writes elsewhere.
        int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
        if (disposition == Disposition::createAlways) flags |= O_CREAT;
        int descriptor;
        do {
            descriptor = ::open(name.c_str(), flags, 0666);
        } while (descriptor < 0 && errno == EINTR);
        if (descriptor < 0) return nullptr;
        auto file = std::make_unique<PosixOpenFile>(descriptor);

        struct stat status;
        if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
        if (!LockExclusively(descriptor)) return nullptr;
        // Truncate only once the lock is held, so another run's open file is never cut short.
        if (disposition == Disposition::createAlways && ::ftruncate(descriptor, 0) != 0)
            return nullptr;
        return file;
    }

    void StartRemoveFiles(const std::string& root, const std::string& suffix) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_removalsRunning;
        }
        bool started = StartWorkerThread([this, root, suffix] {
            RemoveMatchingFiles(root, suffix);
            FinishRemoval();
        });
        if (!started) FinishRemoval();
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

    void WaitForRemovals() override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_removalsEnded.wait(lock, [this] { return m_removalsRunning == 0; });
    }

  private:
    void FinishRemoval() {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_removalsRunning;
        m_removalsEnded.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_removalsEnded;
    int m_removalsRunning = 0;
};

}  // namespace

FileSystem& PlatformFileSystem() {
    // Never destroyed: a removal thread may still be running while the process exits.
    static auto* fileSystem = new PosixFileSystem;
    return *fileSystem;
}
