// How long the quick check takes on a card held to a card's speeds: simulated counterfeits of
// every kind announcing 64 GiB, real sizes from 64 MiB to 32 GiB, whose every transfer is
// charged a card's time: a request's latency (2 ms a write, 0.67 ms a read: 500 and 1500 random
// 4 KiB requests a second, as an A1 card) plus its bytes at the given speeds. The journal's own
// time on this machine's disk (its flushes) is added as measured.
//
//   quick_check_bench [WRITE_MB/S [READ_MB/S]]          (20 40)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/quick/QuickCheck.h"
#include "sim/SimulatedRawDevice.h"

namespace {

namespace fs = std::filesystem;
using Past = CardModelConfig::PastRealSize;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Wraps a raw device and charges each transfer a card's time to seconds before passing the
// transfer on unchanged. A 4 KiB read at 40 MB/s costs 0.00067 + 4096 / 4e7 ≈ 0.00077 s. A 1 MiB
// write at 20 MB/s costs 0.002 + 1048576 / 2e7 ≈ 0.0544 s. The time is modelled, not measured.
class CardTimedDevice final : public RawDevice {
  public:
    CardTimedDevice(RawDevice& device, double writeBytesPerSecond, double readBytesPerSecond)
        : m_device(device), m_write(writeBytesPerSecond), m_read(readBytesPerSecond) {}
    // Size and sector size come from the wrapped device, so the quick check sees the simulated
    // card's geometry.
    std::uint64_t Bytes() const override { return m_device.Bytes(); }
    std::uint32_t SectorBytes() const override { return m_device.SectorBytes(); }
    void ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        seconds += 0.00067 + static_cast<double>(count) / m_read;
        m_device.ReadAt(offset, buffer, count);
    }
    void WriteAt(std::uint64_t offset, const void* buffer, std::size_t count) override {
        seconds += 0.002 + static_cast<double>(count) / m_write;
        m_device.WriteAt(offset, buffer, count);
    }
    // Only ever grows; a new wrapper is made for each row, so this holds the card time of one
    // check.
    double seconds = 0;

  private:
    RawDevice& m_device;
    double m_write;
    double m_read;
};

// The short answer printed in the table's answer column.
const char* KindName(QuickCheckResult::Kind kind) {
    switch (kind) {
        case QuickCheckResult::Kind::noneFound:
            return "none found";
        case QuickCheckResult::Kind::wraps:
            return "wraps";
        case QuickCheckResult::Kind::dropsWrites:
            return "drops writes";
        case QuickCheckResult::Kind::failsPastRealSize:
            return "fails past";
        case QuickCheckResult::Kind::stopsStoring:
            return "stops storing";
        case QuickCheckResult::Kind::damaged:
            return "damaged";
        case QuickCheckResult::Kind::cardGone:
            return "card gone";
        case QuickCheckResult::Kind::stoppedShort:
            return "stopped short";
        case QuickCheckResult::Kind::notChecked:
            return "not checked";
    }
    // Reached only for a value outside the enumerators listed above.
    return "?";
}

// One table row: a label and the simulated card it describes.
struct Row {
    const char* kind;
    CardModelConfig card;
};

}  // namespace

int main(int argc, char** argv) {
    const double writeMBps = argc > 1 ? std::atof(argv[1]) : 20;
    const double readMBps = argc > 2 ? std::atof(argv[2]) : 40;
    // atof gives 0 for text that is not a number, and !(x > 0) is also true for NaN, so zero,
    // negative, NaN and non-numeric speeds all print the usage.
    if (argc > 3 || !(writeMBps > 0) || !(readMBps > 0)) {
        std::fprintf(stderr, "usage: quick_check_bench [WRITE_MB/S [READ_MB/S]]\n");
        return 2;
    }
    // 64 GiB, the size that every simulated card announces.
    const std::uint64_t announced = 64 * 1024 * kMiB;
    const fs::path journals = fs::temp_directory_path() / "vexlorn-quick-check-bench";
    // Journals go to a directory under the system's temporary directory; it is created here and
    // removed with its contents when all rows are done.
    fs::create_directories(journals);

    std::printf("card %.0f MB/s write, %.0f MB/s read; announced 64 GiB\n", writeMBps, readMBps);
    std::printf("%-14s %9s  %-13s %11s %10s %8s %8s %7s %9s  %s\n", "kind", "real MiB", "answer",
                "found MiB", "keep MiB", "card s", "disk s", "places", "MiB writ", "restored");
    for (const std::uint64_t realMiB : {64, 100, 256, 1000, 4096, 12345, 32768}) {
        const std::uint64_t real = realMiB * kMiB;
        // The rows differ only in the card model's fields. The stops-storing row sets no realBytes
        // and gives its real size as stopStoringAfterBytes instead.
        const Row rows[] = {
            {"wraps", {.announcedBytes = announced, .realBytes = real}},
            {"wraps keep16M",
             {.announcedBytes = announced, .realBytes = real, .wrapKeepsBytes = 16 * kMiB}},
            {"drops 0x00",
             {.announcedBytes = announced, .realBytes = real, .pastRealSize = Past::discard}},
            {"drops 0xFF",
             {.announcedBytes = announced,
              .realBytes = real,
              .pastRealSize = Past::discard,
              .erasedValue = 0xFF}},
            {"fails past",
             {.announcedBytes = announced, .realBytes = real, .pastRealSize = Past::ioError}},
            {"stops storing",
             {.announcedBytes = announced,
              .pastRealSize = Past::ioError,
              .stopStoringAfterBytes = real}},
        };
        for (const Row& row : rows) {
            // A fresh simulated card and wrapper for each row, so no check sees data written by
            // the previous one.
            SimulatedRawDevice card(row.card);
            CardTimedDevice timed(card, writeMBps * 1e6, readMBps * 1e6);
            const auto start = std::chrono::steady_clock::now();
            const QuickCheckResult result = RunQuickCheck(
                timed, {PlatformFileSystem(), journals.string(), {"bench", "", 0, announced}});
            // Wall-clock time on this machine, which includes the journal's flushes; card s is the
            // modelled card time.
            const double wall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Found MiB is the real size the check reports, keep MiB the wrap's kept bytes, and
            // restored shows whether the card's former contents were put back.
            std::printf("%-14s %9llu  %-13s %11.2f %10.2f %8.1f %8.1f %7llu %9.1f  %s\n", row.kind,
                        static_cast<unsigned long long>(realMiB), KindName(result.kind),
                        static_cast<double>(result.realBytes) / kMiB,
                        static_cast<double>(result.wrapKeepsBytes) / kMiB, timed.seconds, wall,
                        static_cast<unsigned long long>(result.places),
                        static_cast<double>(result.bytesWritten) / kMiB,
                        result.restore.complete ? "yes" : "NO");
            // Flushed after each row, so results show up as each check finishes.
            std::fflush(stdout);
        }
    }
    fs::remove_all(journals);
    return 0;
}
