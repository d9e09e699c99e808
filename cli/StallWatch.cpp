/*
 * Detects stalls by remembering the last progress value and when it last changed: a new value
 * resets the clock, while an unchanged one counts as a stall once the bound has elapsed.
 */
#include "cli/StallWatch.h"

bool StallWatch::Stalled(std::uint64_t progress, Clock::time_point now) {
    if (!m_seen || progress != m_progress) {
        m_seen = true;
        m_progress = progress;
        m_movedAt = now;
        return false;
    }
    return now - m_movedAt >= m_bound;
}
