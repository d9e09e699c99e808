// Holds a card's transfers to the speeds of a real card: each transfer takes count / rate seconds
// of the card's time, one after another, reads and writes alike (a card does one thing at a
// time), and whoever asked waits until the card is done. An idle card banks no time, so that
// whatever keeps the host from asking (the checkpoints' own work among it) costs what it costs on
// a card. Time is the caller's to give, so the arithmetic can be checked without a clock.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

class TransferPacer {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Direction { read, write };

    // Rates in bytes per second; 0 is a direction without limit.
    TransferPacer(std::uint64_t readBytesPerSecond, std::uint64_t writeBytesPerSecond)
        : m_readBytesPerSecond(readBytesPerSecond), m_writeBytesPerSecond(writeBytesPerSecond) {}

    // When the card is done with count bytes asked for at now: the answer is due then.
    Clock::time_point DoneAt(Direction direction, Clock::time_point now, std::uint64_t count) {
        const std::uint64_t rate =
            direction == Direction::read ? m_readBytesPerSecond : m_writeBytesPerSecond;
        // A request asked for while the server was still late with the last answer would have
        // come that much sooner from a card that answered on time.
        const Clock::time_point asked = now - m_lateBy;
        m_lateBy = Clock::duration::zero();
        if (rate == 0) {
            m_due = now;
            return now;
        }
        const Clock::time_point start = std::max(m_busyUntil, asked);
        m_busyUntil = start + std::chrono::round<Clock::duration>(std::chrono::duration<double>(
                                  static_cast<double>(count) / static_cast<double>(rate)));
        m_due = m_busyUntil;
        return m_due;
    }

    // The answer due last went out at: what the server overslept or spent answering is its
    // own time, not the host's, and is given back on the next request.
    void AnsweredAt(Clock::time_point at) {
        m_lateBy = std::max(Clock::duration::zero(), at - m_due);
    }

  private:
    std::uint64_t m_readBytesPerSecond;
    std::uint64_t m_writeBytesPerSecond;
    Clock::time_point m_busyUntil{};
    Clock::time_point m_due{};
    Clock::duration m_lateBy{};
};
