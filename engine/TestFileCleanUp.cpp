/*
 * Removes this run's test files only after IsSameMedium confirms the root still holds the written
 * medium; otherwise nothing is touched. Each created number is handed to RemoveFileIf with a check
 * that the file's first bytes carry this run's stamp. Every outcome is then sorted into the
 * removed or the left list.
 */
#include "engine/TestFileCleanUp.h"

#include "engine/SameMedium.h"
#include "engine/TestFiles.h"

TestFileCleanUp RemoveOwnTestFiles(FileSystem& medium, const std::string& root,
                                   const std::optional<MediumIdentity>& written,
                                   std::uint32_t runId, std::uint32_t filesCreated) {
    TestFileCleanUp cleanUp;
    if (!written || !IsSameMedium(medium, root, *written, runId)) {
        cleanUp.state = TestFileCleanUp::State::mediumNotBack;
        return cleanUp;
    }
    const auto ofThisRun = [runId](const std::uint8_t* bytes, std::uint32_t count) {
        return IsStampedBlockOfRun(bytes, count, runId);
    };
    for (std::uint32_t number = 0; number < filesCreated; ++number) {
        // Built with an empty root, so both lists hold bare names while the removal uses root +
        // name.
        const std::string name = TestFileName(std::string(), number);
        const RemovalOutcome outcome = medium.RemoveFileIf(root + name, ofThisRun);
        using Result = RemovalOutcome::Result;
        switch (outcome.result) {
            case Result::removed:
                cleanUp.removed.push_back(name);
                break;
            // A file already gone is listed in neither removed nor left.
            case Result::missing:
                break;
            case Result::notAFile:
                cleanUp.left.push_back({name, LeftTestFile::Why::notAFile, outcome.kind, {}});
                break;
            case Result::notOurs:
                cleanUp.left.push_back({name, LeftTestFile::Why::notOurs, outcome.kind, {}});
                break;
            case Result::failed:
                cleanUp.left.push_back(
                    {name, LeftTestFile::Why::failed, outcome.kind, outcome.reason});
                break;
        }
    }
    // Done even when files were left; AllRemoved also needs left to be empty.
    cleanUp.state = TestFileCleanUp::State::done;
    return cleanUp;
}
