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

// An amount of data in the largest unit that keeps it at 1 or more, e.g. "1.5M", "512 字节".
std::string DataAmountText(std::uint64_t bytes);

// A share of the written blocks in percent; a share too small to show as 0.1% still shows
// ("<0.1%").
std::string ShareText(std::uint64_t blocks, std::uint64_t writtenBlocks);

// One number printed printf-style, e.g. Printed("%.1f", 2.5) is "2.5".
std::string Printed(const char* format, double value);
