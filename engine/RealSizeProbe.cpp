#include "engine/RealSizeProbe.h"

#include <algorithm>
#include <utility>

#include "engine/TestDataChunk.h"

namespace {

// A lost chunk that holds no other place's block may be a piece of the file system's own tables
// that a wrapping card put there; the overwritten stretch, or its opening, may follow right after.
constexpr std::uint64_t kNeighbourChunks = 4;
// Checked for a card that wrapped more than once: shifts of up to this many rounds.
constexpr std::uint64_t kLargestShiftFraction = 8;

}  // namespace

RealSizeProbe::RealSizeProbe(FileSystem& medium, std::string root, std::uint32_t runId)
    : m_medium(medium), m_root(std::move(root)), m_runId(runId) {}

std::optional<MeasuredSize> RealSizeProbe::Measure(std::uint64_t lostBlock,
                                                   std::uint64_t flushedBlocks) {
    if (lostBlock >= flushedBlocks) return std::nullopt;
    const TestDataChunk lost(m_medium, m_root, m_runId, lostBlock / kBlocksPerChunk, flushedBlocks);
    // Read back intact this time: nothing to measure from.
    if (!lost.FirstLostBlock()) return std::nullopt;
    if (const std::optional<TestDataPlacement> placement =
            TestDataPlacement::Query(m_medium, m_root, flushedBlocks)) {
        const std::optional<std::uint64_t> bytes = AlongCard(*placement, lostBlock, flushedBlocks);
        if (!bytes) return std::nullopt;
        return MeasuredSize{*bytes / BYTES_PER_BLOCK, true,
                            placement->CardOffsetOf(placement->BlockAt(0))};
    }
    const std::optional<std::uint64_t> blocks = AlongTestData(lostBlock, flushedBlocks);
    if (!blocks) return std::nullopt;
    return MeasuredSize{*blocks, false};
}

std::optional<std::uint64_t> RealSizeProbe::AlongTestData(std::uint64_t lostBlock,
                                                          std::uint64_t flushedBlocks) {
    const std::uint64_t lostChunk = lostBlock / kBlocksPerChunk;
    const std::uint64_t lastChunk = (flushedBlocks - 1) / kBlocksPerChunk;
    if (auto size = FromMisplaced(lostChunk, flushedBlocks)) return size;

    const TestDataChunk newest(m_medium, m_root, m_runId, lastChunk, flushedBlocks);
    if (newest.FirstLostBlock()) {
        // All is lost from the first lost block on, so the data between it and the newest is too;
        // where it is not, what the card holds is no one stretch, or the reads did not reach it.
        const std::uint64_t first = FirstLostBlock(lostChunk, flushedBlocks);
        const std::uint64_t between = (first / kBlocksPerChunk + lastChunk) / 2;
        if (!TestDataChunk(m_medium, m_root, m_runId, between, flushedBlocks).FirstLostBlock())
            return std::nullopt;
        return first;
    }

    for (std::uint64_t chunk = lostChunk + 1;
         chunk <= std::min(lastChunk, lostChunk + kNeighbourChunks); ++chunk)
        if (auto size = FromMisplaced(chunk, flushedBlocks)) return size;
    return std::nullopt;
}

std::optional<std::uint64_t> RealSizeProbe::FromMisplaced(std::uint64_t chunk,
                                                          std::uint64_t flushedBlocks) {
    const TestDataChunk read(m_medium, m_root, m_runId, chunk, flushedBlocks);
    const std::optional<TestDataChunk::Misplaced> misplaced = read.FirstMisplaced(flushedBlocks);
    // A block from an earlier place is no wrap: addresses that stick, not a smaller card.
    if (!misplaced || misplaced->source <= misplaced->place) return std::nullopt;
    const std::uint64_t shift = misplaced->source - misplaced->place;
    const std::uint64_t start = FirstLostBlock(chunk, flushedBlocks);
    // The overwritten stretch opens with blocks written shift places later (after, at most, a
    // piece of the file system's own tables); where it does not, what was read is no wrap.
    for (std::uint64_t at = start / kBlocksPerChunk;
         at <= std::min(chunk, start / kBlocksPerChunk + kNeighbourChunks); ++at) {
        const std::optional<TestDataChunk::Misplaced> opening =
            TestDataChunk(m_medium, m_root, m_runId, at, flushedBlocks)
                .FirstMisplaced(flushedBlocks);
        if (opening && opening->source == opening->place + shift) {
            if (WrappedMoreThanOnce(start, shift, flushedBlocks)) return std::nullopt;
            return start + shift;
        }
    }
    return std::nullopt;
}

