#include "cli/InterruptibleInput.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "cli/Interruption.h"

std::streambuf::int_type InterruptibleInput::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // Looks for input a tenth of a second at a time, and for a signal in between.
    for (;;) {
        if (interruption::Pending() != 0) return traits_type::eof();
        pollfd ready{m_descriptor, POLLIN, 0};
        const int polled = ::poll(&ready, 1, 100);
        if (polled < 0 && errno != EINTR) return traits_type::eof();
        if (polled <= 0) continue;
        const ssize_t got = ::read(m_descriptor, m_buffer.data(), m_buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return traits_type::eof();
        setg(m_buffer.data(), m_buffer.data(), m_buffer.data() + got);
        return traits_type::to_int_type(*gptr());
    }
}
