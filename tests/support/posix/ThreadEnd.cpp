// A thread's end told by the destructor of a thread-local object of its own, which runs once
// the thread's function has returned and released what it held.
#include "support/ThreadEnd.h"

#include <condition_variable>
#include <mutex>

struct ThreadEnd::Watch {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
};

namespace {

struct EndNotice {
    std::shared_ptr<ThreadEnd::Watch> watch;
    ~EndNotice() {
        if (!watch) return;
        std::lock_guard lock(watch->mutex);
        watch->ended = true;
        watch->changed.notify_all();
    }
};

thread_local EndNotice t_endNotice;

}  // namespace

ThreadEnd ThreadEnd::OfCallingThread() {
    if (!t_endNotice.watch) t_endNotice.watch = std::make_shared<Watch>();
    return ThreadEnd(t_endNotice.watch);
}

bool ThreadEnd::Ended() const {
    std::lock_guard lock(m_watch->mutex);
    return m_watch->ended;
}

bool ThreadEnd::WaitUntil(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(m_watch->mutex);
    return m_watch->changed.wait_until(lock, deadline, [&] { return m_watch->ended; });
}
