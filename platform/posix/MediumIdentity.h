// Which file system a folder lies on, as the POSIX backend tells it.
#pragma once

#include <optional>
#include <string>

#include "platform/File.h"

// The device number and file system id of root's file system, and its UUID where the system has
// one; nothing when root cannot be opened and examined.
std::optional<MediumIdentity> IdentifyMedium(const std::string& root);
