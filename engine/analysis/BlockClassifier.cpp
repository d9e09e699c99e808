/*
 * Classifies a block read back by trying, in order, a short read, an exact match, a well-formed
 * stamp of another run or place, a small bit difference, and an all-zero or all-one fill; the
 * first test that holds decides.
 */
#include "engine/analysis/BlockClassifier.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Assembles the 32-bit stamp word byte by byte, lowest byte first, so the result does not depend
// on the host's byte order.
std::uint32_t WordAt(const std::uint8_t* block, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < 4; ++k) value |= std::uint32_t{block[offset + k]} << (8 * k);
    return value;
}

bool AllBytesAre(const std::uint8_t* block, std::uint8_t value) {
    return std::all_of(block, block + BYTES_PER_BLOCK,
                       [value](std::uint8_t b) { return b == value; });
}

}  // namespace

unsigned DifferingBits(const std::uint8_t* a, const std::uint8_t* b) {
    unsigned bits = 0;
    // XORs eight bytes at a time and counts the set bits; memcpy reads each word whatever the
    // buffers' alignment.
    for (std::uint32_t k = 0; k < BYTES_PER_BLOCK; k += 8) {
        std::uint64_t left, right;
        std::memcpy(&left, a + k, 8);
        std::memcpy(&right, b + k, 8);
        bits += static_cast<unsigned>(std::popcount(left ^ right));
    }
    return bits;
}

BlockClassifier::BlockClassifier(std::uint32_t runId, std::uint64_t writtenBlocks)
    : m_runId(runId), m_writtenBlocks(writtenBlocks) {}

BlockReading BlockClassifier::Classify(const std::uint8_t* block, std::uint32_t bytesRead,
                                       const StampedBlock& expected) const {
    // A short read means the file ended early, so it is decided before any byte is compared.
    if (bytesRead < BYTES_PER_BLOCK) return {BlockClass::missing};
    if (expected.Matches(block)) return {BlockClass::intact};
    if (HoldsPatternAfterStamp(block)) {
        const std::uint32_t fileNumber = WordAt(block, 4);
        const std::uint32_t blockIndex = WordAt(block, 8);
        // For example, file 1 at index 5 names source BLOCKS_PER_FILE + 5, counted from the start
        // of test0.
        const std::uint64_t source = std::uint64_t{fileNumber} * BLOCKS_PER_FILE + blockIndex;
        // A stamp whose index is out of range, or that names a block not yet written, falls
        // through to the bit tests below.
        if (blockIndex < BLOCKS_PER_FILE) {
            if (WordAt(block, 0) != m_runId) return {BlockClass::otherRun};
            // Not the expected block, so another place; one never written is a changed stamp.
            if (source < m_writtenBlocks) return {BlockClass::otherPlace, source};
        }
    }
    if (DifferingBits(block, expected.Bytes().data()) <= kNearlyIntactBits)
        return {BlockClass::nearlyIntact};
    if (AllBytesAre(block, 0x00)) return {BlockClass::zeros};
    if (AllBytesAre(block, 0xFF)) return {BlockClass::ones};
    return {BlockClass::garbage};
}
