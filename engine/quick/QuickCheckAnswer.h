// A quick check's answer about a card, for whichever program shows it.
#pragma once

#include <cstdint>

#include "engine/quick/QuickCheck.h"

// A check's result placed on its card: the device checked was a partition starting at
// partitionStart of a card announcing announcedBytes.
struct QuickCheckAnswer {
    QuickCheckResult result;
    std::uint64_t partitionStart = 0;
    std::uint64_t announcedBytes = 0;

    // Where the card's store ends, counted from the card's start.
    std::uint64_t CardRealBytes() const { return partitionStart + result.realBytes; }
    bool FoundCounterfeit() const;
    // A counterfeit, or a card damaged inside: either way not one to trust.
    bool FoundProblem() const;
};
