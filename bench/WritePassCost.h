// What a part of the write pass costs on a real file system: the write pass on root (a small file
// system of its own, filled to the last byte each time) in two variants, interleaved over the
// rounds so that a changing load weighs on both alike. Prints each run with its write stretches'
// speeds (slowest, median, fastest whole stretch), the medians, their ratio and the median of
// each round's ratio.
#pragma once

#include <string>

#include "engine/WritePass.h"

struct WritePassVariant {
    const char* name;
    WritePassOptions options;
};

// measured is the variant whose cost is asked; baseline the one without that part.
void CompareWritePasses(std::string root, int rounds, const WritePassVariant& measured,
                        const WritePassVariant& baseline);

// The read-back checkpoints: with them against without.
void MeasureCheckpointCost(const std::string& root, int rounds);
// The flush at the end of every stretch, which times the stretch at the medium: with it against
// without (the stretch then timed as the system's cache takes the data). Both without checkpoints:
// their flushes time the stretches too where they lie close together, on media under 24 GiB.
void MeasureStretchFlushCost(const std::string& root, int rounds);
