#include "platform/posix/FileLock.h"

#include <sys/file.h>

#include <cerrno>

bool LockExclusively(int descriptor) {
    for (;;) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        return errno != EWOULDBLOCK;
    }
}
