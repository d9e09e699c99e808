// Page-aligned memory for unbuffered transfers, which want the buffer's address on a sector
// boundary: a page's is, for every sector size in use.
#pragma once

#include "platform/win32/Win32Api.h"

#include <cstddef>
#include <memory>

struct ReleasePages {
    void operator()(char* memory) const { VirtualFree(memory, 0, MEM_RELEASE); }
};
using PageMemory = std::unique_ptr<char, ReleasePages>;

// size bytes of whole pages; null when the system has none to give (GetLastError says why).
inline PageMemory AllocatePages(std::size_t size) {
    return PageMemory(
        static_cast<char*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)));
}
