// The report's lines for people: the full read's progress while it runs, and what the card
// really holds and how fast it went, printed after the verdict.
#pragma once

#include <optional>
#include <string>

#include "engine/TestRun.h"
#include "report/CardReport.h"

// The speed classes the card meets, from its slowest whole stretch of writing, e.g. "按写入最慢的
// 一整段 12.3 MB/s，达到 C10、U1、V10，达不到 U3、V30", or why they cannot be told.
std::string SpeedClassFigure(const CardReport& report);
// The random reads and writes and the application classes they meet, or why they were not
// measured; nothing where they were not asked for.
std::optional<std::string> IopsFigure(const CardReport& report);
// Said beside the random reads and writes: A2's figures rely on the host using the card's command
// queue and cache, which a card reader seldom does, and the measurement issues one request at a
// time.
inline constexpr char kApplicationClassCaveat[] =
    "A2 卡的标称性能要靠设备使用卡的命令队列和缓存，读卡器一般不用，这里又是一次只发一个请求："
    "在这里达不到 A2 不一定是卡的问题";
// Said beside every speed: what limits it may be the reader, not the card.
inline constexpr char kReaderCaveat[] =
    "速度是通过这个读卡器测得的：读卡器或 USB 接口可能比卡慢，换一个读卡器结果可能不同";

// The verdict in one line of plain words, for the top of the report: a card with data lost, how
// much it really holds and a safe size; a sound card stopped early, that its size is only a lower
// bound; a sound card, its speed classes.
std::string FormatVerdictSummary(const CardReport& report);

// The lines after the verdict; sizes in G as the verdict gives them.
TextLines FormatReportLines(const CardReport& report);

// The lines beside a picture of the map, whose legend gives the classes: why the write pass ended,
// then the lines above without one line per class, then what became of the test files.
TextLines FormatFindingLines(const CardReport& report);
