// Only what the run wrote: what stands under the test files' names before the write pass, the
// removal of exactly this run's files afterwards, and a card that comes back write-protected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/StatusText.h"
#include "engine/TestFileCleanUp.h"
#include "engine/TestFiles.h"
#include "engine/Verdict.h"
#include "sim/SimulatedMedium.h"
#include "support/TestHost.h"

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;
const std::string kRoot = "sim:/";

// Copies the stamped first block for a run id and file number into a byte vector, so a test can
// lay it at the head of a file it puts on the medium and make that file look like the named run's
// test file.
std::vector<std::uint8_t> BlockOf(std::uint32_t runId, std::uint32_t fileNumber) {
    const Block block = StampedBlock(runId, fileNumber).Bytes();
    return {block.begin(), block.end()};
}

}  // namespace

TEST(OwnTestFiles, AnEarlierRunsTestFilesGoFirstAndTheRunSaysSo) {
    SimulatedMedium medium(kRoot, {.card = {.announcedBytes = 6 * MiB}});
    std::vector<std::uint8_t> stale(2 * MiB);
    // Only the first block carries run 0xE0's stamp, and the rest of the 2 MiB stays zero; the
    // head alone is expected to mark the file as an earlier run's.
    const std::vector<std::uint8_t> head = BlockOf(0xE0, 1);
    std::copy(head.begin(), head.end(), stale.begin());
    medium.AddFile(TestFileName(kRoot, 1), stale);
    medium.AddFile(kRoot + "photo.jpg", {1, 2, 3});
    // This file must survive both passes untouched, as the final name check shows.
    medium.AddFile(kRoot + "TEST0.VEXLORN", {4, 5, 6});  // another name where case counts

    TestHost host(medium, kRoot);
    host.Write();
    // Only the stamped file is reported as removed, by its bare name without the root.
    EXPECT_EQ(host.run.m_earlierFilesRemoved, std::vector<std::string>{"test1.vexlorn"});
    // The whole free space was tested, the stale file's share included.
    EXPECT_EQ(host.run.m_eWriteEnd, WriteEnd::full);
    // On a 6 MiB card, at least 5 MiB written means the 2 MiB the stale file held were freed and
    // filled again.
    EXPECT_GE(host.run.m_nWrittenMB, 5u);
    EXPECT_TRUE(host.Verify());
    EXPECT_TRUE(host.run.m_cleanUp.AllRemoved());
    EXPECT_EQ(medium.FileNames(),
              (std::vector<std::string>{kRoot + "TEST0.VEXLORN", kRoot + "photo.jpg"}));
}

