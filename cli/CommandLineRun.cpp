#include "cli/CommandLineRun.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "cli/BoundedCall.h"
#include "cli/InterruptibleInput.h"
#include "cli/Interruption.h"
#include "cli/JsonReport.h"
#include "cli/PassRunner.h"
#include "cli/QuickCheckRun.h"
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

// How long the random reads and writes may take in all: filling their file takes a minute on a
// card of 4 MB/s; one that has not ended long after counts as not answering.
constexpr std::chrono::minutes kIopsBound{10};

int Fail(const std::string& message) {
    std::fflush(stdout);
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

class CommandLineRun {
  public:
    CommandLineRun(const CliOptions& options, std::shared_ptr<FileSystem> medium, std::string root,
                   bool simulated, std::FILE* jsonOut)
        : m_options(options),
          m_medium(std::move(medium)),
          m_root(std::move(root)),
          m_simulated(simulated),
          m_jsonOut(jsonOut),
          m_session(*m_medium, nullptr),
          m_run(m_session.Run()) {
        // The command line reads every written block back, past the first differing one.
        m_session.SetFullRead(true);
    }

    int Run() {
        interruption::Catch();
        if (const std::optional<int> refused = ClaimTheMedium()) return *refused;
        if (const std::optional<int> ended = Write()) return *ended;
        if (const std::optional<int> ended = BringTheMediumBack()) return *ended;
        return Verify();
    }

  private:
    // The medium at the root as it is now, looked at within the bound.
    std::optional<MediumIdentity> IdentifyNow() const {
        return CallWithin<std::optional<MediumIdentity>>(
                   m_bounds.answer,
                   [medium = m_medium, root = m_root] { return medium->Identify(root); })
            .value_or(std::nullopt);
    }

    std::optional<int> ClaimTheMedium() {
        const std::optional<MediumIdentity> identity = IdentifyNow();
        if (!identity) return Fail("无法识别 " + m_root + " 所在的文件系统");
        m_writtenIdentity = *identity;
        if (const std::optional<MediumHeldBy> holder = m_session.ClaimMedium(*identity)) {
            const std::string process =
                holder->processId != 0 ? "（进程 " + std::to_string(holder->processId) + "）" : "";
            return Fail(m_root + " 上的介质正由另一个 Vexlorn" + process +
                        "测试，不能同时再测；等它结束后再试");
        }
        if (!m_medium->ReadsReachTheMedium(m_root)) std::printf("%s\n", kCacheMayAnswerNote);
        if (interruption::Pending() != 0) return EndInterrupted();
        return std::nullopt;
    }

    std::optional<int> Write() {
        std::printf("写入测试文件到 %s（Ctrl-C 停止写入）\n", m_root.c_str());
        PassWatch watch;
        watch.stopAsked = [] { return interruption::TakeStopRequest(); };
        watch.interruptAsked = [] { return interruption::Pending() != 0; };
        if (RunPass(m_session, Pass::write, m_root, watch) != PassOutcome::ended)
            return Fail("无法启动写入线程");
        m_written.emplace(m_medium, m_root, m_writtenIdentity, m_run.m_nRunId, m_bounds);
        if (const std::string earlier = FormatEarlierFilesLine(m_run.m_earlierFilesRemoved);
            !earlier.empty())
            std::printf("%s\n", earlier.c_str());
        if (interruption::Pending() != 0) return EndInterrupted();
        std::printf("%s\n", DescribeWriteEnd(m_run).c_str());
        // Stopped before a byte was written by something that is not the card's: nothing to
        // verify, and nothing of the run's to remove.
        if (m_run.m_eWriteEnd == WriteEnd::nameTaken && m_run.m_nFilesCreated == 0)
            return Fail("未写入，未校验：" + m_root + " 上有东西占用了测试文件名");
        if (m_run.m_nWrittenMB == 0)
            std::printf(
                "注意：一点数据也没有写进去（介质已满或拒绝写入），下面的结果说明不了它的容量。\n");
        return std::nullopt;
    }

    // Until the written medium is back at the root for verifying; else the run's end.
    std::optional<int> BringTheMediumBack() {
        if (m_simulated) std::printf("（模拟卡，不需要弹出）\n");
        if (m_simulated || m_options.noPrompt) {
            std::string mismatch = m_written->Mismatch();
            if (mismatch.empty() && !m_simulated && !ForgetCachedTestFiles())
                mismatch = m_root + " 上的介质没有在限定时间内写完缓存";
            if (interruption::Pending() != 0) return EndInterrupted();
            if (mismatch.empty()) return std::nullopt;
            if (WritePassFailed(m_run)) return EndWithoutVerify(mismatch, RemoveTestFiles());
            return Fail(mismatch + "；未校验，测试文件未删除");
        }
        InterruptibleInput standardInput(STDIN_FILENO);
        std::istream answers(&standardInput);
        const ReinsertionOutcome asked = AskForReinsertion(
            answers, std::cout, [this] { return m_written->Mismatch(); }, m_root);
        if (interruption::Pending() != 0) return EndInterrupted();
        if (asked.reply == Reply::confirmed) return std::nullopt;
        if (!WritePassFailed(m_run)) return EndUnconfirmed();
        const std::string mismatch = m_written->Mismatch();
        std::string why = asked.reply == Reply::declined ? "您回答介质插不回来"
                          : asked.reply == Reply::gaveUp ? "没有等到介质插回：" + asked.whyGaveUp
                                                         : "没有得到插回的确认";
        if (!mismatch.empty()) why += "，" + mismatch;
        return EndWithoutVerify(why, RemoveTestFiles());
    }

    int Verify() {
        // The medium as verified: the random reads and writes go to this one only.
        const std::optional<MediumIdentity> verified = IdentifyNow();
        PassWatch watch;
        watch.interruptAsked = [] { return interruption::Pending() != 0; };
        switch (RunPass(m_session, Pass::verify, m_root, watch)) {
            case PassOutcome::notStarted:
                return Fail("无法启动校验线程");
            case PassOutcome::stalled:
                EndLeavingWorkBehind(EndWithoutVerify(
                    "介质没有响应：校验在 " +
                        std::to_string(
                            std::chrono::duration_cast<std::chrono::seconds>(watch.verifyStallBound)
                                .count()) +
                        " 秒内没有进展",
                    TestFileCleanUp()));
            case PassOutcome::cleanUpStalled: {
                if (interruption::Pending() != 0) {
                    TestFileCleanUp unanswered;
                    unanswered.state = TestFileCleanUp::State::noAnswer;
                    EndLeavingWorkBehind(EndInterrupted(unanswered));
                }
                CardReport report = BuildCardReport(m_run);
                report.cleanUp.state = TestFileCleanUp::State::noAnswer;
                PrintReport(report);
                EndLeavingWorkBehind(report.sound ? kExitSound : kExitProblem);
            }
            case PassOutcome::ended:
                break;
        }
        if (interruption::Pending() != 0) return EndInterrupted(m_run.m_cleanUp);
        CardReport report = BuildCardReport(m_run);
        if (m_options.iops)
            report.iops = MeasureIopsOnTerminal(verified, report.cleanUp.AllRemoved());
        const bool reportWritten = PrintReport(report);
        if (interruption::Pending() != 0) {
            std::printf("已中断（%s）：随机读写测试没有做完。\n",
                        interruption::SignalName(interruption::Pending()));
            return interruption::ExitStatus(interruption::Pending());
        }
        if (m_session.GetVerdict() != CardSession::Verdict::sound) return kExitProblem;
        // A sound card, but the picture asked for is missing: the run did not do what it was told.
        return reportWritten ? kExitSound : kExitBadUse;
    }

    TestFileCleanUp RemoveTestFiles() const {
        return m_written->RemoveTestFiles(m_run.m_nFilesCreated);
    }

    // Flushes the test files to the medium and drops their cached pages, so that the verify pass
    // reads the medium itself. False when the medium did not finish within the bound.
    bool ForgetCachedTestFiles() const {
        const std::optional<std::uint32_t> files = CallWithin<std::uint32_t>(
            m_bounds.removal, [root = m_root, created = m_run.m_nFilesCreated.load()] {
                std::uint32_t count = 0;
                for (std::uint32_t number = 0; number < created; ++number)
                    if (FlushAndForgetCachedPages(TestFileName(root, number))) ++count;
                return count;
            });
        if (!files) return false;
        std::printf("已把 %u 个测试文件写到介质上并丢弃了它们的缓存页：校验读的是介质本身。\n",
                    *files);
        return true;
    }

    // The run was told to end: what was going on is stopped, the run's test files are removed
    // where the written medium is back and answering, and the program says what is left.
    int EndInterrupted() {
        m_session.Interrupt();
        TestFileCleanUp cleanUp;
        if (m_written) cleanUp = RemoveTestFiles();
        return EndInterrupted(cleanUp);
    }

    int EndInterrupted(const TestFileCleanUp& cleanUp) {
        const int signal = interruption::Pending();
        std::fflush(stdout);
        std::printf("已中断（%s）：测试没有做完，没有结论。\n", interruption::SignalName(signal));
        if (m_run.m_nFilesCreated == 0) {
            std::printf("没有写下测试文件。\n");
        } else {
            std::printf("%s\n", FormatCleanUpLine(cleanUp).c_str());
            if (!cleanUp.AllRemoved())
                std::printf("留在卡上的测试文件，下次在这张卡上测试时会先删除。\n");
        }
        std::fflush(stdout);
        return interruption::ExitStatus(signal);
    }

    // No confirmation for a run that has not failed: there is no verdict.
    int EndUnconfirmed() {
        const std::string mismatch = m_written->Mismatch();
        if (!mismatch.empty()) return Fail(mismatch + "；没有得到确认，未校验，测试文件未删除");
        return Fail("没有得到确认，未校验；" +
                    WithoutFullStop(FormatCleanUpLine(RemoveTestFiles())));
    }

    // No verdict from the verify pass (a failed write pass and the medium not back, or a verify
    // pass that stood still): the problem verdict with why it could not verify, status 1 with or
    // without the picture.
    int EndWithoutVerify(const std::string& whyNotVerified, const TestFileCleanUp& cleanUp) {
        m_session.EndWithoutVerify();
        CardReport report = BuildCardReportWithoutVerify(m_run, whyNotVerified);
        report.cleanUp = cleanUp;
        if (m_options.iops) report.iops = IopsResult{.failure = "校验没有进行，没有测"};
        PrintReport(report);
        return kExitProblem;
    }

    // The verdict and the line on the test files, the report's lines after them, and the report
    // as a picture and as JSON where asked for. False when the picture could not be written; why
    // is said.
    bool PrintReport(const CardReport& report) {
        std::printf("%s\n%s\n", JoinLines(report.verdictLines, "\n").c_str(),
                    FormatCleanUpLine(report.cleanUp).c_str());
        for (const std::string& line : FormatReportLines(report)) std::printf("%s\n", line.c_str());
        std::string reportFailure;
        if (!m_options.svgReport.empty())
            reportFailure = WriteSvgReport(report, m_options.svgReport);
        if (!reportFailure.empty()) {
            std::fflush(stdout);
            std::fprintf(stderr, "vexlorn-cli: 无法写入报告 %s：%s\n", m_options.svgReport.c_str(),
                         reportFailure.c_str());
        }
        if (m_jsonOut) {
            std::fflush(stdout);
            std::fprintf(m_jsonOut, "%s\n", FormatJsonReport(report).c_str());
            std::fclose(m_jsonOut);
            m_jsonOut = nullptr;
        }
        return reportFailure.empty();
    }

    // The random reads and writes, in a file of their own once the test files are gone, so that
    // they find room and touch nothing else, and only on the medium verified (tested). A signal
    // stops them; their file is removed all the same.
    IopsResult MeasureIopsOnTerminal(const std::optional<MediumIdentity>& tested,
                                     bool testFilesGone) {
        if (!testFilesGone) return IopsResult{.failure = "测试文件没有删干净，没有测"};
        if (!tested) return IopsResult{.failure = "无法识别校验过的介质，没有测"};
        const IopsOptions options;
        std::printf(
            "测 4KiB 随机读写：先写一个测试文件（最大 %lluMiB），再随机读、写各 %.0f 秒"
            "（Ctrl-C 停止）\n",
            static_cast<unsigned long long>(options.areaBytes >> 20), options.secondsEach);
        std::fflush(stdout);
        // Shared with the worker, which a medium that stops answering may keep past the bound.
        struct Measurement {
            std::atomic<int> stop{0};
            std::atomic<bool> ended{false};
            IopsResult result;  // the worker's until it sets ended
        };
        auto measurement = std::make_shared<Measurement>();
        const bool started =
            StartWorkerThread([measurement, medium = m_medium, root = m_root, tested, options] {
                measurement->result =
                    MeasureIops(*medium, root, *tested, options, measurement->stop);
                measurement->ended = true;
            });
        if (!started) return IopsResult{.failure = "无法启动测试线程，没有测"};
        const auto start = std::chrono::steady_clock::now();
        while (!measurement->ended) {
            if (interruption::Pending() != 0) measurement->stop = 1;
            if (std::chrono::steady_clock::now() - start > kIopsBound) {
                NoteAbandonedWork();
                return IopsResult{.failure = "介质没有响应：随机读写测试 10 分钟还没有结束"};
            }
            SleepMilliseconds(100);
        }
        return measurement->result;
    }

    const CliOptions& m_options;
    const std::shared_ptr<FileSystem> m_medium;
    const std::string m_root;
    const bool m_simulated;
    std::FILE* m_jsonOut;
    const WrittenMedium::Bounds m_bounds;
    CardSession m_session;
    const TestRun& m_run;
    MediumIdentity m_writtenIdentity;
    // The medium as written, once the write pass has ended: the one that must be back at the root
    // before verifying, and the only one the test files are removed from.
    std::optional<WrittenMedium> m_written;
};

}  // namespace

