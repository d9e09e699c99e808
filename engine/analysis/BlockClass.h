// What a block of the test data read back as, in the full read. The stamp of a well-formed block
// tells where it came from, so a wrong block is told apart by its cause.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

enum class BlockClass : std::uint8_t {
    intact,        // exactly as written
    otherPlace,    // a well-formed block of this run from another place: wrapped addresses
    otherRun,      // a well-formed block of another run: stale data the card never overwrote
    nearlyIntact,  // a few bits changed
    zeros,         // all 0x00: a write that was dropped
    ones,          // all 0xFF: a write that was dropped on erased flash
    garbage,       // anything else
    unreadable,    // the read failed
    missing,       // the test file is absent or ends before its written length
};

inline constexpr std::size_t kBlockClassCount = 9;

// Blocks of each class, indexed by the class.
using BlockClassCounts = std::array<std::uint64_t, kBlockClassCount>;

// The one class that stands for a group of blocks wherever they are shown together: intact only
// when none is faulty, otherwise the faulty class with the most blocks (ties go to the class
// listed first), so that no fault hides among good blocks.
BlockClass ShownClass(const BlockClassCounts& counts);
