// The quick check through the Win32 raw device. Wine opens no volume raw (its drives are folders
// of the host), so a file opened as the check opens a volume, unbuffered and written through,
// stands for an honest card; the counterfeit kinds are the simulated medium's, in the engine's
// own quick check tests, which run here too.
#include "platform/win32/RawVolume.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/quick/QuickCheck.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kCardBytes = std::uint64_t{160} << 20;

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RawVolumeFile : public ::testing::Test {
  protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() /
                   ("vexlorn-raw-volume-" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(m_folder / "journals");
        // A card full of data the check must leave as it found it.
        std::mt19937_64 random(7);
        std::vector<std::uint64_t> data(kCardBytes / 8);
        for (std::uint64_t& word : data) word = random();
        std::ofstream(m_folder / "card.img", std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()),
                   static_cast<std::streamsize>(kCardBytes));
        m_before = Contents(m_folder / "card.img");
        m_handle = CreateFileW((m_folder / "card.img").wstring().c_str(),
                               GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH, nullptr);
        ASSERT_NE(m_handle, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        CloseHandleOnce();
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    void CloseHandleOnce() {
        if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

    fs::path m_folder;
    std::string m_before;
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

TEST_F(RawVolumeFile, AnHonestCardIsFoundSoundAndLeftAsItWas) {
    const std::unique_ptr<RawDevice> card =
        MakeRawVolumeDevice(m_handle, "\\\\.\\T:", kCardBytes, 512);
    const std::u8string journals = (m_folder / "journals").u8string();
    const QuickCheckResult result =
        RunQuickCheck(*card, {PlatformFileSystem(), std::string(journals.begin(), journals.end()),
                              CardIdentity{"ABCD-1234", std::string(), 0, kCardBytes}});

    EXPECT_EQ(result.kind, QuickCheckResult::Kind::noneFound) << result.failure;
    EXPECT_GT(result.places, 10u);
    EXPECT_GT(result.bytesWritten, std::uint64_t{1} << 20);
    EXPECT_TRUE(result.restore.complete) << result.restore.failure;
    CloseHandleOnce();
    EXPECT_TRUE(Contents(m_folder / "card.img") == m_before) << "the card's data changed";
    EXPECT_TRUE(fs::is_empty(m_folder / "journals"));
}

TEST_F(RawVolumeFile, ATransferPastTheCardsEndIsAnIOErrorAndOneInsideReadsWhatWasWritten) {
    const std::unique_ptr<RawDevice> card =
        MakeRawVolumeDevice(m_handle, "\\\\.\\T:", kCardBytes, 512);
    std::vector<char> sector(4096, 'v');
    // An odd buffer address: the device aligns for the system.
    std::vector<char> written(sector.size() + 1);
    std::copy(sector.begin(), sector.end(), written.begin() + 1);
    card->WriteAt(kCardBytes - 8192, written.data() + 1, sector.size());
    std::vector<char> read(sector.size() + 1);
    card->ReadAt(kCardBytes - 8192, read.data() + 1, sector.size());
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), read.begin() + 1));

    try {
        card->ReadAt(kCardBytes, read.data(), 4096);
        ADD_FAILURE() << "a read past the end succeeded";
    } catch (const CFileException& failure) {
        EXPECT_EQ(failure.m_cause, CFileException::hardIO);
    }
}

}  // namespace
