/*
 * Rates a card against the class tables from its measured speeds and turns a rating into one short
 * line. The sustained write speed is found first. RateSpeedClasses and RateApplicationClasses then
 * split each table into met and not met, keeping table order. ClassRatingText depends on that
 * order to keep one name per family.
 */
#include "report/SpeedClass.h"

#include <algorithm>

#include "report/Units.h"

namespace {

// A family is the classes whose names start with the same letter.
bool SameFamily(std::string_view a, std::string_view b) {
    // Every name in the tables is non-empty, so front() is valid for them.
    return a.front() == b.front();
}

// Tables run from slow to fast within a family: the last met of each family and the first not.
std::string Joined(const std::vector<std::string_view>& names, bool fastestOfFamily) {
    std::string text;
    for (std::size_t k = 0; k < names.size(); ++k) {
        // For met C2, C4, C6, C10, U1, V6, V10, this keeps C10, U1 and V10, each the last before
        // its family changes. For not met U3, V30, V60, V90, it keeps U3 and V30, each the first
        // of its family.
        const bool shown = fastestOfFamily
                               ? k + 1 == names.size() || !SameFamily(names[k], names[k + 1])
                               : k == 0 || !SameFamily(names[k], names[k - 1]);
        if (!shown) continue;
        if (!text.empty()) text += "、";
        text += names[k];
    }
    return text;
}

}  // namespace

std::optional<double> SustainedWriteMBps(const std::vector<SpeedStretch>& writeSpeeds) {
    std::optional<double> slowest;
    for (const SpeedStretch& stretch : writeSpeeds) {
        // Only stretches of exactly the full stretch size count, and a stretch with no time gives
        // no speed.
        if (stretch.bytes != SpeedLog::kStretchBytes || stretch.seconds <= 0) continue;
        const double speed = MegabytesPerSecond(stretch);
        slowest = slowest ? std::min(*slowest, speed) : speed;
    }
    return slowest;
}

ClassRating RateSpeedClasses(double sustainedWriteMBps) {
    ClassRating rating;
    for (const SpeedClassMark& mark : kSpeedClasses)
        (sustainedWriteMBps >= mark.minimumWriteMBps ? rating.met : rating.notMet)
            .push_back(mark.name);
    return rating;
}

ClassRating RateApplicationClasses(const IopsResult& iops,
                                   std::optional<double> sustainedWriteMBps) {
    ClassRating rating;
    for (const ApplicationClassMark& mark : kApplicationClasses) {
        // If the IOPS result was not measured, every class fails whatever the write speed.
        const bool met = iops.measured && iops.readIops >= mark.minimumReadIops &&
                         iops.writeIops >= mark.minimumWriteIops && sustainedWriteMBps &&
                         *sustainedWriteMBps >= mark.minimumWriteMBps;
        (met ? rating.met : rating.notMet).push_back(mark.name);
    }
    return rating;
}

std::string ClassRatingText(const ClassRating& rating) {
    std::string text;
    if (!rating.met.empty()) text = "达到 " + Joined(rating.met, true);
    if (!rating.notMet.empty())
        text += (text.empty() ? "" : "，") + std::string("达不到 ") + Joined(rating.notMet, false);
    return text;
}
