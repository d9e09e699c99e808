// vexlorn-cli: the card test on a terminal. Fills ROOT with test files, has the user eject and
// re-insert the medium, verifies, prints the verdict and removes the test files.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/BoundedCall.h"
#include "cli/JsonReport.h"
#include "cli/Options.h"
#include "cli/PassRunner.h"
#include "cli/ReinsertionAnswer.h"
#include "cli/ReportPath.h"
#include "cli/SimulatedCard.h"
#include "cli/TestRoot.h"
#include "cli/WrittenMedium.h"
#include "engine/ApplicationPerformance.h"
#include "engine/CardSession.h"
#include "engine/StatusText.h"
#include "engine/TestFiles.h"
#include "engine/Verdict.h"
#include "platform/PageCache.h"
#include "platform/Thread.h"
#include "report/CleanUpText.h"
#include "report/ReportBuilder.h"
#include "report/ReportText.h"
#include "report/SvgReport.h"
#include "sim/SimulatedMedium.h"

namespace {

constexpr int kExitSound = 0;
constexpr int kExitProblem = 1;
constexpr int kExitBadUse = 2;

constexpr char kSimulatedRoot[] = "模拟卡:/";

constexpr char kCacheMayAnswerNote[] =
    "注意：这个文件系统由用户态驱动（FUSE）提供，写入时的抽查读到的可能是系统缓存而不是卡本身："
    "丢失的数据可能发现得晚，写入时也不测实际容量。";

volatile sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) {
    g_interrupted = 1;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "vexlorn-cli: %s\n", message.c_str());
    return kExitBadUse;
}

