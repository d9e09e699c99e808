// Fills the command line's report from a card test's state once both passes have ended.
#pragma once

#include <string_view>

#include "cli/CardReport.h"
#include "engine/TestRun.h"

// Call after the verify pass has ended (m_bVerifyDone set); with a full read, the map and the
// estimate come from it, else they stay empty.
CardReport BuildCardReport(const TestRun& run);

// The key of why the write pass ended, as the JSON report gives it: "full", "stoppedByUser", ...
std::string_view WriteEndKey(WriteEnd end);
