// Ctrl-C, SIGTERM and SIGHUP on the command line. While writing, Ctrl-C stops the write pass early,
// as the window's stop button does, and the written data is verified. Anywhere else, and for
// SIGTERM and SIGHUP anywhere, it ends the run: the pass stops, the run's test files are removed
// where the written medium is back and answering, and the program says what is left and exits
// 128 + the signal's number. A second signal meanwhile ends the program at once, removing nothing,
// and says so.
#pragma once

namespace interruption {

// Installs the handlers. Blocking reads (the answer to a question) return when a signal comes.
void Catch();

// The signal that asks to end the run, or 0.
int Pending();

// While writing: whether a Ctrl-C asked to stop writing early. It is then taken, and the next
// Ctrl-C counts as a first one.
bool TakeStopRequest();

// The exit status for a run ended by signal.
int ExitStatus(int signal);

// The signal's name as the user knows it ("Ctrl-C", "SIGTERM", "SIGHUP").
const char* SignalName(int signal);

}  // namespace interruption
