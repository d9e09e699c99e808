/*
 * Exercises SimulatedMedium, an in-memory file system whose data passes through a simulated card
 * (a CardModel config plus medium-level faults). Files are made with Open and createNew or with
 * AddFile. They are written through OpenFile::Write, and read back through Open and Read,
 * ReadFileBytes, ReadUncached or OpenUncached handles. Space is taken in whole sectors of kBlock
 * bytes. Faults cover capacity, wrap, discard, stuck address bits, read and write errors from an
 * offset, errors shown only at flush, stopped storing, bit rot, pull-outs after a byte count,
 * write protection and ignored writes. Stamped blocks, shaped like the write pass's, let each
 * block read back show which write it came from.
 */
#include "sim/SimulatedMedium.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Disposition = FileSystem::Disposition;
using PastRealSize = CardModelConfig::PastRealSize;

// One sector of the medium; files take space in whole multiples of it, and most tests count sizes
// and offsets in it.
constexpr std::uint32_t kBlock = SimulatedMedium::kBytesPerSector;
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;
// Only names under this root are files; OnlyNamesInsideTheRootAreFiles checks that other names are
// refused.
const std::string kRoot = "sim:/";
const std::string kTest0 = kRoot + "test0.vexlorn";
const std::string kTest1 = kRoot + "test1.vexlorn";

// Puts the three little-endian stamps of a test block into its bytes 0-11.
void Stamp(std::uint8_t* block, std::uint32_t runId, std::uint32_t fileNumber,
           std::uint32_t blockIndex) {
    const std::array<std::uint32_t, 3> stamps{runId, fileNumber, blockIndex};
    // Byte 4s+b gets the b-th lowest byte of stamp s. For example, runId 0xDEADBEEF puts EF BE AD
    // DE in bytes 0 to 3.
    for (std::size_t s = 0; s < stamps.size(); ++s)
        for (std::size_t b = 0; b < 4; ++b)
            block[4 * s + b] = static_cast<std::uint8_t>(stamps[s] >> (8 * b));
}

// A block as the write pass makes it: byte k = k, apart from the stamps.
Bytes StampedBlock(std::uint32_t runId, std::uint32_t fileNumber, std::uint32_t blockIndex) {
    Bytes block(kBlock);
    // Byte k holds k cut to 8 bits, so the pattern repeats every 256 bytes; bytes 0 to 11 are then
    // overwritten by the stamps.
    for (std::uint32_t k = 0; k < kBlock; ++k) block[k] = static_cast<std::uint8_t>(k);
    Stamp(block.data(), runId, fileNumber, blockIndex);
    return block;
}

// A fixed seed gives the same bytes on every call, so tests remake an expected content from its
// seed instead of keeping a copy (as for a.keep and d.keep).
Bytes RandomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

Bytes Concatenated(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

SimulatedMediumConfig Honest(std::uint64_t bytes) {
    return {.card = {.announcedBytes = bytes}};
}

// Accepts any content, so RemovalOf removes a file unless the medium itself stops it.
bool AnyContent(const std::uint8_t*, std::uint32_t) {
    return true;
}

RemovalOutcome::Result RemovalOf(SimulatedMedium& medium, const std::string& name) {
    return medium.RemoveFileIf(name, AnyContent).result;
}

// Records a failure naming the file when createNew is refused, then returns whatever Open gave.
std::unique_ptr<OpenFile> Create(SimulatedMedium& medium, const std::string& name) {
    auto file = medium.Open(name, Disposition::createNew);
    EXPECT_NE(file, nullptr) << name;
    return file;
}

// Writes blocks stamped 0..count-1 with the given run id, one Write per block.
void WriteStampedFile(SimulatedMedium& medium, const std::string& name, std::uint32_t runId,
                      std::uint32_t count) {
    auto file = Create(medium, name);
    // One Write per block, so each block is its own transfer for the faults that judge a write as
    // a whole.
    for (std::uint32_t i = 0; i < count; ++i) file->Write(StampedBlock(runId, 0, i).data(), kBlock);
    file->Close();
}

// Reads a whole file through Open and Read, requestSize bytes at a time.
Bytes ReadThroughOpen(SimulatedMedium& medium, const std::string& name,
                      std::uint32_t requestSize = kBlock) {
    // An unopenable file gives an empty result. Reading stops at the first Read that returns 0.
    auto file = medium.Open(name, Disposition::readExisting);
    EXPECT_NE(file, nullptr) << name;
    if (file == nullptr) return {};
    Bytes all;
    Bytes buffer(requestSize);
    while (const std::uint32_t got = file->Read(buffer.data(), requestSize))
        all.insert(all.end(), buffer.begin(), buffer.begin() + got);
    file->Close();
    return all;
}

// Returns the cause of the CFileException the action throws. If it throws none, it records a
// failure and returns generic.
CFileException::Cause CauseOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const CFileException& failure) {
        return failure.m_cause;
    }
    ADD_FAILURE() << "no CFileException";
    return CFileException::generic;
}

TEST(SimulatedMedium, WriteBeyondCapacityFailsAndStoresNothingOfIt) {
    SimulatedMedium medium(kRoot, Honest(4 * kBlock));
    auto file = Create(medium, kTest0);
    for (std::uint32_t i = 0; i < 3; ++i) file->Write(StampedBlock(7, 0, i).data(), kBlock);

    const Bytes twoBlocks = Concatenated({StampedBlock(7, 0, 3), StampedBlock(7, 0, 4)});
    // The card has four sectors and three are taken. The two-block write needs two more, so it is
    // refused whole and the size stays at three blocks.
    EXPECT_EQ(CauseOf([&] { file->Write(twoBlocks.data(), 2 * kBlock); }),
              CFileException::diskFull);
    EXPECT_EQ(medium.FileSize(kTest0), 3 * kBlock);

    // The refused write took no sector: the last one is still there for a write that fits.
    file->Write(twoBlocks.data(), kBlock);
    // After the fourth block every sector is taken, so even a single byte is refused.
    EXPECT_EQ(CauseOf([&] { file->Write(twoBlocks.data(), 1); }), CFileException::diskFull);
    file->Close();
    EXPECT_EQ(ReadThroughOpen(medium, kTest0),
              Concatenated({StampedBlock(7, 0, 0), StampedBlock(7, 0, 1), StampedBlock(7, 0, 2),
                            StampedBlock(7, 0, 3)}));
}

TEST(SimulatedMedium, FilesShareTheCapacityInWholeSectors) {
    SimulatedMedium medium(kRoot, Honest(3 * kBlock));
    medium.AddFile(kRoot + "small.txt", Bytes(10, 0xAB));  // one byte more than a sector needs:
    medium.AddFile(kRoot + "large.txt", Bytes(kBlock + 1, 0xCD));  // two sectors
    auto file = Create(medium, kTest0);
    // small.txt takes one sector and large.txt's kBlock+1 bytes take two, so all three are used
    // and a one-byte write is refused.
    EXPECT_EQ(CauseOf([&] { file->Write(StampedBlock(1, 0, 0).data(), 1); }),
              CFileException::diskFull);
    file->Close();
    const Bytes replacement = RandomBytes(2 * kBlock, 6);  // a full medium still lets a file be
    medium.AddFile(kRoot + "large.txt", replacement);      // replaced by one of its size
    EXPECT_EQ(medium.ReadFileBytes(kRoot + "large.txt", 0, 2 * kBlock), replacement);

    // Removing all three files frees the three sectors.
    for (const char* name : {"small.txt", "large.txt", "test0.vexlorn"})
        RemovalOf(medium, kRoot + name);
    WriteStampedFile(medium, kTest0, 1, 3);  // the freed sectors are usable again, all three
    EXPECT_EQ(medium.FileSize(kTest0), 3 * kBlock);
}

