// The command line's looks at the written medium: what it says when the medium is not back, and
// that a medium which never answers cannot hang it.
#include "engine/SameMedium.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "cli/WrittenMedium.h"
#include "engine/TestFiles.h"
#include "report/CleanUpText.h"
#include "sim/SimulatedMedium.h"
#include "support/ForwardingFileSystem.h"

namespace {

using namespace std::chrono_literals;

// Root of every simulated card here; the test file names and the identity lookups are all built
// from it.
constexpr char kRoot[] = "card:/";
// Stamped into this run's test files; kRunId + 1 below stands for an earlier run, whose files must
// stay.
constexpr std::uint32_t kRunId = 0x0BADCAFE;

// Each test gets its own card announcing 1 << 20 = 1048576 bytes, held by shared_ptr so a
// HangingMedium can keep it alive.
std::shared_ptr<SimulatedMedium> NewCard() {
    SimulatedMediumConfig config;
    config.card.announcedBytes = 1 << 20;
    return std::make_shared<SimulatedMedium>(kRoot, config);
}

// Writes the stamped block for this run and file number under that number's test file name, so the
// checks count it as this run's own.
void AddTestFile(SimulatedMedium& card, std::uint32_t fileNumber) {
    const Block block = StampedBlock(kRunId, fileNumber).Bytes();
    card.AddFile(TestFileName(kRoot, fileNumber), {block.begin(), block.end()});
}

// Shut until opened: whoever waits at it stays there, as a call into a hung driver does.
struct Gate {
    // The predicate makes Wait return at once if Open already ran, and keeps a spurious wakeup
    // from letting a waiter through.
    void Wait() {
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
    // The flag is set under the mutex before notify_all, so no waiter can miss it; once open, the
    // gate stays open for every later call.
    void Open() {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};

// A card whose chosen calls hang at a gate until the test opens it. It owns the card, so a call
// left behind may outlive the test's own references.
class HangingMedium final : public ForwardingFileSystem {
  public:
    // Calls go through the base to *card, while m_card keeps that object alive for as long as this
    // wrapper lives.
    HangingMedium(std::shared_ptr<SimulatedMedium> card, std::shared_ptr<Gate> gate,
                  bool identifyHangs, bool removalHangs)
        : ForwardingFileSystem(*card),
          m_card(std::move(card)),
          m_gate(std::move(gate)),
          m_identifyHangs(identifyHangs),
          m_removalHangs(removalHangs) {}

    // Only the calls chosen by the two flags ever block; every other call is forwarded at once.
    std::optional<MediumIdentity> Identify(const std::string& root) override {
        if (m_identifyHangs) m_gate->Wait();
        return ForwardingFileSystem::Identify(root);
    }
    RemovalOutcome RemoveFileIf(const std::string& name, const ContentCheck& ours) override {
        if (m_removalHangs) m_gate->Wait();
        return ForwardingFileSystem::RemoveFileIf(name, ours);
    }

  private:
    std::shared_ptr<SimulatedMedium> m_card;
    std::shared_ptr<Gate> m_gate;
    bool m_identifyHangs;
    bool m_removalHangs;
};

// Both bounds are 100 ms, so a call stuck at a shut gate is given up quickly.
constexpr WrittenMedium::Bounds kShortBounds{100ms, 100ms};

}  // namespace

TEST(MediumCheck, AMismatchNamesWhatWasWrittenAndWhatIsThere) {
    const std::shared_ptr<SimulatedMedium> medium = NewCard();
    const MediumIdentity written = *medium->Identify(kRoot);
    // An empty string means the identity just read matches the one written.
    EXPECT_EQ(FindMediumMismatch(*medium, kRoot, written, kRunId), "");

    // Differs from the written identity in fileSystemId and uuid; the message must name both
    // uuids.
    const MediumIdentity other{written.device, written.fileSystemId + 1, "5678-EF01", "", 0};
    const std::string mismatch = FindMediumMismatch(*medium, kRoot, other, kRunId);
    EXPECT_NE(mismatch.find("5678-EF01"), std::string::npos) << mismatch;
    EXPECT_NE(mismatch.find(written.uuid), std::string::npos) << mismatch;

    // With the card pulled out, the message starts with the fixed text and the root, and still
    // names the uuid that was written.
    medium->PullOut();
    const std::string missing = FindMediumMismatch(*medium, kRoot, written, kRunId);
    EXPECT_EQ(missing.rfind("找不到 card:/", 0), 0u) << missing;
    EXPECT_NE(missing.find(written.uuid), std::string::npos) << missing;
}

TEST(MediumCheck, WithoutUuidsTheRunsOwnTestFileDecidesAndTheLineSaysSo) {
    const std::shared_ptr<SimulatedMedium> medium = NewCard();
    MediumIdentity written = *medium->Identify(kRoot);
    // With no uuid and a changed device, identity alone cannot decide, so the check looks for this
    // run's test file and names its absence.
    written.uuid.clear();
    written.device += 1;  // the card came back on another device, as it does after re-insertion
    const std::string mismatch = FindMediumMismatch(*medium, kRoot, written, kRunId);
    EXPECT_NE(mismatch.find("没有本次写入的测试文件"), std::string::npos) << mismatch;

    // Once file 0 of this run exists, the same identity counts as back.
    AddTestFile(*medium, 0);
    EXPECT_EQ(FindMediumMismatch(*medium, kRoot, written, kRunId), "");
}

TEST(MediumCheck, ALookThatDoesNotAnswerInTimeCountsAsNotBack) {
    const std::shared_ptr<SimulatedMedium> card = NewCard();
    const MediumIdentity written = *card->Identify(kRoot);
    const auto gate = std::make_shared<Gate>();
    // Identify hangs and removal does not; Mismatch must still return within kShortBounds, saying
    // there was no answer and naming the written uuid.
    const WrittenMedium medium(std::make_shared<HangingMedium>(card, gate, true, false), kRoot,
                               written, kRunId, kShortBounds);
    const std::string mismatch = medium.Mismatch();
    EXPECT_NE(mismatch.find("没有响应"), std::string::npos) << mismatch;
    EXPECT_NE(mismatch.find(written.uuid), std::string::npos) << mismatch;
    // Lets the Identify still waiting finish; its HangingMedium owns the card, so that call
    // outlives nothing it uses.
    gate->Open();
}

TEST(MediumCheck, OnlyThisRunsTestFilesGoAndTheLineSaysWhatStayed) {
    const std::shared_ptr<SimulatedMedium> card = NewCard();
    const MediumIdentity written = *card->Identify(kRoot);
    const auto whole = std::make_shared<Gate>();
    // Opened at once, so wrappers built over it forward every call without waiting.
    whole->Open();
    // Each call builds a fresh WrittenMedium over a new HangingMedium; removalHangs picks whether
    // RemoveFileIf waits at the given gate.
    auto over = [&](std::shared_ptr<Gate> gate, bool removalHangs) {
        return WrittenMedium(std::make_shared<HangingMedium>(card, gate, false, removalHangs),
                             kRoot, written, kRunId, kShortBounds);
    };
    const std::string root = kRoot;

    AddTestFile(*card, 0);
    AddTestFile(*card, 1);
    // Another run's test file under this run's third name, and user files that merely look alike.
    const Block earlier = StampedBlock(kRunId + 1, 2).Bytes();
    card->AddFile(TestFileName(kRoot, 2), {earlier.begin(), earlier.end()});
    card->AddFile(root + "photo.jpg", {1, 2, 3});
    card->AddFile(root + "my-data.vexlorn", {earlier.begin(), earlier.end()});
    card->AddFile(TestFileName(kRoot, 3), {earlier.begin(), earlier.end()});

    // RemoveTestFiles(3) covers test file numbers 0 to 2: files 0 and 1 go, file 2 stays as
    // notOurs because its stamp is kRunId + 1, and test3, photo.jpg and my-data.vexlorn are
    // neither touched nor listed.
    const TestFileCleanUp cleanUp = over(whole, false).RemoveTestFiles(3);
    EXPECT_EQ(cleanUp.removed, (std::vector<std::string>{"test0.vexlorn", "test1.vexlorn"}));
    ASSERT_EQ(cleanUp.left.size(), 1u);
    EXPECT_EQ(cleanUp.left[0].name, "test2.vexlorn");
    EXPECT_EQ(cleanUp.left[0].why, LeftTestFile::Why::notOurs);
    // Exactly these four files remain on the card.
    EXPECT_EQ(card->FileNames(),
              (std::vector<std::string>{root + "my-data.vexlorn", root + "photo.jpg",
                                        TestFileName(kRoot, 2), TestFileName(kRoot, 3)}));
    // The line must start with the fixed text followed by test2's name.
    EXPECT_EQ(
        FormatCleanUpLine(cleanUp).rfind("测试文件未能全部删除，仍留在介质上：test2.vexlorn（", 0),
        0u)
        << FormatCleanUpLine(cleanUp);

    // A file held open stays, with the system's reason.
    AddTestFile(*card, 0);
    {
        // While this handle is open, removal fails with Why::failed and a non-empty reason; once
        // the block closes it, the next clean-up removes the file and gives kTestFilesRemoved.
        const std::unique_ptr<OpenFile> held =
            card->Open(TestFileName(kRoot, 0), FileSystem::Disposition::readExisting);
        ASSERT_TRUE(held);
        const TestFileCleanUp refused = over(whole, false).RemoveTestFiles(1);
        ASSERT_EQ(refused.left.size(), 1u);
        EXPECT_EQ(refused.left[0].why, LeftTestFile::Why::failed);
        EXPECT_FALSE(refused.left[0].reason.empty());
    }
    EXPECT_EQ(FormatCleanUpLine(over(whole, false).RemoveTestFiles(1)), kTestFilesRemoved);

    // Nothing at all is touched where another medium stands at the root.
    AddTestFile(*card, 0);
    // Differs only in uuid, and WrittenMedium sits straight on the card, so the state is
    // mediumNotBack and test file 0 is still there.
    MediumIdentity elsewhere = written;
    elsewhere.uuid = "5678-EF01";
    const TestFileCleanUp notBack =
        WrittenMedium(card, kRoot, elsewhere, kRunId, kShortBounds).RemoveTestFiles(1);
    EXPECT_EQ(notBack.state, TestFileCleanUp::State::mediumNotBack);
    EXPECT_TRUE(card->FileSize(TestFileName(kRoot, 0)));

    // The gate stays shut and removal hangs, so the clean-up gives up as noAnswer and its line
    // says the files were not all removed.
    const auto shut = std::make_shared<Gate>();
    const TestFileCleanUp unfinished = over(shut, true).RemoveTestFiles(1);
    EXPECT_EQ(unfinished.state, TestFileCleanUp::State::noAnswer);
    EXPECT_NE(FormatCleanUpLine(unfinished).find("没有删完"), std::string::npos);
    // Lets the removal left waiting finish.
    shut->Open();
}
