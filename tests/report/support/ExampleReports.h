// Card reports made by hand in the shapes real runs give: the SVG report's test cases and the
// README's example picture.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/StatusText.h"
#include "engine/TestFiles.h"
#include "report/CardReport.h"

namespace example_reports {

constexpr std::uint64_t kBlocksPerMiB = kBlocksPerMB;
constexpr std::uint64_t kBlocksPerGiB = BLOCKS_PER_FILE;

// Fills the totals that follow from the map: written blocks, blocks per class, intact bytes.
inline void AddMap(CardReport& report, std::vector<MapRun> map, std::uint64_t writtenBlocks) {
    report.map = std::move(map);
    report.writtenBlocks = writtenBlocks;
    report.writtenMB = static_cast<std::uint32_t>(writtenBlocks / kBlocksPerMiB);
    for (const MapRun& run : report.map)
        report.classBlocks[static_cast<std::size_t>(run.blockClass)] += run.blockCount;
    report.intactBytes =
        report.classBlocks[static_cast<std::size_t>(BlockClass::intact)] * BYTES_PER_BLOCK;
}

// Stretches of 64 MiB over the data, the speed swaying a little around megabytesPerSecond.
inline std::vector<SpeedStretch> Speeds(std::uint64_t bytes, double megabytesPerSecond) {
    constexpr std::uint64_t kStretch = 64ull << 20;
    std::vector<SpeedStretch> stretches;
    for (std::uint64_t first = 0, k = 0; first < bytes; first += kStretch, ++k) {
        const std::uint64_t length = std::min(kStretch, bytes - first);
        const double speed = megabytesPerSecond * (1.0 + 0.06 * std::sin(k * 0.9));
        stretches.push_back({first, length, static_cast<double>(length) / 1e6 / speed});
    }
    return stretches;
}

inline void Finish(CardReport& report, double writeSpeed, double readSpeed) {
    const std::uint64_t bytes = report.writtenBlocks * BYTES_PER_BLOCK;
    report.version = "1.0.0.1";
    report.verdictLines = FormatVerdictLines(report.sound, report.writtenMB, report.verifiedMB);
    report.writeSpeeds = Speeds(bytes, writeSpeed);
    report.readSpeeds = Speeds(bytes, readSpeed);
    report.writeSeconds = static_cast<double>(bytes) / 1e6 / writeSpeed;
    report.verifySeconds = static_cast<double>(report.verifiedMB) * 1.048576 / readSpeed;
    report.fullReadSeconds = static_cast<double>(bytes) / 1e6 / readSpeed;
}

// A sound 4 GiB card: 3.7 GiB written until the file system was full, all of it intact.
inline CardReport HonestCard() {
    CardReport report;
    const std::uint64_t written = 3790 * kBlocksPerMiB;
    AddMap(report, {{BlockClass::intact, 0, written}}, written);
    report.sound = true;
    report.verifiedMB = report.writtenMB;
    report.writeEnd = WriteEnd::full;
    report.writeEndText = "存储卡已满";
    report.estimatedBytes = report.intactBytes;
    report.safeBytes = report.intactBytes;
    report.estimateSource = EstimateSource::fullRead;
    Finish(report, 18.5, 86.0);
    return report;
}

// A counterfeit of 1 GiB that took 2 GiB: the second GiB overwrote the first.
inline CardReport HalfWrappedCounterfeit() {
    CardReport report;
    AddMap(report,
           {{BlockClass::otherPlace, 0, kBlocksPerGiB},
            {BlockClass::intact, kBlocksPerGiB, kBlocksPerGiB}},
           2 * kBlocksPerGiB);
    report.writeEnd = WriteEnd::full;
    report.writeEndText = "存储卡已满";
    report.estimatedBytes = report.intactBytes;
    report.safeBytes = report.intactBytes * 9 / 10;
    report.estimateSource = EstimateSource::fullRead;
    Finish(report, 9.0, 21.0);
    return report;
}

// Every kind of fault on 1,024,000 blocks, 1,000 to each of the map's 1,024 cells: one flipped
// block alone in cell 10; cells 100 to 199 zeros; 200 to 249 0xFF; 250 to 299 garbage; 300 to 349
// stale; 350 to 399 unreadable; cell 500 holds 300 blocks of zeros and 200 of garbage among
// intact ones; the last 24 cells are covered by no run at all, and the totals count them missing.
inline CardReport MixedFaults() {
    constexpr std::uint64_t kCell = 1000;
    CardReport report;
    AddMap(report,
           {{BlockClass::intact, 0, 10 * kCell + 500},
            {BlockClass::nearlyIntact, 10 * kCell + 500, 1},
            {BlockClass::intact, 10 * kCell + 501, 90 * kCell - 501},
            {BlockClass::zeros, 100 * kCell, 100 * kCell},
            {BlockClass::ones, 200 * kCell, 50 * kCell},
            {BlockClass::garbage, 250 * kCell, 50 * kCell},
            {BlockClass::otherRun, 300 * kCell, 50 * kCell},
            {BlockClass::unreadable, 350 * kCell, 50 * kCell},
            {BlockClass::intact, 400 * kCell, 100 * kCell},
            {BlockClass::garbage, 500 * kCell, 200},
            {BlockClass::zeros, 500 * kCell + 200, 300},
            {BlockClass::intact, 500 * kCell + 500, 500 * kCell - 500}},
           1024 * kCell);
    report.classBlocks[static_cast<std::size_t>(BlockClass::missing)] = 24 * kCell;
    report.writeEnd = WriteEnd::ioError;
    report.writeEndText = "写入出错";
    report.estimatedBytes = 10 * kCell * BYTES_PER_BLOCK;
    report.safeBytes = report.estimatedBytes / 2;
    report.estimateSource = EstimateSource::fullRead;
    Finish(report, 4.0, 12.0);
    return report;
}

// A counterfeit of 1 GiB whose write pass failed after 1.1 GiB, having measured its real size, and
// whose file system did not mount again: no verify pass, nothing read.
inline CardReport NotReinsertedCounterfeit() {
    CardReport report;
    report.writtenBlocks = 1126 * kBlocksPerMiB;
    report.writtenMB = 1126;
    report.writeEnd = WriteEnd::ioError;
    report.writeEndText = "写入出错：flush: Input/output error";
    report.verifyRan = false;
    report.verifyNotRunText = "卡插回来后无法挂载";
    report.estimatedBytes = 1020ull << 20;
    report.safeBytes = 960ull << 20;
    report.estimateSource = EstimateSource::writePass;
    Finish(report, 9.0, 21.0);
    report.readSpeeds.clear();
    report.verifySeconds = report.fullReadSeconds = 0;
    return report;
}

}  // namespace example_reports
