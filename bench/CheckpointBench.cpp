// What the write pass's read-back checkpoints cost and what they catch.
//
//   checkpoint_bench cost DIR [ROUNDS]  the write pass on DIR (a small file system of its own,
//                                       filled to the last byte each time) with and without
//                                       checkpoints, interleaved, and the median times (see
//                                       WritePassCost.h; throttled_checkpoint_bench does the
//                                       same on a medium of a card's speed)
//   checkpoint_bench flush DIR [ROUNDS] the same with and without a flush at the end of every
//                                       stretch of the write speed's log
//   checkpoint_bench reach              simulated counterfeits of several kinds and real sizes
//                                       (100 MiB to 32 GiB): how far past the real size the
//                                       write pass got, beside how far it may go
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "WritePassCost.h"
#include "engine/StatusText.h"
#include "engine/TestFiles.h"
#include "sim/SimulatedMedium.h"
#include "support/SimulatedCards.h"
#include "support/WriteHost.h"

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;

// How far past the real size the write pass may go: 5 % of the real size, and at least 64 MiB.
double AllowedPastMiB(std::uint64_t real) {
    return std::max(0.05 * static_cast<double>(real) / kMiB, 64.0);
}

int MeasureReach() {
    const std::uint64_t realSizes[] = {
        100 * kMiB,           kGiB - kMiB,           kGiB + kMiB,
        1536 * kMiB,          4 * kGiB + 100 * kMiB, 8 * kGiB - 3 * kMiB,
        16 * kGiB + 7 * kMiB, 32 * kGiB - 5 * kMiB};
    std::printf("%-22s %10s %12s %14s %11s  %s\n", "kind (announces 64 GiB)", "real MiB",
                "written MiB", "past real MiB", "allowed MiB", "ended");
    for (const CounterfeitKind& kind : CounterfeitKinds(64 * kMiB)) {
        for (const std::uint64_t real : realSizes) {
            SimulatedMediumConfig config{.card = {.announcedBytes = 64 * kGiB}};
            kind.make(config, real);
            SimulatedMedium medium("sim:/", config);
            WriteHost host(medium, "sim:/");
            host.Write(WritePassOptions{});
            const double written =
                static_cast<double>(host.run.m_nWrittenBlocks.load()) * BYTES_PER_BLOCK / kMiB;
            std::printf("%-22s %10.1f %12.1f %14.1f %11.1f  %s\n", kind.name,
                        static_cast<double>(real) / kMiB, written,
                        written - static_cast<double>(real) / kMiB, AllowedPastMiB(real),
                        DescribeWriteEnd(host.run).c_str());
            std::fflush(stdout);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "cost" && argc > 2) {
        MeasureCheckpointCost(argv[2], std::max(1, argc > 3 ? std::atoi(argv[3]) : 3));
        return 0;
    }
    if (mode == "flush" && argc > 2) {
        MeasureStretchFlushCost(argv[2], std::max(1, argc > 3 ? std::atoi(argv[3]) : 3));
        return 0;
    }
    if (mode == "reach") return MeasureReach();
    std::fprintf(stderr,
                 "usage: checkpoint_bench cost|flush DIR [ROUNDS] | checkpoint_bench reach\n");
    return 2;
}
