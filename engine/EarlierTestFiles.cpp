#include "engine/EarlierTestFiles.h"

#include <algorithm>
#include <set>

#include "engine/TestFiles.h"

EarlierTestFiles ClearEarlierTestFiles(FileSystem& medium, const std::string& root) {
    EarlierTestFiles found;
    std::optional<std::vector<std::string>> names = medium.ListNames(root);
    if (!names) return found;
    std::sort(names->begin(), names->end());
    const std::set<std::string> listed(names->begin(), names->end());
    for (const std::string& name : *names) {
        const std::optional<std::uint32_t> number = TestFileNumberOf(name);
        if (!number) continue;
        // TEST0.VEXLORN takes test0.vexlorn's place only where letter case is ignored. Where it
        // is not, it is someone else's file and stays out of the test's business: test0.vexlorn
        // is then either a name of its own in the listing, or not there at all.
        const std::string ownName = TestFileName(std::string(), *number);
        if (name != ownName &&
            (listed.count(ownName) != 0 || medium.Examine(root + ownName) == EntryKind::nothing))
            continue;

        using Result = RemovalOutcome::Result;
        const RemovalOutcome outcome = medium.RemoveFileIf(root + name, IsStampedBlock);
        switch (outcome.result) {
            case Result::removed:
                found.removed.push_back(name);
                break;
            case Result::missing:
                break;
            case Result::notAFile:
                found.inTheWay = NameInTheWay{name, NameInTheWay::Why::notAFile, outcome.kind, {}};
                return found;
            case Result::notOurs:
                found.inTheWay = NameInTheWay{name, NameInTheWay::Why::notOurs, outcome.kind, {}};
                return found;
            case Result::failed:
                found.inTheWay = NameInTheWay{name, NameInTheWay::Why::notRemovable, outcome.kind,
                                              outcome.reason};
                return found;
        }
    }
    return found;
}
