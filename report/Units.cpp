/*
 * Unit conversions and short amount texts for the report: sizes, speeds, data amounts and shares
 * of written blocks.
 */
#include "report/Units.h"

#include <algorithm>
#include <cstdio>

#include "engine/StatusText.h"

std::string SizeInGigabytes(std::uint64_t bytes) {
    // The byte count goes to FormatGigabytes as whole MiB, so any part of a MiB is dropped.
    return FormatGigabytes(bytes / kBytesPerMiB) + "G";
}

double MegabytesPerSecond(const SpeedStretch& stretch) {
    if (stretch.seconds <= 0) return 0;
    // MB here is 10^6 bytes, so 50,000,000 bytes in 2 seconds is 25 MB/s.
    return static_cast<double>(stretch.bytes) / 1e6 / stretch.seconds;
}

std::string DataAmountText(std::uint64_t bytes) {
    // The thresholds are binary: 1536 bytes gives "1.5K", 3,145,728 gives "3.0M", and anything
    // below 1024 is printed as an exact byte count.
    if (bytes >= 1024 * kBytesPerMiB) return Printed("%.2fG", bytes / kBytesPerGiB);
    if (bytes >= kBytesPerMiB) return Printed("%.1fM", static_cast<double>(bytes) / kBytesPerMiB);
    if (bytes >= 1024) return Printed("%.1fK", bytes / 1024.0);
    return std::to_string(bytes) + " 字节";
}

std::string ShareText(std::uint64_t blocks, std::uint64_t writtenBlocks) {
    if (writtenBlocks == 0) return "0%";
    const double percent = 100.0 * static_cast<double>(blocks) / static_cast<double>(writtenBlocks);
    // One block in 10,000 would otherwise print as 0.0%, hiding that the class has any blocks at
    // all.
    if (blocks > 0 && percent < 0.05) return "<0.1%";
    return Printed("%.1f%%", percent);
}

std::string Printed(const char* format, double value) {
    char buffer[64];
    // Output past 63 characters is cut off, and an encoding error gives an empty string.
    const int length = std::snprintf(buffer, sizeof buffer, format, value);
    if (length < 0) return {};
    return std::string(buffer, std::min(static_cast<std::size_t>(length), sizeof buffer - 1));
}
