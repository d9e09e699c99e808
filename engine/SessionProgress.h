// How a session's progress reads, for the window's status line and the command line's progress
// line alike: one function turns a snapshot into both.
#pragma once

#include <optional>
#include <string>

#include "engine/CardSession.h"
#include "engine/StatusText.h"

struct SessionProgress {
    // The status control's lines, exactly as the window shows them; nothing while the session
    // keeps what it shows (no pass runs and no verdict is in).
    std::optional<TextLines> status;
    // Beside them, where a program has room: while writing, the medium's speed ("20.3 MB/s",
    // measured where the writing reached the medium) and the time left; while reading, how far
    // the full read has come. Empty where nothing is known yet.
    TextLines details;
    // The count of MiB that grows while the pass runs, for a speed measured by the clock.
    std::uint32_t movingMB = 0;
};

SessionProgress DescribeProgress(const SessionSnapshot& snapshot);
