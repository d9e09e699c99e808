// A file opened past the page cache for small transfers at given offsets.
#pragma once

#include <memory>
#include <string>

#include "platform/File.h"

// Opens the existing regular file name for reading and writing, held against other openers as
// the test files are. Raises CFileException when it cannot.
std::unique_ptr<UncachedFile> OpenUncachedFile(const std::string& name);
