/*
 * Picks the class a group of blocks is shown as, scanning the faulty classes in enum order and
 * keeping the first with the strictly largest count.
 */
#include "engine/analysis/BlockClass.h"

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
