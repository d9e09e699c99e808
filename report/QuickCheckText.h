// The quick check's answer in plain words, for the terminal and the window alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// The answer: what the card is, then what became of the places written.
std::vector<std::string> QuickCheckLines(const QuickCheckAnswer& answer);

// What became of the places an earlier, interrupted check left in its journal.
std::vector<std::string> EarlierRestoreLines(const RestoreOutcome& outcome);
