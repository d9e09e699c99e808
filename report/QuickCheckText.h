// The quick check's answer in plain words, for the terminal and the window alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/quick/QuickCheckAnswer.h"
#include "engine/quick/QuickJournal.h"

// The answer: what the card is, then what became of the places written.
std::vector<std::string> QuickCheckLines(const QuickCheckAnswer& answer);

// What became of the places an earlier, interrupted check left in its journal.
std::vector<std::string> EarlierRestoreLines(const RestoreOutcome& outcome);
