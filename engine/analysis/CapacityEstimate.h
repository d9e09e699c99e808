// What a card really holds: judged from the full read's map, or taken from the real size the
// write pass measured when the full read could not see the card's data.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/MeasuredSize.h"
#include "engine/TestFiles.h"
#include "engine/analysis/BlockMap.h"

// The safe size is the estimate rounded down to a whole multiple of this.
inline constexpr std::uint64_t kSafeSizeUnitBytes = 64ull << 20;

// A file system writes its own tables in small pieces: a card that wraps puts those written past
// its real size onto test data it does hold. Measured on ext4 over counterfeits of 100 to 256 MiB
// written up to 512 MiB, these pieces were 4 to 20 KiB each, at most 6 of them, 44 KiB in all.
inline constexpr std::uint64_t kLongestFileSystemPieceBlocks = (64 * 1024) / BYTES_PER_BLOCK;
// The pieces together are at most this share (1/kFileSystemPiecesShare) of the written blocks.
inline constexpr std::uint64_t kFileSystemPiecesShare = 100;

enum class EstimateSource : std::uint8_t {
    fullRead,   // the full read's map: the intact blocks, if shaped like a smaller card
    writePass,  // the real size the write pass measured while the file system was still whole
    none,       // nothing to estimate from; NoEstimate says why
};

enum class NoEstimate : std::uint8_t {
    scattered,        // the lost blocks are not shaped like a smaller card: a failing card
    nothingWritten,   // the write pass wrote nothing
    nothingReadBack,  // no block read back intact and the write pass measured no size
    notVerified,      // the verify pass did not run and the write pass measured no size
};

// Why there is no estimate, one line; the scattered one as the report prints it after a full read.
inline constexpr char kNoEstimateScattered[] =
    "损坏分散在各处，不像是容量虚标：这张卡存不住任何大小的数据";
inline constexpr char kNoEstimateNothingWritten[] = "什么也没有写进去，无从估计";
inline constexpr char kNoEstimateNothingReadBack[] =
    "写入的数据一块也没有完好地读回来，写入时也没能测出实际容量";
inline constexpr char kNoEstimateNotVerified[] = "没有校验，写入时也没能测出实际容量";

std::string_view NoEstimateText(NoEstimate why);

struct CapacityEstimate {
    std::uint64_t intactBytes = 0;     // every block that read back intact
    std::uint64_t estimatedBytes = 0;  // what the card stores; 0 when there is no estimate
    std::uint64_t safeBytes = 0;       // estimatedBytes rounded down to kSafeSizeUnitBytes
    // The lost blocks do not look like a card that is smaller than it says: a failing card,
    // which holds no size reliably.
    bool scattered = false;
    EstimateSource source = EstimateSource::none;
    // Measured along the card, the file system's own share included; else along the test data.
    bool alongCard = false;
    NoEstimate whyNone = NoEstimate::nothingWritten;  // when source is none
};

// The full read's map alone. A card smaller than it says loses data in one stretch that reaches
// the end of the written data (writes past its real size dropped, or nothing stored after some
// point) and one elsewhere that is mostly blocks of other places of this run (addresses that
// wrap, so that data written past the real size landed on earlier data), at least one of them;
// besides those only its file system's own pieces: none longer than
// kLongestFileSystemPieceBlocks, none with a nearly intact block (a few flipped bits are rot, not
// a table), all together at most 1/kFileSystemPiecesShare of the data. The intact total is then
// its real size less the file system's own. Lost blocks in any other shape are scattered damage.
CapacityEstimate EstimateCapacity(const BlockMap& map);

// After the verify pass, one answer: the real size the write pass measured where the full read
// agrees the card is smaller than it says (a lost tail or an overwritten stretch, besides which
// only a few of the file system's own pieces and no rot) or where it did not see the card's data
// (no block intact, or most lost blocks unreadable or missing: the file system lost track of the
// test files). Otherwise from the full read's map (empty when there was none).
CapacityEstimate EstimateAfterVerify(const BlockMap& map, std::uint64_t writtenBlocks,
                                     const MeasuredSize& realSize);

// When the verify pass did not run: the write pass's real size, if it measured one.
CapacityEstimate EstimateWithoutVerify(const MeasuredSize& realSize);
