/*
 * Turns the full read's block map, and the size the write pass measured, into one capacity
 * estimate. EstimateAfterVerify picks the measured size or the map; EstimateCapacity trusts the
 * intact total only when the lost blocks look like a smaller card. Estimated, NoneBecause and
 * Measured fill in the result.
 */
#include "engine/analysis/CapacityEstimate.h"

namespace {

CapacityEstimate Estimated(std::uint64_t intactBytes, std::uint64_t bytes, EstimateSource source) {
    CapacityEstimate estimate;
    estimate.intactBytes = intactBytes;
    estimate.estimatedBytes = bytes;
    // Rounds down to whole 64 MiB units: an estimate of 1000 MiB gives 15 units, a safe size of
    // 960 MiB.
    estimate.safeBytes = bytes / kSafeSizeUnitBytes * kSafeSizeUnitBytes;
    estimate.source = source;
    return estimate;
}

CapacityEstimate NoneBecause(std::uint64_t intactBytes, NoEstimate why) {
    CapacityEstimate estimate;
    estimate.intactBytes = intactBytes;
    estimate.scattered = why == NoEstimate::scattered;
    estimate.whyNone = why;
    return estimate;
}

CapacityEstimate Measured(std::uint64_t intactBytes, const MeasuredSize& realSize) {
    CapacityEstimate estimate =
        Estimated(intactBytes, realSize.blocks * BYTES_PER_BLOCK, EstimateSource::writePass);
    estimate.alongCard = realSize.alongCard;
    return estimate;
}

// A smaller card's shape, however the file system's own writes broke it up around the wrap or
// the lost tail: none of it rot, and little of it outside the tail and the overwritten stretch.
bool ShapedLikeASmallerCard(const LostShape& lost, std::uint64_t blocks) {
    // Leaves out the limit on the longest piece that OnlyFileSystemPieces keeps, so that the
    // measured size can stand even where the file system's pieces came out long.
    return (lost.tail || lost.overwritten) && lost.pieces.nearlyIntactBlocks == 0 &&
           lost.pieces.blocks * kFileSystemPiecesShare <= blocks;
}

bool OnlyFileSystemPieces(const LostShape& lost, std::uint64_t blocks) {
    const LostPieces& pieces = lost.pieces;
    // With no pieces besides the tail and the overwritten stretch, the shape passes even without
    // either of them, as on a card that read back whole.
    if (pieces.count == 0) return true;
    const bool smallerCard = lost.tail || lost.overwritten;
    return smallerCard && pieces.nearlyIntactBlocks == 0 &&
           pieces.longest <= kLongestFileSystemPieceBlocks &&
           pieces.blocks * kFileSystemPiecesShare <= blocks;
}

}  // namespace

std::string_view NoEstimateText(NoEstimate why) {
    switch (why) {
        case NoEstimate::scattered:
            return kNoEstimateScattered;
        case NoEstimate::nothingWritten:
            return kNoEstimateNothingWritten;
        case NoEstimate::nothingReadBack:
            return kNoEstimateNothingReadBack;
        case NoEstimate::notVerified:
            return kNoEstimateNotVerified;
    }
    // Reached only for a value outside the four enumerators.
    return kNoEstimateNothingReadBack;
}

CapacityEstimate EstimateCapacity(const BlockMap& map) {
    const std::uint64_t intactBytes = map.Total(BlockClass::intact) * BYTES_PER_BLOCK;
    if (!OnlyFileSystemPieces(map.Lost(), map.Blocks()))
        return NoneBecause(intactBytes, NoEstimate::scattered);
    return Estimated(intactBytes, intactBytes, EstimateSource::fullRead);
}

CapacityEstimate EstimateAfterVerify(const BlockMap& map, std::uint64_t writtenBlocks,
                                     const MeasuredSize& realSize) {
    const std::uint64_t intactBytes = map.Total(BlockClass::intact) * BYTES_PER_BLOCK;
    if (writtenBlocks == 0) return NoneBecause(intactBytes, NoEstimate::nothingWritten);
    const std::uint64_t lost = map.Blocks() - map.Total(BlockClass::intact);
    const std::uint64_t notFound =
        map.Total(BlockClass::unreadable) + map.Total(BlockClass::missing);
    // Example: 100 lost blocks of which 60 are unreadable or missing gives 120 > 100, so the read
    // did not see the data.
    const bool sawTheData = intactBytes > 0 && 2 * notFound <= lost;
    // A measured size wins whenever there is one and the map either missed the data or agrees the
    // card is smaller.
    if (realSize.blocks > 0 && (!sawTheData || ShapedLikeASmallerCard(map.Lost(), map.Blocks())))
        return Measured(intactBytes, realSize);
    // Without a measured size and with nothing intact, the map has nothing to give.
    if (intactBytes == 0) return NoneBecause(intactBytes, NoEstimate::nothingReadBack);
    return EstimateCapacity(map);
}

CapacityEstimate EstimateWithoutVerify(const MeasuredSize& realSize) {
    if (realSize.blocks == 0) return NoneBecause(0, NoEstimate::notVerified);
    return Measured(0, realSize);
}
