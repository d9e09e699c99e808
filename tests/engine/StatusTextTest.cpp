/*
 * Checks the text a finished or running TestRun shows. FormatGigabytes gives the sizes,
 * FormatStatusText the status control, IsSoundVerdict and IsFailedRun the verdict, and
 * DescribeWriteEnd the reason writing stopped. Each test fills only the TestRun fields those
 * functions read, and SetState keeps the block counters in step with the MiB counters.
 */
#include "engine/StatusText.h"

#include "engine/TestFiles.h"
#include "engine/Verdict.h"

#include <gtest/gtest.h>

// MiB become G by dividing by 1024 and rounding half up on the exact quotient. 640 is exactly
// 0.625 and prints as 0.63; 6 is 0.00586 and prints as 0.01; 5 is 0.00488 and prints as 0.00; 2047
// rounds up to 2.00. The last cases check that sizes past 32 bits of MiB do not wrap.
TEST(StatusText, GigabytesRoundHalfUpOnTheExactValue) {
    struct Case {
        std::uint64_t megabytes;
        const char* text;
    } cases[] = {
        {0, "0.00"},
        {1, "0.00"},
        {5, "0.00"},
        {6, "0.01"},
        {128, "0.13"},
        {384, "0.38"},
        {640, "0.63"},
        {1152, "1.13"},
        {1536, "1.50"},
        {2047, "2.00"},
        {2048, "2.00"},
        {3972, "3.88"},
        {7600, "7.42"},
        {102400, "100.00"},
        {0xFFFFFFFF, "4194304.00"},
        {std::uint64_t{1} << 32, "4194304.00"},  // 4096T, the first size past 32 bits of MiB
        {(std::uint64_t{1} << 44) - 1, "17179869184.00"},  // the MiB of 2^64 - 1 bytes
    };
    for (const Case& c : cases) EXPECT_EQ(FormatGigabytes(c.megabytes), c.text) << c.megabytes;
}

namespace {

// Sets the stop and done flags and the MiB counters, and mirrors the counters in blocks so that no
// partial MiB can sway the verdict.
void SetState(TestRun& run, std::uint32_t stopWrite, std::uint32_t stopVerify,
              std::uint32_t verifyDone, std::uint32_t written, std::uint32_t verified) {
    run.m_bStopWrite = stopWrite;
    run.m_bStopVerify = stopVerify;
    run.m_bVerifyDone = verifyDone;
    run.m_nWrittenMB = written;
    run.m_nVerifiedMB = verified;
    // A write pass that ended well, every written block read back: the MiB counters decide.
    run.m_eWriteEnd = WriteEnd::full;
    run.m_nWrittenBlocks = std::uint64_t{written} * kBlocksPerMB;
    run.m_nVerifiedBlocks = std::uint64_t{verified} * kBlocksPerMB;
}

}  // namespace

// Read in order: there is no text until a pass runs or verifying is done. Writing shows the
// written size, and verifying adds the verified size only once it is above 0. Once verifying is
// done, the verdict wins over the stop flags. It is sound only where the written and verified
// sizes agree, as 2048 against 2047 shows even though both print as 2.00.
TEST(StatusText, RulesInOrder) {
    struct Case {
        const char* what;
        std::uint32_t stopWrite, stopVerify, verifyDone, written, verified;
        std::optional<std::string> text;
    } cases[] = {
        {"before any pass", 1, 1, 0, 0, 0, std::nullopt},
        {"between the passes", 1, 1, 0, 7600, 0, std::nullopt},
        {"verify stopped, not yet done", 1, 1, 0, 7600, 3972, std::nullopt},
        {"writing", 0, 1, 0, 1536, 0, "已写入数据大小：1.50G"},
        {"verifying, nothing verified yet", 1, 0, 0, 1536, 0, "已写入数据大小：1.50G"},
        {"verifying", 1, 0, 0, 1536, 128, "已写入数据大小：1.50G\r\n已校验正确大小：0.13G"},
        {"sound", 1, 1, 1, 2047, 2047,
         "鉴定结束！ 您的U盘/TF卡/SD卡一切正常！写入数据大小：2.00G\r\n校验正确大小：2.00G"},
        {"sound at 128 MiB", 1, 1, 1, 128, 128,
         "鉴定结束！ 您的U盘/TF卡/SD卡一切正常！写入数据大小：0.13G\r\n校验正确大小：0.13G"},
        {"medium already full", 1, 1, 1, 0, 0,
         "鉴定结束！ 您的U盘/TF卡/SD卡一切正常！写入数据大小：0.00G\r\n校验正确大小：0.00G"},
        {"problem though both print 2.00", 1, 1, 1, 2048, 2047,
         "鉴定结束！ 您的U盘/TF卡/SD卡有问题！写入数据大小：2.00G\r\n校验正确大小：2.00G\r\n"
         "请找商家退货或者不向优盘拷贝大于校验正确大小的数据量！"},
        {"problem", 1, 1, 1, 7600, 3972,
         "鉴定结束！ 您的U盘/TF卡/SD卡有问题！写入数据大小：7.42G\r\n校验正确大小：3.88G\r\n"
         "请找商家退货或者不向优盘拷贝大于校验正确大小的数据量！"},
        {"verdict wins over stop flags", 0, 0, 1, 5, 5,
         "鉴定结束！ 您的U盘/TF卡/SD卡一切正常！写入数据大小：0.00G\r\n校验正确大小：0.00G"},
    };
    for (const Case& c : cases) {
        TestRun run;
        SetState(run, c.stopWrite, c.stopVerify, c.verifyDone, c.written, c.verified);
        const std::optional<TextLines> lines = FormatStatusText(run);
        EXPECT_EQ(lines.has_value(), c.text.has_value()) << c.what;
        // The dialog's status control shows them with CR LF between the lines.
        if (lines && c.text) {
            EXPECT_EQ(JoinLines(*lines, "\r\n"), *c.text) << c.what;
        }
    }
}

