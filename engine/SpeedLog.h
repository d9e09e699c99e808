// How fast a pass went by, stretch by stretch of the test data: a card that slows down where its
// real flash ends, or that is slow everywhere, shows it here.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/TestFiles.h"

// One stretch of the test data and how long the pass took over it.
struct SpeedStretch {
    std::uint64_t firstByte = 0;
    std::uint64_t bytes = 0;
    double seconds = 0;
};

class SpeedLog {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uint64_t kStretchBytes = 256ull << 20;
    static constexpr std::uint64_t kBlocksPerStretch = kStretchBytes / BYTES_PER_BLOCK;

    // Forgets what was logged and starts the clock at the start of the test data.
    void Start();
    // The pass is through its first blocks blocks, having written or read the last of them: once
    // that reaches the next stretch's end, the stretch is logged. Called as often as every block,
    // so the common case costs a comparison.
    void Passed(std::uint64_t blocks) {
        m_position = m_dataEnd = blocks;
        if (blocks >= m_nextBoundary) Log(blocks);
    }
    // The pass went on to blocks without getting data there (blocks it skipped, could not read or
    // found missing), which took next to no time or nothing that a speed could tell. A stretch is
    // logged only as far as the pass got data in it; one where it got none is not logged at all.
    void PassedWithoutData(std::uint64_t blocks);
    // The pass ended after blocks blocks: logs what it went over since the last stretch, up to
    // where it last got data.
    void Finish(std::uint64_t blocks);

    // In order; a stretch ends at a multiple of kStretchBytes, where the pass ended, or where it
    // last got data before a stretch without any; it begins where the one before it ended or
    // where such a stretch without data ended.
    const std::vector<SpeedStretch>& Stretches() const { return m_stretches; }
    // The time from Start to the last stretch logged.
    double Seconds() const;

    // The bytes a second over the last kRecentStretches whole stretches logged, or fewer where
    // that is all there are; 0 before the second whole stretch, when one alone may still hold
    // the start's own costs.
    double RecentBytesPerSecond() const;
    static constexpr std::size_t kRecentStretches = 3;

    // While one lives, the pass does something other than its own transfers (a checkpoint reading
    // back earlier data): that time is left out of the stretch it falls in, so that the stretch
    // gives the medium's speed at what the pass is timing.
    class SetAside {
      public:
        explicit SetAside(SpeedLog& log) : m_log(log), m_start(Clock::now()) {}
        ~SetAside() { m_log.m_setAside += Clock::now() - m_start; }
        SetAside(const SetAside&) = delete;
        SetAside& operator=(const SetAside&) = delete;

      private:
        SpeedLog& m_log;
        Clock::time_point m_start;
    };

  private:
    void Log(std::uint64_t blocks);
    void StartStretchAt(std::uint64_t blocks, Clock::time_point now);

    std::vector<SpeedStretch> m_stretches;
    Clock::time_point m_start{};
    Clock::time_point m_lastTime{};
    Clock::duration m_setAside{};    // set aside since the stretch being timed began
    std::uint64_t m_lastBlocks = 0;  // where the stretch being timed began
    std::uint64_t m_position = 0;    // how far the pass got
    std::uint64_t m_dataEnd = 0;     // how far the pass got data
    std::uint64_t m_nextBoundary = kBlocksPerStretch;
};
