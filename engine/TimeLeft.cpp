/*
 * Estimates the write pass's remaining time from start free space, bytes written and recent speed,
 * as Chinese text.
 */
#include "engine/TimeLeft.h"

std::optional<std::string> TimeLeftText(std::uint64_t freeBytesAtStart, std::uint64_t writtenBytes,
                                        std::uint64_t bytesPerSecond) {
    if (freeBytesAtStart == 0 || bytesPerSecond == 0) return std::nullopt;
    // Writing past the starting free space leaves 0 rather than wrapping the unsigned subtraction.
    const std::uint64_t leftBytes =
        freeBytesAtStart > writtenBytes ? freeBytesAtStart - writtenBytes : 0;
    const std::uint64_t seconds = leftBytes / bytesPerSecond;
    // Rounds up: 61 seconds give 2 minutes, and 0 seconds give 0, which reads as under a minute.
    const std::uint64_t minutes = (seconds + 59) / 60;
    if (minutes <= 1) return "约剩不到 1 分钟";
    if (minutes < 60) return "约剩 " + std::to_string(minutes) + " 分钟";
    std::string text = "约剩 " + std::to_string(minutes / 60) + " 小时";
    // Whole hours drop the minutes: 120 minutes read "约剩 2 小时", and 95 read "约剩 1 小时 35 分钟".
    if (minutes % 60 != 0) text += " " + std::to_string(minutes % 60) + " 分钟";
    return text;
}
