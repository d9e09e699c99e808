// The end of a thread, as a test watches for it: a worker the program started and keeps no
// handle to. Taken on the thread itself; ended once the thread has ended and everything it ran
// (the worker's captured state included) has been released. Copies watch the same thread.
#pragma once

#include <chrono>
#include <memory>
#include <utility>

class ThreadEnd {
  public:
    // What the platform's way of telling the end keeps of the thread.
    struct Watch;

    static ThreadEnd OfCallingThread();

    bool Ended() const;
    // Waits, at most until deadline, for the thread to end; whether it has.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline) const;

  private:
    explicit ThreadEnd(std::shared_ptr<Watch> watch) : m_watch(std::move(watch)) {}

    std::shared_ptr<Watch> m_watch;
};
