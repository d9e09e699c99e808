// The units every output of the report uses: sizes in G as the verdict gives them (GiB of whole
// MiB, two decimals), speeds in MB/s (MB = 10^6 bytes, as cards are sold).
#pragma once

#include <cstdint>
#include <string>

#include "engine/SpeedLog.h"

inline constexpr std::uint64_t kBytesPerMiB = std::uint64_t{1} << 20;
inline constexpr double kBytesPerGiB = 1024.0 * 1024.0 * 1024.0;

// The whole MiB of bytes as the verdict shows sizes, with its unit: 128 MiB is "0.13G".
std::string SizeInGigabytes(std::uint64_t bytes);

// The stretch's speed in MB/s; 0 for a stretch that took no measurable time.
double MegabytesPerSecond(const SpeedStretch& stretch);