TEST(SimulatedMedium, FreedGapsAreReusedWithoutOverlap) {
    // Sectors: a.keep 0, b.del 1, c.del 2, d.keep 3, e.del 4, free 5-7. Removing the .del files
    // leaves the gaps 1-2 and 4-7, which a new file fills in two pieces.
    SimulatedMedium medium(kRoot, Honest(8 * kBlock));
    const std::vector<std::string> names = {"a.keep", "b.del", "c.del", "d.keep", "e.del"};
    for (unsigned i = 0; i < names.size(); ++i)
        medium.AddFile(kRoot + names[i], RandomBytes(kBlock, i));
    for (const char* name : {"b.del", "c.del", "e.del"}) RemovalOf(medium, kRoot + name);

    auto file = Create(medium, kTest0);
    std::uint32_t blocks = 0;
    try {
        // blocks grows only after a Write returns, so it counts the blocks stored before diskFull.
        for (;; ++blocks) file->Write(StampedBlock(2, 0, blocks).data(), kBlock);
    } catch (const CFileException& failure) {
        EXPECT_EQ(failure.m_cause, CFileException::diskFull);
    }
    file->Close();
    // Six sectors were free after the removals: 1, 2 and 4 to 7.
    EXPECT_EQ(blocks, 6u);
    Bytes expected;
    for (std::uint32_t i = 0; i < blocks; ++i) {
        const Bytes block = StampedBlock(2, 0, i);
        expected.insert(expected.end(), block.begin(), block.end());
    }
    EXPECT_EQ(ReadThroughOpen(medium, kTest0), expected);
    // The new file reads back right and both kept files are unchanged, so the new file used only
    // the freed sectors.
    EXPECT_EQ(medium.ReadFileBytes(kRoot + "a.keep", 0, kBlock), RandomBytes(kBlock, 0));
    EXPECT_EQ(medium.ReadFileBytes(kRoot + "d.keep", 0, kBlock), RandomBytes(kBlock, 3));
}

TEST(SimulatedMedium, AlreadyFullMediumCreatesFilesButTakesNoData) {
    const std::vector<std::pair<const char*, std::uint64_t>> cases = {
        {"no capacity", 0},
        {"filled by a foreign file", 8 * kBlock},
    };
    for (const auto& [label, capacity] : cases) {
        SCOPED_TRACE(label);
        SimulatedMedium medium(kRoot, Honest(capacity));
        // The foreign file is exactly as large as the card.
        if (capacity > 0) medium.AddFile(kRoot + "photo.jpg", RandomBytes(capacity, 1));
        auto file = Create(medium, kTest0);
        EXPECT_EQ(CauseOf([&] { file->Write(StampedBlock(1, 0, 0).data(), kBlock); }),
                  CFileException::diskFull);
        file->Close();
        EXPECT_EQ(medium.FileSize(kTest0), 0u);
        // With no room, AddFile throws CFileException and leaves no file under the name.
        EXPECT_THROW(medium.AddFile(kRoot + "more.jpg", Bytes(1)), CFileException);
        EXPECT_FALSE(medium.FileSize(kRoot + "more.jpg").has_value());
    }
}

TEST(SimulatedMedium, RoundTripIsLosslessForPatternedAndArbitrarySectors) {
    Bytes nearlyPatterned = StampedBlock(3, 0, 9);
    nearlyPatterned[255] ^= 0x80;  // must not be mistaken for a patterned sector
    // Byte 12 is the first byte after the stamps, so this block differs from a stamped one in a
    // single byte just past them.
    Bytes patternedButForByte12 = StampedBlock(3, 0, 10);
    patternedButForByte12[12] = 0;
    // The content mixes stamped blocks with the largest stamps, random blocks, near-stamped blocks
    // and a random tail of 3 blocks and 77 bytes. That makes 8 whole blocks plus 77 bytes, so the
    // file ends inside a sector.
    const Bytes content =
        Concatenated({StampedBlock(0xDEADBEEF, 5, 0), RandomBytes(kBlock, 2), nearlyPatterned,
                      patternedButForByte12, StampedBlock(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF),
                      RandomBytes(3 * kBlock + 77, 3)});
    SimulatedMedium medium(kRoot, Honest(64 * kBlock));

    // Written in pieces that do not line up with sectors, read back in several request sizes.
    auto file = Create(medium, kTest0);
    // The pieces add up to 2168 bytes a cycle, and only 256 is a whole sector, so writes start and
    // end inside sectors.
    const std::array<std::size_t, 6> pieces{1, 100, 300, 256, 1000, 511};
    std::size_t written = 0;
    for (std::size_t i = 0; written < content.size(); ++i) {
        const std::size_t piece = std::min(pieces[i % pieces.size()], content.size() - written);
        file->Write(content.data() + written, static_cast<std::uint32_t>(piece));
        written += piece;
    }
    file->Close();
    ASSERT_EQ(medium.FileSize(kTest0), content.size());
    for (std::uint32_t requestSize : {1u, 7u, 256u, 4096u})
        EXPECT_EQ(ReadThroughOpen(medium, kTest0, requestSize), content) << requestSize;

    // Recreating the file lands on the same sectors: patterned over arbitrary and back again.
    for (unsigned round = 0; round < 2; ++round) {
        Bytes flipped;
        // The loop runs while block*kBlock is below the content's size, so flipped has 9 whole
        // blocks: the 8 full ones and one for the 77-byte tail.
        for (std::size_t block = 0; block * kBlock < content.size(); ++block) {
            // In round 0 even blocks are random and odd ones stamped; round 1 swaps them, so every
            // block changes kind between rounds.
            const bool arbitrary = (block + round) % 2 == 0;
            const Bytes next = arbitrary
                                   ? RandomBytes(kBlock, 10 + static_cast<unsigned>(block))
                                   : StampedBlock(round, 1, static_cast<std::uint32_t>(block));
            flipped.insert(flipped.end(), next.begin(), next.end());
        }
        // AddFile on an existing name replaces the file's content.
        medium.AddFile(kTest0, flipped);
        EXPECT_EQ(ReadThroughOpen(medium, kTest0), flipped) << round;
    }
}

// A mapping case pairs a medium config with what each of the 8 written blocks reads back as.
struct MappingCase {
    const char* label;
    SimulatedMediumConfig config;
    // Which of the 8 blocks written each block reads back as; -1: the erased value.
    std::array<int, 8> readsAs;
};

void PrintTo(const MappingCase& mapping, std::ostream* out) {
    *out << mapping.label;
}

class SimulatedMediumMapping : public testing::TestWithParam<MappingCase> {};

