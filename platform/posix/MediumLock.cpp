// The per-medium lock on POSIX: an flock on a file in a folder that every local user reaches. The
// kernel drops an flock when the last descriptor of its open file goes, however the process ends,
// so a run that was killed leaves nothing to clean up. The file holds the holder's process id for
// the run that is refused.
#include "platform/MediumLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "platform/MediumLockFile.h"

namespace {

class PosixMediumLock final : public MediumLock {
  public:
    explicit PosixMediumLock(int descriptor) : m_descriptor(descriptor) {}
    // The file stays: were it removed, a run that opened it just before could lock the removed
    // file while the next run locks a new one under the same name, and both would test.
    ~PosixMediumLock() override { ::close(m_descriptor); }
    PosixMediumLock(const PosixMediumLock&) = delete;
    PosixMediumLock& operator=(const PosixMediumLock&) = delete;

  private:
    int m_descriptor;
};

// O_NOFOLLOW: a link planted under the lock's name in a shared folder must not lead elsewhere.
// O_NONBLOCK: a FIFO planted there must not hang the open. O_CLOEXEC: a program this one starts
// must not keep the lock after this run ends.
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

int OpenRetrying(const std::string& path, int flags) {
    int descriptor;
    do {
        descriptor = ::open(path.c_str(), flags | kOpenFlags, 0666);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// The lock file's descriptor, or -1 with errno set. A file another user made may be open to
// reading only, which is enough to lock it. O_CREAT is given only with O_EXCL: in a sticky folder
// that anyone may write to, fs.protected_regular refuses O_CREAT on another user's file.
int OpenLockFile(const std::string& path) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        int descriptor = OpenRetrying(path, O_RDWR);
        if (descriptor < 0 && (errno == EACCES || errno == EPERM))
            descriptor = OpenRetrying(path, O_RDONLY);
        if (descriptor >= 0 || errno != ENOENT) return descriptor;
        descriptor = OpenRetrying(path, O_RDWR | O_CREAT | O_EXCL);
        if (descriptor >= 0) {
            // Every user's run records its id in the file, whatever this process's umask.
            ::fchmod(descriptor, 0666);
            return descriptor;
        }
        // EEXIST: another run made the file in between; open that one.
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

bool IsAlive(pid_t process) {
    return ::kill(process, 0) == 0 || errno == EPERM;
}

// The id in the file, if a live process has it. The holder writes its id just after taking the
// lock, so a taker that comes in between is given a moment for it; a holder that could open the
// file only for reading never writes it, and the id left there is an ended process's.
std::uint32_t HolderId(int descriptor) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    for (;;) {
        char text[12];
        const ssize_t got = ::pread(descriptor, text, sizeof text, 0);
        std::int64_t id = 0;
        for (ssize_t at = 0; at < got && at < 10 && text[at] >= '0' && text[at] <= '9'; ++at)
            id = id * 10 + (text[at] - '0');
        // A negative pid_t would ask about a process group instead.
        if (id > 0 && id <= std::numeric_limits<pid_t>::max() && IsAlive(static_cast<pid_t>(id)))
            return static_cast<std::uint32_t>(id);
        if (std::chrono::steady_clock::now() >= end) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Failures are left alone: the lock holds without the id, which only the refused run reads.
void WriteOwnId(int descriptor) {
    if (::ftruncate(descriptor, 0) != 0) return;
    const std::string id = std::to_string(::getpid()) + "\n";
    [[maybe_unused]] const ssize_t written = ::pwrite(descriptor, id.data(), id.size(), 0);
}

MediumLockError SystemError(const std::string& path, int error) {
    return MediumLockError{path + ": " + std::strerror(error)};
}

// /run/lock is the system's folder for such locks and the same for every user; the temporary
// folder stands in where it is missing or closed to this user.
std::string SystemLockFolder() {
    if (::access("/run/lock", W_OK | X_OK) == 0) return "/run/lock";
    const char* temporary = std::getenv("TMPDIR");
    return temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
}

}  // namespace

MediumLockResult LockMediumIn(const std::string& folder, const std::string& key) {
    const std::string path = folder + "/" + MediumLockFileName(key);
    const int descriptor = OpenLockFile(path);
    if (descriptor < 0) return SystemError(path, errno);
    struct stat status;
    if (::fstat(descriptor, &status) != 0) {
        const int error = errno;
        ::close(descriptor);
        return SystemError(path, error);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return MediumLockError{path + ": not a regular file"};
    }
    int locked;
    do {
        locked = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        MediumLockResult result = error == EWOULDBLOCK
                                      ? MediumLockResult(MediumHeldBy{HolderId(descriptor)})
                                      : MediumLockResult(SystemError(path, error));
        ::close(descriptor);
        return result;
    }
    WriteOwnId(descriptor);
    return std::make_unique<PosixMediumLock>(descriptor);
}

MediumLockResult LockMedium(const std::string& key) {
    return LockMediumIn(SystemLockFolder(), key);
}