bool RealSizeProbe::WrappedMoreThanOnce(std::uint64_t start, std::uint64_t shift,
                                        std::uint64_t flushedBlocks) {
    // Caught soon after its real size, a card has wrapped once: the places a fraction of the
    // shift past the stretch's start, beyond what one round overwrote, hold their own data. Lost
    // there, the card went round several times (a checkpoint that could not see the card), and the
    // shift is a multiple of its size.
    const std::uint64_t overwritten = flushedBlocks - std::min(flushedBlocks, start + shift);
    for (std::uint64_t fraction = 2; fraction <= kLargestShiftFraction; ++fraction) {
        // Only places past the stretch that a single round overwrote can tell.
        if (shift / fraction <= overwritten) break;
        const std::uint64_t place = start + shift / fraction;
        if (place >= flushedBlocks) continue;
        if (TestDataChunk(m_medium, m_root, m_runId, place / kBlocksPerChunk, flushedBlocks)
                .FirstLostBlock())
            return true;
    }
    return false;
}

std::uint64_t RealSizeProbe::FirstLostBlock(std::uint64_t lastChunk, std::uint64_t flushedBlocks) {
    std::uint64_t first = 0;
    std::uint64_t last = lastChunk;
    while (first < last) {
        const std::uint64_t middle = first + (last - first) / 2;
        if (TestDataChunk(m_medium, m_root, m_runId, middle, flushedBlocks).FirstLostBlock())
            last = middle;
        else
            first = middle + 1;
    }
    const TestDataChunk found(m_medium, m_root, m_runId, last, flushedBlocks);
    return found.FirstLostBlock().value_or(found.FirstBlock());
}

std::optional<std::uint64_t> RealSizeProbe::AlongCard(const TestDataPlacement& placement,
                                                      std::uint64_t lostBlock,
                                                      std::uint64_t flushedBlocks) {
    const std::uint64_t lostChunk = lostBlock / kBlocksPerChunk;
    if (auto size = FromMisplacedOnCard(placement, lostChunk, flushedBlocks)) return size;

    const std::uint64_t lastPosition = placement.Blocks() - 1;
    const bool topLost = LostAt(placement.BlockAt(lastPosition), flushedBlocks);
    // The data whose writes failed has no place: past the placed data, which the card holds.
    if (placement.Blocks() < flushedBlocks && !topLost && LostAt(placement.Blocks(), flushedBlocks))
        return placement.CardOffsetOf(placement.BlockAt(lastPosition)) + BYTES_PER_BLOCK;
    if (topLost) {
        // Lost at the top of the card: all is lost from the first lost place up, so the data
        // between it and the top is too; the card holds what lies below it.
        const std::uint64_t first = FirstLostPosition(placement, lastPosition, flushedBlocks);
        if (!LostAt(placement.BlockAt((first + lastPosition) / 2), flushedBlocks))
            return std::nullopt;
        if (first == 0) return 0;
        return placement.CardOffsetOf(placement.BlockAt(first - 1)) + BYTES_PER_BLOCK;
    }

    const std::uint64_t lastChunk = (flushedBlocks - 1) / kBlocksPerChunk;
    for (std::uint64_t chunk = lostChunk + 1;
         chunk <= std::min(lastChunk, lostChunk + kNeighbourChunks); ++chunk)
        if (auto size = FromMisplacedOnCard(placement, chunk, flushedBlocks)) return size;
    return std::nullopt;
}

bool RealSizeProbe::LostAt(std::uint64_t block, std::uint64_t flushedBlocks) {
    return TestDataChunk(m_medium, m_root, m_runId, block / kBlocksPerChunk, flushedBlocks)
        .Lost(block);
}

