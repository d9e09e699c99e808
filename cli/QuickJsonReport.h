// The quick check's answer, or why it did not run, as one JSON object, for scripts; README lists
// its fields.
#pragma once

#include <optional>
#include <string>

#include "report/QuickCheckText.h"

// One line of JSON, without a line break at the end. earlier: what became of an interrupted
// check's journal met before this one, where there was one.
std::string FormatQuickJsonReport(const QuickCheckAnswer& answer,
                                  const std::optional<RestoreOutcome>& earlier,
                                  const std::string& mountAgainFailure);

// A check that did not run (nothing was touched) as one line of JSON: kind "refused", and in
// refusal why, as said on standard error.
std::string FormatQuickJsonRefusal(const std::string& why);
