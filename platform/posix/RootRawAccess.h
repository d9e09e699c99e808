// Raw access to a card's partition as root: umount2(2) and mount(2) directly, with the file
// system's type and options as the mount table gave them, never through a program. The file
// system goes back only onto the folder it was taken off, never through a link.
#pragma once

#include <memory>

#include "platform/CardPartition.h"

std::unique_ptr<RawAccess> MakeRootRawAccess(const CardPartition& partition);
