/*
 * Turns each block class into its name for output, and picks the one class that stands for a group
 * of blocks from the group's per-class counts.
 */
#include "engine/BlockClass.h"

std::string_view BlockClassName(BlockClass blockClass) {
    switch (blockClass) {
        case BlockClass::intact:
            return "intact";
        case BlockClass::otherPlace:
            return "otherPlace";
        case BlockClass::otherRun:
            return "otherRun";
        case BlockClass::nearlyIntact:
            return "nearlyIntact";
        case BlockClass::zeros:
            return "zeros";
        case BlockClass::ones:
            return "ones";
        case BlockClass::garbage:
            return "garbage";
        case BlockClass::unreadable:
            return "unreadable";
        case BlockClass::missing:
            return "missing";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer.
    return "unknown";
}

// The class with the strictly largest count wins, but intact never does. On a tie, the
// lower-numbered class stays, and intact is the answer only when every other count is 0. Example:
// intact 100 and garbage 2 give garbage.
BlockClass ShownClass(const BlockClassCounts& counts) {
    BlockClass shown = BlockClass::intact;
    std::uint64_t most = 0;
    for (std::size_t k = 0; k < kBlockClassCount; ++k) {
        if (k == static_cast<std::size_t>(BlockClass::intact) || counts[k] <= most) continue;
        most = counts[k];
        shown = static_cast<BlockClass>(k);
    }
    return shown;
}
