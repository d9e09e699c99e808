/*
 * Checks how IsSameMedium decides whether the medium now at a root is the one a run wrote, and how
 * FindMediumMismatchPlainly says that it is not. MediumAtRoot serves files from a SimulatedMedium
 * through ForwardingFileSystem, but answers Identify with whatever identity a case gives, so
 * identity and content can be set independently. Each case builds a fresh MediumAtRoot, puts into
 * test0 what its Holds value names, and asks about the identity the run recorded and the run id
 * kRunId.
 */
#include "engine/SameMedium.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/TestFiles.h"
#include "sim/SimulatedMedium.h"
#include "support/ForwardingFileSystem.h"

namespace {

constexpr char kRoot[] = "card:/";
constexpr std::uint32_t kRunId = 0x5EED1234;
// As the case names show, the fields are the device, the file system id, the UUID, the label and
// the total bytes; kWrittenBare is the same card recorded without a UUID.
const MediumIdentity kWrittenWithUuid{0x0801, 0xabc, "1234-ABCD", "", 0};
const MediumIdentity kWrittenBare{0x0801, 0xabc, "", "", 0};
// The cases expect a UUID of zeros on both sides to settle nothing, which leaves the stamp to
// decide.
constexpr char kZeroUuid[] = "00000000-0000-0000-0000-000000000000";

// What root holds now: whatever identity the test gives it, over files on a simulated medium.
class MediumAtRoot final : public ForwardingFileSystem {
  public:
    explicit MediumAtRoot(std::optional<MediumIdentity> identity)
        : ForwardingFileSystem(m_files), m_files(kRoot, Config()), m_identity(identity) {}

    // The path is ignored. std::nullopt stands for a root whose identity cannot be read, and the
    // first case expects that to fail even when test0 matches.
    std::optional<MediumIdentity> Identify(const std::string&) override { return m_identity; }
    SimulatedMedium& Files() { return m_files; }

    // test0 whose first block is block k of file f of run runId, as the write pass wrote it.
    void AddFirstFile(std::uint32_t runId, std::uint32_t file = 0, std::uint32_t block = 0) {
        // The whole block becomes test0's content, so the file is exactly one block long and its
        // first block carries runId.
        StampedBlock stamped(runId, file);
        stamped.SetBlockIndex(block);
        m_files.AddFile(TestFileName(kRoot, 0),
                        std::vector<std::uint8_t>(stamped.Bytes().begin(), stamped.Bytes().end()));
    }

  private:
    // A 1 MiB card leaves ample room for the single one-block test file a case adds.
    static SimulatedMediumConfig Config() {
        SimulatedMediumConfig config;
        config.card.announcedBytes = 1 << 20;
        return config;
    }

    SimulatedMedium m_files;
    std::optional<MediumIdentity> m_identity;
};

// What test0 holds in a case; nothing means there is no test file at all.
enum class Holds { nothing, thisRunsFirstFile, anotherRunsFirstFile, aLaterBlockOfThisRun };

}  // namespace

// Read together, the cases keep this order. A readable UUID on both sides decides alone, even
// against this run's file. With a UUID missing or all zeros on either side, a matching device and
// file system id pass. Otherwise the stamp at the start of test0 must carry this run's id.
TEST(SameMedium, IdentityFirstThenThisRunsStamp) {
    struct Case {
        const char* what;
        MediumIdentity written;
        std::optional<MediumIdentity> found;
        Holds holds;
        bool same;
    } cases[] = {
        {"root cannot be examined, though its files would match", kWrittenWithUuid, std::nullopt,
         Holds::thisRunsFirstFile, false},
        {"the UUID, back on another device",
         kWrittenWithUuid,
         {{0x0811, 0xdef, "1234-ABCD", "", 0}},
         Holds::nothing,
         true},
        {"another card's UUID on the same device, even holding this run's file",
         kWrittenWithUuid,
         {{0x0801, 0xabc, "5678-EF01", "", 0}},
         Holds::thisRunsFirstFile,
         false},
        {"no UUID, same device and file system id", kWrittenBare, kWrittenBare, Holds::nothing,
         true},
        {"no UUID on one side only, same device and id", kWrittenWithUuid, kWrittenBare,
         Holds::nothing, true},
        {"no UUID, same device, another file system id",
         kWrittenBare,
         {{0x0801, 0xabd, "", "", 0}},
         Holds::nothing,
         false},
        {"no UUID, back on another device with this run's first file",
         kWrittenBare,
         {{0x0843, 0, "", "", 0}},
         Holds::thisRunsFirstFile,
         true},
        {"a wrapped card: a later block of this run where test0 begins",
         kWrittenBare,
         {{0x0843, 0, "", "", 0}},
         Holds::aLaterBlockOfThisRun,
         true},
        {"UUIDs of zeros name nothing: the stamp decides",
         {0x0801, 0xabc, kZeroUuid, "", 0},
         {{0x0900, 0x123, kZeroUuid, "", 0}},
         Holds::thisRunsFirstFile,
         true},
        {"an empty folder on the system disk",
         kWrittenBare,
         {{0x0803, 0x77, "9abc-def0", "", 0}},
         Holds::nothing,
         false},
        {"another card holding another run's test files",
         kWrittenBare,
         {{0x0843, 0, "", "", 0}},
         Holds::anotherRunsFirstFile,
         false},
        {"UUIDs of zeros, nothing of this run",
         {0x0801, 0xabc, kZeroUuid, "", 0},
         {{0x0900, 0x123, kZeroUuid, "", 0}},
         Holds::nothing,
         false},
    };
    for (const Case& c : cases) {
        MediumAtRoot medium(c.found);
        switch (c.holds) {
            case Holds::nothing:
                break;
            case Holds::thisRunsFirstFile:
                medium.AddFirstFile(kRunId);
                break;
            case Holds::anotherRunsFirstFile:
                // Flipping the lowest bit gives a run id that differs from kRunId, as another
                // run's id would.
                medium.AddFirstFile(kRunId ^ 1);
                break;
            case Holds::aLaterBlockOfThisRun:
                // File 3, block 0x1234: the case expects only the run id in the stamp to count,
                // not which file or block the stamp names.
                medium.AddFirstFile(kRunId, 3, 0x1234);
                break;
        }
        EXPECT_EQ(IsSameMedium(medium, kRoot, c.written, kRunId), c.same) << c.what;
    }
}

