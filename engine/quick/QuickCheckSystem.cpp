/*
 * Supplies the real system to the quick check: PlatformSystem answers each QuickCheckSystem call
 * by handing it straight to the matching platform function, and PlatformQuickCheckSystem hands out
 * one shared instance of it.
 */
#include "engine/quick/QuickCheckSystem.h"

namespace {

class PlatformSystem final : public QuickCheckSystem {
  public:
    std::variant<CardPartition, std::string> FindPartition(const std::string& mountPoint) override {
        return FindCardPartition(mountPoint);
    }
    std::variant<CardPartition, std::string> FindUnmountedPartition(
        const std::string& devicePath) override {
        // The leading :: picks the platform function; unqualified, the name would find this member
        // and it would call itself forever.
        return ::FindUnmountedPartition(devicePath);
    }
    std::optional<MediumIdentity> Identify(const std::string& mountPoint) override {
        return PlatformFileSystem().Identify(mountPoint);
    }
    std::unique_ptr<RawAccess> Access(const CardPartition& partition) override {
        return MakeRawAccess(partition);
    }
    FileSystem& JournalDisk() override { return PlatformFileSystem(); }
    std::string PrepareJournalFolder(const std::string& folder,
                                     const CardPartition& partition) override {
        return ::PrepareJournalFolder(folder, partition);
    }
    std::string JournalFileRefusal(const std::string& path) override {
        return ::JournalFileRefusal(path);
    }
    MediumLockResult LockCard(const std::string& key) override { return LockMedium(key); }
};

}  // namespace

QuickCheckSystem& PlatformQuickCheckSystem() {
    // Built once, on the first call, even when threads race to it, and it lives until the program
    // ends.
    static PlatformSystem system;
    return system;
}
