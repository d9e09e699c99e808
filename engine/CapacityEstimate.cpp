/*
 * Sorts the map's lost stretches into at most one that reaches the end of the written data and one
 * other that is mostly otherPlace. Any further stretch, of any shape, marks the damage as
 * scattered. Otherwise the intact bytes are the estimate and, rounded down, the safe size.
 */
#include "engine/CapacityEstimate.h"

#include "engine/TestFiles.h"

CapacityEstimate EstimateCapacity(const BlockMap& map) {
    CapacityEstimate estimate;
    estimate.intactBytes = map.Total(BlockClass::intact) * BYTES_PER_BLOCK;
    bool tailSeen = false;
    bool overwrittenSeen = false;
    for (const LostStretch& stretch : map.LostStretches()) {
        const bool tail = stretch.firstBlock + stretch.blocks == map.Blocks();
        // Mostly means more than half. Of 10 blocks, 6 otherPlace qualify and 5 do not. A tail
        // stretch is never counted as overwritten.
        const bool overwritten = !tail && 2 * stretch.otherPlaceBlocks > stretch.blocks;
        if (tail && !tailSeen) {
            tailSeen = true;
        } else if (overwritten && !overwrittenSeen) {
            overwrittenSeen = true;
        } else {
            estimate.scattered = true;
        }
    }
    // When scattered, estimatedBytes and safeBytes stay 0.
    if (!estimate.scattered) {
        estimate.estimatedBytes = estimate.intactBytes;
        // Integer division drops the remainder. 1000 MiB intact is 15 units of 64 MiB, giving 960
        // MiB.
        estimate.safeBytes = estimate.intactBytes / kSafeSizeUnitBytes * kSafeSizeUnitBytes;
    }
    return estimate;
}
