// Which volume a folder lies on, as the Win32 backend tells it.
#pragma once

#include <optional>
#include <string>

#include "platform/File.h"

// The serial number of the volume holding root, as device, file system id and text; nothing when
// root's volume cannot be examined (no medium in the drive, no such drive).
std::optional<MediumIdentity> IdentifyMedium(const std::string& root);

// The volume's root ("E:\", or the folder it is mounted on) holding path; empty when there is
// none.
std::wstring VolumeRootOf(const std::wstring& path);
