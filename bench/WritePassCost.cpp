/*
 * Compares two write-pass variants on a real root over several rounds, alternating which variant
 * goes first. Each run gets a fresh TimedMedium and WriteHost and is timed by TimedWrite. The
 * run's wall, CPU and write speed are recorded, along with its checkpoint-read share and its
 * whole-stretch speeds. The run's own test files are then removed before the next run. When all
 * rounds are done, the medians and ratios are printed. MeasureCheckpointCost and
 * MeasureStretchFlushCost only choose which pair of options is compared.
 */
#include "WritePassCost.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "TimedMedium.h"
#include "TimedWrite.h"
#include "engine/StatusText.h"
#include "engine/TestFileCleanUp.h"
#include "engine/TestFiles.h"

namespace {

// The middle value, or the mean of the two middle values: {5, 1, 4, 2} gives (2 + 4) / 2 = 3.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The whole stretches' write speeds in MB/s (10^6 bytes).
std::vector<double> WholeStretchSpeeds(const SpeedLog& log) {
    std::vector<double> speeds;
    // A stretch counts only when it holds exactly kStretchBytes, which leaves out a shorter last
    // stretch. Zero-second stretches are skipped so no speed divides by zero.
    for (const SpeedStretch& stretch : log.Stretches())
        if (stretch.bytes == SpeedLog::kStretchBytes && stretch.seconds > 0)
            speeds.push_back(static_cast<double>(stretch.bytes) / stretch.seconds / 1e6);
    return speeds;
}

}  // namespace

void CompareWritePasses(std::string root, int rounds, const WritePassVariant& measured,
                        const WritePassVariant& baseline) {
    if (root.empty() || root.back() != '/') root += '/';
    // In each pair of vectors, index 0 holds the measured variant and index 1 the baseline.
    std::vector<double> seconds[2], cpu[2], readShares, speeds[2], slowest[2];
    std::printf("%-6s %-10s %9s %9s %9s %9s %7s %23s  %s\n", "round", "variant", "seconds", "CPU s",
                "flush s", "read s", "MiB", "stretch MB/s min/med/max", "ended");
    for (int round = 1; round <= rounds; ++round) {
        // Each variant goes first in every other round, so that neither always meets what the
        // one before it left behind (pages still being written back, a cold cache).
        const int first = round % 2 == 1 ? 0 : 1;
        // Odd rounds run the measured variant first, even rounds the baseline first.
        for (const int k : {first, 1 - first}) {
            const WritePassVariant& variant = k == 0 ? measured : baseline;
            TimedMedium medium(PlatformFileSystem());
            WriteHost host(medium, root);
            const WriteTimes times = TimedWrite(host, variant.options);
            seconds[k].push_back(times.seconds);
            cpu[k].push_back(times.cpuSeconds);
            speeds[k].push_back(static_cast<double>(host.run.m_nWrittenBlocks.load()) *
                                BYTES_PER_BLOCK / times.seconds / 1e6);
            // The read share is kept only for the measured variant and is printed below only when
            // that variant reads back checkpoints.
            if (k == 0) readShares.push_back(medium.readSeconds / times.seconds);
            std::vector<double> stretches = WholeStretchSpeeds(host.run.m_writeSpeeds);
            // The cell shows "-" when a run had no whole stretch, and such a run adds nothing to
            // slowest.
            char stretchText[64] = "-";
            if (!stretches.empty()) {
                const auto [min, max] = std::minmax_element(stretches.begin(), stretches.end());
                std::snprintf(stretchText, sizeof stretchText, "%.1f/%.1f/%.1f", *min,
                              Median(stretches), *max);
                slowest[k].push_back(*min);
            }
            std::printf("%-6d %-10s %9.2f %9.2f %9.3f %9.3f %7u %23s  %s\n", round, variant.name,
                        times.seconds, times.cpuSeconds, medium.flushSeconds, medium.readSeconds,
                        host.run.m_nWrittenMB.load(), stretchText,
                        DescribeWriteEnd(host.run).c_str());
            std::fflush(stdout);
            // Removes only the files this run created, identified by the medium it wrote to, its
            // run id and its file count, so the next run starts on an empty root.
            RemoveOwnTestFiles(medium, root, host.run.m_writtenMedium, host.run.m_nRunId,
                               host.run.m_nFilesCreated);
        }
    }
    const double measuredMedian = Median(seconds[0]), baselineMedian = Median(seconds[1]);
    std::printf("median %s %.2f s, %s %.2f s, ratio %.3f\n", measured.name, measuredMedian,
                baseline.name, baselineMedian, measuredMedian / baselineMedian);
    // Each round's two runs met much the same load: their ratio is steadier than the whole.
    std::vector<double> roundRatios;
    // Each round adds one entry to each variant's times, so the same index pairs the two runs of
    // one round.
    for (std::size_t round = 0; round < seconds[0].size(); ++round)
        roundRatios.push_back(seconds[0][round] / seconds[1][round]);
    std::printf("median of the rounds' ratios %.3f\n", Median(roundRatios));
    std::printf("median CPU %s %.2f s, %s %.2f s, ratio %.3f\n", measured.name, Median(cpu[0]),
                baseline.name, Median(cpu[1]), Median(cpu[0]) / Median(cpu[1]));
    if (measured.options.readBackCheckpoints)
        std::printf("median share of the %s runs spent in checkpoint reads: %.2f %%\n",
                    measured.name, 100 * Median(readShares));
    std::printf("median write speed %s %.1f MB/s, %s %.1f MB/s\n", measured.name, Median(speeds[0]),
                baseline.name, Median(speeds[1]));
    // A slowest-stretch vector can be empty when no run of that variant had a whole stretch, and
    // the median of an empty vector is not computed.
    if (!slowest[0].empty() && !slowest[1].empty())
        std::printf("median slowest whole stretch %s %.1f MB/s, %s %.1f MB/s\n", measured.name,
                    Median(slowest[0]), baseline.name, Median(slowest[1]));
}

// The default options measured against the same options with read-back checkpoints turned off.
void MeasureCheckpointCost(const std::string& root, int rounds) {
    CompareWritePasses(root, rounds, {"with", WritePassOptions{}},
                       {"without", WritePassOptions{.readBackCheckpoints = false}});
}

// Both variants run without checkpoints and differ only in flushEachStretch.
void MeasureStretchFlushCost(const std::string& root, int rounds) {
    CompareWritePasses(
        root, rounds, {"flushes", WritePassOptions{.readBackCheckpoints = false}},
        {"no-flushes", WritePassOptions{.readBackCheckpoints = false, .flushEachStretch = false}});
}
