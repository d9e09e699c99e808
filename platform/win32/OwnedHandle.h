// A kernel object's handle closed with its owner (INVALID_HANDLE_VALUE for none).
#pragma once

#include "platform/win32/Win32Api.h"

// (none)
class OwnedHandle {
  public:
    explicit OwnedHandle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    ~OwnedHandle() { Close(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    // The source is left at INVALID_HANDLE_VALUE, so its destructor closes nothing and only one
    // owner ever closes the handle.
    OwnedHandle(OwnedHandle&& other) noexcept : m_handle(other.m_handle) {
        other.m_handle = INVALID_HANDLE_VALUE;
    }
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        // A self-move is skipped, because closing first would close the very handle about to be
        // kept.
        if (this != &other) {
            Close();
            m_handle = other.m_handle;
            other.m_handle = INVALID_HANDLE_VALUE;
        }
        return *this;
    }

    bool Valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_handle; }
    // Calls after the first do nothing, because the handle has been reset to invalid.
    void Close() {
        if (Valid()) CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

  private:
    HANDLE m_handle;
};
