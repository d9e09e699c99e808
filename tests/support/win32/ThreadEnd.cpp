// A thread's end told by a handle to the thread, which Windows signals once the thread has
// ended. A thread-local object's destructor cannot tell it here: with mingw-w64 its storage may
// already be freed when the destructor runs at the thread's end.
#include "support/ThreadEnd.h"

#include "platform/win32/Win32Api.h"

#include <algorithm>

struct ThreadEnd::Watch {
    HANDLE thread = nullptr;
    ~Watch() {
        if (thread) CloseHandle(thread);
    }
};

ThreadEnd ThreadEnd::OfCallingThread() {
    auto watch = std::make_shared<Watch>();
    watch->thread = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
    return ThreadEnd(std::move(watch));
}

bool ThreadEnd::Ended() const {
    return m_watch->thread && WaitForSingleObject(m_watch->thread, 0) == WAIT_OBJECT_0;
}

bool ThreadEnd::WaitUntil(std::chrono::steady_clock::time_point deadline) const {
    if (!m_watch->thread) return false;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const DWORD wait =
        static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    return WaitForSingleObject(m_watch->thread, wait) == WAIT_OBJECT_0;
}
