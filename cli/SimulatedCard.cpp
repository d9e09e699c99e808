/*
 * Sizes the simulated card for --simulate against this machine's memory and words the lines about
 * it. The largest allowed card is half of physical memory times kSimulatedBytesPerMemoryByte,
 * rounded down to whole GiB. CheckSimulatedSize compares the real size (or the announced one)
 * against it and names the option to lower.
 */
#include "cli/SimulatedCard.h"

#include <unistd.h>

#include <cstdint>

#include "report/Units.h"

namespace {

// One GiB, as 1024 MiB.
constexpr std::uint64_t kWholeGiB = kBytesPerMiB << 10;

}  // namespace

std::optional<std::uint64_t> PhysicalMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageBytes = ::sysconf(_SC_PAGESIZE);
    // A failed or non-positive sysconf result gives no figure rather than a zero.
    if (pages <= 0 || pageBytes <= 0) return std::nullopt;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageBytes);
}

std::uint64_t LargestSimulatedBytes(std::uint64_t physicalMemory) {
    const std::uint64_t half = physicalMemory / 2;
    // The multiplication saturates at UINT64_MAX instead of wrapping, then rounds down to whole
    // GiB. For example, 8 GiB of memory gives half as 4 GiB, and 4 GiB times 16 is 64 GiB.
    const std::uint64_t bytes = half > UINT64_MAX / kSimulatedBytesPerMemoryByte
                                    ? UINT64_MAX
                                    : half * kSimulatedBytesPerMemoryByte;
    return bytes / kWholeGiB * kWholeGiB;
}

std::string CheckSimulatedSize(std::uint64_t reportedBytes, std::optional<std::uint64_t> realBytes,
                               std::uint64_t physicalMemory) {
    const std::uint64_t largest = LargestSimulatedBytes(physicalMemory);
    // The real size is checked when given, because that is what the store keeps; otherwise the
    // announced size is.
    if (realBytes.value_or(reportedBytes) <= largest) return {};
    return std::string(realBytes ? "--real" : "--simulate") + " 最大 " +
           std::to_string(largest / kWholeGiB) + "G：模拟卡存下的数据每 1G 占 " +
           std::to_string((kWholeGiB / kSimulatedBytesPerMemoryByte) >> 20) +
           "M 内存，最多用本机内存（" + SizeInGigabytes(physicalMemory) + "）的一半";
}

std::string DescribeSimulatedCard(std::uint64_t reportedBytes,
                                  std::optional<std::uint64_t> realBytes) {
    return "模拟卡：标称 " + SizeInGigabytes(reportedBytes) + "，实际存得下 " +
           SizeInGigabytes(realBytes.value_or(reportedBytes)) +
           (realBytes ? "（写满后地址回绕，覆盖前面的数据）" : "");
}
