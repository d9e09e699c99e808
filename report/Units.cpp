#include "report/Units.h"

#include "engine/StatusText.h"

std::string SizeInGigabytes(std::uint64_t bytes) {
    return FormatGigabytes(static_cast<std::uint32_t>(bytes / kBytesPerMiB)) + "G";
}

double MegabytesPerSecond(const SpeedStretch& stretch) {
    if (stretch.seconds <= 0) return 0;
    return static_cast<double>(stretch.bytes) / 1e6 / stretch.seconds;
}
