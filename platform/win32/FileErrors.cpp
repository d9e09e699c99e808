/*
 * Translates Win32 error codes into the file layer's failure causes and readable text. Both
 * raising functions build their CFileException from FileErrorCause and SystemMessage.
 */
#include "platform/win32/FileErrors.h"

#include "platform/win32/WideText.h"

// Any code not listed falls to generic.
CFileException::Cause FileErrorCause(DWORD error) {
    switch (error) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return CFileException::diskFull;
        case ERROR_CRC:
        case ERROR_IO_DEVICE:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_SECTOR_NOT_FOUND:
        case ERROR_SEEK:
        case ERROR_GEN_FAILURE:  // "a device attached to the system is not functioning"
            return CFileException::hardIO;
        case ERROR_NOT_READY:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_DEVICE_REMOVED:
        case ERROR_NO_MEDIA_IN_DRIVE:
        case ERROR_MEDIA_CHANGED:
        case ERROR_FILE_INVALID:  // the volume was changed under the open file
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return CFileException::removedMedia;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_SHARING_VIOLATION:
            return CFileException::accessDenied;
        default:
            return CFileException::generic;
    }
}

std::string SystemMessage(DWORD error) {
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its pointer
    // through the cast argument; LocalFree releases it. Language 0 lets the system choose.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // When formatting fails, text stays null and length is 0, so message starts empty.
    std::wstring message(text != nullptr ? text : L"", length);
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    // An empty or all-punctuation message gives a numbered fallback, e.g. "Windows error 21".
    if (message.empty()) return "Windows error " + std::to_string(error);
    return Utf8FromWide(message);
}

void RaiseFileError(const char* operation, DWORD error) {
    throw CFileException(FileErrorCause(error), static_cast<int>(error),
                         std::string(operation) + ": " + SystemMessage(error));
}

void RaiseWriteBackError(DWORD error) {
    CFileException::Cause cause = FileErrorCause(error);
    // The remapping keeps the write-back failure from reading as a full medium.
    if (cause == CFileException::diskFull) cause = CFileException::hardIO;
    throw CFileException(cause, static_cast<int>(error), "flush: " + SystemMessage(error));
}
