// The locks that keep a test file to one writer at a time on POSIX.
#pragma once

// Takes an exclusive flock on descriptor without waiting. False only when another opener holds
// the file: file systems without locks still get tested.
bool LockExclusively(int descriptor);
// The same for a reader: refused only while a writer holds the file.
bool LockShared(int descriptor);
