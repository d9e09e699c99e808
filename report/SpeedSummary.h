// The speeds of a pass's stretches in short: slowest, median and fastest.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "engine/SpeedLog.h"

struct SpeedSummary {
    double minMBps = 0;  // MB = 10^6 bytes, as the progress line counts
    double medianMBps = 0;
    double maxMBps = 0;
    std::size_t slowest = 0;  // index of the slowest stretch
};

// Over the whole stretches only: a pass's last, partial stretch holds its closing flush and a
// tail too short to time. With no whole stretch, over the partial one. Nothing without stretches
// that took measurable time.
std::optional<SpeedSummary> SummarizeSpeeds(const std::vector<SpeedStretch>& stretches);
