// POSIX threads for the framework's worker threads.
#include "platform/Thread.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <memory>

namespace {

void* RunBody(void* argument) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
    (*body)();
    return nullptr;
}

}  // namespace

bool StartWorkerThread(std::function<void()> body) {
    auto heapBody = std::make_unique<std::function<void()>>(std::move(body));
    // A worker takes no signal from outside (Ctrl-C, SIGTERM): they all go to the thread that
    // started the work, whose waits they are meant to end. A new thread starts with its
    // creator's mask, so the creator blocks them for that moment.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t thread;
    const int created = pthread_create(&thread, nullptr, RunBody, heapBody.get());
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (created != 0) return false;
    heapBody.release();  // the thread owns it now
    pthread_detach(thread);
    return true;
}

void SleepMilliseconds(unsigned milliseconds) {
    timespec remaining{static_cast<time_t>(milliseconds / 1000),
                       static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}
