// Whether the directory about to be verified is again the mount of the medium that was written,
// said so that the user can tell what is where.
#pragma once

#include <cstdint>
#include <string>

#include "platform/File.h"

// The identity as lsblk and /proc/self/mountinfo show it, so the user can tell which it is.
std::string DescribeMedium(const MediumIdentity& identity);

// Empty when root is the written medium (IsSameMedium, runId the run's stamp); else one line saying
// what was expected at root and what is there instead (or that root is missing).
std::string FindMediumMismatch(FileSystem& fileSystem, const std::string& root,
                               const MediumIdentity& written, std::uint32_t runId);
