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

    static void Stamp(std::uint64_t offset, std::uint32_t round, std::vector<std::uint8_t>& bytes) {
        for (std::size_t at = 0; at < bytes.size(); at += kStampBytes)
            WriteStamp(kNonce, offset + at, round, bytes.data() + at);
    }
    static void Flip(const std::string& path, std::int64_t at) {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(at);
        const char byte = static_cast<char>(file.peek() ^ 0x01);
        file.seekp(at);
        file.put(byte);
    }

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
            Stamp(offset, ++round, bytes);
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

TEST_F(QuickJournal, AnEntryAppendedButNeverCountedIsDroppedWithoutHarm) {
    SimulatedRawDevice device(m_model);
    std::string path;
    {
        JournalWriter journal(PlatformFileSystem(), m_folder.string(), m_card, kNonce);
        std::vector<std::uint8_t> bytes(4096);
        device.ReadAt(4096, bytes.data(), bytes.size());
        journal.Add(4096, bytes.data(), bytes.size());
        journal.Commit();
        Stamp(4096, 1, bytes);
        device.WriteAt(4096, bytes.data(), bytes.size());
        // The next batch, appended when the process died: its writes never reached the card.
        device.ReadAt(65536, bytes.data(), bytes.size());
        journal.Add(65536, bytes.data(), bytes.size());
        journal.Close();
        path = journal.Path();
    }
    fs::resize_file(path, fs::file_size(path) - 100);
    const RestoreOutcome outcome = RestoreFromJournal(PlatformFileSystem(), path, device);
    EXPECT_TRUE(outcome.complete) << outcome.failure;
    EXPECT_EQ(outcome.places, 1u);
    EXPECT_EQ(device.ChangedSectors(), 0u);
    EXPECT_FALSE(fs::exists(path));
}

// Cut short or damaged anywhere in what it counts, the journal writes nothing and is kept: the
// places it no longer tells would stay stamped while the card passed for restored.
TEST_F(QuickJournal, AJournalNotWholeWritesNothingAndIsKept) {
    constexpr std::int64_t kEntry = 4096 + 24;
    // Past the magic, the nonce, the UUID and serial with their lengths, the partition, the
    // empty mount point and device and the header's checksum.
    constexpr std::int64_t kCountsAt = 8 + 8 + (8 + 6) + 8 + 8 + 8 + 8 + 8 + 8;
    struct {
        const char* what;
        std::int64_t cutFromEnd;            // bytes cut off its end
        std::int64_t flipFromEnd;           // a byte flipped this far before its end (0: none)
        std::vector<std::int64_t> flipsAt;  // bytes flipped this far from its start
    } const cases[] = {
        {"cut into its last entry", 100, 0, {}},
        {"cut to whole entries", kEntry, 0, {}},
        {"cut to its header", 3 * kEntry, 0, {}},
        {"a byte of its last entry", 0, 50, {}},
        {"a byte of its first entry", 0, 3 * kEntry - 50, {}},
        {"a byte of its header", 0, 0, {10}},
        {"a byte of both its counts", 0, 0, {kCountsAt + 3, kCountsAt + 16 + 3}},
    };
    for (const auto& c : cases) {
        SimulatedRawDevice device(m_model);
        const std::string path = Journal(device);
        if (c.cutFromEnd > 0) fs::resize_file(path, fs::file_size(path) - c.cutFromEnd);
        if (c.flipFromEnd > 0)
            Flip(path, static_cast<std::int64_t>(fs::file_size(path)) - c.flipFromEnd);
        for (const std::int64_t at : c.flipsAt) Flip(path, at);
        const std::uint64_t writesBefore = device.TrafficSoFar().writes;
        const RestoreOutcome outcome = RestoreFromJournal(PlatformFileSystem(), path, device);
        EXPECT_FALSE(outcome.complete) << c.what;
        EXPECT_TRUE(outcome.journalUnusable) << c.what;
        EXPECT_NE(outcome.failure.find(path), std::string::npos) << c.what << outcome.failure;
        EXPECT_EQ(device.TrafficSoFar().writes, writesBefore) << c.what;
        EXPECT_TRUE(fs::exists(path)) << c.what;
    }
}

// A count torn by a crash leaves the count before it; the entries past it that check out are
// read all the same, and the places that hold stamps go back.
TEST_F(QuickJournal, ATornCountFallsBackOnTheOtherAndLosesNoPlace) {
    constexpr std::int64_t kLatestCountAt = 8 + 8 + (8 + 6) + 8 + 8 + 8 + 8 + 8 + 8;
    SimulatedRawDevice device(m_model);
    const std::string path = Journal(device);
    Flip(path, kLatestCountAt + 2);
    const RestoreOutcome outcome = RestoreFromJournal(PlatformFileSystem(), path, device);
    EXPECT_TRUE(outcome.complete) << outcome.failure;
    EXPECT_EQ(outcome.places, 3u);
    EXPECT_EQ(device.ChangedSectors(), 0u);
}

