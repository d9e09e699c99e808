// Which volume a root lies on, and how much room is left on it, under Wine.
#include "platform/win32/Win32Api.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/File.h"
#include "support/win32/TestDrive.h"

namespace fs = std::filesystem;

namespace {

// Same UTF-8 form in which the file layer takes names.
std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

// The volume's root and a folder on it, given with a closing backslash, identify the same medium.
TEST(Win32MediumIdentity, AVolumeIsOneMediumWhicheverFolderAsks) {
    FileSystem& files = PlatformFileSystem();
    const fs::path temp = fs::temp_directory_path();
    const std::optional<MediumIdentity> volume = files.Identify(Utf8(temp.root_path()));
    ASSERT_TRUE(volume);
    EXPECT_EQ(files.Identify(Utf8(temp) + "\\"), volume);
    EXPECT_EQ(volume->device, volume->fileSystemId);
    // The serial as the system writes it.
    char text[10];
    // uuid is the device number as two groups of four upper-case hex digits, high half first, so
    // 0x1234ABCD gives 1234-ABCD. Nine characters plus the terminator fill text.
    std::snprintf(text, sizeof text, "%04X-%04X", static_cast<unsigned>(volume->device >> 16),
                  static_cast<unsigned>(volume->device & 0xFFFF));
    EXPECT_EQ(volume->uuid, text);
}

// The test drive must not be taken for the volume that holds the temporary folder.
TEST(Win32MediumIdentity, TheTestDriveIsAnotherMedium) {
    TestDrive drive;
    USE_TEST_DRIVE(drive);
    FileSystem& files = PlatformFileSystem();
    const std::optional<MediumIdentity> testDrive = files.Identify(drive.Root());
    ASSERT_TRUE(testDrive);
    EXPECT_NE(files.Identify(Utf8(fs::temp_directory_path()) + "\\"), testDrive);
}

// A root that does not exist gives neither an identity nor a free count.
TEST(Win32MediumIdentity, NothingForARootThatCannotBeExamined) {
    FileSystem& files = PlatformFileSystem();
    const std::string missing = Utf8(fs::temp_directory_path() / "vexlorn-nowhere") + "\\";
    EXPECT_FALSE(files.Identify(missing));
    EXPECT_FALSE(files.FreeBytes(missing));
}

// The layer's count first agrees with the drive's own. Four writes of 64 KiB, flushed so they
// reach the volume, must then lower it by at least 256 KiB (262144 bytes).
TEST(Win32FreeBytes, DropAsAFileGrows) {
    TestDrive drive;
    USE_TEST_DRIVE(drive);
    FileSystem& files = PlatformFileSystem();
    const std::optional<std::uint64_t> before = files.FreeBytes(drive.Root());
    ASSERT_TRUE(before);
    EXPECT_EQ(*before, drive.FreeBytes());

    std::unique_ptr<OpenFile> file =
        files.Open(drive.Root() + "test0.vexlorn", FileSystem::Disposition::createNew);
    ASSERT_TRUE(file);
    const std::string block(64 << 10, 'x');
    for (int written = 0; written < 4; ++written)
        file->Write(block.data(), static_cast<std::uint32_t>(block.size()));
    file->Flush();
    const std::optional<std::uint64_t> after = files.FreeBytes(drive.Root());
    ASSERT_TRUE(after);
    EXPECT_LE(*after, *before - (256u << 10));
    file->Close();
}
