// Reading a file from the medium itself rather than from the system's cache of it.
#pragma once

#include <cstdint>
#include <string>

// Reads up to count bytes at offset of the file name past the system's cache; fewer at the end
// of the file. Works while the write pass holds the file, which admits readers. Raises
// CFileException when the file cannot be opened or read.
std::uint32_t ReadFromMedium(const std::string& name, std::uint64_t offset, void* buffer,
                             std::uint32_t count);
