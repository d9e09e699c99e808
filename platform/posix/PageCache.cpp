// POSIX: fdatasync, then posix_fadvise(DONTNEED), which drops only clean pages.
#include "platform/PageCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool FlushAndForgetCachedPages(const std::string& path) {
    // O_NONBLOCK: a FIFO put under the name is not waited on; only a regular file is flushed.
    int descriptor =
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) return false;
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return false;
    }
    bool synced = ::fdatasync(descriptor) == 0;
    bool dropped = ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(descriptor);
    return synced && dropped;
}
