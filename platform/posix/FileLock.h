// The lock that keeps a test file to one opener at a time on POSIX.
#pragma once

// Takes an exclusive flock on descriptor without waiting. False only when another opener holds
// the file: file systems without locks still get tested.
bool LockExclusively(int descriptor);