// While a check runs, or after it was stopped, its card's folder is an empty one on the system
// disk: a full test of it, or of a folder below it, must find the journal.
TEST_F(QuickJournal, TellsTheChecksLeftAtAFolder) {
    CardIdentity card = m_card;
    card.mountPoint = "/media/card";
    card.devicePath = "/dev/sdb1";
    std::string path;
    {
        JournalWriter journal(PlatformFileSystem(), m_folder.string(), card, kNonce);
        path = journal.Path();
    }
    struct {
        const char* place;
        bool left;
    } const cases[] = {{"/media/card", true},   {"/media/card/", true}, {"/media/card/x", true},
                       {"/media/cards", false}, {"/media", false},      {"/", false}};
    for (const auto& c : cases) {
        const std::vector<LeftJournal> found =
            FindJournalsLeftAt(PlatformFileSystem(), m_folder.string(), c.place);
        ASSERT_EQ(found.size(), c.left ? 1u : 0u) << c.place;
        if (c.left) {
            EXPECT_EQ(found[0].path, path);
            EXPECT_EQ(found[0].card.devicePath, "/dev/sdb1");
        }
    }
}

TEST_F(QuickJournal, AJournalWithABrokenHeaderIsNotAnyCardsAndIsNamed) {
    SimulatedRawDevice device(m_model);
    const std::string path = Journal(device);
    Flip(path, 10);
    EXPECT_TRUE(FindJournals(PlatformFileSystem(), m_folder.string(), m_card).empty());
    EXPECT_EQ(FindUnreadableJournals(PlatformFileSystem(), m_folder.string()),
              std::vector<std::string>{path});
}

// Cards written from one image share their identity: a clone holds the recorded content
// everywhere, and must not use up the journal of the card that holds the stamps.
TEST_F(QuickJournal, ACardWithoutTheChecksStampsLeavesTheJournalForTheCardThatHasThem) {
    SimulatedRawDevice stamped(m_model);
    const std::string path = Journal(stamped);
    SimulatedRawDevice clone(m_model);
    const RestoreOutcome outcome = RestoreFromJournal(PlatformFileSystem(), path, clone);
    EXPECT_TRUE(outcome.notThisCard);
    EXPECT_FALSE(outcome.complete);
    EXPECT_EQ(clone.TrafficSoFar().writes, 0u);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(RestoreFromJournal(PlatformFileSystem(), path, stamped).complete);
    EXPECT_EQ(stamped.ChangedSectors(), 0u);
}

// The card's file system, mounted after an interruption, wrote over some journaled place (its own
// journal, an access time): that place stays as it is now, the stamped ones go back.
TEST_F(QuickJournal, APlaceWrittenSinceIsLeftAndNamedAndTheRestGoesBack) {
    SimulatedRawDevice device(m_model);
    const std::string path = Journal(device);
    const std::vector<std::uint8_t> theirs(512, 0x5A);
    device.WriteAt(65536 + 1024, theirs.data(), theirs.size());
    const RestoreOutcome outcome = RestoreFromJournal(PlatformFileSystem(), path, device);
    EXPECT_TRUE(outcome.complete) << outcome.failure;
    EXPECT_EQ(outcome.changedSince, (std::vector<JournalPlace>{{65536 + 1024, 512}}));
    EXPECT_TRUE(outcome.notPutBack.empty());
    EXPECT_EQ(device.ChangedSectors(), 1u) << "theirs alone";
    std::vector<std::uint8_t> now(512);
    device.ReadAt(65536 + 1024, now.data(), now.size());
    EXPECT_EQ(now, theirs);
    EXPECT_FALSE(fs::exists(path));
}

// A check stopped before its first batch was counted never wrote the card.
TEST_F(QuickJournal, AJournalWithNothingCountedGoesWithoutTouchingTheCard) {
    SimulatedRawDevice device(m_model);
    std::string path;
    {
        // Killed while it read the first batch's old content: appended, never counted.
        JournalWriter journal(PlatformFileSystem(), m_folder.string(), m_card, kNonce);
        std::vector<std::uint8_t> bytes(4096);
        device.ReadAt(4096, bytes.data(), bytes.size());
        journal.Add(4096, bytes.data(), bytes.size());
        journal.Close();
        path = journal.Path();
    }
    const std::uint64_t transfers = device.TrafficSoFar().writes + device.TrafficSoFar().reads;
    const RestoreOutcome outcome = RestoreFromJournal(PlatformFileSystem(), path, device);
    EXPECT_TRUE(outcome.complete);
    EXPECT_EQ(device.TrafficSoFar().writes + device.TrafficSoFar().reads, transfers);
    EXPECT_FALSE(fs::exists(path));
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
