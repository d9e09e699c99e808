// The report's lines for people: the full read's progress while it runs, and what the card
// really holds and how fast it went, printed after the verdict.
#pragma once

#include <string>

#include "engine/TestRun.h"
#include "report/CardReport.h"

// The progress of the full read past the verify pass's stop, e.g. "全盘读取：1.25G / 4.00G".
std::string FormatFullReadProgress(const TestRun& run);

// The lines after the verdict; sizes in G as the verdict gives them.
TextLines FormatReportLines(const CardReport& report);

// The lines beside a picture of the map, whose legend gives the classes: why the write pass ended,
// then the lines above without one line per class.
TextLines FormatFindingLines(const CardReport& report);
