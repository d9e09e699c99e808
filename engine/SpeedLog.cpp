/*
 * Times how long a pass spends on each fixed stretch of test data. Start resets the log. Passed
 * and PassedWithoutData advance the position, and crossing a boundary makes Log record the
 * stretch. Finish closes the last one. StartStretchAt opens each new stretch, clearing the
 * set-aside time and computing the next boundary.
 */
#include "engine/SpeedLog.h"

void SpeedLog::Start() {
    m_stretches.clear();
    m_start = Clock::now();
    StartStretchAt(0, m_start);
}

void SpeedLog::PassedWithoutData(std::uint64_t blocks) {
    m_position = blocks;
    // Blocks without data inside the current stretch only move the position; m_dataEnd stays where
    // data was last got.
    if (blocks < m_nextBoundary) return;
    // At a boundary the stretch is logged only up to its last data, and the next starts at blocks,
    // so the span without data falls in no stretch.
    if (m_dataEnd > m_lastBlocks) Log(m_dataEnd);
    StartStretchAt(blocks, Clock::now());
}

void SpeedLog::Finish(std::uint64_t blocks) {
    // When the pass ran past its last data, the tail without data is left out of the final
    // stretch.
    const std::uint64_t end = m_position > m_dataEnd ? m_dataEnd : blocks;
    if (end > m_lastBlocks) Log(end);
}

double SpeedLog::Seconds() const {
    return std::chrono::duration<double>(m_lastTime - m_start).count();
}

double SpeedLog::RecentBytesPerSecond() const {
    double bytes = 0, seconds = 0;
    std::size_t whole = 0;
    for (auto stretch = m_stretches.rbegin();
         stretch != m_stretches.rend() && whole < kRecentStretches; ++stretch) {
        // Only full stretches count; a short one at the end or before a span without data is
        // skipped.
        if (stretch->bytes != kStretchBytes) continue;
        bytes += static_cast<double>(stretch->bytes);
        seconds += stretch->seconds;
        ++whole;
    }
    return whole >= 2 && seconds > 0 ? bytes / seconds : 0;
}

void SpeedLog::Log(std::uint64_t blocks) {
    const Clock::time_point now = Clock::now();
    m_stretches.push_back({m_lastBlocks * BYTES_PER_BLOCK,
                           (blocks - m_lastBlocks) * BYTES_PER_BLOCK,
                           std::chrono::duration<double>(now - m_lastTime - m_setAside).count()});
    StartStretchAt(blocks, now);
}

void SpeedLog::StartStretchAt(std::uint64_t blocks, Clock::time_point now) {
    m_lastTime = now;
    m_setAside = Clock::duration::zero();
    m_lastBlocks = m_position = m_dataEnd = blocks;
    // The next multiple of kBlocksPerStretch above blocks: if a stretch held 100 blocks, starting
    // at 250 would give 300.
    m_nextBoundary = (blocks / kBlocksPerStretch + 1) * kBlocksPerStretch;
}
