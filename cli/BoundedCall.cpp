/*
 * One process-wide atomic flag, set when any bounded call is abandoned and never cleared.
 */
#include "cli/BoundedCall.h"

#include <atomic>

namespace {

std::atomic<bool> g_abandoned{false};

}  // namespace

void NoteAbandonedWork() {
    g_abandoned = true;
}

bool WorkWasAbandoned() {
    return g_abandoned;
}
