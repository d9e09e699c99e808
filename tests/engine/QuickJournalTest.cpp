#include "engine/quick/QuickJournal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "sim/SimulatedRawDevice.h"

namespace {

namespace fs = std::filesystem;

TEST(CardIdentity, KnowsTheCardByUuidOrBySerialWhereItsPartitionWas) {
    const CardIdentity card{"UUID-1", "SERIAL-1", 1 << 20, 1 << 30};
    struct {
        CardIdentity other;
        bool same;
    } const cases[] = {
        {{"UUID-1", "", 0, 0}, true},
        {{"UUID-1", "SERIAL-2", 5, 5}, true},
        {{"", "SERIAL-1", 1 << 20, 1 << 30}, true},
        {{"UUID-2", "SERIAL-1", 1 << 20, 1 << 30}, true},
        {{"", "SERIAL-1", 2 << 20, 1 << 30}, false},
        {{"", "SERIAL-1", 1 << 20, std::uint64_t{2} << 30}, false},
        {{"UUID-2", "SERIAL-2", 1 << 20, 1 << 30}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(card.SameCard(c.other), c.same) << c.other.fileSystemUuid;
    EXPECT_FALSE(CardIdentity{}.SameCard(CardIdentity{}));
}

class QuickJournal : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        m_folder = fs::temp_directory_path() / ("vexlorn-journal-" + std::to_string(random()));
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Writes three places of the device through a journal: each old content first.
    std::string Journal(SimulatedRawDevice& device) {
        JournalWriter journal(PlatformFileSystem(), m_folder.string(), m_card, 99);
        std::vector<std::uint8_t> bytes(4096);
        for (std::uint64_t offset : {4096u, 65536u, 4096u}) {
            device.ReadAt(offset, bytes.data(), bytes.size());
            journal.Add(offset, bytes.data(), bytes.size());
            journal.Commit();
            std::fill(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(offset));
            device.WriteAt(offset, bytes.data(), bytes.size());
        }
        journal.Close();
        return journal.Path();
    }

    fs::path m_folder;
    CardIdentity m_card{"UUID-1", "", 0, 0};
    CardModelConfig m_model{.announcedBytes = 1 << 20};
};

TEST_F(QuickJournal, PutsBackWhatItHoldsAndGoes) {
    SimulatedRawDevice device(m_model);
    const std::string path = Journal(device);
    EXPECT_EQ(device.ChangedSectors(), 16u);
    const RestoreOutcome outcome = RestoreFromJournal(PlatformFileSystem(), path, device);
    EXPECT_TRUE(outcome.complete);
    EXPECT_EQ(outcome.places, 3u);
    EXPECT_EQ(device.ChangedSectors(), 0u);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(QuickJournal, AnEntryTornByACrashEndsItWithoutHarm) {
    SimulatedRawDevice device(m_model);
    const std::string path = Journal(device);
    // The last entry's write, half appended when the process died, never reached the card.
    std::vector<std::uint8_t> sector(4096, 4096 & 0xFF);
    device.ReadAt(4096, sector.data(), sector.size());
    fs::resize_file(path, fs::file_size(path) - 100);
    const RestoreOutcome outcome = RestoreFromJournal(PlatformFileSystem(), path, device);
    EXPECT_EQ(outcome.places, 2u);
    EXPECT_TRUE(outcome.complete);
    EXPECT_EQ(device.ChangedSectors(), 0u);
}

TEST_F(QuickJournal, AJournalWithABrokenHeaderIsNotAnyCardsAndIsKept) {
    SimulatedRawDevice device(m_model);
    const std::string path = Journal(device);
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(10);
        file.put('\x55');
    }
    EXPECT_TRUE(FindJournals(PlatformFileSystem(), m_folder.string(), m_card).empty());
    const RestoreOutcome outcome = RestoreFromJournal(PlatformFileSystem(), path, device);
    EXPECT_FALSE(outcome.complete);
    EXPECT_FALSE(outcome.failure.empty());
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(QuickJournal, AStillPulledCardKeepsTheJournal) {
    SimulatedRawDevice device(m_model);
    const std::string path = Journal(device);
    device.PullOutAfterWrites(1);
    const RestoreOutcome outcome = RestoreFromJournal(PlatformFileSystem(), path, device);
    EXPECT_FALSE(outcome.complete);
    EXPECT_FALSE(outcome.failure.empty());
    EXPECT_TRUE(fs::exists(path));
    device.PutBack();
    EXPECT_TRUE(RestoreFromJournal(PlatformFileSystem(), path, device).complete);
    EXPECT_EQ(device.ChangedSectors(), 0u);
}

}  // namespace