int RunCardTest(const CliOptions& options) {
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
        if (!PutBackInterruptedQuickCheck(check.root)) return 1;
        root = check.root;
        testedRoot = root;
    }
    if (!options.svgReport.empty()) {
        const std::string refused = CheckReportPath(options.svgReport, testedRoot);
        if (!refused.empty()) return Fail(refused);
    }

    // The platform's file system lives as long as the process; a simulated card as long as the
    // last call that may use it.
    std::shared_ptr<FileSystem> medium(&PlatformFileSystem(), [](FileSystem*) {});
    if (options.simulateBytes) {
        SimulatedMediumConfig config;
        config.card.announcedBytes = *options.simulateBytes;
        // A store of not even a sector, onto which everything would wrap, keeps nothing.
        if (options.realBytes && *options.realBytes < SimulatedMedium::kBytesPerSector)
            config.card.stopStoringAfterBytes = 0;
        else
            config.card.realBytes = options.realBytes.value_or(0);
        medium = std::make_shared<SimulatedMedium>(kSimulatedRoot, config);
        std::printf("%s\n",
                    DescribeSimulatedCard(*options.simulateBytes, options.realBytes).c_str());
    }
    const int status =
        CommandLineRun(options, medium, root, options.simulateBytes.has_value(), jsonOut).Run();
    // A look at the medium that never answered still holds what it uses; leave it be.
    if (WorkWasAbandoned()) EndLeavingWorkBehind(status);
    return status;
}
