#include "engine/CapacityEstimate.h"

#include <vector>

#include "engine/TestFiles.h"

namespace {

// Consecutive blocks that did not read back intact, whatever their classes.
struct LostStretch {
    std::uint64_t firstBlock = 0;
    std::uint64_t blocks = 0;
    std::uint64_t otherPlaceBlocks = 0;
};

std::vector<LostStretch> LostStretches(const BlockMap& map) {
    std::vector<LostStretch> stretches;
    for (const MapRun& run : map.Runs()) {
        if (run.blockClass == BlockClass::intact) continue;
        if (stretches.empty() ||
            stretches.back().firstBlock + stretches.back().blocks != run.firstBlock)
            stretches.push_back({run.firstBlock, 0, 0});
        stretches.back().blocks += run.blockCount;
        if (run.blockClass == BlockClass::otherPlace)
            stretches.back().otherPlaceBlocks += run.blockCount;
    }
    return stretches;
}

}  // namespace

CapacityEstimate EstimateCapacity(const BlockMap& map) {
    CapacityEstimate estimate;
    estimate.intactBytes = map.Total(BlockClass::intact) * BYTES_PER_BLOCK;
    bool tailSeen = false;
    bool overwrittenSeen = false;
    for (const LostStretch& stretch : LostStretches(map)) {
        const bool tail = stretch.firstBlock + stretch.blocks == map.Blocks();
        const bool overwritten = !tail && 2 * stretch.otherPlaceBlocks > stretch.blocks;
        if (tail && !tailSeen) {
            tailSeen = true;
        } else if (overwritten && !overwrittenSeen) {
            overwrittenSeen = true;
        } else {
            estimate.scattered = true;
        }
    }
    if (!estimate.scattered) {
        estimate.estimatedBytes = estimate.intactBytes;
        estimate.safeBytes = estimate.intactBytes / kSafeSizeUnitBytes * kSafeSizeUnitBytes;
    }
    return estimate;
}
