// Runs helper programs of the tests (mkfs and the like) with fixed arguments, never through a
// shell.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Runs the program arguments[0], found on PATH, with standard input from /dev/null. Returns its
// exit status, -1 when it did not start or a signal ended it; output holds what it printed on
// standard output and error.
int RunProgram(std::vector<std::string> arguments, std::string& output);

// Waits for a child to end, through interruptions; returns its wait status.
int WaitForChild(pid_t child);

// The argv of arguments, pointing into them, ending with a null pointer.
std::vector<char*> ArgumentVector(std::vector<std::string>& arguments);
