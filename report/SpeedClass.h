// The speed classes printed on cards, rated from what the test measured: the Speed Class (C), the
// UHS Speed Class (U) and the Video Speed Class (V) from the slowest stretch of sustained writing,
// the Application Performance Class (A) from random 4 KiB reads and writes. MB = 10^6 bytes, as
// the classes are defined.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ApplicationPerformance.h"
#include "engine/SpeedLog.h"

// A class and the least sustained write speed it promises.
struct SpeedClassMark {
    std::string_view name;
    double minimumWriteMBps;
};

// Each family from its slowest class to its fastest.
inline constexpr SpeedClassMark kSpeedClasses[] = {
    {"C2", 2}, {"C4", 4},   {"C6", 6},   {"C10", 10}, {"U1", 10},  {"U3", 30},
    {"V6", 6}, {"V10", 10}, {"V30", 30}, {"V60", 60}, {"V90", 90},
};

// A class of random 4 KiB transfers: the least read and write requests a second it promises, with
// the sustained write speed it also asks for.
struct ApplicationClassMark {
    std::string_view name;
    double minimumReadIops;
    double minimumWriteIops;
    double minimumWriteMBps;
};

inline constexpr ApplicationClassMark kApplicationClasses[] = {
    {"A1", 1500, 500, 10},
    {"A2", 4000, 2000, 10},
};

// Which classes the figures reach, in the tables' order.
struct ClassRating {
    std::vector<std::string_view> met;
    std::vector<std::string_view> notMet;
};

// The write speed the C, U and V classes are rated on: the slowest whole stretch of the write
// pass. A partial stretch (the pass's last) holds too little to speak for sustained writing.
// Nothing without a whole stretch.
std::optional<double> SustainedWriteMBps(const std::vector<SpeedStretch>& writeSpeeds);

ClassRating RateSpeedClasses(double sustainedWriteMBps);

// Without a sustained write speed no application class is met: each asks for one.
ClassRating RateApplicationClasses(const IopsResult& iops,
                                   std::optional<double> sustainedWriteMBps);

// In short for people: per family the fastest class met and the slowest not met, as "达到 C10、
// U1、V10，达不到 U3、V30"; the classes between follow from these.
std::string ClassRatingText(const ClassRating& rating);
