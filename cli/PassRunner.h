// Runs one pass of a card session on the terminal: starts it, shows its progress until its worker
// ends, and gives up on a verify pass that stands still.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "engine/CardSession.h"

enum class Pass { write, verify };

enum class PassOutcome {
    ended,           // the worker has ended; its final figures and time are shown
    notStarted,      // the system gave no thread for it
    stalled,         // the verify pass did not move for the bound: its worker is left behind
    cleanUpStalled,  // the reading is over, but removing the test files did not end in time
};

struct PassWatch {
    // Asked every 100 ms while writing: whether the user wants the write pass stopped (Ctrl-C).
    std::function<bool()> stopAsked = [] { return false; };
    // Asked every 100 ms: whether the run is to end as a whole; the session is then interrupted.
    std::function<bool()> interruptAsked = [] { return false; };
    // How long the verify pass may read nothing before the medium counts as not answering.
    std::chrono::milliseconds verifyStallBound{30000};
    // How long removing the test files after the verify pass may take.
    std::chrono::milliseconds cleanUpBound{60000};
    // How long the pass may stand still before the progress line says that it waits for the card.
    std::chrono::milliseconds waitShownAfter{5000};
};

// Starts the pass on root and shows the session's progress every 100 ms on standard output until
// its worker has ended, then how long it took.
PassOutcome RunPass(CardSession& session, Pass pass, const std::string& root,
                    const PassWatch& watch);
