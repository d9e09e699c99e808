// What the write pass's read-back checkpoints cost on a real file system: the write pass on root
// (a small file system of its own, filled to the last byte each time) with and without
// checkpoints, interleaved over the rounds so that a changing load weighs on both alike. Prints
// each run, the medians, their ratio and the median of each round's ratio.
#pragma once

#include <string>

void MeasureCheckpointCost(std::string root, int rounds);
