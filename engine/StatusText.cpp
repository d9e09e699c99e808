/*
 * Builds the status and write-end texts of a test run from the TestRun state and the header's
 * format strings. FormatGigabytes is where MiB become a two-decimal gigabyte string, and
 * FormatWithGigabytes fills each "%.2f" placeholder with it. FormatStatusText chooses between a
 * verdict, nothing and progress lines. DescribeWriteEnd reads the write pass's end only once
 * m_bWriteDone is set and fills its %s slots by hand.
 */
#include "engine/StatusText.h"

#include <initializer_list>
#include <string_view>

#include "engine/TestFiles.h"
#include "engine/Verdict.h"

namespace {

// Replaces each "%.2f" in format, in order, by the next value in gigabytes.
std::string FormatWithGigabytes(std::string_view format,
                                std::initializer_list<std::uint32_t> values) {
    static constexpr std::string_view kPlaceholder = "%.2f";
    std::string text;
    auto value = values.begin();
    std::size_t start = 0;
    // Placeholders are filled in order, so the caller must pass as many values as the format has
    // "%.2f" slots.
    for (std::size_t at; (at = format.find(kPlaceholder, start)) != std::string_view::npos;) {
        text.append(format.substr(start, at - start));
        text.append(FormatGigabytes(*value++));
        start = at + kPlaceholder.size();
    }
    // This copies the text after the last placeholder, or the whole format when it has none.
    text.append(format.substr(start));
    return text;
}

}  // namespace

std::string FormatGigabytes(std::uint64_t megabytes) {
    // Hundredths of a GiB, rounded half up: exact in integers, unlike the C library's %.2f,
    // which rounds the ties x.125 and x.625 down. Below 2^44 MiB (2^64 bytes) nothing overflows.
    const std::uint64_t hundredths = (megabytes * 100 + 512) / 1024;
    // Example: 128 MiB gives (12800 + 512) / 1024 = 13 hundredths, so "0.13". A fraction below 10
    // is padded: 5 hundredths gives ".05".
    const std::uint64_t fraction = hundredths % 100;
    return std::to_string(hundredths / 100) + (fraction < 10 ? ".0" : ".") +
           std::to_string(fraction);
}

std::string DescribeWriteEnd(const TestRun& run) {
    // The system's message is only safe to read once the worker has set m_bWriteDone.
    if (run.m_bWriteDone == 0) return kWriteEndRunning;
    // The end is loaded only after the done flag above, in that order.
    switch (run.m_eWriteEnd.load()) {
        case WriteEnd::running:
            return kWriteEndRunning;
        case WriteEnd::full:
            return kWriteEndFull;
        case WriteEnd::stoppedByUser:
            return kWriteEndStopped;
        case WriteEnd::ioError: {
            std::string_view format = kWriteEndIoError;
            // The system's message is inserted by hand instead of through a printf-style call, so
            // any % in it is copied as is.
            const std::size_t at = format.find("%s");
            return std::string(format.substr(0, at)) + run.m_szWriteError +
                   std::string(format.substr(at + 2));
        }
        case WriteEnd::notCreated:
            return kWriteEndNotCreated;
        case WriteEnd::dataLost:
            // A real size of 0 means it was never measured, so the line without a size is used.
            if (run.m_nRealSizeBlocks == 0) return kWriteEndDataLost;
            return FormatWithGigabytes(
                kWriteEndDataLostAt,
                {static_cast<std::uint32_t>(run.m_nRealSizeBlocks / kBlocksPerMB)});
        case WriteEnd::mediumGone:
            return kWriteEndMediumGone;
        case WriteEnd::nameTaken: {
            std::string line = kWriteEndNameTaken;
            const std::size_t name = line.find("%s");
            // The second %s is searched for after the inserted name, so a "%s" inside the name
            // itself is not taken for the second slot.
            line.replace(name, 2, run.m_nameInTheWay.name);
            line.replace(line.find("%s", name + run.m_nameInTheWay.name.size()), 2,
                         DescribeNameInTheWay(run.m_nameInTheWay));
            return line;
        }
    }
    return kWriteEndRunning;
}

std::string DescribeEntryKind(EntryKind kind) {
    switch (kind) {
        case EntryKind::nothing:
            return "空的";
        case EntryKind::file:
            return "一个文件";
        case EntryKind::linkedFile:
            return "一个硬链接（和别的文件共用数据）";
        case EntryKind::symbolicLink:
            return "一个符号链接";
        case EntryKind::folder:
            return "一个文件夹";
        case EntryKind::fifo:
            return "一个命名管道（FIFO）";
        case EntryKind::device:
            return "一个设备文件";
        case EntryKind::other:
            return "一个特殊文件";
    }
    return "一个特殊文件";
}

std::string DescribeNameInTheWay(const NameInTheWay& inTheWay) {
    switch (inTheWay.why) {
        case NameInTheWay::Why::notAFile:
            return DescribeEntryKind(inTheWay.kind);
        case NameInTheWay::Why::notOurs:
            // A test file whose start the card lost looks the same; only its owner can tell.
            return "一个不是本程序写的文件（如果它是以前测试留下、开头已被卡弄丢的测试文件，"
                   "可以自己删掉它）";
        case NameInTheWay::Why::notRemovable:
            return "上次留下的测试文件，但删不掉（" + inTheWay.reason + "）";
    }
    return DescribeEntryKind(inTheWay.kind);
}

std::optional<TextLines> FormatStatusText(const TestRun& run) {
    // A finished verify pass outranks every stop flag below.
    if (run.m_bVerifyDone != 0)
        return FormatVerdictLines(IsSoundVerdict(run), run.m_nWrittenMB, run.m_nVerifiedMB);
    // With both passes stopped and no verdict, no pass runs: nothing is returned, and the control
    // keeps its text.
    if (run.m_bStopWrite != 0 && run.m_bStopVerify != 0) return std::nullopt;
    return FormatProgressLines(run);
}

TextLines FormatProgressLines(const TestRun& run) {
    return FormatProgressLines(run.m_nWrittenMB, run.m_nVerifiedMB);
}

TextLines FormatProgressLines(std::uint32_t written, std::uint32_t verified) {
    TextLines lines{FormatWithGigabytes(kWrittenLine, {written})};
    if (verified != 0) lines.push_back(FormatWithGigabytes(kVerifiedLine, {verified}));
    return lines;
}

TextLines FormatVerdictLines(bool sound, std::uint32_t writtenMB, std::uint32_t verifiedMB) {
    // The first line gives the written size, the second the verified one, the third none.
    const std::uint32_t sizes[] = {writtenMB, verifiedMB, 0};
    TextLines lines;
    const auto format = [&](const auto& formats) {
        for (std::size_t k = 0; k < formats.size(); ++k)
            lines.push_back(FormatWithGigabytes(formats[k], {sizes[k]}));
    };
    if (sound)
        format(kSoundVerdictLines);
    else
        format(kProblemVerdictLines);
    return lines;
}

std::string JoinLines(const TextLines& lines, std::string_view lineBreak) {
    std::string text;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        // The break goes only between lines, so an empty list gives an empty string.
        if (k > 0) text.append(lineBreak);
        text.append(lines[k]);
    }
    return text;
}
