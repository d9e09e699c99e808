/*
 * Maps a file's data to byte ranges on its volume. The file is opened for attributes only, and
 * folders and reparse points are refused. The cluster size comes from the volume holding the file,
 * and the file system's run list is fetched a page at a time, each run's file and volume cluster
 * numbers becoming byte offsets. The map is trimmed to the file's size and returned only if its
 * runs add up to exactly that size.
 */
#include "platform/win32/DataPlacement.h"

#include "platform/win32/Win32Api.h"

#include <winioctl.h>

#include <algorithm>
#include <cstdint>

#include "platform/win32/OwnedHandle.h"
#include "platform/win32/WideText.h"

namespace {

// Room for a few hundred runs per call; a test file written in one go has a handful.
constexpr std::size_t kAnswerBytes = 16 * 1024;

// Cluster bytes are sectors per cluster times bytes per sector of the volume holding name, e.g. 64
// × 512 = 32768; nothing when either query fails.
std::optional<std::uint64_t> ClusterBytes(const std::wstring& name) {
    wchar_t volume[MAX_PATH + 1];
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD clusters = 0;
    if (!GetVolumePathNameW(name.c_str(), volume, MAX_PATH + 1) ||
        !GetDiskFreeSpaceW(volume, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
        return std::nullopt;
    return std::uint64_t{sectorsPerCluster} * bytesPerSector;
}

}  // namespace

std::optional<std::vector<DataExtent>> QueryDataPlacement(const std::string& name) {
    const std::optional<std::wstring> wide = WideFromUtf8(name);
    if (!wide) return std::nullopt;
    // Attributes only, sharing everything: the pass holding the file open for writing is no
    // obstacle, and a reparse point is looked at, not followed.
    const OwnedHandle file(CreateFileW(
        wide->c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION information;
    if (!file.Valid() ||
        !GetFileInformationByHandle(file.Get(), &information) ||
        (information.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return std::nullopt;
    const std::optional<std::uint64_t> clusterBytes = ClusterBytes(*wide);
    if (!clusterBytes || *clusterBytes == 0) return std::nullopt;
    const std::uint64_t size =
        (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;

    std::vector<DataExtent> placement;
    // LONGLONG elements keep the answer aligned for the 64-bit fields of
    // RETRIEVAL_POINTERS_BUFFER.
    std::vector<LONGLONG> answer(kAnswerBytes / sizeof(LONGLONG));
    STARTING_VCN_INPUT_BUFFER from{};
    for (;;) {
        DWORD returned = 0;
        const BOOL complete =
            DeviceIoControl(file.Get(), FSCTL_GET_RETRIEVAL_POINTERS, &from, sizeof from,
                            answer.data(), kAnswerBytes, &returned, nullptr);
        const DWORD error = complete ? ERROR_SUCCESS : GetLastError();
        // A file with no clusters at all.
        if (error == ERROR_HANDLE_EOF) break;
        // ERROR_MORE_DATA means the page filled and more runs follow; any other error gives up on
        // the whole map.
        if (error != ERROR_SUCCESS && error != ERROR_MORE_DATA) return std::nullopt;
        const auto* runs = reinterpret_cast<const RETRIEVAL_POINTERS_BUFFER*>(answer.data());
        // Each run starts where the previous one ended, the first at StartingVcn, and ends at its
        // own NextVcn.
        std::uint64_t cluster = static_cast<std::uint64_t>(runs->StartingVcn.QuadPart);
        for (DWORD k = 0; k < runs->ExtentCount; ++k) {
            const auto next = static_cast<std::uint64_t>(runs->Extents[k].NextVcn.QuadPart);
            // A negative Lcn marks a run with no place on the volume, which no byte range can
            // express.
            if (runs->Extents[k].Lcn.QuadPart < 0) return std::nullopt;
            const auto place = static_cast<std::uint64_t>(runs->Extents[k].Lcn.QuadPart);
            // With 32768-byte clusters, a run from cluster 2 to 5 at Lcn 100 becomes file offset
            // 65536, volume offset 3276800, 98304 bytes.
            placement.push_back(
                {cluster * *clusterBytes, place * *clusterBytes, (next - cluster) * *clusterBytes});
            cluster = next;
        }
        // Zero runs with more data pending would ask the same question again forever; otherwise
        // the next page starts after the last run seen.
        if (error == ERROR_SUCCESS || runs->ExtentCount == 0) break;
        from.StartingVcn.QuadPart = static_cast<LONGLONG>(cluster);
    }
    // The last cluster reaches past the file's end.
    while (!placement.empty() && placement.back().fileOffset >= size) placement.pop_back();
    // For a 70000-byte file whose last run starts at 65536 with 32768 bytes, that run shrinks to
    // 4464 bytes.
    if (!placement.empty())
        placement.back().bytes =
            std::min(placement.back().bytes, size - placement.back().fileOffset);
    std::uint64_t covered = 0;
    for (const DataExtent& extent : placement) covered += extent.bytes;
    // Runs that cover more or less than the file's size leave the map unusable.
    if (covered != size) return std::nullopt;
    return placement;
}
