// Everything one card test found, as every output reports it after the verdict: lines of text,
// JSON, a picture in SVG and the report window. Filled once both passes have ended, or once it is
// clear that the verify pass will not run or end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/ApplicationPerformance.h"
#include "engine/SpeedLog.h"
#include "engine/StatusText.h"
#include "engine/TestRun.h"
#include "engine/analysis/BlockClass.h"
#include "engine/analysis/BlockMap.h"
#include "engine/analysis/CapacityEstimate.h"

// MapRun (runs of blocks of one class) and SpeedStretch (a stretch of the test data and how long
// a pass took over it) come from the engine, which records them.

struct CardReport {
    std::string version;                    // the program's version
    bool sound = false;                     // the verdict
    TextLines verdictLines;                 // the verdict exactly as the dialog shows it
    std::uint32_t writtenMB = 0;            // m_nWrittenMB
    std::uint64_t announcedBytes = 0;       // what the medium announced; 0 when not known
    std::uint32_t verifiedMB = 0;           // m_nVerifiedMB
    WriteEnd writeEnd = WriteEnd::running;  // why the write pass ended
    std::string writeEndText;               // the same as one line
    // The real size the write pass measured when it found data lost, and how (blocks 0: none).
    MeasuredSize realSize;

    // Whether the verify pass ran to its end; if not, why, as one line, and nothing was read.
    bool verifyRan = true;
    std::string verifyNotRunText;

    // The full read: blocks written, the blocks of each class, and the map, whose runs start on
    // multiples of mapGranuleBlocks (1 while it is exact; see BlockMap).
    std::uint64_t writtenBlocks = 0;
    // The blocks the verify pass read back intact before it stopped: the full read read the rest.
    std::uint64_t verifiedBlocks = 0;
    BlockClassCounts classBlocks{};
    std::vector<MapRun> map;
    std::uint64_t mapGranuleBlocks = 1;

    // What the card really holds: intact data in all, the estimate of its real capacity and a
    // safe size to use, in bytes, where the estimate comes from and whether it was measured
    // along the card (the file system's own share included) or along the test data (less it);
    // the rule is in README. Without an estimate both are 0 and noEstimateText says why.
    std::uint64_t intactBytes = 0;
    std::uint64_t estimatedBytes = 0;
    std::uint64_t safeBytes = 0;
    bool damageScattered = false;  // the lost blocks are not shaped as a card smaller than it says
    EstimateSource estimateSource = EstimateSource::none;
    bool estimateAlongCard = false;
    NoEstimate whyNoEstimate = NoEstimate::nothingWritten;
    std::string noEstimateText;  // empty while there is an estimate

    std::vector<SpeedStretch> writeSpeeds;
    std::vector<SpeedStretch> readSpeeds;
    // The random 4 KiB reads and writes, once they were asked for and ran (or failed).
    std::optional<IopsResult> iops;

    // What became of this run's test files, and those of earlier runs removed before writing.
    TestFileCleanUp cleanUp;
    std::vector<std::string> earlierFilesRemoved;

    double writeSeconds = 0;
    double verifySeconds = 0;
    double fullReadSeconds = 0;
};
