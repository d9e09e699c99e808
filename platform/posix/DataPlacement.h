// Where a file's data lies on its device, as the file system's own map of it tells.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/File.h"

// The file's extents in file order (FIEMAP), from its start as far as its data lies plainly on
// the device: a hole, data not yet placed (a write that failed stays so) or stored with no plain
// place (inline, encoded, unwritten) ends them. Nothing when the file system does not answer (the
// kernel's exFAT and FAT drivers do not) or the file cannot be opened.
std::optional<std::vector<DataExtent>> QueryDataPlacement(const std::string& name);
