// vexlorn-cli run as a program: exit status, output, and what it leaves on the medium.
#include <sys/mount.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/SameMedium.h"
#include "support/LoopMountedImage.h"
#include "support/OtherMediumOnTop.h"
#include "support/RunningCli.h"
#include "support/SizeLimitedMount.h"

namespace fs = std::filesystem;

namespace {

bool HasTestFiles(const std::string& root) {
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.path().extension() == ".vexlorn") return true;
    return false;
}

// The line of text just before the first line that begins with start; empty when there is none.
std::string LineBefore(const std::string& text, const std::string& start) {
    const std::size_t at = text.find("\n" + start);
    if (at == std::string::npos || at == 0) return {};
    const std::size_t previous = text.rfind('\n', at - 1);
    const std::size_t begin = previous == std::string::npos ? 0 : previous + 1;
    return text.substr(begin, at - begin);
}

// The line right after the first line that begins with start; empty when there is none.
std::string LineAfter(const std::string& text, const std::string& start) {
    std::size_t at = text.rfind(start, 0) == 0 ? 0 : text.find("\n" + start);
    if (at == std::string::npos) return {};
    at = text.find('\n', at + 1);
    if (at == std::string::npos) return {};
    const std::size_t end = text.find('\n', at + 1);
    return text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

constexpr char kQuestion[] = "确认优盘/TF卡/SD卡弹出过并插回来了吗？";
constexpr char kSoundVerdict[] = "鉴定结束！ 您的U盘/TF卡/SD卡一切正常！";
constexpr char kProblemVerdict[] = "鉴定结束！ 您的U盘/TF卡/SD卡有问题！";

}  // namespace

TEST(CommandLine, SimulatedCardsShowBothVerdicts) {
    Outcome honest = RunCli({"--simulate", "64M"});
    EXPECT_EQ(honest.status, 0) << honest.err;
    // However fast the pass, its final size is the last progress line before its time.
    EXPECT_EQ(LineBefore(honest.out, "写入用时").rfind("已写入数据大小：0.06G", 0), 0u)
        << honest.out;
    EXPECT_NE(
        honest.out.find(std::string(kSoundVerdict) + "写入数据大小：0.06G\n校验正确大小：0.06G"),
        std::string::npos)
        << honest.out;

    Outcome fake = RunCli({"--simulate", "64M", "--real", "16M"});
    EXPECT_EQ(fake.status, 1) << fake.err;
    EXPECT_NE(fake.out.find(kProblemVerdict), std::string::npos) << fake.out;
}

TEST(CommandLine, BadUseIsOneClearLineAndStatusTwo) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{},
          {"--simulate", "big"},
          {"/nonexistent/card"},
          {"/tmp"},
          {"--report", "--json", "/tmp"},
          {"--simulate", "64M", "--report", "/nonexistent/r.svg"},
          {"--allow-non-removable", "--report", "/tmp/r.svg", "/tmp"},
          {"--simulate", "8192T"}}) {
        Outcome outcome = RunCli(arguments);
        EXPECT_EQ(outcome.status, 2) << outcome.err;
        EXPECT_EQ(outcome.err.rfind("vexlorn-cli: ", 0), 0u) << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }
}

TEST(CommandLine, AReportThatCannotBeWrittenIsSaidAndNeverPassesForSound) {
    // /dev/full opens, but takes nothing.
    Outcome sound = RunCli({"--simulate", "64M", "--report", "/dev/full"});
    EXPECT_EQ(sound.status, 2);
    EXPECT_NE(sound.out.find(kSoundVerdict), std::string::npos) << sound.out;
    EXPECT_NE(sound.err.find("无法写入报告 /dev/full：" + std::string(std::strerror(ENOSPC))),
              std::string::npos)
        << sound.err;

    Outcome fake = RunCli({"--simulate", "64M", "--real", "16M", "--report", "/dev/full"});
    EXPECT_EQ(fake.status, 1);
    EXPECT_NE(fake.err.find("无法写入报告 /dev/full："), std::string::npos) << fake.err;
}

