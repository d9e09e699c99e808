// vexlorn-cli --json: one JSON object on standard output that agrees with the text on standard
// error, and the options that ask for the report.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/JsonReport.h"
#include "cli/Options.h"
#include "cli/QuickJsonReport.h"
#include "engine/StatusText.h"
#include "engine/analysis/CapacityEstimate.h"
#include "report/BlockClassTable.h"
#include "report/ReportBuilder.h"
#include "report/ReportText.h"
#include "report/SpeedClass.h"
#include "report/SvgReport.h"

// The environment is passed to posix_spawn so the program under test runs with the same settings
// as the test.
extern char** environ;

namespace {

using nlohmann::json;

// Status stays -1 unless the child exits normally; out and err hold everything the child wrote to
// standard output and standard error.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program with arguments; standard output is a pipe, standard error a file, so that a
// long text there cannot stall the program while standard output is read.
Outcome RunCli(std::vector<std::string> arguments) {
    // mkstemp replaces the XXXXXX in place, so errPath becomes the real file name that is read
    // back and unlinked at the end.
    char errPath[] = "/tmp/vexlorn-json-test-XXXXXX";
    const int errFile = ::mkstemp(errPath);
    EXPECT_GE(errFile, 0);
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null, so the program cannot block waiting for input that will
    // never come.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errFile, 2);
    // After the dup2 steps the child closes its original copies, leaving only descriptors 1 and 2.
    // In particular the child never holds the pipe's read end.
    for (int descriptor : {out[0], out[1], errFile})
        posix_spawn_file_actions_addclose(&actions, descriptor);

    // The path becomes argv[0]. Arguments is taken by value, so this insertion does not change the
    // caller's vector. The strings stay alive past posix_spawn, which keeps the data() pointers
    // valid.
    arguments.insert(arguments.begin(), VEXLORN_CLI_PATH);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    // posix_spawn needs argv to end with a null pointer.
    argv.push_back(nullptr);
    pid_t child;
    EXPECT_EQ(::posix_spawn(&child, VEXLORN_CLI_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(errFile);

    // Reading stops at end of file. That arrives only once every write end is closed, which is why
    // the parent closed its own copy of out[1] first; otherwise this loop would never end.
    Outcome outcome;
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        outcome.out.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    // The pipe is drained before waitpid. Waiting first could deadlock if the child filled the
    // pipe buffer and blocked on a write.
    int status;
    ::waitpid(child, &status, 0);
    // A child killed by a signal has no exit status, so it is recorded as -1.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::stringstream err;
    // The error file is read only after the child has exited, so it holds the child's complete
    // standard error.
    err << std::ifstream(errPath).rdbuf();
    outcome.err = err.str();
    ::unlink(errPath);
    return outcome;
}

// The report parsed, after checking that standard output holds one JSON object and a line break.
json ParseReport(const Outcome& outcome) {
    // Exactly one line break, and it is the last byte, so the object must be printed on a single
    // line. json::parse throws on anything malformed, which fails the test.
    EXPECT_FALSE(outcome.out.empty());
    EXPECT_EQ(outcome.out.back(), '\n');
    EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 1) << outcome.out;
    json report = json::parse(outcome.out);
    EXPECT_TRUE(report.is_object());
    return report;
}

// Converts bytes to whole MiB by shifting (truncating) and formats them the way the text does. For
// example, 786,000 blocks × 256 = 201,216,000 bytes, which gives 191 MiB.
std::string Gigabytes(std::uint64_t bytes) {
    return FormatGigabytes(static_cast<std::uint32_t>(bytes >> 20)) + "G";
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The map's runs cover the written blocks in order, each starting on a granule; an exact map
// agrees with the class totals.
void ExpectMapCoversTheWrittenBlocks(const json& report) {
    // Every run must start on a multiple of this granule. A value of 1 means the map is exact.
    const std::uint64_t granule = report["mapGranuleBlocks"];
    std::map<std::string, std::uint64_t> totals;
    // The next run must start where the previous one ended, so the runs leave no gaps and do not
    // overlap.
    std::uint64_t next = 0;
    for (const json& run : report["map"]) {
        EXPECT_EQ(run["firstBlock"].get<std::uint64_t>(), next) << run;
        EXPECT_EQ(next % granule, 0u) << run;
        next += run["blocks"].get<std::uint64_t>();
        totals[run["class"]] += run["blocks"].get<std::uint64_t>();
    }
    // The runs together must add up to exactly the written blocks.
    EXPECT_EQ(next, report["writtenBlocks"].get<std::uint64_t>());
    // All nine classes are always listed, even those with zero blocks.
    EXPECT_EQ(report["classBlocks"].size(), 9u);
    // Class totals are compared with the map only when it is exact. A coarse map's runs need not
    // add up per class.
    if (granule != 1) return;
    for (const auto& [name, blocks] : report["classBlocks"].items())
        EXPECT_EQ(blocks.get<std::uint64_t>(), totals[name]) << name;
}

// What holds in every report: the map covers the written blocks in order and agrees with the
// class totals, and the figures agree with the text printed on standard error.
void ExpectConsistent(const json& report, const std::string& err) {
    // The JSON and the text must come from the same report: the verdict text appears verbatim on
    // standard error.
    EXPECT_EQ(report["version"], VEXLORN_VERSION);
    EXPECT_TRUE(Contains(err, report["verdictText"].get<std::string>())) << err;
    // Written and verified sizes are printed from the MiB figures through FormatGigabytes, so
    // formatting the JSON values the same way must reproduce the text.
    EXPECT_TRUE(Contains(
        err, "写入数据大小：" + FormatGigabytes(report["writtenMiB"].get<std::uint32_t>()) +
                 "G\n校验正确大小：" + FormatGigabytes(report["verifiedMiB"].get<std::uint32_t>()) +
                 "G"))
        << err;
    // With 256-byte blocks there are 4096 blocks per MiB. For example, 2,097,152 blocks make 512
    // MiB.
    EXPECT_EQ(report["blockBytes"], 256);
    const std::uint64_t written = report["writtenBlocks"];
    EXPECT_EQ(written / 4096, report["writtenMiB"].get<std::uint64_t>());

    ExpectMapCoversTheWrittenBlocks(report);
    // The intact byte count is the intact class total times the block size.
    EXPECT_EQ(report["intactBytes"].get<std::uint64_t>(),
              report["classBlocks"]["intact"].get<std::uint64_t>() * 256);

    // Every run of the program in these tests reaches the verify pass.
    EXPECT_TRUE(report["verifyRan"].get<bool>());
    EXPECT_TRUE(Contains(err, "中完好的有 " + Gigabytes(report["intactBytes"]))) << err;
    // A report with no estimate prints no estimated or safe size, so those figures are checked
    // only when there is an estimate.
    if (report["estimateSource"] != "none") {
        EXPECT_TRUE(Contains(err, "：" + Gigabytes(report["estimatedBytes"]) + "，可放心使用：" +
                                      Gigabytes(report["safeBytes"])))
            << err;
    }

    // For each pass, the speed stretches must tile the written bytes from byte 0 with no gaps. The
    // minimum, median and maximum speeds must be in order.
    for (const char* pass : {"write", "read"}) {
        const json& speeds = report["speeds"][pass];
        std::uint64_t bytes = 0;
        for (const json& stretch : speeds["stretches"]) {
            EXPECT_EQ(stretch["firstByte"].get<std::uint64_t>(), bytes);
            bytes += stretch["bytes"].get<std::uint64_t>();
        }
        EXPECT_EQ(bytes, written * 256) << pass;
        EXPECT_LE(speeds["minMBps"].get<double>(), speeds["medianMBps"].get<double>());
        EXPECT_LE(speeds["medianMBps"].get<double>(), speeds["maxMBps"].get<double>());
    }
}

}  // namespace

// Simulates a 512 MiB card that really holds 100 MiB. The problem verdict makes the program exit
// with status 1.
TEST(JsonReport, ACounterfeitsReportGivesItsRealSizeAndAgreesWithTheText) {
    constexpr std::uint64_t real = 100ull << 20;
    Outcome outcome = RunCli({"--simulate", "512M", "--real", "100M", "--json"});
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    const json report = ParseReport(outcome);
    ExpectConsistent(report, outcome.err);
    EXPECT_EQ(report["verdict"], "problem");
    // Nothing verified correctly, so the verified size is 0.
    EXPECT_EQ(report["verifiedMiB"], 0);
    // The loss is one region past the real size, not damage spread across the card.
    EXPECT_FALSE(report["damageScattered"].get<bool>());
    // One answer: the size the write pass measured, which the full read agrees with.
    EXPECT_EQ(report["estimateSource"], "writePass");
    EXPECT_EQ(report["realSizeBytes"], report["estimatedBytes"]);
    EXPECT_FALSE(report.contains("noEstimateText"));
    EXPECT_EQ(report["estimatedBytes"], real);
    EXPECT_NEAR(report["realSizeBytes"].get<double>(), static_cast<double>(real),
                static_cast<double>(real / 100));
    // From a 100 MiB estimate the report allows 64 MiB for safe use.
    EXPECT_EQ(report["safeBytes"], 64ull << 20);
    // Blocks read back from the wrong place show the card wrapping around.
    EXPECT_GT(report["classBlocks"]["otherPlace"].get<std::uint64_t>(), 0u);
    // This map is small enough to stay exact.
    EXPECT_EQ(report["mapGranuleBlocks"], 1);
    EXPECT_GT(report["seconds"]["fullRead"].get<double>(), 0);
}

// A 64 MiB card with no fault: exit status 0 and one map run covering everything. No real size was
// measured, so realSizeBytes is 0.
TEST(JsonReport, ASoundCardsReportIsAllIntact) {
    Outcome outcome = RunCli({"--simulate", "64M", "--json"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const json report = ParseReport(outcome);
    ExpectConsistent(report, outcome.err);
    EXPECT_EQ(report["verdict"], "sound");
    EXPECT_EQ(report["writeEnd"], "full");
    EXPECT_EQ(report["map"].size(), 1u);
    EXPECT_EQ(report["estimatedBytes"], 64ull << 20);
    EXPECT_EQ(report["realSizeBytes"], 0);
    // The single test file is removed and none is left behind.
    EXPECT_EQ(report["testFiles"]["cleanUp"], "done");
    EXPECT_EQ(report["testFiles"]["cleanUpText"], "测试文件已删除。");
    EXPECT_EQ(report["testFiles"]["removed"], json::array({"test0.vexlorn"}));
    EXPECT_TRUE(report["testFiles"]["left"].empty());
}

// Builds a report directly from a million random runs of 1 to 30 blocks each. The fixed seed makes
// the run repeatable. The map has to coarsen to keep the output under 8 MB.
TEST(JsonReport, ACardDamagedAllOverGivesACoarseMapOfBoundedSize) {
    TestRun run;
    std::mt19937 random(2024);
    BlockClassCounts totals{};
    for (int k = 0; k < 1'000'000; ++k) {
        const auto blockClass = static_cast<BlockClass>(random() % kBlockClassCount);
        const std::uint64_t count = 1 + random() % 30;
        run.m_blockMap.Add(blockClass, count, random());
        totals[static_cast<std::size_t>(blockClass)] += count;
    }
    // Written blocks are set to the map's total, so the coverage check can hold.
    run.m_nWrittenBlocks = run.m_blockMap.Blocks();

    const std::string text = FormatJsonReport(BuildCardReport(run));
    EXPECT_LT(text.size(), 8'000'000u);
    const json report = json::parse(text);
    // A granule above 1 shows the map was coarsened rather than cut short.
    EXPECT_EQ(report["mapGranuleBlocks"].get<std::uint64_t>(), run.m_blockMap.Granularity());
    EXPECT_GT(report["mapGranuleBlocks"].get<std::uint64_t>(), 1u);
    ExpectMapCoversTheWrittenBlocks(report);
    // Each class total must match the exact sums added above, even though the map itself is
    // coarse.
    for (std::size_t k = 0; k < kBlockClassCount; ++k)
        EXPECT_EQ(report["classBlocks"][BlockClassKey(static_cast<BlockClass>(k))], totals[k]);
    // Damage spread over the whole card gives no size estimate, with "scattered" as the reason.
    EXPECT_TRUE(report["damageScattered"].get<bool>());
    EXPECT_EQ(report["estimateSource"], "none");
    EXPECT_EQ(report["noEstimateReason"], "scattered");
}

namespace {

// 2,097,152 blocks × 256 bytes = 512 MiB.
constexpr std::uint64_t kWrittenBlocks = 2'097'152;  // 512 MiB
// 786,000 blocks × 256 bytes = 201,216,000 bytes.
constexpr std::uint64_t kRealBlocks = 786'000;       // 191.9 MiB

// A run on a counterfeit whose write pass found data lost after 512 MiB and measured
// realSizeBlocks (0: none), along the card or along the test data; the full read, when there is
// one, found the pieces given.
struct CounterfeitRun {
    // The written size in MB comes out as 512, which later checks expect.
    explicit CounterfeitRun(std::uint64_t realSizeBlocks, bool alongCard = false) {
        run.m_nWrittenBlocks = kWrittenBlocks;
        run.m_nWrittenMB = static_cast<std::uint32_t>(kWrittenBlocks / kBlocksPerMB);
        run.m_nRealSizeBlocks = realSizeBlocks;
        run.m_bRealSizeAlongCard = alongCard;
        // As ext4 may place it: the test data begins in the card's second block group.
        if (alongCard) run.m_nTestDataStartBytes = 128ull << 20;
        run.m_eWriteEnd = WriteEnd::dataLost;
        run.m_bWriteDone = 1;
        // One stretch passed, then finishing at the full written size, gives two write stretches.
        // The test without a verify pass expects exactly two.
        run.m_writeSpeeds.Start();
        run.m_writeSpeeds.Passed(SpeedLog::kBlocksPerStretch);
        run.m_writeSpeeds.Finish(kWrittenBlocks);
    }
    // Pieces are added in the order given, so the map runs follow them. The pieces should add up
    // to kWrittenBlocks so that the map covers the written blocks.
    void FullRead(const std::vector<std::pair<BlockClass, std::uint64_t>>& pieces) {
        run.m_readSpeeds.Start();
        for (const auto& [blockClass, blocks] : pieces) run.m_blockMap.Add(blockClass, blocks);
        run.m_readSpeeds.Finish(kWrittenBlocks);
        run.m_nFullReadBlocks = kWrittenBlocks;
        run.m_bVerifyDone = 1;
    }
    TestRun run;
};

}  // namespace

// Each case sets what the write pass measured and what the full read found, then checks the
// estimate's source, the reason when there is none, and the matching printed line.
TEST(JsonReport, SaysWhereTheEstimateComesFromOrWhyThereIsNone) {
    using enum BlockClass;
    struct Case {
        const char* what;
        std::uint64_t realSizeBlocks;
        std::vector<std::pair<BlockClass, std::uint64_t>> pieces;
        const char* source;
        const char* reason;    // when there is no estimate
        std::string textLine;  // as printed
        bool alongCard = false;
    } cases[] = {
        {"the full read saw a wrapped card, and nothing was measured while writing",
         0,
         {{otherPlace, kWrittenBlocks - kRealBlocks}, {intact, kRealBlocks}},
         "fullRead",
         nullptr,
         "估计实际容量（不含文件系统自己占的）：0.19G，可放心使用：0.13G\n"},
        {"the full read agrees with the size measured along the card while writing",
         kRealBlocks,
         {{intact, 1000}, {otherPlace, kWrittenBlocks - kRealBlocks}, {intact, kRealBlocks - 1000}},
         "writePass",
         nullptr,
         "估计实际容量（写入时按数据在卡上的位置测得，含文件系统自己占的）：0.19G，"
         "可放心使用：0.13G\n"
         "  测试数据从卡上 0.13G 处才开始，卡上在它之前的部分也算在实际容量里\n",
         true},
        {"the test files unreadable after re-insertion",
         kRealBlocks,
         {{unreadable, kWrittenBlocks}},
         "writePass",
         nullptr,
         "估计实际容量（写入时测得，不含文件系统自己占的）：0.19G，可放心使用：0.13G\n"},
        {"the test files gone and nothing measured while writing",
         0,
         {{missing, kWrittenBlocks}},
         "none",
         "nothingReadBack",
         "无法估计实际容量：写入的数据一块也没有完好地读回来，写入时也没能测出实际容量\n"},
        {"flipped bits all over",
         kRealBlocks,
         {{intact, 1000},
          {nearlyIntact, 1},
          {intact, 1000},
          {nearlyIntact, 1},
          {intact, kWrittenBlocks - 2002}},
         "none",
         "scattered",
         "损坏分散在各处，不像是容量虚标：这张卡存不住任何大小的数据，可放心使用 0.00G\n"},
    };
    // SCOPED_TRACE names the case in any failure raised inside this iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CounterfeitRun counterfeit(c.realSizeBlocks, c.alongCard);
        counterfeit.FullRead(c.pieces);
        const CardReport card = BuildCardReport(counterfeit.run);
        const json report = json::parse(FormatJsonReport(card));
        EXPECT_TRUE(report["verifyRan"].get<bool>());
        EXPECT_EQ(report["estimateSource"], c.source);
        // A trailing line break is added so each expected line, ending in "\n", can match the last
        // line too.
        const std::string text = JoinLines(FormatReportLines(card), "\n") + "\n";
        EXPECT_TRUE(Contains(text, c.textLine)) << text;
        if (c.reason == nullptr) {
            EXPECT_FALSE(report.contains("noEstimateReason"));
            EXPECT_FALSE(report.contains("noEstimateText"));
            // Every case with an estimate works out to kRealBlocks × 256 bytes, with 128 MiB safe.
            EXPECT_EQ(report["estimatedBytes"], kRealBlocks * 256);
            EXPECT_EQ(report["safeBytes"], 128ull << 20);
            EXPECT_EQ(report["estimateMeasuredAlong"], c.alongCard ? "card" : "testData");
            // The start of the test data is reported only when the size was measured along the
            // card.
            EXPECT_EQ(report.contains("testDataStartBytes"), c.alongCard);
        } else {
            EXPECT_EQ(report["noEstimateReason"], c.reason);
            // The reason text in the JSON must appear within the printed line.
            EXPECT_TRUE(Contains(c.textLine, report["noEstimateText"].get<std::string>()));
            EXPECT_FALSE(report["noEstimateText"].get<std::string>().empty());
            EXPECT_EQ(report["estimatedBytes"], 0);
            EXPECT_EQ(report["safeBytes"], 0);
        }
    }
}

// Runs both with and without a size measured while writing, for a write that ended in an I/O error
// and a verify pass that never finished.
TEST(JsonReport, WithoutTheVerifyPassGivesTheProblemVerdictAndTheWritePasssSize) {
    constexpr char kWhy[] = "介质没有插回来";
    for (const std::uint64_t realSizeBlocks : {kRealBlocks, std::uint64_t{0}}) {
        SCOPED_TRACE(realSizeBlocks == 0 ? "no size measured" : "a size measured");
        CounterfeitRun counterfeit(realSizeBlocks);
        TestRun& run = counterfeit.run;
        run.m_eWriteEnd = WriteEnd::ioError;
        run.m_szWriteError = "flush: Input/output error";
        // A verify pass that stopped answering: what it verified so far counts; its map, speeds
        // and times are its own and stay unread.
        run.m_nVerifiedMB = 3;
        // 12,288 blocks is 3 MiB. They match the 3 MiB verified, yet the report must drop the map,
        // the read speeds and the verify time.
        run.m_blockMap.Add(BlockClass::intact, 12'288);
        run.m_readSpeeds.Start();
        run.m_readSpeeds.Passed(12'288);
        run.m_verifySeconds = 4;

        // BuildCardReportWithoutVerify takes the reason the verify pass did not run, and the
        // report carries it as verifyNotRunText.
        const CardReport card = BuildCardReportWithoutVerify(run, kWhy);
        const json report = json::parse(FormatJsonReport(card));
        EXPECT_EQ(report["verdict"], "problem");
        EXPECT_EQ(report["verdictText"],
                  "鉴定结束！ 您的U盘/TF卡/SD卡有问题！写入数据大小：0.50G\n校验正确大小：0.00G\n"
                  "请找商家退货或者不向优盘拷贝大于校验正确大小的数据量！");
        EXPECT_EQ(report["writtenMiB"], 512);
        EXPECT_EQ(report["realSizeBytes"], realSizeBlocks * 256);
        EXPECT_EQ(report["verifiedMiB"], 3);
        EXPECT_EQ(report["writeEnd"], "ioError");
        EXPECT_EQ(report["writeEndText"], "写入出错：flush: Input/output error");
        EXPECT_FALSE(report["verifyRan"].get<bool>());
        EXPECT_EQ(report["verifyNotRunText"], kWhy);
        // No map, no intact blocks, no read stretches and zero verify seconds: the partial verify
        // pass leaves no trace except the verified MiB.
        EXPECT_TRUE(report["map"].empty());
        EXPECT_EQ(report["classBlocks"]["intact"], 0);
        EXPECT_TRUE(report["speeds"]["read"]["stretches"].empty());
        // The write pass keeps the two stretches its log recorded.
        EXPECT_EQ(report["speeds"]["write"]["stretches"].size(), 2u);
        EXPECT_EQ(report["seconds"]["verify"], 0);

        const std::string text = JoinLines(FormatReportLines(card), "\n") + "\n";
        // The text mentions no full read or read speed, because none happened.
        EXPECT_FALSE(Contains(text, "全盘读取")) << text;
        EXPECT_FALSE(Contains(text, "读取速度")) << text;
        EXPECT_TRUE(Contains(text, std::string("校验没有进行：") + kWhy + "\n")) << text;
        if (realSizeBlocks != 0) {
            EXPECT_EQ(report["estimateSource"], "writePass");
            EXPECT_EQ(report["estimatedBytes"], kRealBlocks * 256);
            EXPECT_TRUE(Contains(text,
                                 "估计实际容量（写入时测得，不含文件系统自己占的）：0.19G，"
                                 "可放心使用：0.13G\n"))
                << text;
        } else {
            // Without a write-pass size and without a verify pass there is nothing to estimate
            // from, giving "notVerified" and no safe size.
            EXPECT_EQ(report["estimateSource"], "none");
            EXPECT_EQ(report["noEstimateReason"], "notVerified");
            EXPECT_EQ(report["estimatedBytes"], 0);
            EXPECT_TRUE(Contains(text, std::string("无法估计实际容量：") + kNoEstimateNotVerified))
                << text;
            EXPECT_FALSE(Contains(text, "可放心使用")) << text;
        }
    }
}

// JsonText keeps valid UTF-8 unchanged, including NUL. Each byte of an invalid sequence becomes
// the four characters backslash, x and two hex digits, so no byte is lost.
TEST(JsonReport, TextThatIsNotUtf8KeepsEachOddByteAsAnEscape) {
    const struct {
        const char* what;
        std::string text;
        std::string inJson;
    } cases[] = {
        {"ASCII, a NUL among it", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"two-, three- and four-byte characters", "é测试😀", "é测试😀"},
        {"the ends of each length and about the surrogates",
         "\u007F\u0080\u07FF\u0800\uD7FF\uE000\U0010FFFF",
         "\u007F\u0080\u07FF\u0800\uD7FF\uE000\U0010FFFF"},
        {"Latin-1", "/media/caf\xE9", "/media/caf\\xE9"},
        {"GBK", "\xB2\xE2\xCA\xD4 ok", "\\xB2\\xE2\\xCA\\xD4 ok"},
        {"a character cut short, at the end and before more", "\xE6\xB5 \xE6\xB5",
         "\\xE6\\xB5 \\xE6\\xB5"},
        {"a continuation byte alone", "\x80", "\\x80"},
        {"overlong forms", "\xC0\xAF\xE0\x80\xAF\xF0\x80\x80\xAF",
         "\\xC0\\xAF\\xE0\\x80\\xAF\\xF0\\x80\\x80\\xAF"},
        {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80\xF5\xFF", "\\xF4\\x90\\x80\\x80\\xF5\\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JsonText(c.text), c.inJson);
        // The result must survive dump and parse. nlohmann::json's dump throws on invalid UTF-8 by
        // default, so escaping is what makes this round trip work.
        EXPECT_EQ(json::parse(json(JsonText(c.text)).dump()), c.inJson);
    }
}

// Paths and messages with bytes that are not UTF-8 must reach both the card report and the
// quick-check report escaped, not rejected.
TEST(JsonReport, ReportsKeepPathsAndMessagesThatAreNotUtf8) {
    CounterfeitRun counterfeit(kRealBlocks);
    counterfeit.run.m_eWriteEnd = WriteEnd::ioError;
    counterfeit.run.m_szWriteError = "/media/caf\xE9/test0.vexlorn: Input/output error";
    const json card = json::parse(
        FormatJsonReport(BuildCardReportWithoutVerify(counterfeit.run, "\xB2\xE5\xBB\xD8")));
    EXPECT_TRUE(Contains(card["writeEndText"].get<std::string>(), "/media/caf\\xE9/test0.vexlorn"))
        << card;
    EXPECT_EQ(card["verifyNotRunText"], "\\xB2\\xE5\\xBB\\xD8");

    QuickCheckAnswer answer;
    answer.result.kind = QuickCheckResult::Kind::cardGone;
    answer.result.failure = "读取 /dev/sd\xFF 出错";
    answer.result.restore.failure = "写回 /dev/sd\xFF 出错";
    const json quick = json::parse(
        FormatQuickJsonReport(answer, answer.result.restore, "无法挂载到 /media/caf\xE9"));
    EXPECT_EQ(quick["failure"], "读取 /dev/sd\\xFF 出错");
    EXPECT_EQ(quick["restore"]["failure"], "写回 /dev/sd\\xFF 出错");
    // The restore passed as the second argument is the same object, so the earlier restore carries
    // the same escaped failure.
    EXPECT_EQ(quick["earlierRestore"]["failure"], "写回 /dev/sd\\xFF 出错");
    EXPECT_EQ(quick["mountAgainFailure"], "无法挂载到 /media/caf\\xE9");

    // A refusal is a three-field object whose message is escaped the same way.
    EXPECT_EQ(json::parse(FormatQuickJsonRefusal("/media/caf\xE9 不是一个文件系统的挂载点")),
              json({{"check", "quick"},
                    {"kind", "refused"},
                    {"refusal", "/media/caf\\xE9 不是一个文件系统的挂载点"}}));
}

// Without --json, the text goes to standard output and no JSON object is printed.
TEST(JsonReport, WithoutTheOptionStandardOutputCarriesTheText) {
    Outcome outcome = RunCli({"--simulate", "16M"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(Contains(outcome.out, "估计实际容量")) << outcome.out;
    EXPECT_FALSE(Contains(outcome.out, "{"));
}

// The lambda puts a program name first, as argv has. The result holds either CliOptions or an
// error message.
TEST(JsonReport, OptionsAskingForTheReport) {
    auto parse = [](std::vector<const char*> arguments) {
        arguments.insert(arguments.begin(), "vexlorn-cli");
        return ParseCliOptions(static_cast<int>(arguments.size()), arguments.data());
    };
    auto both = parse({"--json", "--report", "card.svg", "--simulate", "1G"});
    ASSERT_TRUE(std::holds_alternative<CliOptions>(both));
    EXPECT_TRUE(std::get<CliOptions>(both).json);
    EXPECT_EQ(std::get<CliOptions>(both).svgReport, "card.svg");
    EXPECT_FALSE(std::get<CliOptions>(parse({"/media/card"})).json);
    // --report needs a non-empty file name after it. Missing at the end or given as an empty
    // string, it makes parsing fail.
    for (std::vector<const char*> bad :
         {std::vector<const char*>{"/media/card", "--report"}, {"--report", "", "/media/card"}})
        EXPECT_TRUE(std::holds_alternative<std::string>(parse(bad)));
}

// The third field of each stretch is its time in seconds. With 256 MiB stretches, 13.35, 20 and 10
// seconds give about 20.1, 13.4 and 26.8 MB/s. The sustained speed is the slowest whole stretch,
// the one at 20 seconds.
TEST(JsonReport, GivesTheSpeedClassesAndTheRandomReadsAndWritesAsTheTextAndPictureDo) {
    constexpr std::uint64_t kStretch = SpeedLog::kStretchBytes;
    CardReport card;
    // Whole stretches at about 20.1, 13.4 and 26.8 MB/s: rated on the slowest; a short last one
    // that is slower still counts for nothing.
    card.writeSpeeds = {{0, kStretch, 13.35},
                        {kStretch, kStretch, 20.0},
                        {2 * kStretch, kStretch, 10.0},
                        {3 * kStretch, kStretch / 16, 9.0}};
    card.iops = IopsResult{.measured = true,
                           .failure = {},
                           .readIops = 2100,
                           .writeIops = 640,
                           .seconds = 21.5,
                           .areaBytes = 256ull << 20};

    const json report = json::parse(FormatJsonReport(card));
    const json& classes = report["speedClasses"];
    // kStretch / 20.0 seconds, divided by 1e6, is the speed in MB/s.
    EXPECT_NEAR(classes["sustainedWriteMBps"].get<double>(), kStretch / 20.0 / 1e6, 1e-9);
    EXPECT_EQ(classes["met"], json({"C2", "C4", "C6", "C10", "U1", "V6", "V10"}));
    EXPECT_EQ(classes["notMet"], json({"U3", "V30", "V60", "V90"}));
    const json& application = report["applicationPerformance"];
    EXPECT_TRUE(application["measured"].get<bool>());
    EXPECT_EQ(application["readIops"], 2100.0);
    EXPECT_EQ(application["writeIops"], 640.0);
    EXPECT_EQ(application["requestBytes"], 4096);
    // 2100 read and 640 write IOPS meet A1 but not A2.
    EXPECT_EQ(application["met"], json({"A1"}));
    EXPECT_EQ(application["notMet"], json({"A2"}));

    const std::string text = JoinLines(FormatReportLines(card), "\n");
    const std::string svg = FormatSvgReport(card);
    // Each labelled with a colon: a bracket closing after Latin letters looks unmatched.
    EXPECT_TRUE(Contains(text, "\n速度等级：按写入最慢的一整段 13.4 MB/s，")) << text;
    EXPECT_TRUE(Contains(text, "\n随机读写：4KiB 随机，")) << text;
    // The same phrases must appear in both the text and the SVG, so the two formats cannot drift
    // apart.
    for (const std::string& figure : std::vector<std::string>{
             "按写入最慢的一整段 13.4 MB/s，达到 C10、U1、V10，达不到 U3、V30",
             "读 2100 IOPS，写 640 IOPS，用时 21.5 秒：达到 A1，达不到 A2",
             std::string(kApplicationClassCaveat), std::string(kReaderCaveat)}) {
        EXPECT_TRUE(Contains(text, figure)) << text;
        EXPECT_TRUE(Contains(svg, figure)) << figure;
    }
}

// Covers the three ways a figure can be absent: no whole stretch to rate, a random test that
// failed, and no random test asked for.
TEST(JsonReport, SaysWhyThereAreNoClassesOrNoRandomFigures) {
    CardReport card;
    // Half a stretch is not a whole one, so speedClasses is null and the text says the class
    // cannot be measured.
    card.writeSpeeds = {{0, SpeedLog::kStretchBytes / 2, 5.0}};
    card.iops = IopsResult{.failure = "剩余空间不足"};
    const json report = json::parse(FormatJsonReport(card));
    EXPECT_TRUE(report["speedClasses"].is_null());
    EXPECT_FALSE(report["applicationPerformance"]["measured"].get<bool>());
    EXPECT_EQ(report["applicationPerformance"]["failure"], "剩余空间不足");
    const std::string text = JoinLines(FormatReportLines(card), "\n");
    EXPECT_TRUE(Contains(text, "速度等级：写入不足一整段 256MiB，测不出\n")) << text;
    EXPECT_TRUE(Contains(text, "随机读写：没有测成：剩余空间不足\n")) << text;

    // Measured, but with no sustained write speed to go with the figures.
    card.iops = IopsResult{.measured = true, .failure = {}, .readIops = 5000, .writeIops = 2500};
    EXPECT_TRUE(Contains(JoinLines(FormatReportLines(card), "\n"),
                         "读 5000 IOPS，写 2500 IOPS，用时 0.0 秒；没有测出持续写入速度，A1、A2 "
                         "无从判断"));

    // With iops empty, the JSON leaves out applicationPerformance altogether and the text says
    // nothing of random reads and writes.
    card.iops.reset();
    EXPECT_FALSE(json::parse(FormatJsonReport(card)).contains("applicationPerformance"));
    EXPECT_FALSE(Contains(JoinLines(FormatReportLines(card), "\n"), "随机读写"))
        << "not asked for, not mentioned";
}
