// A medium whose uncached reads may come from the system's cache, as a FUSE driver's do.
#pragma once

#include <string>

#include "support/ForwardingFileSystem.h"

class ReadsThroughACache final : public ForwardingFileSystem {
  public:
    using ForwardingFileSystem::ForwardingFileSystem;
    bool ReadsReachTheMedium(const std::string&) override { return false; }
};
