#pragma once
#include <string>
#include "cli/CardReport.h"
// Writes the report as one self-contained SVG file; false when the file cannot be written.
bool WriteSvgReport(const CardReport& report, const std::string& path);
