// The quick check run in a helper process of the program where this one may not reach the card
// raw: the asking side, which follows the helper's lines, and the helper's side, which checks
// and tells.
#pragma once

#include <string>

#include "engine/quick/CardQuickCheck.h"
#include "platform/QuickCheckHelper.h"

// Checks the card at mountPoint in a helper started as program (this program where empty),
// telling listener what the helper tells. A helper that could not start or ended without its
// outcome is reported as such.
CardQuickCheckOutcome CheckCardQuicklyInHelper(const std::string& mountPoint,
                                               CardQuickCheckListener& listener,
                                               const std::string& program = {});

// In the helper: checks the removable card assigned to it, tells its starter as it goes, and
// returns the exit status (0 when the check ran, whatever it found; 1 when its starter could not
// be reached, and nothing was checked).
int ServeQuickCheck(QuickCheckAssignment& assignment);
