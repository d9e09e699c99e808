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
#include "tests/platform/support/UncachedTransfers.h"

namespace fs = std::filesystem;

using namespace uncached_transfers;

TEST(UncachedFile, TransfersAtOffsetsWithDirectIO) {
    char folder[] = "/tmp/vexlorn-uncached-file-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    CheckTransfers(std::string(folder) + "/iops.vexlorn");
    fs::remove_all(folder);
}

TEST(UncachedFile, TransfersAtOffsetsWhereDirectIOIsRefused) {
    RamFileSystemMount medium;
    SKIP_UNLESS_MOUNTED(medium);
    CheckTransfers(medium.Root() + "iops.vexlorn");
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
