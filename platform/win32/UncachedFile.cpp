// FILE_FLAG_NO_BUFFERING moves the data between the caller's memory and the device, and
// FILE_FLAG_WRITE_THROUGH makes each write return only once the device has stored it. Unbuffered
// transfers want the buffer's address on a sector boundary: page-aligned memory is.
#include "platform/win32/UncachedFile.h"

#include "platform/win32/Win32Api.h"

#include <cstring>
#include <optional>

#include "platform/win32/FileErrors.h"
#include "platform/win32/PageMemory.h"
#include "platform/win32/WideText.h"

namespace {

class Win32UncachedFile final : public UncachedFile {
  public:
    explicit Win32UncachedFile(HANDLE handle) : m_handle(handle) {}
    ~Win32UncachedFile() override { CloseHandle(m_handle); }
    Win32UncachedFile(const Win32UncachedFile&) = delete;
    Win32UncachedFile& operator=(const Win32UncachedFile&) = delete;

    void ReadAt(std::uint64_t offset, void* buffer, std::uint32_t count) override {
        char* aligned = Buffer(count);
        OVERLAPPED at = At(offset);
        DWORD got = 0;
        if (!ReadFile(m_handle, aligned, count, &got, &at)) RaiseFileError("read", GetLastError());
        // The end of the file within the range: what was asked for is not there.
        if (got != count) RaiseFileError("read", ERROR_HANDLE_EOF);
        std::memcpy(buffer, aligned, count);
    }

    void WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t count) override {
        char* aligned = Buffer(count);
        std::memcpy(aligned, buffer, count);
        OVERLAPPED at = At(offset);
        DWORD put = 0;
        if (!WriteFile(m_handle, aligned, count, &put, &at))
            RaiseFileError("write", GetLastError());
        if (put != count) RaiseFileError("write", ERROR_DISK_FULL);
    }

  private:
    // On a handle opened without FILE_FLAG_OVERLAPPED the offset given this way is where the
    // call transfers, and the call returns once it is done.
    static OVERLAPPED At(std::uint64_t offset) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        return at;
    }

    char* Buffer(std::uint32_t count) {
        if (count > m_bufferSize) {
            m_bufferSize = 0;
            m_buffer = AllocatePages(count);
            if (!m_buffer) RaiseFileError("allocate", GetLastError());
            m_bufferSize = count;
        }
        return m_buffer.get();
    }

    HANDLE m_handle;
    PageMemory m_buffer;
    std::uint32_t m_bufferSize = 0;
};

}  // namespace

std::unique_ptr<UncachedFile> OpenUncachedFile(const std::string& name) {
    const std::optional<std::wstring> wideName = WideFromUtf8(name);
    if (!wideName) RaiseFileError("open", ERROR_INVALID_NAME);
    const HANDLE handle =
        CreateFileW(wideName->c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (handle == INVALID_HANDLE_VALUE) RaiseFileError("open", GetLastError());
    auto file = std::make_unique<Win32UncachedFile>(handle);
    // CON, NUL and the other device names open in any folder; only a file on a disk will do.
    if (GetFileType(handle) != FILE_TYPE_DISK) RaiseFileError("open", ERROR_INVALID_NAME);
    return file;
}