TEST_P(SimulatedMediumMapping, BlocksReadBackFromWhereTheyLanded) {
    const MappingCase& mapping = GetParam();
    SimulatedMedium medium(kRoot, mapping.config);
    WriteStampedFile(medium, kTest0, 42, 8);  // logical sectors 0..7
    ASSERT_EQ(medium.FileSize(kTest0), 8 * kBlock);
    const Bytes content = ReadThroughOpen(medium, kTest0);
    ASSERT_EQ(content.size(), 8 * kBlock);
    for (std::uint32_t i = 0; i < 8; ++i) {
        // Cases marked -1 expect a whole block of the card's erasedValue.
        const int source = mapping.readsAs[i];
        const Bytes expected = source < 0 ? Bytes(kBlock, mapping.config.card.erasedValue)
                                          : StampedBlock(42, 0, static_cast<std::uint32_t>(source));
        EXPECT_EQ(Bytes(content.begin() + i * kBlock, content.begin() + (i + 1) * kBlock), expected)
            << "block " << i;
    }
}

// Worked cases. In wrapAround, logical sector i lands on i mod 3 and the last write wins. Sector 0
// took blocks 0, 3 and 6, so it reads 6. Sector 1 reads 7. Sector 2 took 2 and 5, so it reads 5.
// In the discard cases, sectors 5 to 7 past the real size store nothing and read as the erased
// value.
INSTANTIATE_TEST_SUITE_P(
    Faults, SimulatedMediumMapping,
    testing::Values(
        MappingCase{"honest", Honest(8 * kBlock), {0, 1, 2, 3, 4, 5, 6, 7}},
        MappingCase{"wrapAround",
                    {.card = {.announcedBytes = 8 * kBlock, .realBytes = 3 * kBlock}},
                    {6, 7, 5, 6, 7, 5, 6, 7}},
        MappingCase{"discardErasedZero",
                    {.card = {.announcedBytes = 8 * kBlock,
                              .realBytes = 5 * kBlock,
                              .pastRealSize = PastRealSize::discard}},
                    {0, 1, 2, 3, 4, -1, -1, -1}},
        MappingCase{"discardErasedFF",
                    {.card = {.announcedBytes = 8 * kBlock,
                              .realBytes = 5 * kBlock,
                              .pastRealSize = PastRealSize::discard,
                              .erasedValue = 0xFF}},
                    {0, 1, 2, 3, 4, -1, -1, -1}},
        // Sectors 5, 6, 7 wrap onto 2, 3, 4: the first two are kept.
        MappingCase{"wrapAroundKeepingStart",
                    {.card = {.announcedBytes = 8 * kBlock,
                              .realBytes = 5 * kBlock,
                              .wrapKeepsBytes = 2 * kBlock}},
                    {0, 1, 5, 6, 7, 5, 6, 7}},
        // Bit 1 stuck at 0: sectors 2, 3, 6, 7 land on 0, 1, 4, 5.
        MappingCase{"stuckBit",
                    {.card = {.announcedBytes = 8 * kBlock}, .stuckAddressBit = 1},
                    {2, 3, 2, 3, 6, 7, 6, 7}},
        // Physical = (logical mod 4) with bit 0 cleared: {0,1,4,5} -> 0 and {2,3,6,7} -> 2.
        MappingCase{
            "wrapAroundAndStuckBit",
            {.card = {.announcedBytes = 8 * kBlock, .realBytes = 4 * kBlock}, .stuckAddressBit = 0},
            {5, 5, 7, 7, 5, 5, 7, 7}}),
    [](const testing::TestParamInfo<MappingCase>& info) { return info.param.label; });

TEST(SimulatedMedium, UnwrittenPlacesReadAsTheErasedValue) {
    // The second file's sectors 4..7 are discarded; the first file, on real sectors, is intact.
    SimulatedMedium medium(kRoot, {.card = {.announcedBytes = 8 * kBlock,
                                            .realBytes = 4 * kBlock,
                                            .pastRealSize = PastRealSize::discard,
                                            .erasedValue = 0xFF}});
    const Bytes first = RandomBytes(4 * kBlock, 4);
    medium.AddFile(kRoot + "first.bin", first);
    medium.AddFile(kRoot + "second.bin", RandomBytes(4 * kBlock, 5));
    EXPECT_EQ(medium.ReadFileBytes(kRoot + "first.bin", 0, 4 * kBlock), first);
    // The second read starts 100 bytes into a 4-block file and asks for 4 blocks. It gets only the
    // 4*kBlock − 100 bytes left, so ReadFileBytes stops at the file's end.
    EXPECT_EQ(medium.ReadFileBytes(kRoot + "second.bin", 100, 4 * kBlock),
              Bytes(4 * kBlock - 100, 0xFF));
}

TEST(SimulatedMedium, ReadsAreCorruptedFromAPhysicalOffsetOn) {
    // Real store of 4 sectors with corruption from physical byte 3*256+100: logical sectors 3 and
    // 7 both land on physical sector 3, and only its bytes 100.. come back changed.
    constexpr std::uint64_t corruptFrom = 3 * kBlock + 100;
    SimulatedMedium medium(kRoot, {.card = {.announcedBytes = 8 * kBlock, .realBytes = 4 * kBlock},
                                   .corruptReadsFromPhysicalByte = corruptFrom});
    WriteStampedFile(medium, kTest0, 9, 8);
    const Bytes content = ReadThroughOpen(medium, kTest0);
    ASSERT_EQ(content.size(), 8 * kBlock);
    for (std::uint32_t i = 0; i < 8; ++i) {
        // With the wrap, logical sector i below 4 shares physical sector i with i+4, which was
        // written later, so it reads i+4's block.
        const Bytes stored = StampedBlock(9, 0, i < 4 ? i + 4 : i);
        for (std::uint32_t k = 0; k < kBlock; ++k) {
            // Byte k of block i sits at physical offset (i%4)*kBlock+k, so only bytes 100 onwards
            // of blocks 3 and 7 qualify. Each such byte must differ from what was stored, not just
            // some of them.
            const bool corrupted = (i % 4) * kBlock + k >= corruptFrom;
            const std::uint8_t got = content[i * kBlock + k];
            if (corrupted)
                EXPECT_NE(got, stored[k]) << "block " << i << " byte " << k;
            else
                EXPECT_EQ(got, stored[k]) << "block " << i << " byte " << k;
        }
    }
    // Inspection shows what a Read shows.
    EXPECT_EQ(medium.ReadFileBytes(kTest0, 7 * kBlock, kBlock),
              Bytes(content.begin() + 7 * kBlock, content.end()));
}

TEST(SimulatedMedium, ReadErrorsStartAtAMediumOffset) {
    // test0 takes sectors 0-1, test1 sectors 2-3; errors from medium byte 3*256+10.
    SimulatedMedium medium(kRoot, {.card = {.announcedBytes = 8 * kBlock},
                                   .readErrorsFromMediumByte = 3 * kBlock + 10});
    WriteStampedFile(medium, kTest0, 5, 2);
    WriteStampedFile(medium, kTest1, 5, 2);
    EXPECT_EQ(ReadThroughOpen(medium, kTest0).size(), 2 * kBlock);

    auto file = medium.Open(kTest1, Disposition::readExisting);
    ASSERT_NE(file, nullptr);
    Bytes buffer(kBlock);
    // The first block of test1 is sector 2, wholly below the error offset.
    EXPECT_EQ(file->Read(buffer.data(), kBlock), kBlock);
    EXPECT_EQ(buffer, StampedBlock(5, 0, 0));
    // A read reaching past the offset fails whole and moves nothing; the bytes before it read.
    EXPECT_EQ(CauseOf([&] { file->Read(buffer.data(), kBlock); }), CFileException::hardIO);
    // These 10 bytes end exactly at 3*kBlock+10, the first failing byte, so they read. It also
    // shows the failed read left the position where it was.
    EXPECT_EQ(file->Read(buffer.data(), 10), 10u);
    const Bytes second = StampedBlock(5, 0, 1);
    EXPECT_TRUE(std::equal(second.begin(), second.begin() + 10, buffer.begin()));
    // The next byte is the one at the error offset.
    EXPECT_EQ(CauseOf([&] { file->Read(buffer.data(), 1); }), CFileException::hardIO);
    file->Close();
}

