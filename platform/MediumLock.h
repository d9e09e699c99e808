// Keeps one card test per medium on this machine: two runs on one card (two windows, or a window
// and the command line) would overwrite and remove each other's test files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

// Held for as long as a run tests the medium; releasing it (or the process ending, however it
// ends) lets the next run take it.
class MediumLock {
  public:
    virtual ~MediumLock() = default;
};

// Another live process holds the medium.
struct MediumHeldBy {
    std::uint32_t processId = 0;  // 0 when the holder could not be told
};

// The lock could not be looked at (no folder for locks, say); the reason is the system's.
struct MediumLockError {
    std::string reason;
};

using MediumLockResult = std::variant<std::unique_ptr<MediumLock>, MediumHeldBy, MediumLockError>;

// Takes the lock named by key (a medium's UUID or device text: any text, made safe for a file
// name here) without waiting. A lock left by a process that has ended is taken over. Each call
// stands for one run, so a key this process already holds is refused too, with this process's own
// id. Child processes do not inherit the lock.
MediumLockResult LockMedium(const std::string& key);
