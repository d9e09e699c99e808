// A ramfs mounted on a fresh folder: a real file system that refuses direct I/O (O_DIRECT), for
// the paths that must do without it. Mounting needs root; tests skip where it is not permitted.
#pragma once

#include "support/MemoryFileSystemMount.h"

class RamFileSystemMount final : public MemoryFileSystemMount {
  public:
    RamFileSystemMount() : MemoryFileSystemMount("ramfs", "mode=0755", "vexlorn-ramfs", "it") {}
};
