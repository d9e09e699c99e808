// Calls on a medium that may never answer: a broken card's driver can hang in a system call for
// minutes. Each call runs on a thread of its own; when it does not answer within its bound the
// caller goes on without it and the thread is left behind.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/Thread.h"

// Records that a thread was left behind still using the medium. The program must then end without
// destroying what such a thread may use (std::_Exit once its output is flushed).
void NoteAbandonedWork();
bool WorkWasAbandoned();

// call's result, or nothing when it has not returned within bound. call must not throw, and must
// hold (by value or shared_ptr) everything it uses, since it may outlive the caller's frame. Where
// the system gives no thread, call runs on this one, unbounded.
template <class Result>
std::optional<Result> CallWithin(std::chrono::milliseconds bound, std::function<Result()> call) {
    struct Answer {
        std::mutex mutex;
        std::condition_variable given;
        std::optional<Result> result;
    };
    auto answer = std::make_shared<Answer>();
    auto shared = std::make_shared<std::function<Result()>>(std::move(call));
    const bool started = StartWorkerThread([answer, shared] {
        Result result = (*shared)();
        std::lock_guard lock(answer->mutex);
        answer->result = std::move(result);
        answer->given.notify_all();
    });
    if (!started) return (*shared)();
    std::unique_lock lock(answer->mutex);
    if (!answer->given.wait_for(lock, bound, [&] { return answer->result.has_value(); })) {
        NoteAbandonedWork();
        return std::nullopt;
    }
    return std::move(answer->result);
}
