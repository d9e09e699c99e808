/*
 * Unshares the mount namespace once per process through a function-local static. It then marks
 * every mount below / private, so later mounts stay unseen by the system.
 */
#include "support/PrivateMountNamespace.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

const std::string& EnterPrivateMountNamespace() {
    static const std::string error = []() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0)
            return std::string("cannot make a mount namespace: ") + std::strerror(errno);
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("cannot make the mount namespace private: ") + std::strerror(errno);
        return std::string();
    }();
    return error;
}
