// Tells a pass that has stopped moving: a medium whose driver hangs in a read never returns an
// error, its counters just stand still.
#pragma once

#include <chrono>
#include <cstdint>

class StallWatch {
  public:
    using Clock = std::chrono::steady_clock;

    explicit StallWatch(Clock::duration bound) : m_bound(bound) {}

    // Notes the pass's progress (any count that only grows) as seen at now. True once it has not
    // moved for the bound since it was first seen or last moved.
    bool Stalled(std::uint64_t progress, Clock::time_point now);

  private:
    Clock::duration m_bound;
    bool m_seen = false;
    std::uint64_t m_progress = 0;
    Clock::time_point m_movedAt{};
};
