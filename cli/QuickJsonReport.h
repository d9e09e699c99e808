// The quick check's answer as one JSON object, for scripts; README lists its fields.
#pragma once

#include <optional>
#include <string>

#include "report/QuickCheckText.h"

// One line of JSON, without a line break at the end. earlier: what became of an interrupted
// check's journal met before this one, where there was one.
std::string FormatQuickJsonReport(const QuickCheckAnswer& answer,
                                  const std::optional<RestoreOutcome>& earlier,
                                  const std::string& mountAgainFailure);
