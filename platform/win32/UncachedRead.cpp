// FILE_FLAG_NO_BUFFERING reads go to the device: offset, size and the buffer's address must be
// multiples of the volume's sector size, so the sector-aligned range covering the request is read
// into page-aligned memory and the asked part copied out.
#include "platform/win32/UncachedRead.h"

#include "platform/win32/Win32Api.h"

#include <algorithm>
#include <optional>

#include "platform/AlignedRange.h"
#include "platform/win32/FileErrors.h"
#include "platform/win32/MediumIdentity.h"
#include "platform/win32/PageMemory.h"
#include "platform/win32/WideText.h"

namespace {

// A multiple of every sector size in use (512 and 4096), taken unless the volume says more.
constexpr std::uint64_t usualAlignment = 4096;

std::uint64_t AlignmentFor(const std::wstring& name) {
    const std::wstring volume = VolumeRootOf(name);
    DWORD sectorsPerCluster, bytesPerSector, freeClusters, clusters;
    if (volume.empty() || !GetDiskFreeSpaceW(volume.c_str(), &sectorsPerCluster, &bytesPerSector,
                                             &freeClusters, &clusters))
        return usualAlignment;
    return std::max<std::uint64_t>(usualAlignment, bytesPerSector);
}

class Handle {
  public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() { CloseHandle(m_handle); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    operator HANDLE() const { return m_handle; }

  private:
    HANDLE m_handle;
};

}  // namespace

std::uint32_t ReadFromMedium(const std::string& name, std::uint64_t offset, void* buffer,
                             std::uint32_t count) {
    const std::optional<std::wstring> wideName = WideFromUtf8(name);
    if (!wideName) RaiseFileError("open", ERROR_INVALID_NAME);
    // The write pass holds the file for reading and writing while sharing reading only; this
    // reader lets it go on writing.
    const HANDLE opened =
        CreateFileW(wideName->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr);
    if (opened == INVALID_HANDLE_VALUE) RaiseFileError("open", GetLastError());
    Handle file(opened);
    if (count == 0) return 0;

    const std::uint64_t alignment = AlignmentFor(*wideName);
    const AlignedRange range(offset, count, alignment);
    const std::uint64_t size = range.Size();
    const PageMemory aligned = AllocatePages(static_cast<std::size_t>(size));
    if (aligned.get() == nullptr) RaiseFileError("read", GetLastError());

    std::uint64_t got = 0;
    while (got < size) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(range.Start() + got);
        at.OffsetHigh = static_cast<DWORD>((range.Start() + got) >> 32);
        DWORD part = 0;
        if (!ReadFile(file, aligned.get() + got, static_cast<DWORD>(size - got), &part, &at)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF) break;
            RaiseFileError("read", error);
        }
        if (part == 0) break;
        got += part;
        // Only the end of the file makes an unbuffered read come back short of a sector.
        if (got % alignment != 0) break;
    }
    return range.CopyOut(aligned.get(), got, buffer);
}
