// What the write pass's read-back checkpoints cost on a medium of a card's speed: an honest faulty
// card (ext4, as large as it announces) whose server writes and reads no faster than given, under
// a loop device, in a mount namespace of this process's own; on it the write pass with and
// without checkpoints, or with and without its flush at the end of every stretch, as
// `checkpoint_bench cost` and `checkpoint_bench flush` run them; or (iops) the random 4 KiB reads
// and writes the report measures on request.
//
//   throttled_checkpoint_bench [MIB [ROUNDS [WRITE_MB/S [READ_MB/S [cost|flush|iops]]]]]
//                                                                   (1024 3 20 40 cost)
// Speeds in MB/s of 10^6 bytes, as cards are rated. Needs root, /dev/fuse and loop devices; where
// one is missing it says so and measures nothing.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "WritePassCost.h"
#include "engine/ApplicationPerformance.h"
#include "support/FaultyCard.h"
#include "support/FaultyCardMount.h"

namespace {

std::uint64_t Argument(int argc, char** argv, int index, std::uint64_t otherwise) {
    if (argc <= index) return otherwise;
    return std::max<long long>(1, std::atoll(argv[index]));
}

// The random reads and writes as the report measures them, once a round.
void MeasureIopsRounds(const std::string& root, int rounds) {
    std::printf("%-6s %10s %10s %9s %9s  %s\n", "round", "read IOPS", "write IOPS", "area MiB",
                "seconds", "failure");
    const std::atomic<int> never{0};
    for (int round = 1; round <= rounds; ++round) {
        const IopsResult result =
            MeasureIops(PlatformFileSystem(), root, PlatformFileSystem().Identify(root).value(),
                        IopsOptions{}, never);
        std::printf("%-6d %10.0f %10.0f %9llu %9.1f  %s\n", round, result.readIops,
                    result.writeIops, static_cast<unsigned long long>(result.areaBytes >> 20),
                    result.seconds, result.failure.c_str());
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = Argument(argc, argv, 1, 1024);
    const int rounds = static_cast<int>(Argument(argc, argv, 2, 3));
    const std::uint64_t writeMBps = Argument(argc, argv, 3, 20);
    const std::uint64_t readMBps = Argument(argc, argv, 4, 40);

    const FaultyCardMount mount(
        {.announcedBytes = mib * 1024 * 1024},
        {.writeBytesPerSecond = writeMBps * 1'000'000, .readBytesPerSecond = readMBps * 1'000'000});
    if (!mount.SkipReason().empty() || !mount.Mounted()) {
        std::printf("no throttled card: %s\n",
                    (mount.SkipReason().empty() ? mount.Error() : mount.SkipReason()).c_str());
        return 0;
    }
    std::printf("medium: honest faulty card of %llu MiB, ext4, %llu MB/s write, %llu MB/s read\n",
                static_cast<unsigned long long>(mib), static_cast<unsigned long long>(writeMBps),
                static_cast<unsigned long long>(readMBps));
    std::fflush(stdout);
    const std::string mode = argc > 5 ? argv[5] : "cost";
    if (mode == "flush")
        MeasureStretchFlushCost(mount.Root(), rounds);
    else if (mode == "iops")
        MeasureIopsRounds(mount.Root(), rounds);
    else
        MeasureCheckpointCost(mount.Root(), rounds);
    return 0;
}
