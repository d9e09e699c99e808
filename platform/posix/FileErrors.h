// How the POSIX backend turns the system's error numbers into the file layer's failures.
#pragma once

#include "platform/File.h"

// The kind of failure errno stands for: the medium full, an I/O error, the medium gone, access
// refused, or anything else.
CFileException::Cause FileErrorCause(int error);

// Raises a CFileException for operation that failed with errno error, carrying its cause and the
// system's message.
[[noreturn]] void RaiseFileError(const char* operation, int error);

// Raises the failure of writing cached data back to the medium (fdatasync). A disk-full error
// there is the device's, not the file system's: the file system reserved room for the data when
// it accepted the write, so a medium that cannot take it now is failing (a card smaller than it
// claims, or thin storage run dry), and the failure is an I/O error.
[[noreturn]] void RaiseWriteBackError(int error);
