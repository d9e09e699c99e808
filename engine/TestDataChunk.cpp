/*
 * Reads a run of written test data in one read from a single test file and checks each block
 * against the stamp it should carry. The constructor does that read and keeps how many whole
 * blocks came back. BlockIntact, FirstLostBlock and FirstMisplaced then only inspect that buffer.
 */
#include "engine/TestDataChunk.h"

#include <algorithm>

#include "engine/analysis/BlockClassifier.h"

TestDataChunk::TestDataChunk(FileSystem& medium, const std::string& root, std::uint32_t runId,
                             std::uint64_t chunk, std::uint64_t writtenBlocks, std::uint32_t chunks)
    : m_runId(runId),
      m_firstBlock(chunk * kBlocksPerChunk),
      m_blocks(static_cast<std::uint32_t>(std::min(
          chunks * kBlocksPerChunk, writtenBlocks - std::min(writtenBlocks, m_firstBlock)))),
      m_bytes(std::size_t{chunks} * kChunkBytes) {
    // The whole buffer is read from one test file, starting at this block's index within it.
    const auto fileNumber = static_cast<std::uint32_t>(m_firstBlock / BLOCKS_PER_FILE);
    const std::uint64_t firstIndex = m_firstBlock % BLOCKS_PER_FILE;
    try {
        m_blocksRead =
            medium.ReadUncached(TestFileName(root, fileNumber), firstIndex * BYTES_PER_BLOCK,
                                m_bytes.data(), static_cast<std::uint32_t>(m_bytes.size())) /
            BYTES_PER_BLOCK;
    } catch (const CFileException& failure) {
        // A removed medium goes on to the caller; any other read failure leaves no block counted
        // as read.
        if (failure.m_cause == CFileException::removedMedia) throw;
        // Written and flushed, yet unreadable: lost all the same.
        m_blocksRead = 0;
    }
}

bool TestDataChunk::BlockIntact(std::uint32_t k) const {
    // A block that was not read back counts as lost, not as skipped.
    if (k >= m_blocksRead) return false;
    const std::uint64_t block = m_firstBlock + k;
    // The expected stamp is rebuilt for each block from its file number and its index within that
    // file.
    StampedBlock expected(m_runId, static_cast<std::uint32_t>(block / BLOCKS_PER_FILE));
    expected.SetBlockIndex(static_cast<std::uint32_t>(block % BLOCKS_PER_FILE));
    return expected.Matches(m_bytes.data() + std::size_t{k} * BYTES_PER_BLOCK);
}

std::optional<std::uint64_t> TestDataChunk::FirstLostBlock() const {
    for (std::uint32_t k = 0; k < m_blocks; ++k)
        if (!BlockIntact(k)) return m_firstBlock + k;
    return std::nullopt;
}

std::optional<TestDataChunk::Misplaced> TestDataChunk::FirstMisplaced(
    std::uint64_t writtenBlocks) const {
    const BlockClassifier classifier(m_runId, writtenBlocks);
    // Only blocks that were read back are classified, since a block never read cannot be
    // misplaced.
    for (std::uint32_t k = 0; k < std::min(m_blocks, m_blocksRead); ++k) {
        const std::uint64_t block = m_firstBlock + k;
        StampedBlock expected(m_runId, static_cast<std::uint32_t>(block / BLOCKS_PER_FILE));
        expected.SetBlockIndex(static_cast<std::uint32_t>(block % BLOCKS_PER_FILE));
        const BlockReading reading = classifier.Classify(
            m_bytes.data() + std::size_t{k} * BYTES_PER_BLOCK, BYTES_PER_BLOCK, expected);
        // The first block carrying this run's data from another place is reported together with
        // that place.
        if (reading.blockClass == BlockClass::otherPlace)
            return Misplaced{block, reading.sourceBlock};
    }
    return std::nullopt;
}
