// The quick check with one fault at each call in turn, on the card, on the journal's disk or of
// the system (taking the card off its mount point, opening it, mounting it again): the card ends
// as it was, at once or after its journal is put back when the card is met again, or the check
// names what it could not put back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "engine/quick/CardQuickCheck.h"
#include "engine/quick/QuickCheck.h"
#include "engine/quick/QuickCheckAnswer.h"
#include "engine/quick/QuickJournal.h"
#include "sim/SimulatedRawDevice.h"
#include "support/ForwardingFileSystem.h"

namespace {

namespace fs = std::filesystem;
using Past = CardModelConfig::PastRealSize;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
const CardIdentity kCard{"FAULT-UUID", "", 0, 1};

enum class Fault {
    ioError,     // one transfer fails with an I/O error
    cardGone,    // the card is pulled: this transfer and every one after it fail
    diskFull,    // the journal's disk is full from this call on
    shortWrite,  // the journal's write stops halfway, then its disk is full
    systemFails  // the system fails one step of the course: unmounting, opening, mounting
};

const char* Name(Fault fault) {
    switch (fault) {
        case Fault::ioError:
            return "I/O error";
        case Fault::cardGone:
            return "card gone";
        case Fault::diskFull:
            return "disk full";
        case Fault::shortWrite:
            return "short write";
        case Fault::systemFails:
            return "system fails";
    }
    return "?";
}

// Counts the calls of the card and of the journal's file together, and fails the one chosen.
struct FaultPlan {
    Fault fault = Fault::ioError;
    std::uint64_t failAt = 0;  // 0: none
    std::uint64_t calls = 0;
    bool failing = false;  // a fault that lasts has struck

    // Whether this call fails.
    bool Strikes() {
        if (failing) return true;
        if (++calls != failAt) return false;
        failing = fault != Fault::ioError;
        return true;
    }
    void Heal() {
        failAt = 0;
        failing = false;
    }
};

class FaultyDevice final : public RawDevice {
  public:
    FaultyDevice(RawDevice& device, FaultPlan& plan) : m_device(device), m_plan(plan) {}
    std::uint64_t Bytes() const override { return m_device.Bytes(); }
    std::uint32_t SectorBytes() const override { return m_device.SectorBytes(); }
    void ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        Strike("read");
        m_device.ReadAt(offset, buffer, count);
    }
    void WriteAt(std::uint64_t offset, const void* buffer, std::size_t count) override {
        Strike("write");
        m_device.WriteAt(offset, buffer, count);
    }

  private:
    void Strike(const char* what) {
        const bool card = m_plan.fault == Fault::ioError || m_plan.fault == Fault::cardGone;
        if (!card || !m_plan.Strikes()) return;
        throw CFileException(
            m_plan.fault == Fault::cardGone ? CFileException::removedMedia : CFileException::hardIO,
            0, std::string("injected ") + what + " fault");
    }

    RawDevice& m_device;
    FaultPlan& m_plan;
};

class FaultyJournalDisk final : public ForwardingFileSystem {
  public:
    FaultyJournalDisk(FileSystem& disk, FaultPlan& plan)
        : ForwardingFileSystem(disk), m_plan(plan) {}
    std::unique_ptr<OpenFile> Open(const std::string& name, Disposition disposition) override {
        std::unique_ptr<OpenFile> file = ForwardingFileSystem::Open(name, disposition);
        if (!file) return file;
        return std::make_unique<File>(std::move(file), m_plan);
    }

  private:
    class File final : public ForwardingOpenFile {
      public:
        File(std::unique_ptr<OpenFile> file, FaultPlan& plan)
            : ForwardingOpenFile(std::move(file)), m_plan(plan) {}
        void Write(const void* buffer, std::uint32_t count) override {
            if (Strikes()) {
                if (m_plan.fault == Fault::shortWrite && count > 1)
                    ForwardingOpenFile::Write(buffer, count / 2);
                Full();
            }
            ForwardingOpenFile::Write(buffer, count);
        }
        void Flush() override {
            if (Strikes()) Full();
            ForwardingOpenFile::Flush();
        }

      private:
        bool Strikes() {
            const bool disk = m_plan.fault == Fault::diskFull || m_plan.fault == Fault::shortWrite;
            return disk && m_plan.Strikes();
        }
        [[noreturn]] static void Full() {
            throw CFileException(CFileException::diskFull, 28, "injected: disk full");
        }
        FaultPlan& m_plan;
    };

    FaultPlan& m_plan;
};

class JournalFolder {
  public:
    JournalFolder() {
        std::random_device random;
        // A check journals some 100 MiB: in memory where the system has a folder for it.
        const fs::path memory = "/dev/shm";
        m_path = (fs::is_directory(memory) ? memory : fs::temp_directory_path()) /
                 ("vexlorn-fault-" + std::to_string(random()));
        fs::create_directories(m_path);
    }
    ~JournalFolder() { fs::remove_all(m_path); }
    std::string Path() const { return m_path.string(); }

  private:
    fs::path m_path;
};

