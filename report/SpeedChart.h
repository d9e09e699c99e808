// The report's chart of the write and read speeds along the test data, as SVG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/SpeedChartLayout.h"

// SVG elements drawing both speeds in MB/s over the position in the test data (G), one step per
// stretch, with labelled axes inside area; dataBytes is the length of the position axis at least.
std::string SpeedChartSvg(const std::vector<SpeedStretch>& writeSpeeds,
                          const std::vector<SpeedStretch>& readSpeeds, std::uint64_t dataBytes,
                          const ChartArea& area);
