// Reads that bypass the system's cache must start and end on the device's block boundaries: such
// a read takes the whole blocks covering a request, and the asked bytes are copied out of them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

class AlignedRange {
  public:
    // The whole blocks of alignment bytes covering count bytes at offset.
    AlignedRange(std::uint64_t offset, std::uint32_t count, std::uint64_t alignment)
        : m_offset(offset),
          m_count(count),
          m_start(offset / alignment * alignment),
          m_end((offset + count + alignment - 1) / alignment * alignment) {}

    std::uint64_t Start() const { return m_start; }
    std::uint64_t Size() const { return m_end - m_start; }

    // Copies the asked bytes out of the got bytes read from Start() (fewer than Size() at the end
    // of the file) into buffer; returns how many there were.
    std::uint32_t CopyOut(const char* read, std::uint64_t got, void* buffer) const {
        const std::uint64_t skipped = m_offset - m_start;
        if (got <= skipped) return 0;
        const std::uint32_t copied =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(m_count, got - skipped));
        std::memcpy(buffer, read + skipped, copied);
        return copied;
    }

  private:
    std::uint64_t m_offset;
    std::uint32_t m_count;
    std::uint64_t m_start;
    std::uint64_t m_end;
};
