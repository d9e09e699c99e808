// Mounts the tests make (FUSE servers' folders, cards) kept out of the system's sight.
#pragma once

#include <string>

// Moves this process into a mount namespace of its own, inherited by the threads and programs it
// starts, so that its mounts vanish with it. Once per process; returns why it failed, empty when
// it did not.
const std::string& EnterPrivateMountNamespace();
