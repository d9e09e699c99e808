// What the write pass's read-back checkpoints cost and what they catch.
//
//   checkpoint_bench cost DIR [ROUNDS]  the write pass on DIR (a small file system of its own,
//                                       filled to the last byte each time) with and without
//                                       checkpoints, interleaved, and the median times
//   checkpoint_bench reach              simulated counterfeits of several kinds and real sizes:
//                                       how far past the real size the write pass got
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "engine/PassHost.h"
#include "engine/StatusText.h"
#include "engine/TestFiles.h"
#include "engine/WritePass.h"
#include "sim/SimulatedMedium.h"

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;

class BenchHost final : public PassHost {
  public:
    BenchHost(FileSystem& medium, std::string root) : m_medium(medium) {
        run.m_szDrive = std::move(root);
    }
    TestRun& Run() override { return run; }
    FileSystem& Medium() override { return m_medium; }
    void OnWritePassEnded() override {}
    void OnVerifyPassEnded() override {}

    struct Times {
        double seconds;
        double cpuSeconds;  // the process's, less disturbed by other loads than the wall clock
    };
    Times Write(bool checkpoints) {
        run.m_bStopWrite = 0;
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t startCpu = std::clock();
        RunWritePass(*this, WritePassOptions{.readBackCheckpoints = checkpoints});
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                static_cast<double>(std::clock() - startCpu) / CLOCKS_PER_SEC};
    }

    TestRun run;

  private:
    FileSystem& m_medium;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int MeasureCost(std::string root, int rounds) {
    if (root.empty() || root.back() != '/') root += '/';
    FileSystem& medium = PlatformFileSystem();
    std::vector<double> with, without, cpuWith, cpuWithout;
    std::printf("%-6s %-8s %10s %10s %10s  %s\n", "round", "variant", "seconds", "CPU s", "MiB",
                "ended");
    for (int round = 1; round <= rounds; ++round) {
        for (const bool checkpoints : {true, false}) {
            BenchHost host(medium, root);
            const BenchHost::Times times = host.Write(checkpoints);
            (checkpoints ? with : without).push_back(times.seconds);
            (checkpoints ? cpuWith : cpuWithout).push_back(times.cpuSeconds);
            std::printf("%-6d %-8s %10.2f %10.2f %10u  %s\n", round,
                        checkpoints ? "with" : "without", times.seconds, times.cpuSeconds,
                        host.run.m_nWrittenMB.load(), DescribeWriteEnd(host.run).c_str());
            medium.StartRemoveFiles(root, TEST_FILE_SUFFIX);
            medium.WaitForRemovals();
        }
    }
    const double medianWith = Median(with), medianWithout = Median(without);
    std::printf("median with checkpoints %.2f s, without %.2f s, ratio %.3f\n", medianWith,
                medianWithout, medianWith / medianWithout);
    const double cpuMedianWith = Median(cpuWith), cpuMedianWithout = Median(cpuWithout);
    std::printf("median CPU with checkpoints %.2f s, without %.2f s, ratio %.3f\n", cpuMedianWith,
                cpuMedianWithout, cpuMedianWith / cpuMedianWithout);
    return 0;
}

int MeasureReach() {
    using BeyondRealSize = SimulatedMediumConfig::BeyondRealSize;
    struct Kind {
        const char* name;
        std::function<void(SimulatedMediumConfig&, std::uint64_t)> make;
    } kinds[] = {
        {"wraps", [](auto& c, std::uint64_t real) { c.realBytes = real; }},
        {"wraps, keeps 64 MiB",
         [](auto& c, std::uint64_t real) {
             c.realBytes = real;
             c.wrapKeepsBytes = 64 * kMiB;
         }},
        {"discards, reads 0x00",
         [](auto& c, std::uint64_t real) {
             c.realBytes = real;
             c.beyondRealSize = BeyondRealSize::discard;
         }},
        {"discards, reads 0xFF",
         [](auto& c, std::uint64_t real) {
             c.realBytes = real;
             c.beyondRealSize = BeyondRealSize::discard;
             c.erasedValue = 0xFF;
         }},
        {"stops storing",
         [](auto& c, std::uint64_t real) { c.stopStoringAfterBytesWritten = real; }},
    };
    const std::uint64_t realSizes[] = {100 * kMiB,  kGiB - kMiB,           kGiB + kMiB,
                                       1536 * kMiB, 4 * kGiB + 100 * kMiB, 8 * kGiB - 3 * kMiB};
    std::printf("%-22s %10s %12s %14s  %s\n", "kind (announces 32 GiB)", "real MiB", "written MiB",
                "past real MiB", "ended");
    for (const Kind& kind : kinds) {
        for (const std::uint64_t real : realSizes) {
            SimulatedMediumConfig config{.reportedBytes = 32 * kGiB};
            kind.make(config, real);
            SimulatedMedium medium("sim:/", config);
            BenchHost host(medium, "sim:/");
            host.Write(true);
            const double written =
                static_cast<double>(host.run.m_nWrittenBlocks.load()) * BYTES_PER_BLOCK / kMiB;
            std::printf("%-22s %10.1f %12.1f %14.1f  %s\n", kind.name,
                        static_cast<double>(real) / kMiB, written,
                        written - static_cast<double>(real) / kMiB,
                        DescribeWriteEnd(host.run).c_str());
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "cost" && argc > 2) return MeasureCost(argv[2], argc > 3 ? std::atoi(argv[3]) : 3);
    if (mode == "reach") return MeasureReach();
    std::fprintf(stderr, "usage: checkpoint_bench cost DIR [ROUNDS] | checkpoint_bench reach\n");
    return 2;
}
