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

#include "cli/ReinsertionAnswer.h"
#include "cli/WrittenMedium.h"
#include "engine/TestFiles.h"
#include "sim/SimulatedMedium.h"
#include "support/ForwardingFileSystem.h"

namespace {

using namespace std::chrono_literals;

constexpr char kRoot[] = "card:/";
constexpr std::uint32_t kRunId = 0x0BADCAFE;

std::shared_ptr<SimulatedMedium> NewCard() {
    SimulatedMediumConfig config;
    config.reportedBytes = 1 << 20;
    return std::make_shared<SimulatedMedium>(kRoot, config);
}

void AddTestFile(SimulatedMedium& card, std::uint32_t fileNumber) {
    const Block block = StampedBlock(kRunId, fileNumber).Bytes();
    card.AddFile(TestFileName(kRoot, fileNumber), {block.begin(), block.end()});
}

// Shut until opened: whoever waits at it stays there, as a call into a hung driver does.
struct Gate {
    void Wait() {
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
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
    HangingMedium(std::shared_ptr<SimulatedMedium> card, std::shared_ptr<Gate> gate,
                  bool identifyHangs, bool removalHangs)
        : ForwardingFileSystem(*card),
          m_card(std::move(card)),
          m_gate(std::move(gate)),
          m_identifyHangs(identifyHangs),
          m_removalHangs(removalHangs) {}

    std::optional<MediumIdentity> Identify(const std::string& root) override {
        if (m_identifyHangs) m_gate->Wait();
        return ForwardingFileSystem::Identify(root);
    }
    void WaitForRemovals() override {
        if (m_removalHangs) m_gate->Wait();
    }

  private:
    std::shared_ptr<SimulatedMedium> m_card;
    std::shared_ptr<Gate> m_gate;
    bool m_identifyHangs;
    bool m_removalHangs;
};

constexpr WrittenMedium::Bounds kShortBounds{100ms, 100ms};

WrittenMedium::TestFileLister ListerOf(std::shared_ptr<SimulatedMedium> card) {
    return [card] {
        return std::optional<std::vector<std::string>>(TestFilesOnSimulatedMedium(*card, kRoot));
    };
}

}  // namespace

TEST(MediumCheck, AMismatchNamesWhatWasWrittenAndWhatIsThere) {
    const std::shared_ptr<SimulatedMedium> medium = NewCard();
    const MediumIdentity written = *medium->Identify(kRoot);
    EXPECT_EQ(FindMediumMismatch(*medium, kRoot, written, kRunId), "");

    const MediumIdentity other{written.device, written.fileSystemId + 1, "5678-EF01"};
    const std::string mismatch = FindMediumMismatch(*medium, kRoot, other, kRunId);
    EXPECT_NE(mismatch.find("5678-EF01"), std::string::npos) << mismatch;
    EXPECT_NE(mismatch.find(written.uuid), std::string::npos) << mismatch;

    medium->PullOut();
    const std::string missing = FindMediumMismatch(*medium, kRoot, written, kRunId);
    EXPECT_EQ(missing.rfind("找不到 card:/", 0), 0u) << missing;
    EXPECT_NE(missing.find(written.uuid), std::string::npos) << missing;
}

TEST(MediumCheck, WithoutUuidsTheRunsOwnTestFileDecidesAndTheLineSaysSo) {
    const std::shared_ptr<SimulatedMedium> medium = NewCard();
    MediumIdentity written = *medium->Identify(kRoot);
    written.uuid.clear();
    written.device += 1;  // the card came back on another device, as it does after re-insertion
    const std::string mismatch = FindMediumMismatch(*medium, kRoot, written, kRunId);
    EXPECT_NE(mismatch.find("没有本次写入的测试文件"), std::string::npos) << mismatch;

    AddTestFile(*medium, 0);
    EXPECT_EQ(FindMediumMismatch(*medium, kRoot, written, kRunId), "");
}

TEST(MediumCheck, ALookThatDoesNotAnswerInTimeCountsAsNotBack) {
    const std::shared_ptr<SimulatedMedium> card = NewCard();
    const MediumIdentity written = *card->Identify(kRoot);
    const auto gate = std::make_shared<Gate>();
    const WrittenMedium medium(std::make_shared<HangingMedium>(card, gate, true, false), kRoot,
                               written, kRunId, ListerOf(card), kShortBounds);
    const std::string mismatch = medium.Mismatch();
    EXPECT_NE(mismatch.find("没有响应"), std::string::npos) << mismatch;
    EXPECT_NE(mismatch.find(written.uuid), std::string::npos) << mismatch;
    gate->Open();
}

TEST(MediumCheck, TheRemovalLineSaysOnlyWhatHappened) {
    const std::shared_ptr<SimulatedMedium> card = NewCard();
    const MediumIdentity written = *card->Identify(kRoot);
    const auto whole = std::make_shared<Gate>();
    whole->Open();
    auto over = [&](std::shared_ptr<Gate> gate, bool removalHangs,
                    WrittenMedium::TestFileLister lister) {
        return WrittenMedium(std::make_shared<HangingMedium>(card, gate, false, removalHangs),
                             kRoot, written, kRunId, std::move(lister), kShortBounds);
    };

    AddTestFile(*card, 0);
    AddTestFile(*card, 1);
    card->AddFile(std::string(kRoot) + "photo.jpg", {1, 2, 3});
    EXPECT_EQ(over(whole, false, ListerOf(card)).RemoveTestFiles(true), kTestFilesRemoved);
    ASSERT_EQ(card->FileNames(), std::vector<std::string>{std::string(kRoot) + "photo.jpg"});

    // The simulated card, like a file system, leaves a file that is held open.
    AddTestFile(*card, 0);
    AddTestFile(*card, 1);
    {
        const std::unique_ptr<OpenFile> held =
            card->Open(TestFileName(kRoot, 1), FileSystem::Disposition::openExisting);
        ASSERT_TRUE(held);
        EXPECT_EQ(over(whole, false, ListerOf(card)).RemoveTestFiles(true),
                  "测试文件未能全部删除，仍留在介质上：test1.vexlorn。");
    }

    const auto shut = std::make_shared<Gate>();
    const std::string unfinished = over(shut, true, ListerOf(card)).RemoveTestFiles(false);
    EXPECT_EQ(unfinished.rfind("测试文件未能删除", 0), 0u) << unfinished;
    EXPECT_NE(unfinished.find("没有删完"), std::string::npos) << unfinished;

    const std::string unlisted = over(whole, false, [shut] {
                                     shut->Wait();
                                     return std::optional<std::vector<std::string>>();
                                 }).RemoveTestFiles(false);
    EXPECT_EQ(unlisted.rfind("测试文件可能没有删完", 0), 0u) << unlisted;
    EXPECT_NE(unlisted.find("没有响应"), std::string::npos) << unlisted;

    const std::string unreadable = over(whole, false, [] {
                                       return std::optional<std::vector<std::string>>();
                                   }).RemoveTestFiles(false);
    EXPECT_EQ(unreadable, "测试文件可能没有删完：无法列出 card:/ 中的文件。");
    shut->Open();
}

TEST(MediumCheck, ADirectoryIsListedAsRemovalSeesIt) {
    char folder[] = "/tmp/vexlorn-list-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string root = std::string(folder) + "/";
    for (const char* name : {"test0.vexlorn", "TEST1.VEXLORN", "photo.jpg"})
        std::ofstream(root + name) << "x";
    ASSERT_EQ(::mkdir((root + "test2.vexlorn").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("photo.jpg", (root + "test3.vexlorn").c_str()), 0);

    EXPECT_EQ(TestFilesInDirectory(root),
              (std::vector<std::string>{"TEST1.VEXLORN", "test0.vexlorn"}));
    std::filesystem::remove_all(folder);
    EXPECT_EQ(TestFilesInDirectory(root), std::nullopt);
}

TEST(MediumCheck, FewPlainAnswersDeclineTheReinsertion) {
    struct Case {
        const char* answer;
        bool declines;
    } cases[] = {
        {"n", true},   {"N", true},     {" no \r", true}, {"No", true},    {"否", true},
        {"不", true},  {"没有", true},  {"", false},      {"y", false},    {"yes", false},
        {"好", false}, {"nope", false}, {"n n", false},   {"不是", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeclinesReinsertion(c.answer), c.declines) << "\"" << c.answer << "\"";
}
