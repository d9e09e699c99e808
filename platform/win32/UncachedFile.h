// A file opened past the system's cache for small transfers at given offsets.
#pragma once

#include <memory>
#include <string>

#include "platform/File.h"

// Opens the existing file name (UTF-8) for reading and writing, admitting readers only, as the
// test files are opened. Raises CFileException when it cannot.
std::unique_ptr<UncachedFile> OpenUncachedFile(const std::string& name);