std::uint64_t RealSizeProbe::FirstLostPosition(const TestDataPlacement& placement,
                                               std::uint64_t lastPosition,
                                               std::uint64_t flushedBlocks) {
    std::uint64_t first = 0;
    std::uint64_t last = lastPosition;
    while (first < last) {
        const std::uint64_t middle = first + (last - first) / 2;
        if (LostAt(placement.BlockAt(middle), flushedBlocks))
            last = middle;
        else
            first = middle + 1;
    }
    return last;
}

std::optional<std::uint64_t> RealSizeProbe::FromMisplacedOnCard(const TestDataPlacement& placement,
                                                                std::uint64_t chunk,
                                                                std::uint64_t flushedBlocks) {
    const std::optional<TestDataChunk::Misplaced> misplaced =
        TestDataChunk(m_medium, m_root, m_runId, chunk, flushedBlocks)
            .FirstMisplaced(flushedBlocks);
    // Blocks whose writes failed have no place on the card to measure from.
    if (!misplaced || !placement.Holds(misplaced->place) || !placement.Holds(misplaced->source))
        return std::nullopt;
    const std::uint64_t place = placement.CardOffsetOf(misplaced->place);
    const std::uint64_t source = placement.CardOffsetOf(misplaced->source);
    // A block from lower on the card is no wrap: addresses that stick, not a smaller card.
    if (source <= place) return std::nullopt;
    const std::uint64_t shift = source - place;
    const std::uint64_t lastPosition = placement.PositionOf(misplaced->place);
    const std::uint64_t first = FirstLostPosition(placement, lastPosition, flushedBlocks);

    // The overwritten stretch opens with blocks from shift bytes higher on the card (after, at
    // most, a piece of the file system's own tables); where it does not, what was read is no wrap.
    bool opens = false;
    for (std::uint64_t position = first;
         position <= std::min(lastPosition, first + kNeighbourChunks * kBlocksPerChunk) && !opens;
         position += kBlocksPerChunk) {
        const std::uint64_t block = placement.BlockAt(position);
        const std::optional<TestDataChunk::Misplaced> opening =
            TestDataChunk(m_medium, m_root, m_runId, block / kBlocksPerChunk, flushedBlocks)
                .FirstMisplaced(flushedBlocks);
        opens = opening && placement.Holds(opening->place) && placement.Holds(opening->source) &&
                placement.CardOffsetOf(opening->source) ==
                    placement.CardOffsetOf(opening->place) + shift;
    }
    if (!opens) return std::nullopt;
    const std::uint64_t start = placement.CardOffsetOf(placement.BlockAt(first));
    if (WrappedMoreThanOnceOnCard(placement, start, shift, flushedBlocks)) return std::nullopt;
    // The wrap lands from the card's first place that it does not keep: the test data intact
    // below the stretch is kept. Where the stretch opens with the lowest test data, what lies
    // below it is not known to be kept, and the part that wraps is all that is certain.
    const std::uint64_t kept =
        first == 0 ? 0 : placement.CardOffsetOf(placement.BlockAt(first - 1)) + BYTES_PER_BLOCK;
    return kept + shift;
}

bool RealSizeProbe::WrappedMoreThanOnceOnCard(const TestDataPlacement& placement,
                                              std::uint64_t start, std::uint64_t shift,
                                              std::uint64_t flushedBlocks) {
    // One round overwrote from the stretch's start up to shift below the highest data written;
    // a place above that, a fraction of the shift past the start, holds its own data. Lost
    // there, the card went round several times and the shift is a multiple of its size.
    const std::uint64_t top =
        placement.CardOffsetOf(placement.BlockAt(placement.Blocks() - 1)) + BYTES_PER_BLOCK;
    const std::uint64_t reached = top - std::min(top, shift);
    for (std::uint64_t fraction = 2; fraction <= kLargestShiftFraction; ++fraction) {
        const std::uint64_t place = start + shift / fraction / BYTES_PER_BLOCK * BYTES_PER_BLOCK;
        if (place < reached) break;
        const std::optional<std::uint64_t> block = placement.BlockAtCardOffset(place);
        if (block && LostAt(*block, flushedBlocks)) return true;
    }
    return false;
}
