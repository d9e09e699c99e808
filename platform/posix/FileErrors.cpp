#include "platform/posix/FileErrors.h"

#include <cerrno>
#include <cstring>
#include <string>

CFileException::Cause FileErrorCause(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return CFileException::diskFull;
        case EIO:
            return CFileException::hardIO;
        // The device or its file system is no longer there: unplugged, a FUSE server gone, an
        // open file's directory entry removed with the mount.
        case ENODEV:
        case ENXIO:
        case ENOENT:
        case ESTALE:
        case ENOMEDIUM:
        case ENOTCONN:
            return CFileException::removedMedia;
        // EROFS also comes when the kernel remounts a failing medium read-only.
        case EACCES:
        case EPERM:
        case EROFS:
            return CFileException::accessDenied;
        default:
            return CFileException::generic;
    }
}

void RaiseFileError(const char* operation, int error) {
    throw CFileException(FileErrorCause(error), error,
                         std::string(operation) + ": " + std::strerror(error));
}

void RaiseWriteBackError(int error) {
    CFileException::Cause cause = FileErrorCause(error);
    if (cause == CFileException::diskFull) cause = CFileException::hardIO;
    throw CFileException(cause, error, std::string("flush: ") + std::strerror(error));
}
