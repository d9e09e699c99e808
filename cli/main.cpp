// vexlorn-cli: the card test on a terminal. Fills ROOT with test files, has the user eject and
// re-insert the medium, verifies, prints the verdict and removes the test files.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/JsonReport.h"
#include "cli/MediumCheck.h"
#include "cli/Options.h"
#include "cli/ProgressDisplay.h"
#include "cli/ReportBuilder.h"
#include "cli/ReportText.h"
#include "cli/SvgReport.h"
#include "cli/TestRoot.h"
#include "engine/CardTest.h"
#include "engine/StatusText.h"
#include "engine/TestFiles.h"
#include "platform/PageCache.h"
#include "platform/Thread.h"
#include "sim/SimulatedMedium.h"

namespace {

constexpr int kExitSound = 0;
constexpr int kExitProblem = 1;
constexpr int kExitBadUse = 2;

constexpr char kSimulatedRoot[] = "模拟卡:/";

volatile sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) {
    g_interrupted = 1;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "vexlorn-cli: %s\n", message.c_str());
    return kExitBadUse;
}

std::string WithLineBreaks(const std::string& text) {
    std::string out;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text.compare(k, 2, "\r\n") == 0) ++k;
        out += text[k] == '\r' ? '\n' : text[k];
    }
    return out;
}

enum class Pass { write, verify };

// The verify pass has stopped at its first differing block and reads on to the end of the data.
void ShowFullReadProgress(ProgressDisplay& display, const TestRun& run) {
    display.Update(FormatFullReadProgress(run),
                   static_cast<std::uint32_t>(run.m_nFullReadBlocks / kBlocksPerMB),
                   ProgressDisplay::Clock::now());
}

