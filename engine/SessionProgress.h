// How a session's progress reads, for the window's status line and the command line's progress
// line alike: one function turns a snapshot into both.
#pragma once

#include <cstdint>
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

    // For a progress bar: how far the running pass has come in thousandths, of the free space
    // the medium had when writing started, or of what was written when reading. Nothing while no
    // pass runs or the whole is not known.
    std::optional<std::uint32_t> permille;
    // The running pass in one line, for a window with room for it: what it has done of what,
    // the medium's speed and the time left ("写入：0.41G / 0.50G（82%），介质写入 20.3 MB/s，
    // 约剩 1 分钟"); once writing has ended, what it wrote of the free space. Empty before
    // writing and while no pass runs after it.
    std::string passLine;
    // The answer as far as it is known, in plain words, for the top of a report that fills in
    // while the test runs: what is happening, why writing ended (beside the announced size what
    // a counterfeit really holds), what the verify pass found. The finished report has its own.
    TextLines answer;
};

SessionProgress DescribeProgress(const SessionSnapshot& snapshot);

// "标称 1.00G，实际约 0.25G": what a counterfeit announces beside what it holds; empty when
// either is not known.
std::string AnnouncedBesideReal(std::uint64_t announcedBytes, std::uint64_t realBytes);
