// The medium a card test wrote, as the command line looks for it at its root once the write pass
// has ended: every look is bounded in time, so that a card whose driver hangs counts as not back
// instead of hanging the program.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/TestFileCleanUp.h"
#include "platform/File.h"

class WrittenMedium {
  public:
    struct Bounds {
        std::chrono::milliseconds answer{10000};   // a look at root: its identity
        std::chrono::milliseconds removal{60000};  // removing every test file
    };

    // medium is held for as long as a call left behind may still use it.
    WrittenMedium(std::shared_ptr<FileSystem> medium, std::string root, MediumIdentity identity,
                  std::uint32_t runId, Bounds bounds);

    // Empty when the written medium is at root; else one line saying what was expected and what
    // is there, or that root did not answer in time.
    std::string Mismatch() const;

    // Removes test files 0 to filesCreated - 1 of the run from root, where the written medium is
    // there (RemoveOwnTestFiles); noAnswer when the medium has not finished within the bound.
    TestFileCleanUp RemoveTestFiles(std::uint32_t filesCreated) const;

  private:
    std::shared_ptr<FileSystem> m_medium;
    std::string m_root;
    MediumIdentity m_identity;
    std::uint32_t m_runId;
    Bounds m_bounds;
};
