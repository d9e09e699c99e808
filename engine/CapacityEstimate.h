// What a card really holds, judged from the full read's map.
#pragma once

#include <cstdint>

#include "engine/BlockMap.h"

// The safe size is the estimate rounded down to a whole multiple of this.
inline constexpr std::uint64_t kSafeSizeUnitBytes = 64ull << 20;

struct CapacityEstimate {
    std::uint64_t intactBytes = 0;     // every block that read back intact
    std::uint64_t estimatedBytes = 0;  // what the card stores: intactBytes, 0 when scattered
    std::uint64_t safeBytes = 0;       // estimatedBytes rounded down to kSafeSizeUnitBytes
    // The lost blocks do not look like a card that is smaller than it says: a failing card,
    // which holds no size reliably.
    bool scattered = false;
};

// A card smaller than it says loses data in at most two stretches: one that reaches the end of
// the written data (writes past its real size dropped, or nothing stored after some point), and
// one elsewhere that is mostly blocks of other places of this run (addresses that wrap, so that
// data written past the real size landed on earlier data). The intact total is then its real
// size less the file system's own. Lost blocks in any other shape are scattered damage.
CapacityEstimate EstimateCapacity(const BlockMap& map);
