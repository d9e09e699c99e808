#include "engine/SpeedLog.h"

void SpeedLog::Start() {
    m_stretches.clear();
    m_start = m_lastTime = Clock::now();
    m_lastBlocks = 0;
    m_nextBoundary = kBlocksPerStretch;
}

void SpeedLog::Finish(std::uint64_t blocks) {
    if (blocks > m_lastBlocks) Log(blocks);
}

double SpeedLog::Seconds() const {
    return std::chrono::duration<double>(m_lastTime - m_start).count();
}

void SpeedLog::Log(std::uint64_t blocks) {
    const Clock::time_point now = Clock::now();
    m_stretches.push_back({m_lastBlocks * BYTES_PER_BLOCK,
                           (blocks - m_lastBlocks) * BYTES_PER_BLOCK,
                           std::chrono::duration<double>(now - m_lastTime).count()});
    m_lastTime = now;
    m_lastBlocks = blocks;
    m_nextBoundary = (blocks / kBlocksPerStretch + 1) * kBlocksPerStretch;
}
