// Files opened past the system's cache: transfers at offsets and the opens that must fail, under
// Wine.
#include "platform/win32/Win32Api.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "platform/File.h"
#include "support/win32/TestDrive.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kBlock = 4096;

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Bytes that differ at every offset within a sector and from sector to sector; seed sets them
// apart from another run of them.
std::string Content(std::size_t size, unsigned seed) {
    std::string content(size, '\0');
    for (std::size_t at = 0; at < size; ++at) content[at] = static_cast<char>((at + seed) % 251);
    return content;
}

std::optional<CFileException> FailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const CFileException& failure) {
        return failure;
    }
    return std::nullopt;
}

// In a file of four blocks: a block written at an offset reads back there and beside the blocks
// around it; a read that runs past the end fails; while the file is open, no other writer gets
// it.
void CheckTransfers(const fs::path& path) {
    const std::string name = Utf8(path);
    const std::string original = Content(4 * kBlock, 0);
    {
        std::unique_ptr<OpenFile> file =
            PlatformFileSystem().Open(name, FileSystem::Disposition::createAlways);
        ASSERT_TRUE(file);
        file->Write(original.data(), static_cast<std::uint32_t>(original.size()));
        file->Flush();
        file->Close();
    }
    const std::string written = Content(kBlock, 77);
    {
        std::unique_ptr<UncachedFile> file = PlatformFileSystem().OpenUncached(name);
        ASSERT_TRUE(file);
        file->WriteAt(2 * kBlock, written.data(), kBlock);
        std::string read(2 * kBlock, '\0');
        file->ReadAt(kBlock, read.data(), 2 * kBlock);
        EXPECT_EQ(read, original.substr(kBlock, kBlock) + written);

        EXPECT_TRUE(FailureOf([&] { file->ReadAt(3 * kBlock, read.data(), 2 * kBlock); }));
        EXPECT_EQ(PlatformFileSystem().Open(name, FileSystem::Disposition::openExisting), nullptr);
        const std::optional<CFileException> second =
            FailureOf([&] { PlatformFileSystem().OpenUncached(name); });
        ASSERT_TRUE(second);
        EXPECT_EQ(second->m_cause, CFileException::accessDenied);
    }
    std::ifstream stored(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}),
              original.substr(0, 2 * kBlock) + written + original.substr(3 * kBlock));
}

}  // namespace

TEST(Win32UncachedFile, TransfersAtOffsets) {
    const fs::path folder = fs::temp_directory_path() /
                            ("vexlorn-uncached-file-" + std::to_string(GetCurrentProcessId()));
    ASSERT_TRUE(fs::create_directory(folder));
    CheckTransfers(folder / "iops.vexlorn");
    fs::remove_all(folder);
}

TEST(Win32UncachedFile, TransfersAtOffsetsOnTheTestDrive) {
    TestDrive drive;
    USE_TEST_DRIVE(drive);
    CheckTransfers(fs::path(drive.Root()) / "iops.vexlorn");
}

TEST(Win32UncachedFile, AMissingFileOrADeviceNameIsRefused) {
    const fs::path missing = fs::temp_directory_path() / "vexlorn-nowhere" / "iops.vexlorn";
    const std::optional<CFileException> gone =
        FailureOf([&] { PlatformFileSystem().OpenUncached(Utf8(missing)); });
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->m_cause, CFileException::removedMedia);
    EXPECT_TRUE(FailureOf([] { PlatformFileSystem().OpenUncached("NUL"); }));
}
