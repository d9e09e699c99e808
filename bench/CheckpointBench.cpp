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
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/PassHost.h"
#include "engine/StatusText.h"
#include "engine/TestFiles.h"
#include "engine/WritePass.h"
#include "sim/SimulatedMedium.h"
#include "support/ForwardingFileSystem.h"
#include "support/SimulatedCards.h"

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The platform's file system, with the time spent in flushes and in uncached reads added up: the
// checkpoints' own share of a run, which the load of other processes disturbs less than the whole.
class TimedMedium final : public ForwardingFileSystem {
  public:
    using ForwardingFileSystem::ForwardingFileSystem;

    std::unique_ptr<OpenFile> Open(const std::string& name, Disposition disposition) override {
        std::unique_ptr<OpenFile> file = ForwardingFileSystem::Open(name, disposition);
        if (!file) return nullptr;
        return std::make_unique<TimedFile>(std::move(file), flushSeconds);
    }
    std::uint32_t ReadUncached(const std::string& name, std::uint64_t offset, void* buffer,
                               std::uint32_t count) override {
        const auto start = Clock::now();
        const std::uint32_t got = ForwardingFileSystem::ReadUncached(name, offset, buffer, count);
        readSeconds += SecondsSince(start);
        return got;
    }

    double flushSeconds = 0;
    double readSeconds = 0;

  private:
    class TimedFile final : public OpenFile {
      public:
        TimedFile(std::unique_ptr<OpenFile> file, double& flushSeconds)
            : m_file(std::move(file)), m_flushSeconds(flushSeconds) {}
        std::uint32_t Read(void* buffer, std::uint32_t count) override {
            return m_file->Read(buffer, count);
        }
        void Write(const void* buffer, std::uint32_t count) override {
            m_file->Write(buffer, count);
        }
        void Close() override { m_file->Close(); }
        void Flush() override {
            const auto start = Clock::now();
            m_file->Flush();
            m_flushSeconds += SecondsSince(start);
        }

      private:
        std::unique_ptr<OpenFile> m_file;
        double& m_flushSeconds;
    };
};

class BenchHost final : public PassHost {
  public:
    BenchHost(FileSystem& medium, std::string root) : m_medium(medium) {
        run.m_szDrive = std::move(root);
    }
    TestRun& Run() override { return run; }
    FileSystem& Medium() override { return m_medium; }
    bool Abandoned() const override { return false; }
    void OnWritePassEnded() override {}
    void OnVerifyPassEnded() override {}

    struct Times {
        double seconds;
        double cpuSeconds;  // the process's, less disturbed by other loads than the wall clock
    };
    Times Write(bool checkpoints) {
        run.m_bStopWrite = 0;
        const auto start = Clock::now();
        const std::clock_t startCpu = std::clock();
        RunWritePass(*this, WritePassOptions{.readBackCheckpoints = checkpoints});
        return {SecondsSince(start), static_cast<double>(std::clock() - startCpu) / CLOCKS_PER_SEC};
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
    std::vector<double> with, without, cpuWith, cpuWithout, shares;
    std::printf("%-6s %-8s %9s %9s %9s %9s %7s  %s\n", "round", "variant", "seconds", "CPU s",
                "flush s", "read s", "MiB", "ended");
    for (int round = 1; round <= rounds; ++round) {
        for (const bool checkpoints : {true, false}) {
            TimedMedium medium(PlatformFileSystem());
            BenchHost host(medium, root);
            const BenchHost::Times times = host.Write(checkpoints);
            (checkpoints ? with : without).push_back(times.seconds);
            (checkpoints ? cpuWith : cpuWithout).push_back(times.cpuSeconds);
            if (checkpoints) shares.push_back(medium.readSeconds / times.seconds);
            std::printf("%-6d %-8s %9.2f %9.2f %9.3f %9.3f %7u  %s\n", round,
                        checkpoints ? "with" : "without", times.seconds, times.cpuSeconds,
                        medium.flushSeconds, medium.readSeconds, host.run.m_nWrittenMB.load(),
                        DescribeWriteEnd(host.run).c_str());
            medium.StartRemoveFiles(root, kTestFileSuffix);
            medium.WaitForRemovals();
        }
    }
    const double medianWith = Median(with), medianWithout = Median(without);
    std::printf("median with checkpoints %.2f s, without %.2f s, ratio %.3f\n", medianWith,
                medianWithout, medianWith / medianWithout);
    const double cpuMedianWith = Median(cpuWith), cpuMedianWithout = Median(cpuWithout);
    std::printf("median CPU with checkpoints %.2f s, without %.2f s, ratio %.3f\n", cpuMedianWith,
                cpuMedianWithout, cpuMedianWith / cpuMedianWithout);
    std::printf("median share of the run spent in checkpoint reads: %.2f %%\n",
                100 * Median(shares));
    return 0;
}

int MeasureReach() {
    const std::uint64_t realSizes[] = {100 * kMiB,  kGiB - kMiB,           kGiB + kMiB,
                                       1536 * kMiB, 4 * kGiB + 100 * kMiB, 8 * kGiB - 3 * kMiB};
    std::printf("%-22s %10s %12s %14s  %s\n", "kind (announces 32 GiB)", "real MiB", "written MiB",
                "past real MiB", "ended");
    for (const CounterfeitKind& kind : CounterfeitKinds(64 * kMiB)) {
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
