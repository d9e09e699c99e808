// The report as one JSON object, for scripts; README lists its fields.
#pragma once

#include <string>

#include "report/CardReport.h"

// One line of JSON, without a line break at the end.
std::string FormatJsonReport(const CardReport& report);
