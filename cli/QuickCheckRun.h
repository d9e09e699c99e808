// vexlorn-cli --quick DIR: the card's file system taken off its mount point, an earlier
// interrupted check's journal put back first, the quick check of the partition, the file system
// mounted again, and the answer. Runs as root; a desktop user's way through the disk service is
// another RawAccess.
#pragma once

#include <string>

#include "cli/Options.h"

// The program's exit status: 0 when nothing was found and all was put back, 1 for a counterfeit
// or a card not put back as it was, 2 for bad use or no answer.
int RunQuickCheckCommand(const CliOptions& options);

// Before a full test of the card root lies on: puts back what an interrupted quick check left on
// it, saying so. False when there was such a check and it could not be put back (not running as
// root, or the card failing): the test must not start.
bool PutBackInterruptedQuickCheck(const std::string& root);
