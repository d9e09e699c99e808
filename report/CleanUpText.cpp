/*
 * Turns what became of the test files into Chinese sentences: FormatCleanUpLine picks a fixed
 * sentence for each state and, for a finished clean-up, lists each file left behind with
 * DescribeLeftTestFile's reason, joined by the ideographic comma.
 */
#include "report/CleanUpText.h"

#include "engine/StatusText.h"

namespace {

std::string Joined(const std::vector<std::string>& parts) {
    std::string joined;
    // The separator goes only between parts, e.g. {a, b, c} gives a、b、c; an empty list gives an
    // empty string.
    for (const std::string& part : parts) joined += (joined.empty() ? "" : "、") + part;
    return joined;
}

}  // namespace

std::string DescribeLeftTestFile(const LeftTestFile& left) {
    switch (left.why) {
        case LeftTestFile::Why::notOurs:
            return "开头已不是本次写入的数据，不敢确定是测试文件";
        case LeftTestFile::Why::notAFile:
            return "那里现在是" + DescribeEntryKind(left.kind);
        case LeftTestFile::Why::failed:
            return "系统不让删除：" + left.reason;
    }
    // Reached only for a why value outside the three cases, and then the stored reason is
    // returned.
    return left.reason;
}

std::string FormatCleanUpLine(const TestFileCleanUp& cleanUp) {
    using State = TestFileCleanUp::State;
    switch (cleanUp.state) {
        case State::notDone:
            return "测试文件未删除。";
        case State::mediumNotBack:
            return "测试文件未删除：写入的介质不在原处，没有动那里的任何文件。";
        case State::noAnswer:
            return "测试文件可能没有删完：介质没有在限定时间内删完。";
        case State::skipped:
            return "测试文件按您的要求没有删除。";
        case State::done:
            break;
    }
    // A finished clean-up with nothing left is the only case that yields kTestFilesRemoved.
    if (cleanUp.left.empty()) return kTestFilesRemoved;
    std::vector<std::string> left;
    for (const LeftTestFile& file : cleanUp.left)
        left.push_back(file.name + "（" + DescribeLeftTestFile(file) + "）");
    return "测试文件未能全部删除，仍留在介质上：" + Joined(left) + "。";
}

std::string FormatEarlierFilesLine(const std::vector<std::string>& removed) {
    if (removed.empty()) return {};
    return "已删除上次留下的测试文件：" + Joined(removed) + "。";
}