// Across these cases, only a write pass that ended full or was stopped by the user, with every
// written block read back, is sound. IsFailedRun gives the opposite answer each time, and the
// verdict text says 有问题 exactly for the failed runs.
TEST(StatusText, AFailedRunGetsTheProblemVerdictWhateverTheCounters) {
    struct Case {
        const char* what;
        WriteEnd end;
        std::uint64_t writtenBlocks, verifiedBlocks;
        bool sound;
    } cases[] = {
        {"full, all read back", WriteEnd::full, 4100, 4100, true},
        {"stopped by the user, all read back", WriteEnd::stoppedByUser, 4100, 4100, true},
        {"already full", WriteEnd::full, 0, 0, true},
        {"a block lost inside the last partial MiB", WriteEnd::full, 4100, 4099, false},
        {"an I/O error", WriteEnd::ioError, 4100, 4100, false},
        {"a file not created with room left", WriteEnd::notCreated, 4100, 4100, false},
        {"data lost while writing", WriteEnd::dataLost, 4100, 4100, false},
        {"the medium gone", WriteEnd::mediumGone, 4100, 4100, false},
        {"the write pass never ended", WriteEnd::running, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestRun run;
        run.m_bVerifyDone = 1;
        run.m_eWriteEnd = c.end;
        run.m_nWrittenBlocks = c.writtenBlocks;
        run.m_nVerifiedBlocks = c.verifiedBlocks;
        // The MiB counters are derived from the block counters, so 4100 and 4099 blocks can fall
        // in the same MiB; the block counts must still decide.
        run.m_nWrittenMB = static_cast<std::uint32_t>(c.writtenBlocks / kBlocksPerMB);
        run.m_nVerifiedMB = static_cast<std::uint32_t>(c.verifiedBlocks / kBlocksPerMB);
        EXPECT_EQ(IsSoundVerdict(run), c.sound);
        EXPECT_EQ(IsFailedRun(run), !c.sound);
        // value_or turns a missing text into no lines, which join to an empty string and so fail
        // any case that expects 有问题.
        const std::string verdict = JoinLines(FormatStatusText(run).value_or(TextLines{}), "\n");
        EXPECT_EQ(verdict.find("有问题") != std::string::npos, !c.sound) << verdict;
    }
}

TEST(StatusText, OneLineSaysWhyTheWritePassEnded) {
    struct Case {
        WriteEnd end;
        const char* line;
    } cases[] = {
        {WriteEnd::full, "介质已写满。"},
        {WriteEnd::stoppedByUser, "您已停止写入。"},
        {WriteEnd::ioError, "写入出错：Input/output error"},
        {WriteEnd::notCreated, "介质仍有空间，却无法创建测试文件。"},
        {WriteEnd::dataLost, "已写入的数据有丢失：这张卡实际只存得下约 1.13G，是扩容卡或故障卡。"},
        {WriteEnd::mediumGone, "介质已拔出或换成了别的，写入已停止。"},
    };
    for (const Case& c : cases) {
        TestRun run;
        run.m_eWriteEnd = c.end;
        // 1152 MiB plus 5 blocks prints as about 1.13G, since 1152 MiB is 1.125G.
        run.m_nRealSizeBlocks = 1152 * kBlocksPerMB + 5;
        run.m_szWriteError = "Input/output error";
        run.m_bWriteDone = 1;
        EXPECT_EQ(DescribeWriteEnd(run), c.line);
    }

    // Lost data where no real size could be measured.
    TestRun unmeasured;
    unmeasured.m_eWriteEnd = WriteEnd::dataLost;
    unmeasured.m_bWriteDone = 1;
    EXPECT_EQ(DescribeWriteEnd(unmeasured),
              "已写入的数据读回来不对：这是扩容卡或故障卡，校验会显示出来。");

    // Until the worker is done, its message is not to be read.
    TestRun running;
    running.m_eWriteEnd = WriteEnd::ioError;
    running.m_szWriteError = "half written";
    EXPECT_EQ(DescribeWriteEnd(running), "正在写入。");
}
