// The report's chart of the write and read speeds along the test data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/CardReport.h"

struct ChartArea {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// SVG elements drawing both speeds in MB/s over the position in the test data (G), one step per
// stretch, with labelled axes inside area; dataBytes is the length of the position axis at least.
std::string SpeedChartSvg(const std::vector<SpeedStretch>& writeSpeeds,
                          const std::vector<SpeedStretch>& readSpeeds, std::uint64_t dataBytes,
                          const ChartArea& area);
