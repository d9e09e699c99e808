// Holds a card's transfers to the speeds of a real card: each transfer takes count / rate seconds
// of the card's time, one after another, reads and writes alike (a card does one thing at a
// time), and whoever asked waits until the card is done. Time is the caller's to give, so the
// arithmetic can be checked without a clock.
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

    // When the card is done with count bytes asked for at now: the caller answers then.
    Clock::time_point DoneAt(Direction direction, Clock::time_point now, std::uint64_t count) {
        const std::uint64_t rate =
            direction == Direction::read ? m_readBytesPerSecond : m_writeBytesPerSecond;
        if (rate == 0) return now;
        // A caller that wakes a little late loses nothing: the card's time runs on from where
        // the last transfer ended, unless it has been idle for longer than the slack.
        const Clock::time_point start = std::max(m_busyUntil, now - kIdleSlack);
        m_busyUntil = start + std::chrono::round<Clock::duration>(std::chrono::duration<double>(
                                  static_cast<double>(count) / static_cast<double>(rate)));
        return m_busyUntil;
    }

    // How much card time an idle card may bank: more than a sleeping thread oversleeps, little
    // next to a second of transfers.
    static constexpr auto kIdleSlack = std::chrono::milliseconds(20);

  private:
    std::uint64_t m_readBytesPerSecond;
    std::uint64_t m_writeBytesPerSecond;
    Clock::time_point m_busyUntil{};
};
