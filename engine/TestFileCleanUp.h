// The end of a card test on the medium: the test files this run wrote are removed, and nothing
// else. Each goes only once the written medium has been found at the root right before, and only
// when its own first block carries this run's stamp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/File.h"

// A test file this run wrote that stays on the medium, and why.
struct LeftTestFile {
    enum class Why {
        notOurs,   // its first block no longer holds this run's data (the card lost it)
        notAFile,  // something else stands under its name now (kind says what)
        failed,    // the system would not remove it (reason says why): a write-protected card
    };
    std::string name;  // without the root
    Why why = Why::failed;
    EntryKind kind = EntryKind::nothing;
    std::string reason;
};

struct TestFileCleanUp {
    enum class State {
        notDone,        // not tried yet
        done,           // every file was looked at: removed lists what went, left what stayed
        mediumNotBack,  // the root did not hold the written medium: nothing was touched
        noAnswer,       // the medium did not finish in time; what went is not known
        skipped,        // the user asked to leave the files
    };
    State state = State::notDone;
    std::vector<std::string> removed;
    std::vector<LeftTestFile> left;

    // Whether no test file of this run is known to be left on the medium.
    bool AllRemoved() const { return state == State::done && left.empty(); }
};

// Removes test files 0 to filesCreated - 1 of run runId from root, where root holds the written
// medium (IsSameMedium); nothing at all when written is unknown.
TestFileCleanUp RemoveOwnTestFiles(FileSystem& medium, const std::string& root,
                                   const std::optional<MediumIdentity>& written,
                                   std::uint32_t runId, std::uint32_t filesCreated);
