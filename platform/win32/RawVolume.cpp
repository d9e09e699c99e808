/*
 * Wraps an already opened volume handle as a RawDevice that reads and writes at byte offsets. Each
 * transfer goes through one page-aligned buffer that the device keeps. The buffer is enlarged only
 * when a larger count arrives, and the caller's data is copied into or out of it. Transfer splits
 * a count into parts of at most 1 GiB, each placed by its own OVERLAPPED offset. It turns a failed
 * or empty part into a file error named after the device.
 */
#include "platform/win32/RawVolume.h"

#include <algorithm>
#include <cstring>

#include "platform/win32/FileErrors.h"
#include "platform/win32/PageMemory.h"

namespace {

class RawVolumeDevice final : public RawDevice {
  public:
    RawVolumeDevice(HANDLE handle, std::string name, std::uint64_t bytes, std::uint32_t sectorBytes)
        : m_handle(handle), m_name(std::move(name)), m_bytes(bytes), m_sectorBytes(sectorBytes) {}

    std::uint64_t Bytes() const override { return m_bytes; }
    std::uint32_t SectorBytes() const override { return m_sectorBytes; }

    void ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        // The caller's buffer may not be aligned, so data is read into the page-aligned buffer
        // first and copied out afterwards.
        char* aligned = Buffer(count);
        Transfer("读取", offset, count,
                 [&](std::size_t done, DWORD part, DWORD* moved, OVERLAPPED* at) {
                     return ReadFile(m_handle, aligned + done, part, moved, at);
                 });
        std::memcpy(buffer, aligned, count);
    }

    void WriteAt(std::uint64_t offset, const void* buffer, std::size_t count) override {
        char* aligned = Buffer(count);
        std::memcpy(aligned, buffer, count);
        Transfer("写入", offset, count,
                 [&](std::size_t done, DWORD part, DWORD* moved, OVERLAPPED* at) {
                     return WriteFile(m_handle, aligned + done, part, moved, at);
                 });
    }

  private:
    // The buffer only grows. A failed allocation leaves the size at 0, so the next call tries
    // again. The assignment has already released the old pages.
    char* Buffer(std::size_t count) {
        if (count > m_bufferBytes) {
            m_buffer = AllocatePages(count);
            if (!m_buffer) {
                m_bufferBytes = 0;
                RaiseFileError("raw device buffer", GetLastError());
            }
            m_bufferBytes = count;
        }
        return m_buffer.get();
    }

    // Moves count bytes at offset in parts a DWORD can count; a part that moves nothing or meets
    // the end of a file (past the device's end) is an I/O error, as a device reports it.
    template <typename Step>
    void Transfer(const char* verb, std::uint64_t offset, std::size_t count, Step step) {
        constexpr std::size_t kMostPerCall = std::size_t{1} << 30;
        std::size_t done = 0;
        while (done < count) {
            const std::uint64_t at = offset + done;
            OVERLAPPED place{};
            // For example, offset 0x100000200 gives Offset 0x200 and OffsetHigh 1.
            place.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
            place.OffsetHigh = static_cast<DWORD>(at >> 32);
            // A 3 GiB count goes as three 1 GiB parts, each of which fits in a DWORD.
            const DWORD part = static_cast<DWORD>(std::min(count - done, kMostPerCall));
            DWORD moved = 0;
            const bool moving = step(done, part, &moved, &place);
            const DWORD error = moving ? ERROR_SUCCESS : GetLastError();
            if (!moving || moved == 0) {
                const std::string operation = m_name + " " + verb;
                // End of file, or a call that succeeded yet moved nothing, is reported as
                // ERROR_SECTOR_NOT_FOUND.
                RaiseFileError(operation.c_str(), !moving && error != ERROR_HANDLE_EOF
                                                      ? error
                                                      : ERROR_SECTOR_NOT_FOUND);
            }
            done += moved;
        }
    }

    HANDLE m_handle;
    std::string m_name;
    std::uint64_t m_bytes;
    std::uint32_t m_sectorBytes;
    PageMemory m_buffer;
    std::size_t m_bufferBytes = 0;
};

}  // namespace

// Bytes and SectorBytes hand back bytes and sectorBytes unchanged.
std::unique_ptr<RawDevice> MakeRawVolumeDevice(HANDLE handle, const std::string& name,
                                               std::uint64_t bytes, std::uint32_t sectorBytes) {
    return std::make_unique<RawVolumeDevice>(handle, name, bytes, sectorBytes);
}
