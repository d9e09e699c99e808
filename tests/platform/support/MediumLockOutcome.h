// What taking the per-medium lock came to, as text: "locked", "held by <id>" or
// "error: <reason>". The lock tests compare outcomes so, and runs in child processes report them
// so, so that a failure shows what came instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "platform/MediumLock.h"

namespace medium_lock_checks {

inline std::string Describe(const MediumLockResult& result) {
    if (const auto* lock = std::get_if<std::unique_ptr<MediumLock>>(&result))
        return *lock ? "locked" : "an empty lock";
    if (const auto* held = std::get_if<MediumHeldBy>(&result))
        return "held by " + std::to_string(held->processId);
    return "error: " + std::get<MediumLockError>(result).reason;
}

inline std::string HeldBy(std::uint32_t processId) {
    return "held by " + std::to_string(processId);
}

}  // namespace medium_lock_checks
