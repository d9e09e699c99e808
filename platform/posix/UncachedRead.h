// Reading a file from the medium itself rather than from the system's cache of it.
#pragma once

#include <cstdint>
#include <string>

// Reads up to count bytes at offset of the file name past the page cache; fewer at the end of
// the file. Raises CFileException when the file cannot be opened, synced or read.
std::uint32_t ReadFromMedium(const std::string& name, std::uint64_t offset, void* buffer,
                             std::uint32_t count);
