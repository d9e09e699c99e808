// What stands under the test files' names before a write pass creates any: a test file left by an
// earlier run goes first; anything else stops the run before it writes, since writing beside it
// would test less than the card and removing it might lose someone's data.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/File.h"

// Something under a test file's name that is not ours to remove. The card is not to blame for it.
struct NameInTheWay {
    enum class Why {
        notAFile,      // a folder, link, FIFO, device (kind says which)
        notOurs,       // a file this program did not write
        notRemovable,  // a test file of an earlier run that the system would not remove
    };
    std::string name;  // as it stands in the root
    Why why = Why::notAFile;
    EntryKind kind = EntryKind::nothing;
    std::string reason;  // the system's message, for notRemovable
};

struct EarlierTestFiles {
    std::vector<std::string> removed;      // test files of earlier runs, now gone
    std::optional<NameInTheWay> inTheWay;  // the first name the run cannot use
};

// Looks at every name in root that may stand for a test file's name (letter case aside, as FAT
// and exFAT compare names) and removes those that are test files of earlier runs: regular files
// with one name whose first block carries this program's stamp. Stops at the first name in the
// way. A root that cannot be listed is left to the write pass, which finds out why.
EarlierTestFiles ClearEarlierTestFiles(FileSystem& medium, const std::string& root);
