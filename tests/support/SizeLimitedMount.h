// A real, size-limited file system for tests: a tmpfs of the given size mounted on a fresh
// folder. Mounting needs root; tests skip with a clear message where it is not permitted.
#pragma once

#include <string>

#include "support/MemoryFileSystemMount.h"

class SizeLimitedMount final : public MemoryFileSystemMount {
  public:
    explicit SizeLimitedMount(const std::string& size)
        : MemoryFileSystemMount("tmpfs", "size=" + size + ",mode=0755", "vexlorn-medium",
                                "the real-medium tests") {}
};

#define SKIP_UNLESS_MOUNTED(mount) \
    if (!(mount).Mounted()) GTEST_SKIP() << (mount).Error()