TEST(CommandLine, RealMediumWithoutPromptReadsPastTheCacheAndCleansUp) {
    SizeLimitedMount medium("8m");
    SKIP_UNLESS_MOUNTED(medium);
    std::ofstream(medium.Root() + "photo.jpg") << "mine";
    Outcome outcome = RunCli({"--no-prompt", "--allow-non-removable", medium.Root()});
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    EXPECT_NE(outcome.out.find("缓存页"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find(kSoundVerdict), std::string::npos) << outcome.out;
    EXPECT_FALSE(HasTestFiles(medium.Root()));
    EXPECT_TRUE(fs::exists(medium.Root() + "photo.jpg"));
}

TEST(CommandLine, WithIopsTheRandomReadsAndWritesFollowTheTestInAFileOfTheirOwn) {
    SizeLimitedMount medium("48m");
    SKIP_UNLESS_MOUNTED(medium);
    std::ofstream(medium.Root() + "photo.jpg") << "mine";
    Outcome outcome =
        RunCli({"--no-prompt", "--allow-non-removable", "--iops", "--json", medium.Root()});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const nlohmann::json report = nlohmann::json::parse(outcome.out);
    const nlohmann::json& performance = report["applicationPerformance"];
    ASSERT_TRUE(performance["measured"].get<bool>()) << performance.dump();
    EXPECT_GT(performance["readIops"].get<double>(), 0);
    EXPECT_GT(performance["writeIops"].get<double>(), 0);
    EXPECT_GE(performance["areaBytes"].get<std::uint64_t>(), 16u << 20);
    EXPECT_NE(outcome.err.find("随机读写：4KiB 随机，队列深度 1：读 "), std::string::npos)
        << outcome.err;
    EXPECT_FALSE(HasTestFiles(medium.Root())) << "its own file goes too";
    EXPECT_TRUE(fs::exists(medium.Root() + "photo.jpg"));
}

TEST(CommandLine, PromptWaitsForEnterAndNoAnswerVerifiesNothing) {
    SizeLimitedMount medium("4m");
    SKIP_UNLESS_MOUNTED(medium);
    Outcome confirmed = RunCli({"--allow-non-removable", medium.Root()}, "\n");
    EXPECT_EQ(confirmed.status, 0) << confirmed.err;
    EXPECT_NE(confirmed.out.find(kQuestion), std::string::npos);
    EXPECT_NE(confirmed.out.find(kSoundVerdict), std::string::npos) << confirmed.out;

    Outcome unanswered = RunCli({"--allow-non-removable", medium.Root()}, "");
    EXPECT_EQ(unanswered.status, 2);
    EXPECT_EQ(unanswered.out.find("鉴定结束"), std::string::npos);
    EXPECT_FALSE(HasTestFiles(medium.Root()));
}

TEST(CommandLine, OneLineSaysWhyTheWritePassEnded) {
    Outcome honest = RunCli({"--simulate", "64M"});
    EXPECT_EQ(LineAfter(honest.out, "写入用时"), "介质已写满。") << honest.out;

    // A counterfeit of four times its real size: the read-back while writing finds the lost data
    // within 64 MiB of its real size, long before the announced size, and measures that size.
    Outcome fake = RunCli({"--simulate", "1G", "--real", "256M"});
    EXPECT_EQ(fake.status, 1) << fake.err;
    const std::string written = LineBefore(fake.out, "写入用时");
    const std::string lead = "已写入数据大小：";
    ASSERT_EQ(written.rfind(lead, 0), 0u) << fake.out;
    EXPECT_LE(std::stod(written.substr(lead.size())), 0.31) << written;
    EXPECT_EQ(LineAfter(fake.out, "写入用时"),
              "已写入的数据有丢失：这张卡实际只存得下约 0.25G，是扩容卡或故障卡。")
        << fake.out;
    EXPECT_NE(fake.out.find(kProblemVerdict), std::string::npos) << fake.out;
}

TEST(CommandLine, CtrlCStopsTheWritePassAndTheWrittenDataIsVerified) {
    // Seconds to fill, and within what --simulate allows on a machine of 2 GiB.
    RunningCli cli({"--simulate", "16G"});
    ASSERT_TRUE(cli.WaitFor("已写入数据大小")) << cli.Output();
    cli.Interrupt();
    Outcome stopped = cli.Finish();
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    EXPECT_EQ(LineAfter(stopped.out, "写入用时"), "您已停止写入。") << stopped.out;
    EXPECT_NE(stopped.out.find(kSoundVerdict), std::string::npos) << stopped.out;
}

TEST(CommandLine, AnotherMediumAtTheDirectoryIsRefusedUntilTheWrittenOneIsBack) {
    SizeLimitedMount medium("4m");
    SKIP_UNLESS_MOUNTED(medium);
    FileSystem& files = PlatformFileSystem();
    const std::optional<MediumIdentity> written = files.Identify(medium.Root());
    ASSERT_TRUE(written);

    RunningCli cli({"--allow-non-removable", medium.Root()});
    ASSERT_TRUE(cli.WaitFor(kQuestion)) << cli.Output();
    OtherMediumOnTop other(medium.Root());
    ASSERT_TRUE(other.Mounted()) << other.Error();
    const std::optional<MediumIdentity> found = files.Identify(medium.Root());
    ASSERT_TRUE(found);
    cli.Answer("\n");
    ASSERT_TRUE(cli.WaitFor("上不是写入的介质")) << cli.Output();
    ASSERT_TRUE(cli.WaitFor(kQuestion)) << cli.Output();
    EXPECT_NE(cli.Output().find(DescribeMedium(*written)), std::string::npos) << cli.Output();
    EXPECT_NE(cli.Output().find(DescribeMedium(*found)), std::string::npos) << cli.Output();

    other.Remove();
    cli.Answer("\n");
    Outcome outcome = cli.Finish();
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    EXPECT_NE(outcome.out.find(kSoundVerdict), std::string::npos) << outcome.out;
    EXPECT_FALSE(HasTestFiles(medium.Root()));
}

TEST(CommandLine, NoAnswerWithAnotherMediumThereDeletesNothing) {
    SizeLimitedMount medium("4m");
    SKIP_UNLESS_MOUNTED(medium);
    RunningCli cli({"--allow-non-removable", medium.Root()});
    ASSERT_TRUE(cli.WaitFor(kQuestion)) << cli.Output();
    OtherMediumOnTop other(medium.Root());
    ASSERT_TRUE(other.Mounted()) << other.Error();
    // A file named like a test file on the other medium is not this test's to delete.
    std::ofstream(medium.Root() + "test0.vexlorn") << "not ours";
    cli.Answer("\n");
    ASSERT_TRUE(cli.WaitFor(kQuestion)) << cli.Output();

    Outcome outcome = cli.Finish();
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out.find("鉴定结束"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.err.find("测试文件未删除"), std::string::npos) << outcome.err;
    EXPECT_TRUE(fs::exists(medium.Root() + "test0.vexlorn"));
    other.Remove();
    EXPECT_TRUE(HasTestFiles(medium.Root()));
}

TEST(CommandLine, EndlessConfirmationsWithAnotherMediumThereGiveUp) {
    SizeLimitedMount medium("4m");
    SKIP_UNLESS_MOUNTED(medium);
    RunningCli cli({"--allow-non-removable", medium.Root()});
    ASSERT_TRUE(cli.WaitFor(kQuestion)) << cli.Output();
    OtherMediumOnTop other(medium.Root());
    ASSERT_TRUE(other.Mounted()) << other.Error();
    // What `yes ""` types, and more than the asking takes.
    cli.Answer(std::string(100, '\n'));
    ASSERT_TRUE(cli.WaitFor("不再询问：确认了 5 次，写入的介质都不在原处。")) << cli.Output();
    Outcome outcome = cli.Finish();
    EXPECT_EQ(outcome.status, 2);
    std::size_t questions = 0;
    for (std::size_t at = 0; (at = outcome.out.find(kQuestion, at)) != std::string::npos; ++at)
        ++questions;
    EXPECT_EQ(questions, 5u) << outcome.out;
    EXPECT_EQ(outcome.out.find("鉴定结束"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.err.find("测试文件未删除"), std::string::npos) << outcome.err;
    other.Remove();
    EXPECT_TRUE(HasTestFiles(medium.Root()));
}

TEST(CommandLine, ACardBackOnAnotherDeviceIsKnownByItsUuid) {
    LoopMountedImage card(16 << 20);
    SKIP_UNLESS_MOUNTED(card);
    FileSystem& files = PlatformFileSystem();
    const std::optional<MediumIdentity> written = files.Identify(card.Root());
    ASSERT_TRUE(written);

    RunningCli cli({"--allow-non-removable", card.Root()});
    ASSERT_TRUE(cli.WaitFor(kQuestion)) << cli.Output();
    // Other cards take the loop device this one had, so that it comes back on another one. Tests
    // running beside this one take and free loop devices too, so it may take a few tries.
    std::vector<std::unique_ptr<LoopMountedImage>> otherCards;
    std::optional<MediumIdentity> reinserted;
    for (int attempt = 0; attempt < 5 && (!reinserted || reinserted->device == written->device);
         ++attempt) {
        card.Unmount();
        otherCards.push_back(std::make_unique<LoopMountedImage>(16 << 20));
        SKIP_UNLESS_MOUNTED(*otherCards.back());
        ASSERT_TRUE(card.Mount());
        reinserted = files.Identify(card.Root());
        ASSERT_TRUE(reinserted);
    }
    ASSERT_NE(reinserted->device, written->device);

    cli.Answer("\n");
    Outcome outcome = cli.Finish();
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    EXPECT_NE(outcome.out.find(kSoundVerdict), std::string::npos) << outcome.out;
    EXPECT_FALSE(HasTestFiles(card.Root()));
}

namespace {

// A medium whose write pass fails: it has no file left to give, so the first test file cannot be
// created while there is room (more than the write pass's margin for a full medium).
constexpr char kRoomyMedium[] = "128m,nr_inodes=1";

}  // namespace

TEST(CommandLine, AFailedWritePassGetsItsVerdictWithoutReinsertion) {
    SizeLimitedMount medium(kRoomyMedium);
    SKIP_UNLESS_MOUNTED(medium);
    Outcome outcome = RunCli({"--json", "--allow-non-removable", medium.Root()}, "");
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    const nlohmann::json report = nlohmann::json::parse(outcome.out);
    EXPECT_EQ(report["verdict"], "problem");
    EXPECT_EQ(report["writeEnd"], "notCreated");
    EXPECT_EQ(report["verifyRan"], false);
    EXPECT_NE(outcome.err.find(kProblemVerdict), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("没有得到插回的确认"), std::string::npos) << outcome.err;
    EXPECT_EQ(LineAfter(outcome.err, "请找商家退货"), "测试文件已删除。") << outcome.err;
}

TEST(CommandLine, ADecliningAnswerEndsTheAsking) {
    SizeLimitedMount sound("4m");
    SKIP_UNLESS_MOUNTED(sound);
    Outcome unverified = RunCli({"--allow-non-removable", sound.Root()}, "n\n\n");
    EXPECT_EQ(unverified.status, 2) << unverified.err;
    EXPECT_EQ(unverified.out.find("鉴定结束"), std::string::npos) << unverified.out;
    EXPECT_EQ(unverified.err, "vexlorn-cli: 没有得到确认，未校验；测试文件已删除\n");
    EXPECT_FALSE(HasTestFiles(sound.Root()));

    // Another medium at the directory, and the written one will not come back: the verdict is
    // known, and the other medium's files are not the test's to delete.
    SizeLimitedMount failed(kRoomyMedium);
    SKIP_UNLESS_MOUNTED(failed);
    RunningCli cli({"--allow-non-removable", failed.Root()});
    ASSERT_TRUE(cli.WaitFor(kQuestion)) << cli.Output();
    OtherMediumOnTop other(failed.Root());
    ASSERT_TRUE(other.Mounted()) << other.Error();
    std::ofstream(failed.Root() + "test1.vexlorn") << "not ours";
    cli.Answer("\n");
    ASSERT_TRUE(cli.WaitFor(kQuestion)) << cli.Output();
    cli.Answer("否\n");
    Outcome outcome = cli.Finish();
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_EQ(outcome.out.find(kQuestion, outcome.out.rfind("您回答介质插不回来")),
              std::string::npos)
        << "asked again after the declining answer:\n"
        << outcome.out;
    EXPECT_NE(outcome.out.find(kProblemVerdict), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("您回答介质插不回来"), std::string::npos) << outcome.out;
    EXPECT_EQ(LineAfter(outcome.out, "请找商家退货"),
              "测试文件未删除：写入的介质不在原处，没有动那里的任何文件。")
        << outcome.out;
    EXPECT_TRUE(fs::exists(failed.Root() + "test1.vexlorn"));
}

TEST(CommandLine, TheRemovalLineNamesWhatCouldNotBeDeleted) {
    SizeLimitedMount medium("4m");
    SKIP_UNLESS_MOUNTED(medium);
    RunningCli cli({"--allow-non-removable", medium.Root()});
    ASSERT_TRUE(cli.WaitFor(kQuestion)) << cli.Output();
    // A file mounted over a test file: unlinking a mount point fails, as on a card gone read-only.
    const std::string pinned = medium.Root() + "test0.vexlorn";
    const std::string cover = medium.Root() + "cover";
    std::ofstream(cover) << "cover";
    ASSERT_EQ(::mount(cover.c_str(), pinned.c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    cli.Answer("\n");
    Outcome outcome = cli.Finish();
    ::umount2(pinned.c_str(), MNT_DETACH);
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_NE(
        outcome.out.find("\n测试文件未能全部删除，仍留在介质上：test0.vexlorn（系统不让删除："),
        std::string::npos)
        << outcome.out;
    EXPECT_EQ(outcome.out.find("测试文件已删除。"), std::string::npos) << outcome.out;
}

// A signal ends the run in any phase but writing, where Ctrl-C only stops the write pass: the pass
// stops, the run's own test files go where the written medium is back, and the program says what
// happened and what is left, with status 128 + the signal.
TEST(CommandLine, ASignalEndsTheRunAndSaysWhatIsLeft) {
    // Seconds of writing and reading: the signal comes long before the pass could end.
    struct OnASimulatedCard {
        const char* what;
        const char* size;
        const char* waitFor;
        int signal;
        int status;
        const char* said;
    } simulated[] = {
        {"SIGTERM while writing", "16G", "已写入数据大小", SIGTERM, 143, "已中断（SIGTERM）"},
        {"Ctrl-C while verifying", "4G", "（模拟卡，不需要弹出）", SIGINT, 130, "已中断（Ctrl-C）"},
    };
    for (const OnASimulatedCard& c : simulated) {
        SCOPED_TRACE(c.what);
        RunningCli cli({"--simulate", c.size});
        ASSERT_TRUE(cli.WaitFor(c.waitFor)) << cli.Output();
        cli.Signal(c.signal);
        // Closing its input now would race the signal: the program ends the run first.
        ASSERT_TRUE(cli.WaitFor("已中断")) << cli.Output();
        const Outcome outcome = cli.Finish();
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        EXPECT_NE(
            outcome.out.find(std::string(c.said) + "：测试没有做完，没有结论。\n测试文件已删除。"),
            std::string::npos)
            << outcome.out;
        EXPECT_EQ(outcome.out.find("鉴定结束"), std::string::npos) << outcome.out;
    }
    {
        SCOPED_TRACE("Ctrl-C at the question");
        SizeLimitedMount medium("4m");
        SKIP_UNLESS_MOUNTED(medium);
        RunningCli cli({"--allow-non-removable", medium.Root()});
        ASSERT_TRUE(cli.WaitFor(kQuestion)) << cli.Output();
        cli.Interrupt();
        // Closing its input now would race the signal: the program ends the run first.
        ASSERT_TRUE(cli.WaitFor("已中断")) << cli.Output();
        const Outcome outcome = cli.Finish();
        EXPECT_EQ(outcome.status, 130) << outcome.err;
        EXPECT_NE(outcome.out.find("已中断（Ctrl-C）"), std::string::npos) << outcome.out;
        EXPECT_EQ(LineAfter(outcome.out, "已中断（Ctrl-C）"), "测试文件已删除。") << outcome.out;
        EXPECT_FALSE(HasTestFiles(medium.Root()));
    }
    {
        SCOPED_TRACE("SIGHUP at the question with the card out");
        SizeLimitedMount medium("4m");
        SKIP_UNLESS_MOUNTED(medium);
        RunningCli cli({"--allow-non-removable", medium.Root()});
        ASSERT_TRUE(cli.WaitFor(kQuestion)) << cli.Output();
        OtherMediumOnTop other(medium.Root());
        ASSERT_TRUE(other.Mounted()) << other.Error();
        std::ofstream(medium.Root() + "backup.vexlorn") << "someone's";
        cli.Signal(SIGHUP);
        // Closing its input now would race the signal: the program ends the run first.
        ASSERT_TRUE(cli.WaitFor("已中断")) << cli.Output();
        const Outcome outcome = cli.Finish();
        EXPECT_EQ(outcome.status, 129) << outcome.err;
        EXPECT_EQ(LineAfter(outcome.out, "已中断（SIGHUP）"),
                  "测试文件未删除：写入的介质不在原处，没有动那里的任何文件。")
            << outcome.out;
        EXPECT_NE(outcome.out.find("下次在这张卡上测试时会先删除"), std::string::npos)
            << outcome.out;
        EXPECT_TRUE(fs::exists(medium.Root() + "backup.vexlorn"));
        other.Remove();
        EXPECT_TRUE(fs::exists(medium.Root() + "test0.vexlorn")) << "left for the next run";
    }
    {
        SCOPED_TRACE("a second signal ends at once");
        RunningCli cli({"--simulate", "16G"});
        ASSERT_TRUE(cli.WaitFor("已写入数据大小")) << cli.Output();
        // Held while both arrive, so that the second comes while the first is being handled; two
        // of one kind would merge into one while pending.
        cli.Signal(SIGSTOP);
        cli.Signal(SIGTERM);
        cli.Signal(SIGHUP);
        cli.Signal(SIGCONT);
        const Outcome outcome = cli.Finish();
        EXPECT_TRUE(outcome.status == 129 || outcome.status == 143) << outcome.status;
        EXPECT_NE(outcome.err.find("再次收到中断，立即退出，不再删除测试文件"), std::string::npos)
            << outcome.err;
    }
}
