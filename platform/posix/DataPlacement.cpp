#include "platform/posix/DataPlacement.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace {

// Extents asked for per call; a test file written in one go has a handful, a fragmented one more.
constexpr unsigned kExtentsPerCall = 256;

// Extents whose bytes do not lie as they are at fe_physical.
constexpr std::uint32_t kNoPlainPlace = FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC |
                                        FIEMAP_EXTENT_ENCODED | FIEMAP_EXTENT_DATA_ENCRYPTED |
                                        FIEMAP_EXTENT_NOT_ALIGNED | FIEMAP_EXTENT_DATA_INLINE |
                                        FIEMAP_EXTENT_DATA_TAIL | FIEMAP_EXTENT_UNWRITTEN;

class Descriptor {
  public:
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    ~Descriptor() {
        if (m_descriptor >= 0) ::close(m_descriptor);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_descriptor; }

  private:
    int m_descriptor;
};

}  // namespace

std::optional<std::vector<DataExtent>> QueryDataPlacement(const std::string& name) {
    // As the passes open test files: never through a link, never waiting on a FIFO.
    const Descriptor file(
        ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
    struct stat status;
    if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;

    // A fiemap with room for its extents after it, aligned for both.
    std::vector<std::uint64_t> request(
        (sizeof(fiemap) + kExtentsPerCall * sizeof(fiemap_extent)) / sizeof(std::uint64_t) + 1);
    auto* map = reinterpret_cast<fiemap*>(request.data());
    std::vector<DataExtent> placement;
    const auto size = static_cast<std::uint64_t>(status.st_size);
    std::uint64_t from = 0;
    while (from < size) {
        std::fill(request.begin(), request.end(), 0);
        map->fm_start = from;
        map->fm_length = size - from;
        map->fm_extent_count = kExtentsPerCall;
        if (::ioctl(file.Get(), FS_IOC_FIEMAP, map) != 0) {
            if (placement.empty()) return std::nullopt;
            break;
        }
        const unsigned mapped = map->fm_mapped_extents;
        bool placed = mapped > 0;
        for (unsigned k = 0; k < mapped && placed; ++k) {
            const fiemap_extent& extent = map->fm_extents[k];
            // A hole, or data not placed as it is: the placed part ends here.
            placed = (extent.fe_flags & kNoPlainPlace) == 0 && extent.fe_logical == from;
            if (!placed) break;
            placement.push_back({extent.fe_logical, extent.fe_physical, extent.fe_length});
            from = extent.fe_logical + extent.fe_length;
            if ((extent.fe_flags & FIEMAP_EXTENT_LAST) != 0) placed = false;
        }
        if (!placed) break;
    }
    return placement;
}
