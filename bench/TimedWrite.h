// The write pass timed in a benchmark: by the wall clock and by the process's CPU time, which the
// load of other processes disturbs less.
#pragma once

#include <chrono>
#include <ctime>

#include "support/WriteHost.h"

struct WriteTimes {
    double seconds;
    double cpuSeconds;
};

inline WriteTimes TimedWrite(WriteHost& host, const WritePassOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t startCpu = std::clock();
    host.Write(options);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            static_cast<double>(std::clock() - startCpu) / CLOCKS_PER_SEC};
}
