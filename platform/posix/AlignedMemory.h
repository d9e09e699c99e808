// Memory for direct I/O, which wants the buffer's address to be a multiple of the device's logical
// block size; 4096 is a multiple of every size in use (512 and 4096).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <memory>

#include "platform/posix/FileErrors.h"

inline constexpr std::size_t kDirectAlignment = 4096;

struct FreeAlignedMemory {
    void operator()(char* memory) const { std::free(memory); }
};
using AlignedMemory = std::unique_ptr<char, FreeAlignedMemory>;

// size bytes at an address aligned for direct I/O; raises CFileException (ENOMEM, as operation)
// when there is no memory.
inline AlignedMemory AllocateAligned(std::size_t size, const char* operation) {
    void* memory = nullptr;
    if (::posix_memalign(&memory, kDirectAlignment, size) != 0) RaiseFileError(operation, ENOMEM);
    return AlignedMemory(static_cast<char*>(memory));
}