// With --json standard output carries the one JSON object and nothing else: the text goes to
// standard error, and the returned stream is the original standard output.
std::FILE* MoveTextToStandardError() {
    std::fflush(stdout);
    const int json = ::dup(STDOUT_FILENO);
    if (json < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return nullptr;
    return ::fdopen(json, "w");
}

// Starts the pass on root and shows the status text every 100 ms until its worker has ended, then
// how long it took. A Ctrl-C during the write pass stops it as the window's stop button does.
bool RunPass(CardTest& test, Pass pass, const std::string& root) {
    const TestRun& run = test.Run();
    const bool writing = pass == Pass::write;
    const std::atomic<std::uint32_t>& counter = writing ? run.m_nWrittenMB : run.m_nVerifiedMB;
    const auto start = ProgressDisplay::Clock::now();
    if (!(writing ? test.StartWrite(root) : test.StartVerify(root))) return false;
    ProgressDisplay display(stdout, ::isatty(STDOUT_FILENO) == 1);
    while (!(writing ? test.WritePassEnded() : test.VerifyPassEnded())) {
        if (writing && g_interrupted) {
            g_interrupted = 0;
            test.StopWrite();
        }
        if (auto text = FormatStatusText(run))
            display.Update(*text, counter, ProgressDisplay::Clock::now());
        else if (!writing && run.m_bStopVerify != 0)
            ShowFullReadProgress(display, run);
        SleepMilliseconds(100);
    }
    // The pass has ended, so the status text has gone quiet; its final figures still belong here.
    const auto end = ProgressDisplay::Clock::now();
    display.Update(FormatProgressText(run), counter, end);
    display.Finish();
    // The full read goes on past the first differing block: its speed is what was read in all.
    const std::uint32_t megabytesRead =
        writing ? counter.load()
                : std::max(counter.load(),
                           static_cast<std::uint32_t>(run.m_nFullReadBlocks / kBlocksPerMB));
    std::printf("%s用时 %.1f 秒（%.1f MB/s）\n", writing ? "写入" : "校验",
                std::chrono::duration<double>(end - start).count(),
                ProgressDisplay::MegabytesPerSecond(0, megabytesRead, end - start));
    return true;
}

void ForgetCachedTestFiles(const std::string& root) {
    std::uint32_t files = 0;
    while (FlushAndForgetCachedPages(TestFileName(root, files))) ++files;
    std::printf("已把 %u 个测试文件写到介质上并丢弃了它们的缓存页：校验读的是介质本身。\n", files);
}

// Why the write pass ended, in one line, and a warning when it wrote nothing to check.
void PrintWriteEnd(const TestRun& run) {
    std::printf("%s\n", DescribeWriteEnd(run).c_str());
    if (run.m_nWrittenMB == 0)
        std::printf(
            "注意：一点数据也没有写进去（介质已满或拒绝写入），下面的结果说明不了它的容量。\n");
}

// The end of input before the verify pass. The test files are deleted only from the written
// medium: whatever else is mounted at root now is none of the test's business.
int EndUnconfirmed(const std::string& root, const MediumIdentity& written) {
    const std::string mismatch = FindMediumMismatch(PlatformFileSystem(), root, written);
    if (!mismatch.empty()) return Fail(mismatch + "；没有得到确认，未校验，测试文件未删除");
    PlatformFileSystem().StartRemoveFiles(root, kTestFileSuffix);
    PlatformFileSystem().WaitForRemovals();
    return Fail("没有得到确认，未校验；测试文件已删除");
}

// Asks for the eject and re-insertion until it is confirmed with the written medium mounted at
// root again; a confirmation with anything else there is refused and the question asked again.
// False at the end of input.
bool ConfirmReinsertion(const std::string& root, const MediumIdentity& written) {
    for (;;) {
        std::printf("%s 按回车继续。\n", kReinsertQuestion);
        std::fflush(stdout);
        std::string answer;
        if (!std::getline(std::cin, answer)) return false;
        const std::string mismatch = FindMediumMismatch(PlatformFileSystem(), root, written);
        if (mismatch.empty()) return true;
        std::printf("%s。请把写入的介质挂载到 %s。\n", mismatch.c_str(), root.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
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

    std::unique_ptr<SimulatedMedium> simulated;
    std::string root;
    if (options.simulateBytes) {
        SimulatedMediumConfig config;
        config.reportedBytes = *options.simulateBytes;
        config.realBytes = options.realBytes;
        simulated = std::make_unique<SimulatedMedium>(kSimulatedRoot, config);
        root = kSimulatedRoot;
        std::printf("模拟卡：标称 %sG，实际存得下 %sG%s\n",
                    FormatGigabytes(static_cast<std::uint32_t>(config.reportedBytes >> 20)).c_str(),
                    FormatGigabytes(static_cast<std::uint32_t>(
                                        config.realBytes.value_or(config.reportedBytes) >> 20))
                        .c_str(),
                    options.realBytes ? "（写满后地址回绕，覆盖前面的数据）" : "");
    } else {
        TestRootCheck check = CheckTestRoot(options.root, options.allowNonRemovable);
        if (!check.error.empty()) return Fail(check.error);
        root = check.root;
    }

    FileSystem& medium = simulated ? static_cast<FileSystem&>(*simulated) : PlatformFileSystem();
    CardTest test(medium, nullptr);
    // The command line reads every written block back, past the first differing one.
    test.SetFullRead(true);
    const TestRun& run = test.Run();

    // The medium as written: the one that must be back at root before verifying.
    const std::optional<MediumIdentity> written = medium.Identify(root);
    if (!written) return Fail("无法识别 " + root + " 所在的文件系统");

    struct sigaction interrupt = {};
    interrupt.sa_handler = OnInterrupt;
    interrupt.sa_flags = SA_RESETHAND;  // a second Ctrl-C ends the program at once
    ::sigaction(SIGINT, &interrupt, nullptr);

    std::printf("写入测试文件到 %s（Ctrl-C 停止写入）\n", root.c_str());
    if (!RunPass(test, Pass::write, root)) return Fail("无法启动写入线程");
    ::signal(SIGINT, SIG_DFL);
    PrintWriteEnd(run);

    if (simulated) std::printf("（模拟卡，不需要弹出）\n");
    if (simulated || options.noPrompt) {
        const std::string mismatch = FindMediumMismatch(medium, root, *written);
        if (!mismatch.empty()) return Fail(mismatch + "；未校验，测试文件未删除");
        if (!simulated) ForgetCachedTestFiles(root);
    } else if (!ConfirmReinsertion(root, *written)) {
        return EndUnconfirmed(root, *written);
    }

    if (!RunPass(test, Pass::verify, root)) return Fail("无法启动校验线程");
    medium.WaitForRemovals();

    std::printf("%s\n", WithLineBreaks(*FormatStatusText(run)).c_str());
    std::printf("测试文件已删除。\n");

    const CardReport report = BuildCardReport(run);
    std::fputs(FormatReportLines(report).c_str(), stdout);
    if (!options.svgReport.empty() && !WriteSvgReport(report, options.svgReport))
        std::fprintf(stderr, "vexlorn-cli: 无法写入报告 %s\n", options.svgReport.c_str());
    if (jsonOut) {
        std::fflush(stdout);
        std::fprintf(jsonOut, "%s\n", FormatJsonReport(report).c_str());
        std::fclose(jsonOut);
    }
    return test.GetVerdict() == CardTest::Verdict::sound ? kExitSound : kExitProblem;
}
