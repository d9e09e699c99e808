/*
 * Sorts a check's result kinds into counterfeit findings and problems: damaged counts as a problem
 * but not a counterfeit, while noneFound, cardGone, stoppedShort and notChecked count as neither.
 */
#include "engine/quick/QuickCheckAnswer.h"

namespace {

using Kind = QuickCheckResult::Kind;

}  // namespace

bool QuickCheckAnswer::FoundCounterfeit() const {
    switch (result.kind) {
        case Kind::wraps:
        case Kind::dropsWrites:
        case Kind::failsPastRealSize:
        case Kind::stopsStoring:
            return true;
        case Kind::damaged:
        case Kind::noneFound:
        case Kind::cardGone:
        case Kind::stoppedShort:
        case Kind::notChecked:
            return false;
    }
    // Reached only for a value outside the enum's named kinds.
    return false;
}

bool QuickCheckAnswer::FoundProblem() const {
    return FoundCounterfeit() || result.kind == Kind::damaged;
}
