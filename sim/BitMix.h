// SplitMix64's finaliser, for content and places that must look unrelated from one number to the
// next: neighbouring inputs give unrelated outputs, and no run of them repeats a pattern that could
// pass for a wrap.
#pragma once

#include <cstdint>

inline std::uint64_t MixBits(std::uint64_t value) {
    value += 0x9E3779B97F4A7C15;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EB;
    return value ^ (value >> 31);
}