TEST(SimulatedMedium, WriteErrorsStartAtAMediumOffsetAndStoreNothing) {
    SimulatedMedium medium(kRoot, {.card = {.announcedBytes = 8 * kBlock},
                                   .writeErrorsFromMediumByte = 5 * kBlock + 100});
    auto file = Create(medium, kTest0);
    Bytes expected;
    for (std::uint32_t i = 0; i < 5; ++i) {
        const Bytes block = StampedBlock(6, 0, i);
        file->Write(block.data(), kBlock);
        expected.insert(expected.end(), block.begin(), block.end());
    }
    const Bytes next = StampedBlock(6, 0, 5);
    // The sixth block spans 5*kBlock to 6*kBlock and crosses 5*kBlock+100, so it is refused whole
    // and the size stays at five blocks.
    EXPECT_EQ(CauseOf([&] { file->Write(next.data(), kBlock); }), CFileException::hardIO);
    EXPECT_EQ(medium.FileSize(kTest0), 5 * kBlock);
    file->Write(next.data(), 100);  // the bytes before the offset can still be written
    // The byte at the offset itself fails.
    EXPECT_EQ(CauseOf([&] { file->Write(next.data() + 100, 1); }), CFileException::hardIO);
    file->Close();
    expected.insert(expected.end(), next.begin(), next.begin() + 100);
    EXPECT_EQ(ReadThroughOpen(medium, kTest0), expected);
}

TEST(SimulatedMedium, StopsStoringAfterConfiguredBytesWrittenWhereverTheyGo) {
    SimulatedMedium medium(kRoot, {.card = {.announcedBytes = 16 * kBlock,
                                            .stopStoringAfterBytes = 3 * kBlock + 100}});
    WriteStampedFile(medium, kTest0, 1, 6);
    EXPECT_EQ(medium.FileSize(kTest0), 6 * kBlock);
    Bytes expected = Concatenated({StampedBlock(1, 0, 0), StampedBlock(1, 0, 1),
                                   StampedBlock(1, 0, 2), StampedBlock(1, 0, 3)});
    expected.resize(3 * kBlock + 100);
    // The card kept writes up to 3*kBlock+100 bytes. The rest reads as zeros, though the file size
    // counts all six blocks.
    expected.resize(6 * kBlock, 0x00);
    EXPECT_EQ(ReadThroughOpen(medium, kTest0), expected);

    // Written again, in the same place, by another run: the earlier run's data stays.
    EXPECT_EQ(RemovalOf(medium, kTest0), RemovalOutcome::Result::removed);
    WriteStampedFile(medium, kTest0, 2, 6);
    // The count already passed the limit in the first run, so the second run's blocks store
    // nothing and the sectors still hold run 1's data. The limit counts bytes over the medium's
    // life, not per file.
    EXPECT_EQ(ReadThroughOpen(medium, kTest0), expected);
}

TEST(SimulatedMedium, WriteErrorsShownAtFlushLoseTheDataAndAreReportedOnce) {
    SimulatedMedium medium(kRoot, {.card = {.announcedBytes = 8 * kBlock},
                                   .writeErrorsFromMediumByte = 2 * kBlock,
                                   .writeErrorsShowAtFlush = true});
    auto file = Create(medium, kTest0);
    for (std::uint32_t i = 0; i < 4; ++i) file->Write(StampedBlock(5, 0, i).data(), kBlock);
    // Every write is accepted and counted in the size, though sectors 2 and 3 lie past the write
    // error offset.
    EXPECT_EQ(medium.FileSize(kTest0), 4 * kBlock);
    EXPECT_EQ(CauseOf([&] { file->Flush(); }), CFileException::hardIO);
    // The second flush returns quietly: the deferred error is reported only once.
    file->Flush();
    file->Close();
    Bytes expected = Concatenated({StampedBlock(5, 0, 0), StampedBlock(5, 0, 1)});
    // Only the two sectors below 2*kBlock hold data; the lost writes read as zeros.
    expected.resize(4 * kBlock, 0x00);
    EXPECT_EQ(ReadThroughOpen(medium, kTest0), expected);
}

TEST(SimulatedMedium, ACardThatFailsPastItsRealSizeFailsEveryTransferTouchingIt) {
    const SimulatedMediumConfig kFailing{.card = {.announcedBytes = 8 * kBlock,
                                                  .realBytes = 4 * kBlock,
                                                  .pastRealSize = PastRealSize::ioError}};
    SimulatedMedium medium(kRoot, kFailing);
    auto file = Create(medium, kTest0);
    for (std::uint32_t i = 0; i < 3; ++i) file->Write(StampedBlock(3, 0, i).data(), kBlock);
    const Bytes straddling = Concatenated({StampedBlock(3, 0, 3), StampedBlock(3, 0, 4)});
    // The two blocks span sectors 3 and 4, and sector 4 lies past the real size, so the whole
    // transfer fails with hardIO.
    EXPECT_EQ(CauseOf([&] { file->Write(straddling.data(), 2 * kBlock); }), CFileException::hardIO);
    // Block 3 alone stays inside the real size and is stored.
    file->Write(straddling.data(), kBlock);
    file->Close();
    EXPECT_EQ(ReadThroughOpen(medium, kTest0),
              Concatenated({StampedBlock(3, 0, 0), StampedBlock(3, 0, 1), StampedBlock(3, 0, 2),
                            StampedBlock(3, 0, 3)}));

    // Placed past the real size, a file is there but cannot be read.
    medium.AddFile(kTest1, RandomBytes(2 * kBlock, 3));
    Bytes buffer(kBlock);
    // AddFile placed test1 after test0's four sectors, wholly past the real size, so reading it
    // fails.
    EXPECT_EQ(CauseOf([&] { medium.ReadUncached(kTest1, 0, buffer.data(), kBlock); }),
              CFileException::hardIO);

    // Behind the system's cache, the write seems to succeed and the flush fails.
    SimulatedMediumConfig deferred = kFailing;
    deferred.writeErrorsShowAtFlush = true;
    SimulatedMedium cached(kRoot, deferred);
    auto behindCache = Create(cached, kTest0);
    // The fifth block lands on sector 4, past the real size, yet all five writes pass because the
    // error is deferred.
    for (std::uint32_t i = 0; i < 5; ++i) behindCache->Write(StampedBlock(3, 0, i).data(), kBlock);
    EXPECT_EQ(CauseOf([&] { behindCache->Flush(); }), CFileException::hardIO);
}