// A worker still uses the medium and may never return: end without destroying anything it uses.
[[noreturn]] void EndLeavingWorkBehind(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

std::string WithoutFullStop(std::string line) {
    const std::string stop = "。";
    if (line.size() >= stop.size() &&
        line.compare(line.size() - stop.size(), stop.size(), stop) == 0)
        line.resize(line.size() - stop.size());
    return line;
}

// With --json standard output carries the one JSON object and nothing else: the text goes to
// standard error, and the returned stream is the original standard output.
std::FILE* MoveTextToStandardError() {
    std::fflush(stdout);
    const int json = ::dup(STDOUT_FILENO);
    if (json < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return nullptr;
    return ::fdopen(json, "w");
}

// Flushes the test files to the medium and drops their cached pages, so that the verify pass reads
// the medium itself. False when the medium did not finish within bound.
bool ForgetCachedTestFiles(const std::string& root, std::uint32_t filesCreated,
                           std::chrono::milliseconds bound) {
    const std::optional<std::uint32_t> files = CallWithin<std::uint32_t>(bound, [root, filesCreated] {
        std::uint32_t count = 0;
        for (std::uint32_t number = 0; number < filesCreated; ++number)
            if (FlushAndForgetCachedPages(TestFileName(root, number))) ++count;
        return count;
    });
    if (!files) return false;
    std::printf("已把 %u 个测试文件写到介质上并丢弃了它们的缓存页：校验读的是介质本身。\n", *files);
    return true;
}

// Why the write pass ended, in one line, and a warning when it wrote nothing to check.
void PrintWriteEnd(const TestRun& run) {
    if (const std::string earlier = FormatEarlierFilesLine(run.m_earlierFilesRemoved);
        !earlier.empty())
        std::printf("%s\n", earlier.c_str());
    std::printf("%s\n", DescribeWriteEnd(run).c_str());
    if (run.m_nWrittenMB == 0 && run.m_eWriteEnd != WriteEnd::nameTaken)
        std::printf(
            "注意：一点数据也没有写进去（介质已满或拒绝写入），下面的结果说明不了它的容量。\n");
}

// The verdict and the line on the test files, the report's lines after them, and the report as a
// picture and as JSON where asked for. False when the picture could not be written; why is said.
bool PrintReport(const CardReport& report, const CliOptions& options, std::FILE* jsonOut) {
    std::printf("%s\n%s\n", JoinLines(report.verdictLines, "\n").c_str(),
                FormatCleanUpLine(report.cleanUp).c_str());
    for (const std::string& line : FormatReportLines(report)) std::printf("%s\n", line.c_str());
    std::string reportFailure;
    if (!options.svgReport.empty()) reportFailure = WriteSvgReport(report, options.svgReport);
    if (!reportFailure.empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "vexlorn-cli: 无法写入报告 %s：%s\n", options.svgReport.c_str(),
                     reportFailure.c_str());
    }
    if (jsonOut) {
        std::fflush(stdout);
        std::fprintf(jsonOut, "%s\n", FormatJsonReport(report).c_str());
        std::fclose(jsonOut);
    }
    return reportFailure.empty();
}

// No verdict from the verify pass (a failed write pass and the medium not back, or a verify pass
// that stood still): the problem verdict with why it could not verify, status 1 with or without
// the picture.
int EndWithoutVerify(const TestRun& run, const std::string& whyNotVerified,
                     const TestFileCleanUp& cleanUp, const CliOptions& options,
                     std::FILE* jsonOut) {
    CardReport report = BuildCardReportWithoutVerify(run, whyNotVerified);
    report.cleanUp = cleanUp;
    if (options.iops) report.iops = IopsResult{.failure = "校验没有进行，没有测"};
    PrintReport(report, options, jsonOut);
    return kExitProblem;
}

void CatchInterrupt() {
    g_interrupted = 0;
    struct sigaction interrupt = {};
    interrupt.sa_handler = OnInterrupt;
    interrupt.sa_flags = SA_RESETHAND;  // a second Ctrl-C ends the program at once
    ::sigaction(SIGINT, &interrupt, nullptr);
}

// How long the random reads and writes may take in all: filling their file takes a minute on a
// card of 4 MB/s; one that has not ended long after counts as not answering.
constexpr std::chrono::minutes kIopsBound{10};

// The random reads and writes, in a file of their own once the test files are gone, so that they
// find room and touch nothing else, and only on the medium verified (tested). Ctrl-C stops them;
// their file is removed all the same.
IopsResult MeasureIopsOnTerminal(const std::shared_ptr<FileSystem>& medium, const std::string& root,
                                 const std::optional<MediumIdentity>& tested, bool testFilesGone) {
    if (!testFilesGone) return IopsResult{.failure = "测试文件没有删干净，没有测"};
    if (!tested) return IopsResult{.failure = "无法识别校验过的介质，没有测"};
    const IopsOptions options;
    std::printf(
        "测 4KiB 随机读写：先写一个测试文件（最大 %lluMiB），再随机读、写各 %.0f 秒"
        "（Ctrl-C 停止）\n",
        static_cast<unsigned long long>(options.areaBytes >> 20), options.secondsEach);
    std::fflush(stdout);
    // Shared with the worker, which a medium that stops answering may keep past the bound.
    struct Run {
        std::atomic<int> stop{0};
        std::atomic<bool> ended{false};
        IopsResult result;  // the worker's until it sets ended
    };
    auto run = std::make_shared<Run>();
    const bool started = StartWorkerThread([run, medium, root, tested, options] {
        run->result = MeasureIops(*medium, root, *tested, options, run->stop);
        run->ended = true;
    });
    if (!started) return IopsResult{.failure = "无法启动测试线程，没有测"};
    CatchInterrupt();
    const auto start = std::chrono::steady_clock::now();
    while (!run->ended) {
        if (g_interrupted != 0) run->stop = 1;
        if (std::chrono::steady_clock::now() - start > kIopsBound) {
            NoteAbandonedWork();
            ::signal(SIGINT, SIG_DFL);
            return IopsResult{.failure = "介质没有响应：随机读写测试 10 分钟还没有结束"};
        }
        SleepMilliseconds(100);
    }
    ::signal(SIGINT, SIG_DFL);
    return run->result;
}

// No confirmation for a run that has not failed: there is no verdict.
int EndUnconfirmed(const WrittenMedium& medium, const TestRun& run) {
    const std::string mismatch = medium.Mismatch();
    if (!mismatch.empty()) return Fail(mismatch + "；没有得到确认，未校验，测试文件未删除");
    return Fail("没有得到确认，未校验；" +
                WithoutFullStop(FormatCleanUpLine(medium.RemoveTestFiles(run.m_nFilesCreated))));
}

int RunCommandLine(int argc, char** argv) {
    auto parsed = ParseCliOptions(argc, argv);
    if (auto* error = std::get_if<std::string>(&parsed))
        return Fail(*error + "（vexlorn-cli --help 查看用法）");
    const CliOptions& options = std::get<CliOptions>(parsed);
    if (options.help) {
        std::fputs(kCliUsage, stdout);
        return kExitSound;
    }

    std::FILE* jsonOut = nullptr;
    if (options.json && !(jsonOut = MoveTextToStandardError()))
        return Fail("无法把文字改到标准错误");

    std::string root;
    std::optional<std::string> testedRoot;  // a real medium's, which the report must not land on
    if (options.simulateBytes) {
        if (const std::optional<std::uint64_t> memory = PhysicalMemoryBytes()) {
            const std::string tooLarge =
                CheckSimulatedSize(*options.simulateBytes, options.realBytes, *memory);
            if (!tooLarge.empty()) return Fail(tooLarge);
        }
        root = kSimulatedRoot;
    } else {
        TestRootCheck check = CheckTestRoot(options.root, options.allowNonRemovable);
        if (!check.error.empty()) return Fail(check.error);
        root = check.root;
        testedRoot = root;
    }
    if (!options.svgReport.empty()) {
        const std::string refused = CheckReportPath(options.svgReport, testedRoot);
        if (!refused.empty()) return Fail(refused);
    }

    std::shared_ptr<SimulatedMedium> simulated;
    if (options.simulateBytes) {
        SimulatedMediumConfig config;
        config.reportedBytes = *options.simulateBytes;
        config.realBytes = options.realBytes;
        simulated = std::make_shared<SimulatedMedium>(kSimulatedRoot, config);
        std::printf("%s\n", DescribeSimulatedCard(config.reportedBytes, config.realBytes).c_str());
    }

    // The platform's file system lives as long as the process; a simulated card as long as the
    // last call that may use it.
    const std::shared_ptr<FileSystem> medium =
        simulated ? std::shared_ptr<FileSystem>(simulated)
                  : std::shared_ptr<FileSystem>(&PlatformFileSystem(), [](FileSystem*) {});
    CardSession test(*medium, nullptr);
    // The command line reads every written block back, past the first differing one.
    test.SetFullRead(true);
    const TestRun& run = test.Run();

    const WrittenMedium::Bounds bounds;
    // The medium as written: the one that must be back at root before verifying.
    const std::optional<std::optional<MediumIdentity>> written =
        CallWithin<std::optional<MediumIdentity>>(
            bounds.answer, [medium, root] { return medium->Identify(root); });
    if (!written || !*written) return Fail("无法识别 " + root + " 所在的文件系统");
    if (const std::optional<MediumHeldBy> holder = test.ClaimMedium(**written))
        return Fail(root + " 上的介质正由另一个 Vexlorn（进程 " +
                    std::to_string(holder->processId) + "）测试，不能同时再测");

    if (!medium->ReadsReachTheMedium(root)) std::printf("%s\n", kCacheMayAnswerNote);

    CatchInterrupt();

    std::printf("写入测试文件到 %s（Ctrl-C 停止写入）\n", root.c_str());
    PassWatch watch;
    watch.stopAsked = [] {
        const bool asked = g_interrupted != 0;
        g_interrupted = 0;
        return asked;
    };
    if (RunPass(test, Pass::write, root, watch) != PassOutcome::ended)
        return Fail("无法启动写入线程");
    ::signal(SIGINT, SIG_DFL);
    PrintWriteEnd(run);
    // Stopped before a byte was written by something that is not the card's: nothing to verify.
    if (run.m_eWriteEnd == WriteEnd::nameTaken && run.m_nFilesCreated == 0)
        return Fail("未写入，未校验：" + root + " 上有东西占用了测试文件名");

    const WrittenMedium writtenMedium(medium, root, **written, run.m_nRunId, bounds);

    if (simulated) std::printf("（模拟卡，不需要弹出）\n");
    if (simulated || options.noPrompt) {
        std::string mismatch = writtenMedium.Mismatch();
        if (mismatch.empty() && !simulated &&
            !ForgetCachedTestFiles(root, run.m_nFilesCreated, bounds.removal))
            mismatch = root + " 上的介质没有在限定时间内写完缓存";
        if (!mismatch.empty()) {
            if (WritePassFailed(run))
                return EndWithoutVerify(run, mismatch,
                                        writtenMedium.RemoveTestFiles(run.m_nFilesCreated),
                                        options, jsonOut);
            return Fail(mismatch + "；未校验，测试文件未删除");
        }
    } else if (const ReinsertionOutcome asked = AskForReinsertion(
                   std::cin, std::cout, [&writtenMedium] { return writtenMedium.Mismatch(); },
                   root);
               asked.reply != Reply::confirmed) {
        if (!WritePassFailed(run)) return EndUnconfirmed(writtenMedium, run);
        const std::string mismatch = writtenMedium.Mismatch();
        std::string why = asked.reply == Reply::declined ? "您回答介质插不回来"
                          : asked.reply == Reply::gaveUp
                              ? "没有等到介质插回：" + asked.whyGaveUp
                              : "没有得到插回的确认";
        if (!mismatch.empty()) why += "，" + mismatch;
        return EndWithoutVerify(run, why, writtenMedium.RemoveTestFiles(run.m_nFilesCreated),
                                options, jsonOut);
    }

    // The medium as verified: the random reads and writes go to this one only.
    const std::optional<std::optional<MediumIdentity>> verified =
        CallWithin<std::optional<MediumIdentity>>(
            bounds.answer, [medium, root] { return medium->Identify(root); });
    switch (RunPass(test, Pass::verify, root, watch)) {
        case PassOutcome::notStarted:
            return Fail("无法启动校验线程");
        case PassOutcome::stalled:
            EndLeavingWorkBehind(EndWithoutVerify(
                run,
                "介质没有响应：校验在 " +
                    std::to_string(
                        std::chrono::duration_cast<std::chrono::seconds>(watch.verifyStallBound)
                            .count()) +
                    " 秒内没有进展",
                TestFileCleanUp(), options, jsonOut));
        case PassOutcome::cleanUpStalled: {
            CardReport report = BuildCardReport(run);
            report.cleanUp.state = TestFileCleanUp::State::noAnswer;
            PrintReport(report, options, jsonOut);
            EndLeavingWorkBehind(report.sound ? kExitSound : kExitProblem);
        }
        case PassOutcome::ended:
            break;
    }
    CardReport report = BuildCardReport(run);
    if (options.iops)
        report.iops = MeasureIopsOnTerminal(medium, root, verified.value_or(std::nullopt),
                                            report.cleanUp.AllRemoved());
    const bool reportWritten = PrintReport(report, options, jsonOut);
    if (test.GetVerdict() != CardSession::Verdict::sound) return kExitProblem;
    // A sound card, but the picture asked for is missing: the run did not do what it was told.
    return reportWritten ? kExitSound : kExitBadUse;
}

}  // namespace

int main(int argc, char** argv) {
    const int status = RunCommandLine(argc, argv);
    // A look at the medium that never answered still holds what it uses; leave it be.
    if (WorkWasAbandoned()) EndLeavingWorkBehind(status);
    return status;
}
