// Where a file's data lies on its volume, as the file system's own map of it tells.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/File.h"

// The file's runs of clusters in file order (FSCTL_GET_RETRIEVAL_POINTERS), in bytes. FAT and
// exFAT count clusters from the start of their data area, NTFS from the volume's start: places
// and distances along the card are right either way, the data area's own start left out. Nothing
// when the file system does not answer, a run has no place (sparse, compressed), or the file
// cannot be opened.
std::optional<std::vector<DataExtent>> QueryDataPlacement(const std::string& name);