TEST(SimulatedMedium, ARottingStoreFlipsOneBitOfEachPageWhereverItIsReadFrom) {
    constexpr std::uint64_t kPage = CardModel::kBitRotPageBytes;
    // Written twice over: the second half lands on the first, and reads its rot.
    SimulatedMedium medium(
        kRoot,
        {.card = {.announcedBytes = 8 * kPage, .realBytes = 4 * kPage, .bitRotEveryNthPage = 1}});
    const Bytes written = RandomBytes(8 * kPage, 11);
    medium.AddFile(kTest0, written);
    const Bytes read = medium.ReadFileBytes(kTest0, 0, written.size());
    ASSERT_EQ(read.size(), written.size());
    for (std::uint64_t page = 0; page < 8; ++page) {
        int flipped = 0;
        for (std::uint64_t k = page * kPage; k < (page + 1) * kPage; ++k) {
            // Logical page p below 4 shares physical page p with page p+4, which was written
            // later, so its stored bytes came from written at k+4*kPage.
            const std::uint64_t storedFrom = page < 4 ? k + 4 * kPage : k;
            flipped += std::popcount<std::uint8_t>(read[k] ^ written[storedFrom]);
            // Pages p and p+4 read back alike, rot included, because the rot follows the physical
            // place, not the logical address.
            EXPECT_EQ(read[k], read[k % (4 * kPage) + 4 * kPage]) << "byte " << k;
        }
        EXPECT_EQ(flipped, 1) << "page " << page;
    }
    EXPECT_EQ(ReadThroughOpen(medium, kTest0), read) << "a Read shows what inspection shows";
}

TEST(SimulatedMedium, DiskFullWithRoomLeftAndFailingFlushes) {
    SimulatedMedium full(
        kRoot, {.card = {.announcedBytes = 8 * kBlock}, .diskFullAfterBytesWritten = 3 * kBlock});
    auto file = Create(full, kTest0);
    for (std::uint32_t i = 0; i < 3; ++i) file->Write(StampedBlock(6, 0, i).data(), kBlock);
    EXPECT_EQ(CauseOf([&] { file->Write(StampedBlock(6, 0, 3).data(), kBlock); }),
              CFileException::diskFull);
    EXPECT_EQ(full.FileSize(kTest0), 3 * kBlock);
    // Free space still shows five blocks: diskFullAfterBytesWritten refuses writes while the card
    // has room.
    EXPECT_EQ(full.FreeBytes(kRoot), 5 * kBlock);

    SimulatedMedium failing(kRoot, {.card = {.announcedBytes = 8 * kBlock},
                                    .flushErrorsAfterBytesWritten = 2 * kBlock});
    auto flushed = Create(failing, kTest0);
    flushed->Write(StampedBlock(6, 0, 0).data(), kBlock);
    // One block written is below the 2-block limit, so this flush succeeds; the second block
    // reaches the limit.
    flushed->Flush();
    flushed->Write(StampedBlock(6, 0, 1).data(), kBlock);
    EXPECT_EQ(CauseOf([&] { flushed->Flush(); }), CFileException::hardIO);
    // Unlike the deferred write error, which is reported once, a flush error comes back on every
    // flush.
    EXPECT_EQ(CauseOf([&] { flushed->Flush(); }), CFileException::hardIO);
    failing.PullOut();
    // Once the card is pulled out, the flush fails with removedMedia instead of hardIO.
    EXPECT_EQ(CauseOf([&] { flushed->Flush(); }), CFileException::removedMedia);
}

TEST(SimulatedMedium, IdentityAndFreeSpaceOfTheRoot) {
    SimulatedMedium medium(kRoot, Honest(8 * kBlock));
    const std::optional<MediumIdentity> first = medium.Identify(kRoot);
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(first->uuid.empty());
    // Repeated calls give the same identity. A root the medium does not serve has neither identity
    // nor free space.
    EXPECT_EQ(medium.Identify(kRoot), first);
    EXPECT_EQ(medium.Identify("other:/"), std::nullopt);
    EXPECT_EQ(medium.FreeBytes("other:/"), std::nullopt);

    EXPECT_EQ(medium.FreeBytes(kRoot), 8 * kBlock);
    auto file = Create(medium, kTest0);
    file->Write(RandomBytes(3 * kBlock + 10, 1).data(), 3 * kBlock + 10);
    // 3*kBlock+10 bytes take four sectors, so four of the eight are left.
    EXPECT_EQ(medium.FreeBytes(kRoot), 4 * kBlock);  // whole sectors are taken

    medium.PullOut();
    EXPECT_EQ(medium.Identify(kRoot), std::nullopt);
    EXPECT_EQ(medium.FreeBytes(kRoot), std::nullopt);
    medium.ReInsert();
    const std::optional<MediumIdentity> again = medium.Identify(kRoot);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->uuid, first->uuid);
    EXPECT_EQ(again->fileSystemId, first->fileSystemId);
    EXPECT_NE(again->device, first->device);  // as a real re-insertion may give

    // A separate medium gets its own uuid and file system id.
    SimulatedMedium other(kRoot, Honest(8 * kBlock));
    EXPECT_NE(other.Identify(kRoot)->uuid, first->uuid);
    EXPECT_NE(other.Identify(kRoot)->fileSystemId, first->fileSystemId);
}

TEST(SimulatedMedium, UncachedReadsSeeTheStoreOfAFileHeldOpen) {
    SimulatedMedium medium(kRoot, {.card = {.announcedBytes = 64 * kBlock},
                                   .readErrorsFromMediumByte = 6 * kBlock,
                                   .pullOutAfterBytesRead = kBlock});
    auto file = Create(medium, kTest0);
    // The file stays open, unclosed and unflushed, for the uncached reads below.
    for (std::uint32_t i = 0; i < 8; ++i) file->Write(StampedBlock(9, 0, i).data(), kBlock);

    Bytes buffer(16 * kBlock);
    // The uncached read reaches blocks 1 to 4 of the file still held open for writing.
    EXPECT_EQ(medium.ReadUncached(kTest0, kBlock, buffer.data(), 4 * kBlock), 4 * kBlock);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4 * kBlock),
              Concatenated({StampedBlock(9, 0, 1), StampedBlock(9, 0, 2), StampedBlock(9, 0, 3),
                            StampedBlock(9, 0, 4)}));
    // A read that starts at the file's end returns 0.
    EXPECT_EQ(medium.ReadUncached(kTest0, 8 * kBlock, buffer.data(), kBlock), 0u);
    // Reading 16 blocks from 0 crosses the read error offset at 6*kBlock, so the read fails with
    // hardIO.
    EXPECT_EQ(CauseOf([&] { medium.ReadUncached(kTest0, 0, buffer.data(), 16 * kBlock); }),
              CFileException::hardIO);
    // A missing file gives generic.
    EXPECT_EQ(CauseOf([&] { medium.ReadUncached(kTest1, 0, buffer.data(), kBlock); }),
              CFileException::generic);
    // Five blocks were read uncached, more than the one-block pullOutAfterBytesRead, and still the
    // card stays in.
    EXPECT_TRUE(medium.Identify(kRoot).has_value());  // uncached reads bring no pull-out
    medium.PullOut();
    EXPECT_EQ(CauseOf([&] { medium.ReadUncached(kTest0, 0, buffer.data(), kBlock); }),
              CFileException::removedMedia);
}

