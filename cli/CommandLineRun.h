// One card test on a terminal, phase by phase, around a card session: the medium claimed and its
// test files written, the re-insertion asked for (or the cache dropped), the verify pass, the
// report, the random reads and writes; and the end of the run wherever a signal comes.
#pragma once

#include "cli/Options.h"

// Runs the test the options ask for and returns the program's exit status: 0 for a sound card, 1
// for a card with a problem, 2 for bad use or no verdict, 128 + the signal for a run ended by one.
int RunCardTest(const CliOptions& options);
