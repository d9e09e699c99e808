// What the quick check's course needs of the system, in one place, so that the whole course
// (finding the card's partition, taking it off its mount point, putting back earlier checks,
// the check, mounting it again) can run against a simulated system as well as the real one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/CardPartition.h"
#include "platform/File.h"
#include "platform/MediumLock.h"
#include "platform/RawDevice.h"

class QuickCheckSystem {
  public:
    virtual ~QuickCheckSystem() = default;
    // The partition whose file system is mounted at mountPoint, or why there is none.
    virtual std::variant<CardPartition, std::string> FindPartition(
        const std::string& mountPoint) = 0;
    // The partition devicePath names, mounted nowhere, or why it is not one.
    virtual std::variant<CardPartition, std::string> FindUnmountedPartition(
        const std::string& devicePath) = 0;
    // The identity of the file system mounted at mountPoint.
    virtual std::optional<MediumIdentity> Identify(const std::string& mountPoint) = 0;
    virtual std::unique_ptr<RawAccess> Access(const CardPartition& partition) = 0;
    // The system disk, where the journals lie.
    virtual FileSystem& JournalDisk() = 0;
    // An empty string, or why folder may not hold the journals of a check of partition.
    virtual std::string PrepareJournalFolder(const std::string& folder,
                                             const CardPartition& partition) = 0;
    // An empty string, or why the journal at path may not be written back onto a card.
    virtual std::string JournalFileRefusal(const std::string& path) = 0;
    virtual MediumLockResult LockCard(const std::string& key) = 0;
};

// The system this program runs on.
QuickCheckSystem& PlatformQuickCheckSystem();
