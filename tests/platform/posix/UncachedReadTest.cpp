// Flushed test files read back from the medium itself, on file systems with and without direct
// I/O.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/File.h"
#include "platform/PageCache.h"
#include "support/LoopMountedImage.h"
#include "support/RamFileSystemMount.h"
#include "support/SizeLimitedMount.h"
#include "support/posix/PhysicalOffset.h"

namespace fs = std::filesystem;

namespace {

// Bytes that differ at every offset within a block and from block to block.
std::string Content(std::size_t size) {
    std::string content(size, '\0');
    for (std::size_t at = 0; at < size; ++at) content[at] = static_cast<char>(at % 251);
    return content;
}

std::string PlainRead(const std::string& name, std::uint64_t offset, std::size_t count) {
    std::string bytes(count, '\0');
    const int descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(descriptor, 0);
    EXPECT_EQ(::pread(descriptor, bytes.data(), count, static_cast<off_t>(offset)),
              static_cast<ssize_t>(count));
    ::close(descriptor);
    return bytes;
}

// Writes and flushes a file of 10000 bytes in root and, with the file still held open for writing,
// reads ranges of it that start, end and cross block boundaries and the file's end.
void CheckRangesOfAFlushedFileIn(const std::string& root) {
    const std::string name = root + "test0.vexlorn";
    const std::string content = Content(10000);
    std::unique_ptr<OpenFile> file =
        PlatformFileSystem().Open(name, FileSystem::Disposition::createNew);
    ASSERT_TRUE(file);
    file->Write(content.data(), static_cast<std::uint32_t>(content.size()));
    file->Flush();

    struct Range {
        std::uint64_t offset;
        std::uint32_t count;
        std::uint32_t expected;
    };
    for (const Range& range :
         {Range{0, 256, 256}, Range{4095, 2, 2}, Range{4096, 4096, 4096}, Range{1, 9998, 9998},
          Range{9990, 100, 10}, Range{10000, 5, 0}, Range{20000, 5, 0}, Range{0, 0, 0}}) {
        std::string got(range.count, '\xEE');
        EXPECT_EQ(PlatformFileSystem().ReadUncached(name, range.offset, got.data(), range.count),
                  range.expected)
            << range.offset << "+" << range.count;
        EXPECT_EQ(got.substr(0, range.expected),
                  range.expected == 0 ? "" : content.substr(range.offset, range.expected))
            << range.offset << "+" << range.count;
        // Nothing is written into the caller's buffer beyond what was read.
        EXPECT_EQ(got.substr(range.expected), std::string(range.count - range.expected, '\xEE'));
    }
    file->Close();
}

}  // namespace

TEST(UncachedRead, ReadsRangesOfAFileHeldOpenByItsWriter) {
    char folder[] = "/tmp/vexlorn-uncached-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    CheckRangesOfAFlushedFileIn(std::string(folder) + "/");
    fs::remove_all(folder);
}

TEST(UncachedRead, ReadsRangesWhereDirectIOIsRefused) {
    RamFileSystemMount medium;
    SKIP_UNLESS_MOUNTED(medium);
    const std::string probe = medium.Root() + "probe";
    ::close(::open(probe.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    const int direct = ::open(probe.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (direct >= 0) ::close(direct);
    ASSERT_LT(direct, 0) << "ramfs was expected to refuse O_DIRECT";
    CheckRangesOfAFlushedFileIn(medium.Root());
}

TEST(UncachedRead, ReadsTheMediumNotTheCache) {
    LoopMountedImage card(64 << 20);
    SKIP_UNLESS_MOUNTED(card);
    const std::string name = card.Root() + "test0.vexlorn";
    const std::string content = Content(3 * 4096);
    std::unique_ptr<OpenFile> file =
        PlatformFileSystem().Open(name, FileSystem::Disposition::createNew);
    ASSERT_TRUE(file);
    file->Write(content.data(), static_cast<std::uint32_t>(content.size()));
    file->Flush();
    const std::optional<std::uint64_t> physical = PhysicalOffset(name);
    ASSERT_TRUE(physical);

    // The card changes the bytes it stores behind the file system's back, as a card that
    // overwrote them with later data would.
    const std::string changed = "overwritten by a card that wraps around";
    const int image = ::open(card.ImagePath().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(image, 0);
    ASSERT_EQ(::pwrite(image, changed.data(), changed.size(), *physical + 5000),
              static_cast<ssize_t>(changed.size()));
    ASSERT_EQ(::fsync(image), 0);
    ::close(image);

    EXPECT_EQ(PlainRead(name, 5000, changed.size()), content.substr(5000, changed.size()));
    std::string got(changed.size(), '\0');
    EXPECT_EQ(PlatformFileSystem().ReadUncached(name, 5000, got.data(),
                                                static_cast<std::uint32_t>(got.size())),
              changed.size());
    EXPECT_EQ(got, changed);
    file->Close();
}

TEST(UncachedRead, AFileThatIsGoneRaisesRemovedMedia) {
    char buffer[16];
    try {
        PlatformFileSystem().ReadUncached("/tmp/vexlorn-nowhere/test0.vexlorn", 0, buffer,
                                          sizeof buffer);
        ADD_FAILURE() << "nothing raised";
    } catch (const CFileException& failure) {
        EXPECT_EQ(failure.m_cause, CFileException::removedMedia);
        EXPECT_EQ(failure.m_lOsError, ENOENT);
        EXPECT_NE(std::string(failure.what()).find("No such file"), std::string::npos)
            << failure.what();
    }
}

// A FIFO put under a test file's name between two looks is refused at once, never waited on.
TEST(UncachedRead, AFifoUnderTheNameIsRefusedWithoutWaiting) {
    char folder[] = "/tmp/vexlorn-fifo-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string name = std::string(folder) + "/test0.vexlorn";
    ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
    char buffer[16];
    EXPECT_THROW(PlatformFileSystem().ReadUncached(name, 0, buffer, sizeof buffer), CFileException);
    EXPECT_FALSE(FlushAndForgetCachedPages(name));
    std::filesystem::remove_all(folder);
}