TEST(OwnTestFiles, AnythingElseUnderATestFilesNameStopsTheRunBeforeItWrites) {
    struct Case {
        const char* what;
        std::string name;
        std::vector<std::uint8_t> content;
        NameInTheWay::Why why;
    } cases[] = {
        {"a user's file", "test0.vexlorn", {9, 9, 9}, NameInTheWay::Why::notOurs},
        {"a folder", "test1.vexlorn/inside.txt", {9}, NameInTheWay::Why::notAFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedMedium medium(kRoot, {.card = {.announcedBytes = 4 * MiB}});
        // For the folder case, a file inside "test1.vexlorn" makes that name a folder on the
        // simulated medium.
        medium.AddFile(kRoot + c.name, c.content);
        TestHost host(medium, kRoot);
        host.Write();
        EXPECT_EQ(host.run.m_eWriteEnd, WriteEnd::nameTaken);
        EXPECT_EQ(host.run.m_nameInTheWay.why, c.why);
        EXPECT_EQ(host.run.m_nWrittenBlocks, 0u);
        EXPECT_EQ(host.run.m_nFilesCreated, 0u);
        // The run ended because of something already on the card, so the pass is not counted as a
        // card failure.
        EXPECT_FALSE(WritePassFailed(host.run)) << "the card is not to blame";
        EXPECT_EQ(medium.FileNames(), std::vector<std::string>{kRoot + c.name});
        // The content is read back to show that the blocking entry was neither overwritten nor
        // removed.
        EXPECT_EQ(medium.ReadFileBytes(kRoot + c.name, 0, 16), c.content);
        const std::string line = DescribeWriteEnd(host.run);
        // The status line must name the blocking entry: for "test1.vexlorn/inside.txt" the part
        // before '/' is "test1.vexlorn", and for "test0.vexlorn" find returns npos, so substr
        // keeps the whole name.
        EXPECT_NE(line.find(c.name.substr(0, c.name.find('/'))), std::string::npos) << line;
        // The line must also carry the phrase saying the card is not at fault.
        EXPECT_NE(line.find("不是卡的问题"), std::string::npos) << line;
    }
}

// A 3 MiB card fits in one test file, so exactly one file is expected to be left behind, with the
// write-protection named as its reason.
TEST(OwnTestFiles, AWriteProtectedCardVerifiesAndItsFilesStayWithTheReason) {
    SimulatedMedium medium(kRoot, {.card = {.announcedBytes = 3 * MiB}});
    TestHost host(medium, kRoot);
    host.Write();
    medium.SetWriteProtected(true);
    EXPECT_TRUE(host.Verify()) << "a good card that came back locked is still good";
    const TestFileCleanUp& cleanUp = host.run.m_cleanUp;
    EXPECT_EQ(cleanUp.state, TestFileCleanUp::State::done);
    ASSERT_EQ(cleanUp.left.size(), 1u);
    EXPECT_EQ(cleanUp.left[0].why, LeftTestFile::Why::failed);
    EXPECT_NE(cleanUp.left[0].reason.find("write-protected"), std::string::npos);
    EXPECT_EQ(medium.FileNames(), std::vector<std::string>{TestFileName(kRoot, 0)});
}

TEST(OwnTestFiles, TheCleanUpTakesOnlyFilesStampedByThisRunAndOnlyFromTheWrittenMedium) {
    SimulatedMedium medium(kRoot, {.card = {.announcedBytes = 3 * MiB}});
    TestHost host(medium, kRoot);
    host.Write();
    const TestRun& run = host.run;
    ASSERT_EQ(run.m_nFilesCreated, 1u);

    // Swapped for another card (another file system) while verifying: nothing is touched.
    MediumIdentity another = *run.m_writtenMedium;
    // A differing uuid stands for a different file system under the same root, and cleanup must
    // refuse it just as it refuses a missing identity.
    another.uuid = "0000-1234";
    EXPECT_EQ(RemoveOwnTestFiles(medium, kRoot, another, run.m_nRunId, 1).state,
              TestFileCleanUp::State::mediumNotBack);
    EXPECT_EQ(RemoveOwnTestFiles(medium, kRoot, std::nullopt, run.m_nRunId, 1).state,
              TestFileCleanUp::State::mediumNotBack);
    // Another run's stamp under this run's name: not this run's file.
    const TestFileCleanUp otherRun =
        RemoveOwnTestFiles(medium, kRoot, run.m_writtenMedium, run.m_nRunId + 1, 1);
    ASSERT_EQ(otherRun.left.size(), 1u);
    EXPECT_EQ(otherRun.left[0].why, LeftTestFile::Why::notOurs);
    EXPECT_EQ(medium.FileNames(), std::vector<std::string>{TestFileName(kRoot, 0)});

    // With the written medium's identity and the run's own id, the one file created is removed.
    const TestFileCleanUp own =
        RemoveOwnTestFiles(medium, kRoot, run.m_writtenMedium, run.m_nRunId, 1);
    EXPECT_EQ(own.removed, std::vector<std::string>{"test0.vexlorn"});
    EXPECT_TRUE(medium.FileNames().empty());
}

TEST(OwnTestFiles, OnlyNamesTheSystemMayTakeForATestFileAreLookedAt) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> number;
    } cases[] = {
        {"test0.vexlorn", 0u},   {"TEST12.VEXLORN", 12u},   {"Test3.VexLorn", 3u},
        {"test.vexlorn", {}},    {"test01.vexlorn", {}},    {"test-1.vexlorn", {}},
        {"my-data.vexlorn", {}}, {"test1.vexlorn.bak", {}}, {"test99999999999.vexlorn", {}},
    };
    // Matching ignores case but wants "test", a plain decimal number without a leading zero or
    // sign, and ".vexlorn" at the very end; 99999999999 exceeds 4294967295, so it gives no number.
    for (const Case& c : cases) EXPECT_EQ(TestFileNumberOf(c.name), c.number) << c.name;
}
