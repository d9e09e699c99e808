// The report as one JSON object, for scripts; README lists its fields.
#pragma once

#include <string>
#include <string_view>

#include "report/CardReport.h"

// One line of JSON, without a line break at the end.
std::string FormatJsonReport(const CardReport& report);

// Text as a JSON string can hold it: valid UTF-8 as it is, and each byte that is not part of
// valid UTF-8 as the four characters \xNN (upper-case hex). A path or a system message in another
// encoding then neither breaks the report nor loses a byte. Every text going into JSON goes
// through it.
std::string JsonText(std::string_view text);
