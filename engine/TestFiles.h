// What the write and verify passes agree on: the block pattern and its stamp, the test files'
// names and size, and how progress is counted in MiB.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::uint32_t BYTES_PER_BLOCK = 256;
inline constexpr std::uint32_t BLOCKS_PER_FILE = 0x400000;  // 1 GiB per test file
inline constexpr std::uint32_t kBlocksPerMB = 4096;
inline constexpr std::uint32_t kMBPerFile = BLOCKS_PER_FILE / kBlocksPerMB;

inline constexpr char kTestFileSuffix[] = ".vexlorn";

using Block = std::array<std::uint8_t, BYTES_PER_BLOCK>;

// Byte k holds k.
Block TestPattern();

// A stamped block's place sits in its first kStampBytes bytes; the rest is the pattern.
inline constexpr std::size_t kStampBytes = 12;

// Whether bytes kStampBytes to the end of block hold the pattern, as every block the write pass
// writes does, whatever its stamp.
bool HoldsPatternAfterStamp(const std::uint8_t* block);

// The block expected at block index blockIndex of test file fileNumber in run runId: the
// pattern with bytes 0-3 the run id, 4-7 the file number and 8-11 the block index, little-endian.
// The stamp is what tells a block from a copy of another place (wrapped or stuck addresses) or
// from an earlier run's data. Both passes compare what they read against it.
class StampedBlock {
  public:
    StampedBlock(std::uint32_t runId, std::uint32_t fileNumber);
    void SetFileNumber(std::uint32_t fileNumber);
    void SetBlockIndex(std::uint32_t blockIndex);
    const Block& Bytes() const { return m_bytes; }
    // Whether the BYTES_PER_BLOCK bytes at block are this block.
    bool Matches(const std::uint8_t* block) const;

  private:
    void Store(std::size_t offset, std::uint32_t value);
    Block m_bytes;
};

// "ROOTtestN.vexlorn": the root as given, then the file number in decimal.
std::string TestFileName(const std::string& root, std::uint32_t fileNumber);

// The number N of a name that a file system which ignores letter case may take for test file N
// ("test7.vexlorn", "TEST7.VEXLORN"); nothing for any other name ("test07.vexlorn" included).
std::optional<std::uint32_t> TestFileNumberOf(std::string_view name);

// Whether a file's first count bytes are a block this program wrote: the pattern after a stamp,
// of any run and place. A file whose first block is not one was not written by this program; an
// empty file counts as one, as a run stopped right after creating it leaves it so.
bool IsStampedBlock(const std::uint8_t* bytes, std::uint32_t count);
// The same, of run runId: only such a file is this run's to remove.
bool IsStampedBlockOfRun(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t runId);

// Whole MiB at block blockIndex of file fileNumber: blockIndex / 4096 + 1024 * fileNumber, in
// 32-bit arithmetic. The verify pass passes the index of the block just compared, the write pass
// the count of blocks written so far.
inline std::uint32_t MegabytesAt(std::uint32_t fileNumber, std::uint32_t blockIndex) {
    return blockIndex / kBlocksPerMB + kMBPerFile * fileNumber;
}
