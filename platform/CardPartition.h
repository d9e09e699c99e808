// Where a mounted card's file system lies: its partition's device and place on the disk, how it
// is mounted (to mount it again as it was), and what else of the same disk is mounted; and the
// raw access to it. On Windows a partition is a volume with a drive letter, its mount point the
// letter's root ("E:\\"), its device the volume ("\\\\.\\E:").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/RawDevice.h"
#include "platform/RemovableDrives.h"

struct CardPartition {
    std::string mountPoint;  // empty for a partition mounted nowhere
    std::string fileSystemType;
    unsigned long mountFlags = 0;  // MS_* of the mount's own options
    std::string mountData;         // the file system's options, as mount(2) takes them
    std::uint64_t device = 0;      // the partition's device number
    std::string devicePath;        // "/dev/sdb1"
    std::uint64_t startBytes = 0;  // where the partition starts on its disk; 0 for a whole disk
    std::uint64_t bytes = 0;
    std::uint64_t diskBytes = 0;
    std::string diskSerial;  // the device's serial where the system tells it
    bool removable = false;
    // Mount points of anything else on the same disk, or of this file system elsewhere: while
    // they are mounted the device is not the check's alone.
    std::vector<std::string> otherMounts;
};

// The partition whose file system is mounted at folder (its mount point), or why there is none.
std::variant<CardPartition, std::string> FindCardPartition(const std::string& folder,
                                                           const SystemView& view = SystemView());

// The partition a block device names, its file system mounted nowhere (one that no longer
// mounts), or why it is not one. Its mountPoint stays empty.
std::variant<CardPartition, std::string> FindUnmountedPartition(
    const std::string& devicePath, const SystemView& view = SystemView());

// Raw access to partition the way the system grants it to this process: as root directly, else
// through the system's disk service (which asks the desktop's own authorization dialog); on
// Windows the volume locked and dismounted, which needs an elevated process.
std::unique_ptr<RawAccess> MakeRawAccess(const CardPartition& partition);

// Where the quick check keeps its journals on the system disk: root's folder, or a desktop
// user's own; on Windows one folder for the machine's administrators.
std::string QuickCheckJournalFolder();
// Root's folder, which a desktop user may not be able to read.
std::string RootQuickCheckJournalFolder();

// Makes folder ready for journals, for their owner's eyes only where it is new; an empty string,
// or why it cannot be used: a journal on the partition checked would go with it, and one in a
// folder another user could fill or swap (a link on its way, a folder on it that is not this
// user's or root's or that others may write) could have any bytes written onto a card.
std::string PrepareJournalFolder(const std::string& folder, const CardPartition& partition);
// An empty string when the journal at path may be trusted to be written back onto a card: this
// user's own (on Windows the administrators') regular file, its only name, which no one else may
// change; else why it is not used.
std::string JournalFileRefusal(const std::string& path);
