// Whether the directory about to be verified is again the mount of the medium that was written.
#pragma once

#include <string>

#include "platform/File.h"

// Whether found is the file system that was written. The UUID decides where both have one, as
// the device number changes with every re-insertion; without one, the device and the file
// system's id must both match. A UUID of zeros names no file system in particular.
bool IsSameMedium(const MediumIdentity& written, const MediumIdentity& found);

// The identity as lsblk and /proc/self/mountinfo show it, so the user can tell which it is.
std::string DescribeMedium(const MediumIdentity& identity);

// Empty when root is the written medium's mount; else one line saying what was expected at root
// and what is there instead (or that root is missing).
std::string FindMediumMismatch(FileSystem& fileSystem, const std::string& root,
                               const MediumIdentity& written);
