// Whether a root is again the medium a card test wrote: the one rule the write pass, the command
// line and the dialog share, and the words that say why not.
#pragma once

#include <cstdint>
#include <string>

#include "platform/File.h"

// Whether root is now the file system that was written (written: its identity then; runId: the
// run id stamped into every block written). A root that cannot be examined is not. Where both
// sides have a UUID or serial naming a file system (not all zeros), it decides, as device numbers
// change with every re-insertion. Otherwise the same device number and file system id decide yes.
// Otherwise (a file system without a UUID, back on another device) it is the written one only when
// its first test file's first block, read from the medium itself, carries this run's stamp: an
// empty folder or another card never does.
bool IsSameMedium(FileSystem& medium, const std::string& root, const MediumIdentity& written,
                  std::uint32_t runId);

// Whether uuid names a file system: neither empty nor all zeros.
bool NamesAFileSystem(const std::string& uuid);

// The key that keeps one run on a medium at a time, a full test or a quick check: the file
// system's UUID names the card wherever it is mounted; without one, its device.
std::string MediumLockKey(const MediumIdentity& medium);

// The identity as the system's tools show it (lsblk and /proc/self/mountinfo; vol on Windows), so
// that the user can tell what is where.
std::string DescribeMedium(const MediumIdentity& identity);

// Empty when root is the written medium (IsSameMedium); else one line saying what was expected at
// root and what is there instead (or that root is missing). The command line and the dialog say it
// in these words.
std::string FindMediumMismatch(FileSystem& fileSystem, const std::string& root,
                               const MediumIdentity& written, std::uint32_t runId);

// The medium as a user knows it: its label and announced size, "VEXLORN（0.50G）".
std::string NameMediumPlainly(const MediumIdentity& identity);

// The same check in a user's words, for a window: empty when root is the written medium; else
// that the card written is not back, naming both cards by label and size. Identifiers stay in
// FindMediumMismatch's line.
std::string FindMediumMismatchPlainly(FileSystem& fileSystem, const std::string& root,
                                      const MediumIdentity& written, std::uint32_t runId);
