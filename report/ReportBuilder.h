// Fills the report from a card test's state once both passes have ended, or once the
// verify pass cannot run or end.
#pragma once

#include <string>

#include "engine/TestRun.h"
#include "report/CardReport.h"

// Call after the verify pass has ended (m_bVerifyDone set); with a full read, the map and the
// estimate come from it, else they stay empty.
CardReport BuildCardReport(const TestRun& run);

// Call after the write pass has ended (m_bWriteDone set) when the verify pass did not run, or
// will not end: the problem verdict with the written size and what was verified so far,
// whyNotVerified, the write pass's figures and its real size as the estimate; no map, no reading.
// Reads only what a verify worker that still runs does not write: the counters and the write
// pass's results.
CardReport BuildCardReportWithoutVerify(const TestRun& run, const std::string& whyNotVerified);