TEST(SimulatedMedium, PulledOutAfterConfiguredBytesWritten) {
    constexpr std::uint64_t pullOutAt = 5 * kBlock + 100;
    SimulatedMedium medium(
        kRoot, {.card = {.announcedBytes = 64 * kBlock}, .pullOutAfterBytesWritten = pullOutAt});
    auto file = Create(medium, kTest0);
    for (std::uint32_t i = 0; i < 5; ++i) file->Write(StampedBlock(8, 0, i).data(), kBlock);
    // The sixth block spans 5*kBlock to 6*kBlock and crosses the pull-out point at 5*kBlock+100.
    EXPECT_EQ(CauseOf([&] { file->Write(StampedBlock(8, 0, 5).data(), kBlock); }),
              CFileException::removedMedia);
    EXPECT_EQ(CauseOf([&] { file->Write(StampedBlock(8, 0, 6).data(), kBlock); }),
              CFileException::removedMedia);
    // Later writes and the Close also find the card gone.
    EXPECT_EQ(CauseOf([&] { file->Close(); }), CFileException::removedMedia);
    // While the card is out, no file opens, to read or to create.
    EXPECT_EQ(medium.Open(kTest0, Disposition::readExisting), nullptr);
    EXPECT_EQ(medium.Open(kTest1, Disposition::createNew), nullptr);

    medium.ReInsert();
    Bytes expected;
    for (std::uint32_t i = 0; i < 6; ++i) {
        const Bytes block = StampedBlock(8, 0, i);
        expected.insert(expected.end(), block.begin(), block.end());
    }
    expected.resize(pullOutAt);  // what went over before the pull-out is on the medium
    // The first 100 bytes of the sixth block are kept, though the write that carried them threw.
    EXPECT_EQ(ReadThroughOpen(medium, kTest0), expected);
    WriteStampedFile(medium, kTest1, 8, 4);  // it happens once only
    EXPECT_EQ(medium.FileSize(kTest1), 4 * kBlock);
}

TEST(SimulatedMedium, PulledOutAfterConfiguredBytesRead) {
    SimulatedMedium medium(
        kRoot, {.card = {.announcedBytes = 64 * kBlock}, .pullOutAfterBytesRead = 3 * kBlock});
    WriteStampedFile(medium, kTest0, 2, 8);
    auto file = medium.Open(kTest0, Disposition::readExisting);
    ASSERT_NE(file, nullptr);
    Bytes buffer(kBlock);
    for (std::uint32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(file->Read(buffer.data(), kBlock), kBlock);
        EXPECT_EQ(buffer, StampedBlock(2, 0, i));
    }
    // A fourth block would take the reads past 3 blocks, so this Read meets the pull-out.
    EXPECT_EQ(CauseOf([&] { file->Read(buffer.data(), kBlock); }), CFileException::removedMedia);
    // Nothing can be created while the card is out.
    EXPECT_EQ(medium.Open(kTest1, Disposition::createNew), nullptr);
    EXPECT_EQ(medium.FileSize(kTest0), 8 * kBlock);  // a pull-out loses nothing stored
}

TEST(SimulatedMedium, PullOutFromAnotherThreadEndsTheWritesThere) {
    SimulatedMedium medium(kRoot, Honest(kGiB));
    std::atomic<bool> workerEnded{false};
    CFileException::Cause cause = CFileException::generic;
    std::uint32_t blocksWritten = 0;
    std::thread worker([&] {
        auto file = medium.Open(kTest0, Disposition::createNew);
        try {
            // blocksWritten grows only after a Write returns, so it counts the blocks that were
            // stored.
            for (;; ++blocksWritten) file->Write(StampedBlock(4, 0, blocksWritten).data(), kBlock);
        } catch (const CFileException& failure) {
            cause = failure.m_cause;
        }
        workerEnded = true;
    });
    // Waits until at least 64 blocks are stored, or until the worker has stopped on its own. This
    // way the pull-out cuts a write loop that is still running, and the wait cannot hang.
    while (medium.FileSize(kTest0).value_or(0) < 64 * kBlock && !workerEnded)
        std::this_thread::yield();
    medium.PullOut();
    worker.join();

    EXPECT_EQ(cause, CFileException::removedMedia);
    // The size is exactly the completed blocks: the write the pull-out cut added nothing to the
    // file.
    EXPECT_EQ(medium.FileSize(kTest0), std::uint64_t{blocksWritten} * kBlock);
    medium.ReInsert();
    const Bytes content = ReadThroughOpen(medium, kTest0);
    ASSERT_EQ(content.size(), std::uint64_t{blocksWritten} * kBlock);
    for (std::uint32_t i = 0; i < blocksWritten; ++i)
        ASSERT_EQ(Bytes(content.begin() + i * kBlock, content.begin() + (i + 1) * kBlock),
                  StampedBlock(4, 0, i));
}

TEST(SimulatedMedium, FilesOpenAtAPullOutStayDeadAfterReInsert) {
    SimulatedMedium medium(kRoot, Honest(64 * kBlock));
    WriteStampedFile(medium, kTest0, 3, 2);
    auto stale = medium.Open(kTest0, Disposition::readExisting);
    ASSERT_NE(stale, nullptr);
    medium.PullOut();
    medium.ReInsert();
    Bytes buffer(kBlock);
    // A handle opened before the pull-out stays dead after ReInsert, for reads and writes alike.
    EXPECT_EQ(CauseOf([&] { stale->Read(buffer.data(), kBlock); }), CFileException::removedMedia);
    EXPECT_EQ(CauseOf([&] { stale->Write(buffer.data(), kBlock); }), CFileException::removedMedia);
    // The stale open no longer holds the name.
    auto fresh = medium.Open(kTest0, Disposition::readExisting);
    ASSERT_NE(fresh, nullptr);
    // The stale Close throws and does not release the fresh open's hold, as the final Open shows.
    EXPECT_EQ(CauseOf([&] { stale->Close(); }), CFileException::removedMedia);
    EXPECT_EQ(fresh->Read(buffer.data(), kBlock), kBlock);
    EXPECT_EQ(buffer, StampedBlock(3, 0, 0));
    EXPECT_EQ(medium.Open(kTest0, Disposition::readExisting), nullptr);  // fresh holds it
}

TEST(SimulatedMedium, IgnoredWritesLeaveAnEarlierRunsFilesAsTheyWere) {
    SimulatedMedium medium(kRoot, Honest(64 * kBlock));
    WriteStampedFile(medium, kTest0, 0xA, 3);
    const Bytes earlier = ReadThroughOpen(medium, kTest0);
    medium.SetIgnoreWrites(true);

    WriteStampedFile(medium, kTest0, 0xB, 5);  // create "creates", writes "succeed"
    WriteStampedFile(medium, kTest1, 0xB, 5);
    // Removal reports success while writes are ignored, yet the file from the earlier run stays
    // with its old size and content.
    EXPECT_EQ(RemovalOf(medium, kTest0), RemovalOutcome::Result::removed);
    EXPECT_EQ(medium.FileSize(kTest0), 3 * kBlock);
    EXPECT_EQ(ReadThroughOpen(medium, kTest0), earlier);
    EXPECT_FALSE(medium.FileSize(kTest1).has_value());
    EXPECT_EQ(medium.Open(kTest1, Disposition::readExisting), nullptr);

    medium.SetIgnoreWrites(false);
    // With writes heeded again, removal really removes, and a new file can take the name.
    EXPECT_EQ(RemovalOf(medium, kTest0), RemovalOutcome::Result::removed);
    WriteStampedFile(medium, kTest0, 0xC, 1);
    EXPECT_EQ(ReadThroughOpen(medium, kTest0), StampedBlock(0xC, 0, 0));
}

