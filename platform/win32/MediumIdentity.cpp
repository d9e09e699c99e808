#include "platform/win32/MediumIdentity.h"

#include "platform/win32/Win32Api.h"

#include <cstdio>
#include <vector>

#include "platform/win32/WideText.h"

std::wstring VolumeRootOf(const std::wstring& path) {
    std::vector<wchar_t> volume(path.size() + MAX_PATH + 1);
    if (!GetVolumePathNameW(path.c_str(), volume.data(), static_cast<DWORD>(volume.size())))
        return std::wstring();
    return volume.data();
}

std::optional<MediumIdentity> IdentifyMedium(const std::string& root) {
    const std::optional<std::wstring> wideRoot = WideFromUtf8(root);
    if (!wideRoot) return std::nullopt;
    const std::wstring volume = VolumeRootOf(*wideRoot);
    DWORD serial = 0;
    wchar_t label[MAX_PATH + 1] = {};
    // The folder itself must still be there: a drive letter keeps its volume when the folder
    // a pass works in has gone.
    if (volume.empty() || GetFileAttributesW(wideRoot->c_str()) == INVALID_FILE_ATTRIBUTES ||
        !GetVolumeInformationW(volume.c_str(), label, MAX_PATH + 1, &serial, nullptr, nullptr,
                               nullptr, 0))
        return std::nullopt;
    MediumIdentity identity;
    identity.device = serial;
    identity.fileSystemId = serial;
    identity.uuid = DeviceNumberText(serial);
    identity.label = Utf8FromWide(label);
    ULARGE_INTEGER total{};
    if (GetDiskFreeSpaceExW(volume.c_str(), nullptr, &total, nullptr))
        identity.totalBytes = total.QuadPart;
    return identity;
}

// Written as the system's vol command and blkid write a FAT serial: ABCD-1234.
std::string DeviceNumberText(std::uint64_t device) {
    char text[10];
    std::snprintf(text, sizeof text, "%04X-%04X", static_cast<unsigned>((device >> 16) & 0xFFFF),
                  static_cast<unsigned>(device & 0xFFFF));
    return text;
}