// A wrap that keeps its start: places alias one another, so that the order of putting back
// counts, and the search writes in rounds. An honest card: no fault of this kind may blame it.
CardModelConfig Card(bool honest) {
    if (honest) return {.announcedBytes = 256 * kMiB};
    return {.announcedBytes = 512 * kMiB,
            .realBytes = 192 * kMiB,
            .pastRealSize = Past::wrapAround,
            .wrapKeepsBytes = 16 * kMiB};
}

// The calls a whole check makes of the card and of the journal's file.
std::uint64_t CallsOfAWholeCheck(Fault fault, bool honest) {
    SimulatedRawDevice card(Card(honest));
    JournalFolder journals;
    FaultPlan plan{fault};
    FaultyDevice device(card, plan);
    FaultyJournalDisk disk(PlatformFileSystem(), plan);
    const QuickCheckResult result = RunQuickCheck(device, {disk, journals.Path(), kCard, 7});
    EXPECT_TRUE(result.restore.complete);
    return plan.calls;
}

// The calls to fail: the first few, where the journal is made and the first batch committed,
// the last few, where the restore ends, and count spread evenly between them.
std::vector<std::uint64_t> CallsToFail(std::uint64_t calls, std::uint64_t count) {
    std::vector<std::uint64_t> failAts;
    for (std::uint64_t n = 1; n <= calls; ++n)
        if (n <= 4 || n + 4 > calls || n % std::max<std::uint64_t>(1, calls / count) == 0)
            failAts.push_back(n);
    return failAts;
}

TEST(QuickCheckFaults, EveryPlaceIsBackOrNamedAndTheNextMeetingPutsBackTheRest) {
    struct {
        bool honest;
        Fault fault;
        std::uint64_t spread;
    } const runs[] = {
        {false, Fault::ioError, 10},   {false, Fault::cardGone, 10}, {false, Fault::diskFull, 6},
        {false, Fault::shortWrite, 6}, {true, Fault::cardGone, 6},   {true, Fault::diskFull, 3},
    };
    std::uint64_t tried = 0;
    for (const auto& run : runs) {
        const std::uint64_t calls = CallsOfAWholeCheck(run.fault, run.honest);
        ASSERT_GT(calls, 10u) << Name(run.fault);
        for (const std::uint64_t failAt : CallsToFail(calls, run.spread)) {
            ++tried;
            SimulatedRawDevice card(Card(run.honest));
            JournalFolder journals;
            FaultPlan plan{run.fault, failAt};
            FaultyDevice device(card, plan);
            FaultyJournalDisk disk(PlatformFileSystem(), plan);
            const QuickCheckResult result =
                RunQuickCheck(device, {disk, journals.Path(), kCard, 7});
            const std::string what = std::string(run.honest ? "honest card, " : "wrap, ") +
                                     Name(run.fault) + " at call " + std::to_string(failAt) +
                                     " of " + std::to_string(calls);
            if (result.kind == QuickCheckResult::Kind::notChecked) {
                EXPECT_EQ(card.TrafficSoFar().writes, 0u) << what << ": " << result.failure;
            } else if (result.restore.complete) {
                EXPECT_EQ(card.ChangedSectors(), 0u) << what;
            } else {
                EXPECT_TRUE(!result.restore.failure.empty() || !result.restore.notPutBack.empty())
                    << what << ": not all back, and nothing says so";
            }
            // A card pulled or a full disk says nothing of the card's store.
            if (run.honest) {
                EXPECT_FALSE(QuickCheckAnswer{result}.FoundProblem())
                    << what << ": kind " << static_cast<int>(result.kind);
            }
            // The card met again, healthy: what its journal holds goes back.
            plan.Heal();
            for (const std::string& path :
                 FindJournals(PlatformFileSystem(), journals.Path(), kCard)) {
                const RestoreOutcome again = RestoreFromJournal(PlatformFileSystem(), path, card);
                EXPECT_TRUE(again.complete || again.notThisCard) << what << ": " << again.failure;
            }
            EXPECT_EQ(card.ChangedSectors(), 0u) << what;
        }
    }
    std::cout << "faults tried: " << tried << "\n";
}

// The system a card is met on, with the card's file system mounted at /media/card until the
// course takes it off.
class SimulatedCardSystem final : public QuickCheckSystem {
  public:
    SimulatedCardSystem(SimulatedRawDevice& card, FaultPlan& plan)
        : m_card(card), m_plan(plan), m_disk(PlatformFileSystem(), plan) {}

