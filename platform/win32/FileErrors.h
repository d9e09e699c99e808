// How the Win32 backend turns the system's error codes into the file layer's failures.
#pragma once

#include "platform/win32/Win32Api.h"

#include <string>

#include "platform/File.h"

// The kind of failure a GetLastError code stands for: the medium full, an I/O error, the medium
// gone, access refused, or anything else.
CFileException::Cause FileErrorCause(DWORD error);

// The system's own text for error, without the closing full stop and line break.
std::string SystemMessage(DWORD error);

// Raises a CFileException for operation that failed with error, carrying its cause and the
// system's message.
[[noreturn]] void RaiseFileError(const char* operation, DWORD error);

// Raises the failure of writing cached data back to the medium (FlushFileBuffers). A disk-full
// error there is the device's, not the file system's: the file system allotted room for the data
// when it accepted the write, so a medium that cannot take it now is failing, and the failure is
// an I/O error.
[[noreturn]] void RaiseWriteBackError(DWORD error);
