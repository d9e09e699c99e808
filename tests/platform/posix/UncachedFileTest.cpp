// Files opened past the page cache: transfers at offsets on file systems with and without direct
// I/O, writes that are on the medium when they return, and the opens that must fail.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/File.h"
#include "support/LoopMountedImage.h"
#include "support/RamFileSystemMount.h"
#include "support/SizeLimitedMount.h"
#include "support/posix/PhysicalOffset.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kBlock = 4096;

// Bytes that differ at every offset within a block and from block to block; seed sets them
// apart from another run of them.
std::string Content(std::size_t size, unsigned seed) {
    std::string content(size, '\0');
    for (std::size_t at = 0; at < size; ++at) content[at] = static_cast<char>((at + seed) % 251);
    return content;
}

void MakeFile(const std::string& name, const std::string& content) {
    std::unique_ptr<OpenFile> file =
        PlatformFileSystem().Open(name, FileSystem::Disposition::createAlways);
    ASSERT_TRUE(file);
    file->Write(content.data(), static_cast<std::uint32_t>(content.size()));
    file->Flush();
    file->Close();
}

std::string PlainRead(const std::string& name, std::uint64_t offset, std::size_t count) {
    std::string bytes(count, '\0');
    const int descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(descriptor, 0) << name;
    EXPECT_EQ(::pread(descriptor, bytes.data(), count, static_cast<off_t>(offset)),
              static_cast<ssize_t>(count));
    ::close(descriptor);
    return bytes;
}

std::optional<CFileException> FailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const CFileException& failure) {
        return failure;
    }
    return std::nullopt;
}

// In a file of four blocks in root: a block written at an offset reads back there and beside
// the blocks around it; a read that runs past the end fails; while the file is open, no other
// opener gets it.
void CheckTransfersIn(const std::string& root) {
    const std::string name = root + "iops.vexlorn";
    const std::string original = Content(4 * kBlock, 0);
    MakeFile(name, original);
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
    EXPECT_EQ(PlainRead(name, 0, 4 * kBlock),
              original.substr(0, 2 * kBlock) + written + original.substr(3 * kBlock));
    EXPECT_EQ(fs::file_size(name), 4 * kBlock);
    EXPECT_TRUE(PlatformFileSystem().Open(name, FileSystem::Disposition::openExisting));
}

}  // namespace

TEST(UncachedFile, TransfersAtOffsetsWithDirectIO) {
    char folder[] = "/tmp/vexlorn-uncached-file-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    CheckTransfersIn(std::string(folder) + "/");
    fs::remove_all(folder);
}

TEST(UncachedFile, TransfersAtOffsetsWhereDirectIOIsRefused) {
    RamFileSystemMount medium;
    SKIP_UNLESS_MOUNTED(medium);
    CheckTransfersIn(medium.Root());
}

TEST(UncachedFile, TransfersReachTheMediumItself) {
    LoopMountedImage card(64 << 20);
    SKIP_UNLESS_MOUNTED(card);
    const std::string name = card.Root() + "iops.vexlorn";
    MakeFile(name, Content(4 * kBlock, 0));
    const std::optional<std::uint64_t> physical = PhysicalOffset(name);
    ASSERT_TRUE(physical);
    std::unique_ptr<UncachedFile> file = PlatformFileSystem().OpenUncached(name);
    const int image = ::open(card.ImagePath().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(image, 0);

    // Written, the block is on the card before the call returns, not in a cache in front of it.
    const std::string written = Content(kBlock, 31);
    file->WriteAt(kBlock, written.data(), kBlock);
    std::string stored(kBlock, '\0');
    ASSERT_EQ(::pread(image, stored.data(), kBlock, static_cast<off_t>(*physical + kBlock)),
              static_cast<ssize_t>(kBlock));
    EXPECT_EQ(stored, written);

    // Changed on the card behind the file system's back, the block reads as the card holds it.
    const std::string changed = Content(kBlock, 59);
    ASSERT_EQ(::pwrite(image, changed.data(), kBlock, static_cast<off_t>(*physical + 2 * kBlock)),
              static_cast<ssize_t>(kBlock));
    ASSERT_EQ(::fsync(image), 0);
    ::close(image);
    std::string read(kBlock, '\0');
    file->ReadAt(2 * kBlock, read.data(), kBlock);
    EXPECT_EQ(read, changed);
}

TEST(UncachedFile, OpensOnlyAnExistingRegularFileByItsOwnName) {
    char folder[] = "/tmp/vexlorn-uncached-file-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string root = std::string(folder) + "/";
    MakeFile(root + "target", Content(kBlock, 0));
    ASSERT_EQ(::symlink((root + "target").c_str(), (root + "link.vexlorn").c_str()), 0);
    ASSERT_EQ(::mkfifo((root + "fifo.vexlorn").c_str(), 0600), 0);

    struct Refused {
        const char* name;
        CFileException::Cause cause;
        int osError;
    };
    for (const Refused& refused : {Refused{"missing.vexlorn", CFileException::removedMedia, ENOENT},
                                   Refused{"link.vexlorn", CFileException::generic, ELOOP},
                                   Refused{"fifo.vexlorn", CFileException::accessDenied, 0}}) {
        const std::optional<CFileException> failure =
            FailureOf([&] { PlatformFileSystem().OpenUncached(root + refused.name); });
        ASSERT_TRUE(failure) << refused.name;
        EXPECT_EQ(failure->m_cause, refused.cause) << refused.name;
        EXPECT_EQ(failure->m_lOsError, refused.osError) << refused.name;
    }
    fs::remove_all(folder);
}
