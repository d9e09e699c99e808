/*
 * Reduces a pass's stretch speeds to minimum, median and maximum, plus the index of the slowest
 * stretch, after choosing which stretches count.
 */
#include "report/SpeedSummary.h"

#include <algorithm>

#include "report/Units.h"

std::optional<SpeedSummary> SummarizeSpeeds(const std::vector<SpeedStretch>& stretches) {
    const bool anyWhole =
        std::any_of(stretches.begin(), stretches.end(),
                    [](const SpeedStretch& s) { return s.bytes == SpeedLog::kStretchBytes; });
    // Each speed is paired with its stretch index so that sorting keeps the index. When speeds are
    // equal, the earlier stretch sorts first and is the one reported as slowest.
    std::vector<std::pair<double, std::size_t>> speeds;
    for (std::size_t k = 0; k < stretches.size(); ++k) {
        const SpeedStretch& stretch = stretches[k];
        if (stretch.seconds <= 0 || (anyWhole && stretch.bytes != SpeedLog::kStretchBytes))
            continue;
        speeds.emplace_back(MegabytesPerSecond(stretch), k);
    }
    if (speeds.empty()) return std::nullopt;
    std::sort(speeds.begin(), speeds.end());
    const std::size_t middle = speeds.size() / 2;
    SpeedSummary summary;
    summary.minMBps = speeds.front().first;
    summary.maxMBps = speeds.back().first;
    // With three speeds the median is the middle one; with four it is the mean of the second and
    // third.
    summary.medianMBps = speeds.size() % 2 == 1
                             ? speeds[middle].first
                             : (speeds[middle - 1].first + speeds[middle].first) / 2;
    summary.slowest = speeds.front().second;
    return summary;
}
