// How the backends keep the per-medium lock: one file per key in a folder that the runs share.
#pragma once

#include <string>

#include "platform/MediumLock.h"

// The lock file's name for key: "vexlorn-" and the key with every byte outside [a-z0-9-] written
// as '_' and two hexadecimal digits, so that two keys never share a name, even in a folder that
// ignores case. A key too long to read well keeps its start and ends in a hash of the whole.
std::string MediumLockFileName(const std::string& key);

// LockMedium with the lock file kept in folder (UTF-8) instead of the system's folder for locks,
// so that tests keep theirs apart.
MediumLockResult LockMediumIn(const std::string& folder, const std::string& key);
