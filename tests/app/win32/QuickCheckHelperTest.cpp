// The quick check left to a second instance of Vexlorn.exe, started through the shell's "runas"
// (which Wine grants without asking): the instance connects back over its pipe and tells what
// it did, here the refusal a folder that is no card's root gets, word for word as the check in
// this process gives it; a program that cannot start, or that ends without connecting, is
// reported without a check.
#include "engine/quick/QuickCheckInHelper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

struct Recorder final : CardQuickCheckListener {
    void Unmounted(const CardPartition&) override { ++told; }
    void EarlierCheckPutBack(const RestoreOutcome&) override { ++told; }
    void Progressed(const QuickCheckProgress&) override { ++told; }
    int told = 0;
};

TEST(QuickCheckHelper, TheSecondInstanceTellsWhatTheCheckSaidOverItsPipe) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "vexlorn-not-a-card";
    std::filesystem::create_directories(folder);
    const std::u8string utf8 = folder.u8string();
    const std::string mountPoint(utf8.begin(), utf8.end());

    Recorder here;
    const CardQuickCheckOutcome local =
        CheckCardQuickly({mountPoint, false, QuickCheckJournalFolder()}, here);
    Recorder relayed;
    const CardQuickCheckOutcome helped =
        CheckCardQuicklyInHelper(mountPoint, relayed, VEXLORN_PROGRAM_PATH);
    std::filesystem::remove(folder);

    ASSERT_NE(local.refusal.find("不是卡的根目录"), std::string::npos) << local.refusal;
    EXPECT_EQ(helped.refusal, local.refusal);
    EXPECT_EQ(helped.answer.result.kind, QuickCheckResult::Kind::notChecked);
    EXPECT_EQ(relayed.told, 0);
}

TEST(QuickCheckHelper, AProgramThatDoesNotStartOrNeverConnectsChecksNothing) {
    Recorder listener;
    const CardQuickCheckOutcome missing =
        CheckCardQuicklyInHelper("E:\\", listener, "C:\\windows\\no-such-program.exe");
    EXPECT_EQ(missing.refusal.rfind("无法以管理员身份启动快速检测：", 0), 0u) << missing.refusal;

    // A program that ends at once, knowing nothing of the pipe.
    const CardQuickCheckOutcome silent =
        CheckCardQuicklyInHelper("E:\\", listener, "C:\\windows\\system32\\hostname.exe");
    EXPECT_EQ(silent.refusal, "快速检测的进程没有连回本程序");
    EXPECT_EQ(silent.answer.result.kind, QuickCheckResult::Kind::notChecked);
    EXPECT_EQ(listener.told, 0);
}

}  // namespace
