/*
 * Takes an flock without waiting, retrying on EINTR; only EWOULDBLOCK, another holder, refuses,
 * and any other failure counts as locked.
 */
#include "platform/posix/FileLock.h"

#include <sys/file.h>

#include <cerrno>

namespace {

bool Lock(int descriptor, int operation) {
    for (;;) {
        if (::flock(descriptor, operation | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        return errno != EWOULDBLOCK;
    }
}

}  // namespace

bool LockExclusively(int descriptor) {
    return Lock(descriptor, LOCK_EX);
}

bool LockShared(int descriptor) {
    return Lock(descriptor, LOCK_SH);
}
