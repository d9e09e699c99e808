// vexlorn-cli --quick DIR: the card's file system taken off its mount point, an earlier
// interrupted check's journal put back first, the quick check of the partition, the file system
// mounted again, and the answer. Runs as root; a desktop user's way through the disk service is
// another RawAccess.
#pragma once

#include "cli/Options.h"

// The program's exit status: 0 when nothing was found and all was put back, 1 for a counterfeit
// or a card not put back as it was, 2 for bad use or no answer.
int RunQuickCheckCommand(const CliOptions& options);
