// The verdict's rules, decided from the test-run state alone.
#pragma once

#include "engine/TestRun.h"

// Whether the write pass ended on a failure (anything but a full medium or the user's stop): the
// verdict is then the problem one whether or not the verify pass can run.
bool WritePassFailed(const TestRun& run);

// Whether the run failed whatever its counters say: the write pass ended on anything but a full
// medium or the user's stop, or the verify pass stopped short of a block that was written.
bool IsFailedRun(const TestRun& run);

// Whether the verdict is the sound one: the run did not fail and the raw counters agree.
bool IsSoundVerdict(const TestRun& run);
