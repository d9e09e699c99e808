#include "engine/quick/QuickJournal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "engine/quick/QuickStamp.h"
#include "sim/SimulatedRawDevice.h"

namespace {

namespace fs = std::filesystem;

TEST(CardIdentity, KnowsTheCardByUuidOrSerialWhereItsPartitionWas) {
    const CardIdentity card{"UUID-1", "SERIAL-1", 1 << 20, 1 << 30};
    struct {
        CardIdentity other;
        bool same;
    } const cases[] = {
        {{"UUID-1", "", 1 << 20, 1 << 30}, true},
        {{"UUID-1", "SERIAL-2", 1 << 20, 1 << 30}, true},
        // Cards written from one image share the UUID: the partition must be where it was.
        {{"UUID-1", "", 0, 0}, false},
        {{"UUID-1", "SERIAL-1", 5, 5}, false},
        {{"", "SERIAL-1", 1 << 20, 1 << 30}, true},
        {{"UUID-2", "SERIAL-1", 1 << 20, 1 << 30}, true},
        {{"", "SERIAL-1", 2 << 20, 1 << 30}, false},
        {{"", "SERIAL-1", 1 << 20, std::uint64_t{2} << 30}, false},
        {{"UUID-2", "SERIAL-2", 1 << 20, 1 << 30}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(card.SameCard(c.other), c.same) << c.other.fileSystemUuid;
    EXPECT_FALSE(CardIdentity{}.SameCard(CardIdentity{}));
}

// A card whose file system no longer mounts tells no UUID: its partition, and its serial where
// it has one, must match.
TEST(CardIdentity, MayBeTheCardWhereItsPartitionWasAndNoSerialSaysOtherwise) {
    const CardIdentity card{"UUID-1", "SERIAL-1", 1 << 20, 1 << 30};
    struct {
        CardIdentity unmounted;
        bool mayBe;
    } const cases[] = {
        {{"", "SERIAL-1", 1 << 20, 1 << 30}, true},  {{"", "", 1 << 20, 1 << 30}, true},
        {{"", "SERIAL-2", 1 << 20, 1 << 30}, false}, {{"", "SERIAL-1", 0, 1 << 30}, false},
        {{"", "", 1 << 20, 1 << 29}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(card.MayBeCard(c.unmounted), c.mayBe)
            << c.unmounted.deviceSerial << " " << c.unmounted.partitionStart << " "
            << c.unmounted.partitionBytes;
    EXPECT_TRUE(CardIdentity({"UUID-1", "", 1 << 20, 1 << 30})
                    .MayBeCard({"", "SERIAL-9", 1 << 20, 1 << 30}))
        << "a serial only one of them tells decides nothing";
}

class QuickJournal : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        m_folder = fs::temp_directory_path() / ("vexlorn-journal-" + std::to_string(random()));
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Writes stamps at three places of the device through a journal, as a check does: each old
    // content first.
    std::string Journal(SimulatedRawDevice& device) {
        JournalWriter journal(PlatformFileSystem(), m_folder.string(), m_card, kNonce);
        std::vector<std::uint8_t> bytes(4096);
        std::uint32_t round = 0;
        for (std::uint64_t offset : {4096u, 65536u, 4096u}) {
            device.ReadAt(offset, bytes.data(), bytes.size());
            journal.Add(offset, bytes.data(), bytes.size());
            journal.Commit();
            ++round;
            for (std::size_t at = 0; at < bytes.size(); at += kStampBytes)
                WriteStamp(kNonce, offset + at, round, bytes.data() + at);
            device.WriteAt(offset, bytes.data(), bytes.size());
        }
        journal.Close();
        return journal.Path();
    }

    static constexpr std::uint64_t kNonce = 99;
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

TEST_F(QuickJournal, NeverWritesOverACardThatHoldsNeitherItsStampsNorWhatItRecorded) {
    // The journal's card, then another card (written from the same image, or the same card
    // reformatted since) in its place: a place holds data of its own.
    SimulatedRawDevice device(m_model);
    const std::string path = Journal(device);
    const std::vector<std::uint8_t> theirs(4096, 0x5A);
    device.WriteAt(65536, theirs.data(), theirs.size());
    const std::uint64_t writesBefore = device.TrafficSoFar().writes;
    const RestoreOutcome outcome = RestoreFromJournal(PlatformFileSystem(), path, device);
    EXPECT_FALSE(outcome.complete);
    EXPECT_NE(outcome.failure.find("65536"), std::string::npos) << outcome.failure;
    EXPECT_EQ(device.TrafficSoFar().writes, writesBefore) << "nothing written back";
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(QuickJournal, AnEntryDamagedInTheMiddleKeepsTheJournalAndWritesNothing) {
    SimulatedRawDevice device(m_model);
    const std::string path = Journal(device);
    {
        // Inside the first entry's old bytes, with two whole entries after it.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(-3 * (4096 + 24) + 100, std::ios::end);
        const char byte = static_cast<char>(file.peek() ^ 0x01);
        file.seekp(-3 * (4096 + 24) + 100, std::ios::end);
        file.put(byte);
    }
    const std::uint64_t writesBefore = device.TrafficSoFar().writes;
    const RestoreOutcome outcome = RestoreFromJournal(PlatformFileSystem(), path, device);
    EXPECT_FALSE(outcome.complete);
    EXPECT_FALSE(outcome.failure.empty());
    EXPECT_EQ(device.TrafficSoFar().writes, writesBefore);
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
