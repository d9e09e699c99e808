/*
 * Runs the write pass on a root over and over, with and without read-back checkpoints, and prints
 * what each run cost and the medians. Each run gets a fresh TimedMedium and BenchHost, so the
 * flush and uncached-read seconds it reports belong to that run alone. After each run its test
 * files are removed and the program waits for the removal, so every run starts from the same empty
 * file system.
 */
#include "CheckpointCost.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "BenchHost.h"
#include "TimedMedium.h"
#include "engine/StatusText.h"
#include "engine/TestFiles.h"

namespace {

// The middle value, or the mean of the two middle values: {3, 1, 2} gives 2 and {4, 1, 3, 2} gives
// (2 + 3) / 2 = 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

void MeasureCheckpointCost(std::string root, int rounds) {
    // Makes sure the root ends in a slash; an empty root becomes "/".
    if (root.empty() || root.back() != '/') root += '/';
    std::vector<double> with, without, cpuWith, cpuWithout, shares, speedsWithout;
    std::printf("%-6s %-8s %9s %9s %9s %9s %7s  %s\n", "round", "variant", "seconds", "CPU s",
                "flush s", "read s", "MiB", "ended");
    for (int round = 1; round <= rounds; ++round) {
        // Each variant goes first in every other round, so that neither always meets what the
        // one before it left behind (pages still being written back, a cold cache).
        const bool withFirst = round % 2 == 1;
        // Round 1 runs {with, without}, round 2 runs {without, with}, and so on.
        for (const bool checkpoints : {withFirst, !withFirst}) {
            TimedMedium medium(PlatformFileSystem());
            BenchHost host(medium, root);
            const BenchHost::Times times = host.Write(checkpoints);
            (checkpoints ? with : without).push_back(times.seconds);
            (checkpoints ? cpuWith : cpuWithout).push_back(times.cpuSeconds);
            // The read share is the checkpoint reads' seconds over the run's wall-clock seconds.
            // The speed is the bytes written over the seconds, in MB of 10^6 bytes.
            if (checkpoints)
                shares.push_back(medium.readSeconds / times.seconds);
            else
                speedsWithout.push_back(static_cast<double>(host.run.m_nWrittenBlocks.load()) *
                                        BYTES_PER_BLOCK / times.seconds / 1e6);
            std::printf("%-6d %-8s %9.2f %9.2f %9.3f %9.3f %7u  %s\n", round,
                        checkpoints ? "with" : "without", times.seconds, times.cpuSeconds,
                        medium.flushSeconds, medium.readSeconds, host.run.m_nWrittenMB.load(),
                        DescribeWriteEnd(host.run).c_str());
            std::fflush(stdout);
            medium.StartRemoveFiles(root, kTestFileSuffix);
            // Waiting here keeps the next run's fill from overlapping the removal of this run's
            // files.
            medium.WaitForRemovals();
        }
    }
    const double medianWith = Median(with), medianWithout = Median(without);
    std::printf("median with checkpoints %.2f s, without %.2f s, ratio %.3f\n", medianWith,
                medianWithout, medianWith / medianWithout);
    // Each round's two runs met much the same load: their ratio is steadier than the whole.
    std::vector<double> roundRatios;
    // Each round adds exactly one entry to with and one to without, so the same index pairs the
    // two runs of one round.
    for (std::size_t round = 0; round < with.size(); ++round)
        roundRatios.push_back(with[round] / without[round]);
    std::printf("median of the rounds' ratios %.3f\n", Median(roundRatios));
    const double cpuMedianWith = Median(cpuWith), cpuMedianWithout = Median(cpuWithout);
    std::printf("median CPU with checkpoints %.2f s, without %.2f s, ratio %.3f\n", cpuMedianWith,
                cpuMedianWithout, cpuMedianWith / cpuMedianWithout);
    std::printf("median share of the run spent in checkpoint reads: %.2f %%\n",
                100 * Median(shares));
    std::printf("median write speed without checkpoints: %.1f MB/s\n", Median(speedsWithout));
}