    std::variant<CardPartition, std::string> FindPartition(const std::string& mountPoint) override {
        if (mountPoint != kMountPoint || !mounted) return std::string("not a mount point");
        return Partition(kMountPoint);
    }
    std::variant<CardPartition, std::string> FindUnmountedPartition(
        const std::string& devicePath) override {
        if (devicePath != kDevice || mounted) return std::string("not an unmounted partition");
        return Partition("");
    }
    std::optional<MediumIdentity> Identify(const std::string& mountPoint) override {
        if (mountPoint != kMountPoint || !mounted) return std::nullopt;
        MediumIdentity identity;
        identity.uuid = "SIMULATED-UUID";
        return identity;
    }
    std::unique_ptr<RawAccess> Access(const CardPartition& partition) override {
        return std::make_unique<CardAccess>(*this, partition.mountPoint);
    }
    FileSystem& JournalDisk() override { return m_disk; }
    std::string PrepareJournalFolder(const std::string&, const CardPartition&) override {
        return std::string();
    }
    std::string JournalFileRefusal(const std::string& path) override {
        return ::JournalFileRefusal(path);
    }
    MediumLockResult LockCard(const std::string&) override {
        return std::make_unique<MediumLock>();
    }

    static constexpr char kMountPoint[] = "/media/card";
    static constexpr char kDevice[] = "/dev/simulated1";
    bool mounted = true;

  private:
    class CardAccess final : public RawAccess {
      public:
        CardAccess(SimulatedCardSystem& system, std::string mountPoint)
            : m_system(system), m_mountPoint(std::move(mountPoint)) {}
        std::string Unmount() override {
            if (Fails()) return "injected: cannot unmount";
            m_system.mounted = m_mountPoint.empty() && m_system.mounted;
            return std::string();
        }
        std::unique_ptr<RawDevice> Open(std::string* why) override {
            if (Fails()) {
                *why = "injected: cannot open";
                return nullptr;
            }
            return std::make_unique<FaultyDevice>(m_system.m_card, m_system.m_plan);
        }
        std::string MountAgain() override {
            if (m_mountPoint.empty()) return std::string();
            if (Fails()) return "injected: cannot mount";
            m_system.mounted = true;
            return std::string();
        }
        std::string MountedAt() const override {
            return m_system.mounted ? m_mountPoint : std::string();
        }

      private:
        bool Fails() {
            return m_system.m_plan.fault == Fault::systemFails && m_system.m_plan.Strikes();
        }
        SimulatedCardSystem& m_system;
        std::string m_mountPoint;
    };

    CardPartition Partition(const std::string& mountPoint) const {
        CardPartition partition;
        partition.mountPoint = mountPoint;
        partition.fileSystemType = "ext4";
        partition.device = 0x0811;
        partition.devicePath = kDevice;
        partition.bytes = m_card.Bytes();
        partition.diskBytes = m_card.Bytes();
        partition.diskSerial = "SIMULATED-SERIAL";
        partition.removable = true;
        return partition;
    }

    SimulatedRawDevice& m_card;
    FaultPlan& m_plan;
    FaultyJournalDisk m_disk;
};

class Unheeded final : public CardQuickCheckListener {
  public:
    void Unmounted(const CardPartition&) override {}
    void EarlierCheckPutBack(const RestoreOutcome&) override {}
    void Progressed(const QuickCheckProgress&) override {}
};

// The whole course, from finding the partition to mounting it again, with a fault at one call
// after another; then the card met again, healthy, its file system mounted by the user where the
// course could not.
TEST(QuickCheckFaults, TheWholeCourseLeavesEveryPlaceBackOrNamedAndTheCardMountedOrSaid) {
    const auto course = [](Fault fault, std::uint64_t failAt, std::uint64_t* calls) {
        SimulatedRawDevice card(Card(false));
        JournalFolder journals;
        FaultPlan plan{fault, failAt};
        SimulatedCardSystem system(card, plan);
        Unheeded listener;
        const CardQuickCheckRequest request{SimulatedCardSystem::kMountPoint, false,
                                            journals.Path()};
        const CardQuickCheckOutcome outcome = CheckCardQuickly(request, listener, system);
        if (calls) *calls = plan.calls;
        const std::string what = std::string(Name(fault)) + " at call " + std::to_string(failAt);
        const QuickCheckResult& result = outcome.answer.result;
        if (card.ChangedSectors() != 0) {
            EXPECT_TRUE(!result.restore.notPutBack.empty() || !result.restore.failure.empty())
                << what << ": the card is not as it was, and nothing says so";
        }
        // Mounted again, or said not to be.
        EXPECT_EQ(system.mounted, outcome.mountAgainFailure.empty()) << what;

        plan.Heal();
        system.mounted = true;
        const CardQuickCheckOutcome again = PutBackEarlierQuickChecks(request, listener, system);
        EXPECT_FALSE(again.earlierFailed) << what;
        EXPECT_EQ(card.ChangedSectors(), 0u) << what;
        EXPECT_TRUE(system.mounted) << what;
    };
    std::uint64_t tried = 0;
    for (const Fault fault : {Fault::systemFails, Fault::cardGone, Fault::diskFull}) {
        std::uint64_t calls = 0;
        course(fault, 0, &calls);
        // The system's steps: unmounting, opening, mounting again.
        ASSERT_EQ(calls > 3, fault != Fault::systemFails) << Name(fault) << " " << calls;
        for (const std::uint64_t failAt : CallsToFail(calls, 6)) {
            ++tried;
            course(fault, failAt, nullptr);
        }
    }
    std::cout << "courses tried: " << tried << "\n";
}

}  // namespace