TEST(SimulatedMedium, AFileIsHeldByOneOpenAtATime) {
    SimulatedMedium medium(kRoot, Honest(64 * kBlock));
    auto first = Create(medium, kTest0);
    EXPECT_EQ(medium.Open(kTest0, Disposition::createNew), nullptr);
    EXPECT_EQ(medium.Open(kTest0, Disposition::readExisting), nullptr);
    // AddFile over a name held open throws invalid_argument, unlike the CFileException of a full
    // medium.
    EXPECT_THROW(medium.AddFile(kTest0, Bytes(1)), std::invalid_argument);
    // Another name is not held, so it can be created meanwhile.
    auto other = Create(medium, kTest1);
    first->Write(StampedBlock(1, 0, 0).data(), kBlock);
    first->Close();
    auto second = medium.Open(kTest0, Disposition::readExisting);
    ASSERT_NE(second, nullptr);
    second.reset();  // releasing without Close frees the file too
    EXPECT_NE(medium.Open(kTest0, Disposition::readExisting), nullptr);
    EXPECT_EQ(medium.FileSize(kTest0), kBlock);
}

TEST(SimulatedMedium, OnlyNamesInsideTheRootAreFiles) {
    SimulatedMedium medium(kRoot, Honest(64 * kBlock));
    // Refused names: a file under another root, the root without and with its slash, a folder path
    // ending in a slash, and a bare name.
    for (const std::string name : {"other:/test0.vexlorn", "sim:", "sim:/", "sim:/sub/", "test0"})
        EXPECT_EQ(medium.Open(name, Disposition::createNew), nullptr) << name;
    EXPECT_EQ(medium.Open(kTest0, Disposition::readExisting), nullptr);  // missing
    EXPECT_TRUE(medium.FileNames().empty());
    // A path through a folder is a file name. FileNames lists it in full with the root.
    EXPECT_NE(medium.Open(kRoot + "sub/x.vexlorn", Disposition::createNew), nullptr);
    EXPECT_EQ(medium.FileNames(), std::vector<std::string>{kRoot + "sub/x.vexlorn"});
}

TEST(SimulatedMedium, AFileGoesOnlyWhenItsContentIsAcceptedAndNothingStopsIt) {
    using Result = RemovalOutcome::Result;
    SimulatedMedium medium(kRoot, Honest(64 * kBlock));
    medium.AddFile(kTest0, StampedBlock(7, 0, 0));
    medium.AddFile(kTest1, Bytes(300, 1));
    medium.AddFile(kRoot + "sub/x.vexlorn", Bytes(10, 2));
    // Accepts only a single block equal to run 7's block 0.
    const auto stampedOfRun7 = [](const std::uint8_t* bytes, std::uint32_t count) {
        return count == kBlock && Bytes(bytes, bytes + count) == StampedBlock(7, 0, 0);
    };
    // ListNames gives the entries directly under the root, the folder sub among them.
    EXPECT_EQ(medium.ListNames(kRoot),
              (std::vector<std::string>{"sub", "test0.vexlorn", "test1.vexlorn"}));
    EXPECT_EQ(medium.Examine(kRoot + "sub"), EntryKind::folder);
    EXPECT_EQ(medium.Examine(kTest1), EntryKind::file);
    EXPECT_EQ(medium.Examine(kRoot + "none"), EntryKind::nothing);

    // test1 is 300 bytes, not one block, so the predicate refuses it and removal reports notOurs.
    EXPECT_EQ(medium.RemoveFileIf(kTest1, stampedOfRun7).result, Result::notOurs);
    // A folder is never removed; the outcome reports its kind.
    EXPECT_EQ(medium.RemoveFileIf(kRoot + "sub", AnyContent).kind, EntryKind::folder);
    EXPECT_EQ(medium.RemoveFileIf(kRoot + "none", AnyContent).result, Result::missing);
    {
        // Held open only inside this scope; leaving the scope releases it.
        auto held = medium.Open(kTest0, Disposition::readExisting);
        EXPECT_EQ(medium.RemoveFileIf(kTest0, stampedOfRun7).result, Result::failed);
    }
    // A write-protected card reads, but nothing on it can be made, changed or removed.
    medium.SetWriteProtected(true);
    EXPECT_EQ(medium.RemoveFileIf(kTest0, stampedOfRun7).result, Result::failed);
    EXPECT_EQ(medium.Open(kRoot + "new", Disposition::createNew), nullptr);
    auto reader = medium.Open(kTest0, Disposition::readExisting);
    ASSERT_NE(reader, nullptr);
    Bytes buffer(kBlock);
    EXPECT_EQ(reader->Read(buffer.data(), kBlock), kBlock);
    EXPECT_EQ(CauseOf([&] { reader->Write(buffer.data(), kBlock); }), CFileException::accessDenied);
    reader.reset();
    medium.SetWriteProtected(false);

    medium.PullOut();
    // With the card out, removal fails and the root cannot be listed.
    EXPECT_EQ(medium.RemoveFileIf(kTest0, stampedOfRun7).result, Result::failed);
    EXPECT_EQ(medium.ListNames(kRoot), std::nullopt);
    medium.ReInsert();
    // Back in, with nothing holding the file and the content accepted, test0 is removed.
    EXPECT_EQ(medium.RemoveFileIf(kTest0, stampedOfRun7).result, Result::removed);
    EXPECT_EQ(medium.FileNames(), (std::vector<std::string>{kRoot + "sub/x.vexlorn", kTest1}));
}

TEST(SimulatedMedium, ANewFileIsNeverMadeOverAnExistingName) {
    SimulatedMedium medium(kRoot, Honest(64 * kBlock));
    medium.AddFile(kTest0, Bytes(300, 1));
    medium.AddFile(kRoot + "sub/x", Bytes(1, 2));
    EXPECT_EQ(medium.Open(kTest0, Disposition::createNew), nullptr);
    // sub exists as a folder, made by sub/x, so no file is made over it.
    EXPECT_EQ(medium.Open(kRoot + "sub", Disposition::createNew), nullptr);
    EXPECT_EQ(medium.ReadFileBytes(kTest0, 0, 300), Bytes(300, 1));
}

