// Tells what a block of the test data read back as, and for a block of another place which place.
#pragma once

#include <cstdint>

#include "engine/TestFiles.h"
#include "engine/analysis/BlockClass.h"

// A block that differs from the written one in at most this many bits (of 2048) counts as nearly
// intact. Worn flash flips a handful of bits in a sector; unrelated data differs in about half of
// them (1024), and a dropped write in hundreds. 8 leaves a wide gap on both sides.
inline constexpr unsigned kNearlyIntactBits = 8;

struct BlockReading {
    BlockClass blockClass = BlockClass::intact;
    // For otherPlace: the pass block its stamp names (blocks count from the start of test0).
    std::uint64_t sourceBlock = 0;
};

class BlockClassifier {
  public:
    // Blocks of run runId, of which the first writtenBlocks were written.
    BlockClassifier(std::uint32_t runId, std::uint64_t writtenBlocks);

    // What block (bytesRead of BYTES_PER_BLOCK bytes read where expected was written) is. A
    // well-formed stamp (the pattern intact after it) is taken at its word before the bit count:
    // cards whose addresses wrap or stick land on places one address bit apart, so a misplaced
    // block often differs from the expected one in a single bit of its stamp.
    BlockReading Classify(const std::uint8_t* block, std::uint32_t bytesRead,
                          const StampedBlock& expected) const;

  private:
    std::uint32_t m_runId;
    std::uint64_t m_writtenBlocks;
};

// How many bits differ between two blocks of BYTES_PER_BLOCK bytes.
unsigned DifferingBits(const std::uint8_t* a, const std::uint8_t* b);
