#include "engine/ApplicationPerformance.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "engine/TestFiles.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kFillBytes = 1 << 20;
constexpr std::uint64_t kStartedFlushBytes = 4 << 20;
// Fewer places than this and the card's own cache would hold them all.
constexpr std::uint64_t kSmallestArea = 16ull << 20;
// Left free, so that the file system keeps room for its own tables while the file is there.
constexpr std::uint64_t kFreeMargin = 16ull << 20;
constexpr char kFileStem[] = "iops";

struct Stopped {};

std::string FileName(const std::string& root) {
    return root + kFileStem + kTestFileSuffix;
}

// Only a file that holds the test pattern is ours: a user's file of that name stays, and the
// measurement then finds no room for its own.
void RemoveFile(FileSystem& medium, const std::string& root) {
    medium.RemoveFileIf(FileName(root), IsStampedBlock);
}

void CheckStop(const std::atomic<int>& stop) {
    if (stop != 0) throw Stopped{};
}

// Data that is not all zeros, so that no layer can pass the transfers by as empty: the test
// pattern, block after block.
std::vector<std::uint8_t> PatternBytes(std::size_t size) {
    const Block pattern = TestPattern();
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t at = 0; at < size; at += pattern.size())
        std::memcpy(bytes.data() + at, pattern.data(), std::min(pattern.size(), size - at));
    return bytes;
}

// Written through the cache and flushed, so that every place holds data when the reads come and
// the writes replace data rather than make the file longer. False when the file cannot be made.
bool Fill(FileSystem& medium, const std::string& name, std::uint64_t size,
          const std::atomic<int>& stop) {
    CFile file(medium);
    if (!file.Open(name, FileSystem::Disposition::createNew)) return false;
    const std::vector<std::uint8_t> chunk = PatternBytes(kFillBytes);
    for (std::uint64_t written = 0; written < size;) {
        CheckStop(stop);
        const auto part =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(kFillBytes, size - written));
        file.Write(chunk.data(), part);
        written += part;
        // Keeps the card writing as the file grows, so that a stop is not held up by a flush of
        // the whole file at the end.
        if (written % kStartedFlushBytes == 0) file.StartFlush();
    }
    file.Flush();
    file.Close();
    return true;
}

// Issues request after request for seconds, each once the one before has completed; returns how
// many completed per second of the time they took.
template <typename Request>
double RequestsPerSecond(double seconds, const std::atomic<int>& stop, const Request& request) {
    const auto start = Clock::now();
    const std::chrono::duration<double> phase(seconds);
    auto now = start;
    std::uint64_t completed = 0;
    do {
        CheckStop(stop);
        request();
        ++completed;
        now = Clock::now();
    } while (now - start < phase);
    const double elapsed = std::chrono::duration<double>(now - start).count();
    return elapsed > 0 ? static_cast<double>(completed) / elapsed : 0;
}

// The size of the file: areaBytes, or less where the free space is short, in whole requests.
// Nothing when the medium's free space cannot be told.
std::optional<std::uint64_t> AreaFor(FileSystem& medium, const std::string& root,
                                     const IopsOptions& options) {
    const std::optional<std::uint64_t> free = medium.FreeBytes(root);
    if (!free) return std::nullopt;
    const std::uint64_t usable = *free > kFreeMargin ? *free - kFreeMargin : 0;
    return std::min(options.areaBytes, usable) / kIopsRequestBytes * kIopsRequestBytes;
}

void Measure(FileSystem& medium, const std::string& root, const IopsOptions& options,
             const std::atomic<int>& stop, IopsResult& result) {
    const std::optional<std::uint64_t> area = AreaFor(medium, root, options);
    if (!area) {
        result.failure = "无法得知剩余空间，未测随机读写";
        return;
    }
    if (*area < kSmallestArea) {
        result.failure = options.areaBytes < kSmallestArea ? "随机读写的测试区小于16MB，未测"
                                                           : "剩余空间不足，无法测随机读写";
        return;
    }
    result.areaBytes = *area;
    const std::string name = FileName(root);
    if (!Fill(medium, name, *area, stop)) {
        result.failure = "无法创建随机读写的测试文件";
        return;
    }

    const std::unique_ptr<UncachedFile> file = medium.OpenUncached(name);
    std::mt19937_64 random(static_cast<std::uint64_t>(Clock::now().time_since_epoch().count()));
    std::uniform_int_distribution<std::uint64_t> places(0, *area / kIopsRequestBytes - 1);
    std::vector<std::uint8_t> read(kIopsRequestBytes);
    result.readIops = RequestsPerSecond(options.secondsEach, stop, [&] {
        file->ReadAt(places(random) * kIopsRequestBytes, read.data(), kIopsRequestBytes);
    });
    std::vector<std::uint8_t> written = PatternBytes(kIopsRequestBytes);
    std::uint64_t stamp = 0;
    result.writeIops = RequestsPerSecond(options.secondsEach, stop, [&] {
        // Each write carries new data, so that a medium cannot skip one as a repeat.
        ++stamp;
        std::memcpy(written.data(), &stamp, sizeof stamp);
        file->WriteAt(places(random) * kIopsRequestBytes, written.data(), kIopsRequestBytes);
    });
    result.measured = true;
}

}  // namespace

IopsResult MeasureIops(FileSystem& medium, const std::string& root, const MediumIdentity& tested,
                       const IopsOptions& options, const std::atomic<int>& stop) {
    const auto start = Clock::now();
    IopsResult result;
    if (medium.Identify(root) != tested) {
        result.failure = "测过的卡已不在 " + root + "，没有测随机读写";
        return result;
    }
    if (!medium.ReadsReachTheMedium(root)) {
        result.failure = "这个文件系统的驱动经过系统缓存读卡，随机读写测不准，没有测";
        return result;
    }
    // One left by a run that was cut short would take free space from the area.
    RemoveFile(medium, root);
    try {
        Measure(medium, root, options, stop, result);
    } catch (const Stopped&) {
        result.failure = "随机读写测试已停止";
    } catch (const CFileException& failure) {
        result.failure = std::string("随机读写测试出错：") + failure.what();
    }
    if (!result.measured) result.readIops = result.writeIops = 0;
    RemoveFile(medium, root);
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
}