TEST(SimulatedMedium, FillsPastFourGibibytesOfPatternedBlocks) {
    // A 4 GiB fake on 512 MiB: offsets beyond 32 bits, and the wrap lands test3 on test0's place.
    // Written a mebibyte per request, which keeps the test quick under the sanitizers.
    constexpr std::uint32_t blocksPerFile = static_cast<std::uint32_t>(kGiB / kBlock);
    constexpr std::uint32_t blocksPerWrite = static_cast<std::uint32_t>(kMiB / kBlock);
    // The real 512 MiB is half of one file's GiB, so logical sector L lands on L mod (512 MiB /
    // kBlock). The announced size is one block more than the four files need, which leaves one
    // sector after them.
    SimulatedMedium medium(
        kRoot, {.card = {.announcedBytes = 4 * kGiB + kBlock, .realBytes = 512 * kMiB}});
    // One MiB of run-77 blocks in one buffer, restamped before each write with its file number and
    // block index, so every block read back shows where it was written.
    Bytes blocks;
    for (std::uint32_t i = 0; i < blocksPerWrite; ++i) {
        const Bytes block = StampedBlock(77, 0, 0);
        blocks.insert(blocks.end(), block.begin(), block.end());
    }
    for (std::uint32_t fileNumber = 0; fileNumber < 4; ++fileNumber) {
        auto file = Create(medium, kRoot + "test" + std::to_string(fileNumber) + ".vexlorn");
        for (std::uint32_t first = 0; first < blocksPerFile; first += blocksPerWrite) {
            for (std::uint32_t i = 0; i < blocksPerWrite; ++i)
                Stamp(blocks.data() + i * kBlock, 77, fileNumber, first + i);
            file->Write(blocks.data(), kMiB);
        }
        file->Close();
    }
    // One sector is left: a mebibyte does not fit and leaves nothing, a block does.
    auto last = Create(medium, kRoot + "test4.vexlorn");
    // A mebibyte needs more than the one sector left, so it is refused whole and the file stays
    // empty.
    EXPECT_EQ(CauseOf([&] { last->Write(blocks.data(), kMiB); }), CFileException::diskFull);
    EXPECT_EQ(medium.FileSize(kRoot + "test4.vexlorn"), 0u);
    last->Write(StampedBlock(77, 4, 0).data(), kBlock);
    // The single sector is taken, so a second block is refused.
    EXPECT_EQ(CauseOf([&] { last->Write(blocks.data(), kBlock); }), CFileException::diskFull);
    last->Close();

    // Every place holds the last block written to it: physical sector 0 got test4's block, the
    // others the second half of test3 (logical sectors 14M..16M-1 of 256 bytes).
    const std::uint32_t half = blocksPerFile / 2;
    const auto blockOf = [&](std::uint32_t file, std::uint32_t index) {
        return medium.ReadFileBytes(kRoot + "test" + std::to_string(file) + ".vexlorn",
                                    std::uint64_t{index} * kBlock, kBlock);
    };
    // test4's block at logical 4 GiB wraps to physical sector 0, over test0's first block.
    EXPECT_EQ(blockOf(0, 0), StampedBlock(77, 4, 0));
    EXPECT_EQ(blockOf(0, 1), StampedBlock(77, 3, half + 1));
    // test2's block half−1 lands on physical sector half−1, which was written last by test3's
    // block half+(half−1) = blocksPerFile−1.
    EXPECT_EQ(blockOf(2, half - 1), StampedBlock(77, 3, blocksPerFile - 1));
    EXPECT_EQ(blockOf(3, half - 1), StampedBlock(77, 3, blocksPerFile - 1));
    EXPECT_EQ(blockOf(3, blocksPerFile - 1), StampedBlock(77, 3, blocksPerFile - 1));
}

}  // namespace

// OpenUncached reaches an existing file's store directly through WriteAt and ReadAt at offsets,
// and holds the file's name until the handle goes.
TEST(SimulatedMedium, UncachedFilesTransferThroughTheStoreAndHoldTheName) {
    SimulatedMedium medium(kRoot, Honest(64 * kBlock));
    WriteStampedFile(medium, kTest0, 5, 8);
    // OpenUncached on a missing file throws generic.
    EXPECT_EQ(CauseOf([&] { medium.OpenUncached(kTest1); }), CFileException::generic);

    auto file = medium.OpenUncached(kTest0);
    ASSERT_NE(file, nullptr);
    const Bytes written = RandomBytes(2 * kBlock, 7);
    file->WriteAt(3 * kBlock, written.data(), 2 * kBlock);
    // A write inside the file shows at once to ReadFileBytes.
    EXPECT_EQ(medium.ReadFileBytes(kTest0, 3 * kBlock, 2 * kBlock), written);
    Bytes buffer(3 * kBlock);
    file->ReadAt(2 * kBlock, buffer.data(), 3 * kBlock);
    // Block 2 is the original run-5 block, and blocks 3 and 4 are the new data.
    EXPECT_EQ(buffer, Concatenated({StampedBlock(5, 0, 2), written}));
    EXPECT_EQ(CauseOf([&] { file->ReadAt(6 * kBlock, buffer.data(), 3 * kBlock); }),
              CFileException::generic);  // short of the file's end

    // Held while open, against every other opener and the removal of test files.
    EXPECT_EQ(medium.Open(kTest0, Disposition::readExisting), nullptr);
    // A second uncached open of a held file gives accessDenied, and the removal fails, leaving the
    // file whole.
    EXPECT_EQ(CauseOf([&] { medium.OpenUncached(kTest0); }), CFileException::accessDenied);
    EXPECT_EQ(RemovalOf(medium, kTest0), RemovalOutcome::Result::failed);
    EXPECT_EQ(medium.FileSize(kTest0), 8 * kBlock);
    // Dropping the handle releases the name.
    file.reset();
    EXPECT_NE(medium.Open(kTest0, Disposition::readExisting), nullptr);
}

TEST(SimulatedMedium, UncachedFilesMeetTheFaultsOfTheMedium) {
    SimulatedMedium medium(kRoot, {.card = {.announcedBytes = 64 * kBlock},
                                   .readErrorsFromMediumByte = 6 * kBlock,
                                   .writeErrorsFromMediumByte = 6 * kBlock,
                                   .writeErrorsShowAtFlush = true,
                                   .pullOutAfterBytesWritten = 9 * kBlock});
    // Eight blocks, 8*kBlock bytes, are written towards the 9-block pull-out.
    WriteStampedFile(medium, kTest0, 6, 8);
    const Bytes before = medium.ReadFileBytes(kTest0, 0, 8 * kBlock);
    auto file = medium.OpenUncached(kTest0);
    Bytes buffer(kBlock);
    // The read at 6*kBlock starts at the read error offset.
    EXPECT_EQ(CauseOf([&] { file->ReadAt(6 * kBlock, buffer.data(), kBlock); }),
              CFileException::hardIO);
    // The write waits for the medium, so its error shows at once, and nothing is stored.
    EXPECT_EQ(CauseOf([&] { file->WriteAt(7 * kBlock, buffer.data(), kBlock); }),
              CFileException::hardIO);
    // The refused uncached write stored nothing.
    EXPECT_EQ(medium.ReadFileBytes(kTest0, 0, 8 * kBlock), before);
    // Its writes count towards a pull-out as an open file's do.
    file->WriteAt(0, buffer.data(), kBlock);
    // The write at 0 brings the count to exactly 9 blocks and succeeds, and the pull-out shows at
    // the next operation. The refused write at 7*kBlock did not count, or the total would have
    // reached 9 blocks there.
    EXPECT_EQ(CauseOf([&] { file->ReadAt(0, buffer.data(), kBlock); }),
              CFileException::removedMedia);
    EXPECT_EQ(CauseOf([&] { medium.OpenUncached(kTest0); }), CFileException::removedMedia);
    medium.ReInsert();
    // After ReInsert the uncached handle stays dead, as stale opens do.
    EXPECT_EQ(CauseOf([&] { file->WriteAt(0, buffer.data(), kBlock); }),
              CFileException::removedMedia);
}
