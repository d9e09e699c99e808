/*
 * Shows a pass's status either redrawn in place on one terminal line or as plain lines, printed at
 * most once a second and only when they change. When asked, it measures the speed from the pass's
 * MiB counter, sampled at least a second apart. Finish ends the current line and resets the object
 * to a fresh one with the same output, mode and speed setting, so one display can serve pass after
 * pass.
 */
#include "cli/ProgressDisplay.h"

double ProgressDisplay::MegabytesPerSecond(std::uint32_t fromMiB, std::uint32_t toMiB,
                                           Clock::duration elapsed) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    if (seconds <= 0 || toMiB < fromMiB) return 0;
    // 1.048576 turns MiB into 10^6-byte MB: 100 MiB in 2 s gives 52.4 MB/s. Zero elapsed time or a
    // counter that went backwards gives 0.
    return (toMiB - fromMiB) * 1.048576 / seconds;
}

std::string ProgressDisplay::Line(const std::string& text) const {
    if (!m_measureSpeed || !m_speedMeasured) return text;
    char speed[32];
    std::snprintf(speed, sizeof speed, "  %.1f MB/s", m_speed);
    return text + speed;
}

void ProgressDisplay::Update(const TextLines& lines, std::uint32_t megabytes,
                             Clock::time_point now) {
    const std::string text = JoinLines(lines, "  ");
    if (!m_started) {
        m_started = true;
        m_sampleTime = now;
        m_sampleMiB = megabytes;
    } else if (now - m_sampleTime >= std::chrono::seconds(1)) {
        m_speed = MegabytesPerSecond(m_sampleMiB, megabytes, now - m_sampleTime);
        m_speedMeasured = true;
        m_sampleTime = now;
        m_sampleMiB = megabytes;
    }
    m_lastText = text;
    if (m_inPlace) {
        // "\r" returns to the start of the line and ESC[K clears to its end, so a shorter text
        // leaves no characters of the longer one behind.
        std::fprintf(m_out, "\r\033[K%s", Line(text).c_str());
        std::fflush(m_out);
    } else if (text != m_lastPrinted && now - m_lastPrintTime >= std::chrono::seconds(1)) {
        std::fprintf(m_out, "%s\n", Line(text).c_str());
        std::fflush(m_out);
        m_lastPrinted = text;
        m_lastPrintTime = now;
    }
}

void ProgressDisplay::Finish() {
    if (m_inPlace) {
        if (m_started) std::fprintf(m_out, "\n");
    } else if (!m_lastText.empty() && m_lastText != m_lastPrinted) {
        std::fprintf(m_out, "%s\n", Line(m_lastText).c_str());
    }
    std::fflush(m_out);
    *this = ProgressDisplay(m_out, m_inPlace, m_measureSpeed);
}
