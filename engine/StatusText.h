// The status line and the verdict, decided from the test-run state alone.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/TestRun.h"

// Text to show, line by line; whoever shows it chooses the line break (the dialog's status control
// wants CR LF).
using TextLines = std::vector<std::string>;

// The status control's texts, UTF-8, line by line; each "%.2f" takes gigabytes.
inline constexpr std::array<std::string_view, 2> kSoundVerdictLines{
    "鉴定结束！ 您的U盘/TF卡/SD卡一切正常！写入数据大小：%.2fG", "校验正确大小：%.2fG"};
inline constexpr std::array<std::string_view, 3> kProblemVerdictLines{
    "鉴定结束！ 您的U盘/TF卡/SD卡有问题！写入数据大小：%.2fG", "校验正确大小：%.2fG",
    "请找商家退货或者不向优盘拷贝大于校验正确大小的数据量！"};
inline constexpr std::string_view kWrittenLine = "已写入数据大小：%.2fG";
inline constexpr std::string_view kVerifiedLine = "已校验正确大小：%.2fG";

// Why the write pass ended; the I/O error line takes the system's message, the first data-lost
// line the real size the write pass measured, in gigabytes.
inline constexpr char kWriteEndRunning[] = "正在写入。";
inline constexpr char kWriteEndFull[] = "介质已写满。";
inline constexpr char kWriteEndStopped[] = "您已停止写入。";
inline constexpr char kWriteEndIoError[] = "写入出错：%s";
inline constexpr char kWriteEndNotCreated[] = "介质仍有空间，却无法创建测试文件。";
inline constexpr char kWriteEndDataLostAt[] =
    "已写入的数据有丢失：这张卡实际只存得下约 %.2fG，是扩容卡或故障卡。";
inline constexpr char kWriteEndDataLost[] =
    "已写入的数据读回来不对：这是扩容卡或故障卡，校验会显示出来。";
inline constexpr char kWriteEndMediumGone[] = "介质已拔出或换成了别的，写入已停止。";
// Something not ours under a test file's name: the name, then what it is.
inline constexpr char kWriteEndNameTaken[] =
    "测试文件名 %s "
    "已被占用，那里是%s。为了不动它，写入已停止；这不是卡的问题，请把它移走或改名后再测。";

// What stands under a test file's name, for the line above.
std::string DescribeNameInTheWay(const NameInTheWay& inTheWay);
// The same words for an entry of the kind, as "一个文件夹".
std::string DescribeEntryKind(EntryKind kind);

// Asked before the verify pass: without the eject and re-insertion the test means nothing.
inline constexpr char kReinsertQuestion[] = "确认优盘/TF卡/SD卡弹出过并插回来了吗？";

// Whole MiB as gigabytes with two decimals, rounded half up on the exact value (128 -> "0.13").
// Any number of MiB a 64-bit byte count holds is exact.
std::string FormatGigabytes(std::uint64_t megabytes);

// The lines the status control should show now, or nothing when it keeps what it shows: a verdict
// once the verify pass is done, nothing while no pass runs, else the progress of the pass.
std::optional<TextLines> FormatStatusText(const TestRun& run);

// The progress of a pass, whether or not one is running: the written size, and the verified size
// once there is one.
TextLines FormatProgressLines(const TestRun& run);
TextLines FormatProgressLines(std::uint32_t writtenMB, std::uint32_t verifiedMB);

// The verdict's lines for the written and verified sizes in MiB.
TextLines FormatVerdictLines(bool sound, std::uint32_t writtenMB, std::uint32_t verifiedMB);

// The lines as one text, lineBreak between them.
std::string JoinLines(const TextLines& lines, std::string_view lineBreak);

// One line saying why the write pass ended, for the command line; the running line until
// m_bWriteDone is set.
std::string DescribeWriteEnd(const TestRun& run);
