/*
 * Converts between the framework's UTF-8 strings and Windows' UTF-16, each direction by one call
 * that measures the output and a second that fills a string of exactly that length.
 */
#include "platform/win32/WideText.h"

#include "platform/win32/Win32Api.h"

std::optional<std::wstring> WideFromUtf8(const std::string& text) {
    // A zero byte would be carried through, and the wide name would end there once handed to a W
    // function as a C string, so such text has no wide form.
    if (text.find('\0') != std::string::npos) return std::nullopt;
    // Returned early because a zero-length input makes the measuring call return 0, which below
    // means failure.
    if (text.empty()) return std::wstring();
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    // With MB_ERR_INVALID_CHARS an ill-formed byte sequence makes the call return 0.
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), length);
    return wide;
}

std::string Utf8FromWide(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                        length, nullptr, nullptr);
    return narrow;
}
