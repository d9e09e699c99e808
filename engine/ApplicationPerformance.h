// The medium's speed at small random transfers, as the Application Performance Class printed on
// SD cards (A1, A2) rates it: 4 KiB reads and writes at random places, one at a time, past the
// system's cache, within one file made for them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/File.h"

// The transfer size the Application Performance Class is rated at.
inline constexpr std::uint32_t kIopsRequestBytes = 4096;

struct IopsOptions {
    double secondsEach = 4;  // how long the reads go on, and then the writes
    // The stretch of the medium the transfers are spread over; less where free space is short.
    std::uint64_t areaBytes = 256ull << 20;
};

struct IopsResult {
    bool measured = false;
    std::string failure;  // why nothing was measured: one line, for the user
    double readIops = 0;
    double writeIops = 0;
    double seconds = 0;           // the whole run, the filling of the file included
    std::uint64_t areaBytes = 0;  // the size of the file the transfers went to
};

// Measures in the file root + "iops" + kTestFileSuffix, which it makes, fills and removes, so that
// the clean-up of test files also takes one left by a run that was cut short. Only that file is
// touched, and only while root is still the file system tested (identified as tested): a card
// pulled out leaves its mount point behind on the system disk. Measures nothing where reads would
// come from the system's cache (a driver that runs as a program). Ends early, measuring nothing,
// once stop is set. Failures of the medium end up in the result; nothing is raised.
IopsResult MeasureIops(FileSystem& medium, const std::string& root, const MediumIdentity& tested,
                       const IopsOptions& options, const std::atomic<int>& stop);