TEST(SameMedium, AFirstBlockThatIsNoStampedBlockNeverPasses) {
    // A dropped write reads as zeros, which would carry a run id of 0 in its first bytes.
    MediumAtRoot zeros(MediumIdentity{0x0843, 0, "", "", 0});
    zeros.Files().AddFile(TestFileName(kRoot, 0), std::vector<std::uint8_t>(BYTES_PER_BLOCK, 0));
    // Run id 0 is asked for, so only the block failing to be a stamped block at all can turn it
    // down.
    EXPECT_FALSE(IsSameMedium(zeros, kRoot, kWrittenBare, 0));

    // A test file shorter than one block holds no stamp.
    MediumAtRoot cut(MediumIdentity{0x0843, 0, "", "", 0});
    const Block whole = StampedBlock(kRunId, 0).Bytes();
    // Only the first 100 bytes of a stamped block are kept, well short of BYTES_PER_BLOCK.
    cut.Files().AddFile(TestFileName(kRoot, 0),
                        std::vector<std::uint8_t>(whole.begin(), whole.begin() + 100));
    EXPECT_FALSE(IsSameMedium(cut, kRoot, kWrittenBare, kRunId));
}

TEST(SameMedium, AnUnreadableFirstFileIsNotTheWrittenMedium) {
    SimulatedMediumConfig config;
    config.card.announcedBytes = 1 << 20;
    // Reads fail from medium byte 0 on, so test0's stamp cannot be read back.
    config.readErrorsFromMediumByte = 0;
    SimulatedMedium failing(kRoot, config);
    const Block stamped = StampedBlock(kRunId, 0).Bytes();
    failing.AddFile(TestFileName(kRoot, 0),
                    std::vector<std::uint8_t>(stamped.begin(), stamped.end()));
    // Starting from the medium's own identity, flipping one device bit and clearing the UUID leave
    // the identity unable to settle the question; the unreadable stamp must then count as a
    // mismatch.
    MediumIdentity elsewhere = *failing.Identify(kRoot);
    elsewhere.device ^= 1;
    elsewhere.uuid.clear();
    EXPECT_FALSE(IsSameMedium(failing, kRoot, elsewhere, kRunId));
}

// The message names each card by its label and its size in G: 512 MiB reads as 0.50G and 256 MiB
// as 0.25G, and an empty label reads as a disk without a volume label.
TEST(SameMedium, TheMismatchInPlainWordsNamesTheCardsByLabelAndSizeOnly) {
    constexpr std::uint64_t MiB = 1 << 20;
    MediumIdentity written = kWrittenWithUuid;
    written.label = "VEXLORN";
    written.totalBytes = 512 * MiB;
    MediumIdentity unlabelled{0x0fe00, 0xdef, "5678-EF01", "", 256 * MiB};
    // This card has the written card's label and size but another UUID and device, so the message
    // has to say the two only look alike.
    MediumIdentity lookalike{0x0802, 0xdef, "5678-EF01", "VEXLORN", 512 * MiB};
    const struct Case {
        const char* what;
        std::optional<MediumIdentity> found;
        std::string said;  // empty: the written card is back
    } cases[] = {
        {"the written card", written, ""},
        {"nothing at the root", std::nullopt,
         "写入的卡 VEXLORN（0.50G） 还没有插回来：找不到 card:/。"},
        {"a card without a label", unlabelled,
         "写入的卡还没有插回来：写入的是 VEXLORN（0.50G），现在选中的 card:/ 是 "
         "没有卷标的盘（0.25G）。"},
        {"a card of the same label and size", lookalike,
         "写入的卡还没有插回来：写入的是 VEXLORN（0.50G），现在选中的 card:/ 是 "
         "VEXLORN（0.50G），看起来一样，却不是同一张卡。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MediumAtRoot medium(c.found);
        const std::string said = FindMediumMismatchPlainly(medium, kRoot, written, kRunId);
        EXPECT_EQ(said, c.said);
        // The found cards' UUID fragment 5678 must never show up in any message.
        EXPECT_EQ(said.find("5678"), std::string::npos) << "no identifiers";
    }
}
