// The medium a card test wrote, as the command line looks for it at its root once the write pass
// has ended: every look is bounded in time, so that a card whose driver hangs counts as not back
// instead of hanging the program.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/File.h"
#include "sim/SimulatedMedium.h"

class WrittenMedium {
  public:
    // The names of the test files now in root, without the root, or nothing when root cannot be
    // listed; given by the owner, as a real directory and a simulated medium are listed
    // differently.
    using TestFileLister = std::function<std::optional<std::vector<std::string>>()>;

    struct Bounds {
        std::chrono::milliseconds answer{10000};   // a look at root: its identity, its listing
        std::chrono::milliseconds removal{60000};  // removing every test file
    };

    // medium is held for as long as a call left behind may still use it.
    WrittenMedium(std::shared_ptr<FileSystem> medium, std::string root, MediumIdentity identity,
                  std::uint32_t runId, TestFileLister listTestFiles, Bounds bounds);

    // Empty when the written medium is at root; else one line saying what was expected and what
    // is there, or that root did not answer in time.
    std::string Mismatch() const;

    // Removes every test file from root, where removeNow starts it (false when the verify pass has
    // started it already), waits for it and looks whether any is left. Returns the one line that
    // says what happened: "测试文件已删除。" only when none is left.
    std::string RemoveTestFiles(bool removeNow) const;

  private:
    std::shared_ptr<FileSystem> m_medium;
    std::string m_root;
    MediumIdentity m_identity;
    std::uint32_t m_runId;
    TestFileLister m_listTestFiles;
    Bounds m_bounds;
};

// The regular files directly in the directory root whose names end in the test files' suffix (as
// removal compares it), without the root; nothing when root cannot be listed.
std::optional<std::vector<std::string>> TestFilesInDirectory(const std::string& root);
// The same for the files in root on a simulated medium.
std::vector<std::string> TestFilesOnSimulatedMedium(const SimulatedMedium& medium,
                                                    const std::string& root);

// The removal line when no test file is left.
inline constexpr char kTestFilesRemoved[] = "测试文件已删除。";
