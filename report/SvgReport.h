#pragma once

#include <string>

#include "report/CardReport.h"

// The report as one self-contained SVG document.
std::string FormatSvgReport(const CardReport& report);

// Writes the report as one SVG file at path (UTF-8). Empty when it is written; otherwise why not,
// in the system's words.
std::string WriteSvgReport(const CardReport& report, const std::string& path);
