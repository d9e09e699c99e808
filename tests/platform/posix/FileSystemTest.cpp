/*
 * Tests the POSIX FileSystem from PlatformFileSystem and the CFile wrapper over it. Most tests use
 * real files in a fresh mkdtemp folder; others use small mounts from the support helpers to stand
 * for read-only, full and lying media. The fixture writes, reads and lists that folder directly,
 * so each expectation is checked against the disk rather than through the code under test. Tests
 * that need a mount skip through SKIP_UNLESS_MOUNTED when one cannot be made.
 */
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "platform/File.h"
#include "support/LoopMountedImage.h"
#include "support/SizeLimitedMount.h"

namespace fs = std::filesystem;

namespace {

class PosixFileSystemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so the buffer must be writable; if it fails, the
        // test stops before root is set.
        char folder[] = "/tmp/vexlorn-files-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        root = fs::path(folder);
    }
    void TearDown() override { fs::remove_all(root); }

    void MakeFile(const fs::path& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }
    std::string ReadFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::set<std::string> Names(const fs::path& folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename());
        return names;
    }

    // Every test uses the one platform object, and each CFile is built on it.
    FileSystem& files = PlatformFileSystem();
    fs::path root;
};

}  // namespace

TEST_F(PosixFileSystemTest, ANewFileIsNeverMadeOverAnExistingOneAndReadsAreReadOnly) {
    const std::string name = root / "test0.vexlorn";
    CFile file(files);
    // Nothing exists yet, so readExisting must fail instead of creating the file.
    EXPECT_FALSE(file.Open(name, FileSystem::Disposition::readExisting));

    MakeFile(name, std::string(1000, 'x'));
    // createNew on an existing 1000-byte file fails and leaves the size at 1000, so nothing was
    // truncated.
    EXPECT_FALSE(file.Open(name, FileSystem::Disposition::createNew));
    EXPECT_EQ(fs::file_size(name), 1000u);
    fs::remove(name);
    ASSERT_TRUE(file.Open(name, FileSystem::Disposition::createNew));
    file.Write("abc", 3);
    file.Close();
    file.Close();  // a closed file object closes once
    EXPECT_EQ(fs::file_size(name), 3u);

    // Read-only files verify: nothing is opened for writing.
    fs::permissions(name, fs::perms::owner_read);
    // Only owner read permission is left, yet readExisting must succeed.
    ASSERT_TRUE(file.Open(name, FileSystem::Disposition::readExisting));
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 3u);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);  // the end reads nothing and raises nothing
    // A file opened with readExisting throws CFileException on a write.
    EXPECT_THROW(file.Write("x", 1), CFileException);
}

// While first holds the file open, both dispositions fail for second and the 4 bytes stay. Once
// first closes, readExisting succeeds, so the refusal depends on the file being open, not on its
// existence.
TEST_F(PosixFileSystemTest, AnOpenTestFileRefusesASecondOpenerWithoutTruncation) {
    const std::string name = root / "test0.vexlorn";
    CFile first(files);
    ASSERT_TRUE(first.Open(name, FileSystem::Disposition::createNew));
    first.Write("data", 4);

    CFile second(files);
    EXPECT_FALSE(second.Open(name, FileSystem::Disposition::createNew));
    EXPECT_FALSE(second.Open(name, FileSystem::Disposition::readExisting));
    EXPECT_EQ(fs::file_size(name), 4u);

    first.Close();
    EXPECT_TRUE(second.Open(name, FileSystem::Disposition::readExisting));
}

// What a hostile card may hold under a test file's name, and what each call makes of it.
TEST_F(PosixFileSystemTest, NeverOpensWritesOrRemovesThroughALinkOrAnythingButItsOwnFile) {
    using Result = RemovalOutcome::Result;
    // Each name holds a different entry: test0 is a symlink to outside, test1 a folder, test2 a
    // FIFO, test3 a second hard link to outside, test4 a regular file with someone else's content,
    // and test5 nothing.
    const fs::path outside = root / "outside.txt";
    MakeFile(outside, "precious");
    fs::create_symlink(outside, root / "test0.vexlorn");
    fs::create_directory(root / "test1.vexlorn");
    ASSERT_EQ(::mkfifo((root / "test2.vexlorn").c_str(), 0600), 0);
    fs::create_hard_link(outside, root / "test3.vexlorn");
    MakeFile(root / "test4.vexlorn", "someone's");
    struct Case {
        const char* name;
        EntryKind kind;
        Result removal;
    } cases[] = {
        {"test0.vexlorn", EntryKind::symbolicLink, Result::notAFile},
        {"test1.vexlorn", EntryKind::folder, Result::notAFile},
        {"test2.vexlorn", EntryKind::fifo, Result::notAFile},
        {"test3.vexlorn", EntryKind::linkedFile, Result::notAFile},
        {"test4.vexlorn", EntryKind::file, Result::notOurs},
        {"test5.vexlorn", EntryKind::nothing, Result::missing},
    };
    // The predicate RemoveFileIf is given: only content beginning with x counts as ours. So test4
    // ("someone's") is refused as notOurs, and test5 is later removed.
    const auto startsWithX = [](const std::uint8_t* bytes, std::uint32_t count) {
        return count > 0 && bytes[0] == 'x';
    };
    CFile file(files);
    for (const Case& c : cases) {
        const std::string name = root / c.name;
        // test5 is skipped here, because createNew would make the file.
        if (c.kind != EntryKind::nothing) {
            EXPECT_FALSE(file.Open(name, FileSystem::Disposition::createNew)) << c.name;
        }
        // Only the plain file and the hard-linked file may be opened for reading; the link, the
        // folder, the FIFO and the missing name must be refused.
        if (c.kind != EntryKind::file && c.kind != EntryKind::linkedFile) {
            EXPECT_FALSE(file.Open(name, FileSystem::Disposition::readExisting)) << c.name;
        }
        EXPECT_EQ(files.Examine(name), c.kind) << c.name;
        EXPECT_EQ(files.RemoveFileIf(name, startsWithX).result, c.removal) << c.name;
    }
    // Nothing reached through a link has changed, and no entry was removed.
    EXPECT_EQ(ReadFile(outside), "precious");
    EXPECT_EQ(ReadFile(root / "test4.vexlorn"), "someone's");
    EXPECT_EQ(Names(root),
              (std::set<std::string>{"outside.txt", "test0.vexlorn", "test1.vexlorn",
                                     "test2.vexlorn", "test3.vexlorn", "test4.vexlorn"}));

    MakeFile(root / "test5.vexlorn", "x marks ours");
    EXPECT_EQ(files.RemoveFileIf(root / "test5.vexlorn", startsWithX).result, Result::removed);
    EXPECT_FALSE(fs::exists(root / "test5.vexlorn"));
    // ListNames takes a folder with a trailing slash. It returns nullopt, not an empty list, for a
    // folder that does not exist.
    const std::optional<std::vector<std::string>> listed = files.ListNames(root.string() + "/");
    ASSERT_TRUE(listed);
    EXPECT_EQ(std::set<std::string>(listed->begin(), listed->end()), Names(root));
    EXPECT_EQ(files.ListNames((root / "gone").string() + "/"), std::nullopt);
}

// Finds the descriptor whose /proc/self/fd link resolves to the file and requires FD_CLOEXEC on
// it; exactly one match means the open left no second descriptor behind.
TEST_F(PosixFileSystemTest, DescriptorsAreNotInherited) {
    const std::string name = root / "test0.vexlorn";
    CFile file(files);
    ASSERT_TRUE(file.Open(name, FileSystem::Disposition::createNew));
    int found = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The error_code overload skips unreadable entries instead of throwing.
        if (fs::read_symlink(entry.path(), error) != name) continue;
        int flags = ::fcntl(std::stoi(entry.path().filename()), F_GETFD);
        EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC));
        ++found;
    }
    EXPECT_EQ(found, 1);
}

// A card whose lock switch is on: its files read, and stay with the system's reason.
TEST(PosixFileSystemReadOnly, AFileOnAWriteProtectedMediumReadsAndStaysWithTheSystemsReason) {
    // A 1 MiB mount is remounted read-only after the file is written. Removal must then fail with
    // the text of EROFS and leave the file in place.
    SizeLimitedMount medium("1m");
    SKIP_UNLESS_MOUNTED(medium);
    const std::string name = medium.Root() + "test0.vexlorn";
    std::ofstream(name) << "x";
    ASSERT_EQ(::mount(nullptr, medium.Root().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    FileSystem& files = PlatformFileSystem();
    CFile file(files);
    EXPECT_TRUE(file.Open(name, FileSystem::Disposition::readExisting));
    file.Close();
    EXPECT_FALSE(file.Open(medium.Root() + "test1.vexlorn", FileSystem::Disposition::createNew));
    const RemovalOutcome outcome =
        files.RemoveFileIf(name, [](const std::uint8_t*, std::uint32_t) { return true; });
    EXPECT_EQ(outcome.result, RemovalOutcome::Result::failed);
    EXPECT_EQ(outcome.reason, std::strerror(EROFS));
    EXPECT_TRUE(fs::exists(name));
}

TEST(PosixFileSystemFull, AWriteThatDoesNotFitRaisesDiskFull) {
    // The 64 KiB mount is filled with 256-byte writes until one throws. All 256 writes that make
    // up 64 KiB must succeed, and the file size must match, so the write that did not fit added
    // nothing.
    SizeLimitedMount medium("64k");
    SKIP_UNLESS_MOUNTED(medium);
    CFile file(PlatformFileSystem());
    ASSERT_TRUE(file.Open(medium.Root() + "test0.vexlorn", FileSystem::Disposition::createNew));
    char block[256] = {};
    std::uint64_t written = 0;
    try {
        // written grows only after a write returns, so it counts completed writes.
        for (;; written += sizeof block) file.Write(block, sizeof block);
    } catch (const CFileException& failure) {
        EXPECT_EQ(failure.m_cause, CFileException::diskFull) << failure.what();
    }
    EXPECT_EQ(written, 64u * 1024);
    file.Close();
    EXPECT_EQ(fs::file_size(medium.Root() + "test0.vexlorn"), written);
}

// A card that claims more than it stores: an ext4 image of 64 MiB whose file lies on 8 MiB of
// storage. The cache accepts every write; only the write-back finds the card out.
TEST(PosixFileSystemFull, ACardThatStoresLessThanItClaimsFailsAtFlushAsAnIOError) {
    // A 64 MiB image on 8 MiB of storage. The loop writes 256 blocks of 64 KiB, 16 MiB in all,
    // twice what the storage holds.
    SizeLimitedMount storage("8m");
    SKIP_UNLESS_MOUNTED(storage);
    LoopMountedImage card(64 << 20, storage.Root());
    SKIP_UNLESS_MOUNTED(card);
    FileSystem& files = PlatformFileSystem();
    std::unique_ptr<OpenFile> file =
        files.Open(card.Root() + "test0.vexlorn", FileSystem::Disposition::createNew);
    ASSERT_TRUE(file);
    const std::string block(64 << 10, 'x');
    for (int written = 0; written < 16 * 16; ++written)
        file->Write(block.data(), static_cast<std::uint32_t>(block.size()));
    try {
        // The flush must throw hardIO carrying a nonzero OS error.
        file->Flush();
        ADD_FAILURE() << "the flush succeeded";
    } catch (const CFileException& failure) {
        EXPECT_EQ(failure.m_cause, CFileException::hardIO) << failure.what();
        EXPECT_NE(failure.m_lOsError, 0);
    }
    // The file system itself still believes it has room.
    EXPECT_GT(files.FreeBytes(card.Root()).value_or(0), 32u << 20);
}

// The map of a file's data on the device: reading the image at the places it gives returns the
// file's bytes, whatever the file system's layout.
TEST(PosixDataPlacement, GivesWhereTheFilesBytesLieOnTheDevice) {
    LoopMountedImage card(64 << 20);
    SKIP_UNLESS_MOUNTED(card);
    FileSystem& files = PlatformFileSystem();
    const std::string name = card.Root() + "test0.vexlorn";
    // 3 MiB whose bytes depend on both the offset and its 4 KiB block number. Byte 4096 holds (131
    // + 4096) & 0xFF = 131, while byte 0 holds 0, so a piece read one block off would not match.
    std::string content(3 << 20, '\0');
    for (std::size_t k = 0; k < content.size(); ++k)
        content[k] = static_cast<char>((k / 4096 * 131 + k) & 0xFF);
    {
        std::unique_ptr<OpenFile> file = files.Open(name, FileSystem::Disposition::createNew);
        ASSERT_TRUE(file);
        file->Write(content.data(), static_cast<std::uint32_t>(content.size()));
        // Flushed and closed before the mapping, so the data is written to the image before it is
        // read back there.
        file->Flush();
        file->Close();
    }
    const std::optional<std::vector<DataExtent>> placement = files.DataPlacement(name);
    ASSERT_TRUE(placement);
    ASSERT_FALSE(placement->empty());
    std::uint64_t covered = 0;
    std::ifstream image(card.ImagePath(), std::ios::binary);
    // Extents must follow one another from offset 0 with no gaps, each readable at its device
    // offset in the image, and together they must cover the whole file.
    for (const DataExtent& extent : *placement) {
        EXPECT_EQ(extent.fileOffset, covered);
        std::string onDevice(extent.bytes, '\0');
        image.seekg(static_cast<std::streamoff>(extent.deviceOffset));
        image.read(onDevice.data(), static_cast<std::streamsize>(onDevice.size()));
        EXPECT_EQ(onDevice, content.substr(extent.fileOffset, extent.bytes))
            << "at device offset " << extent.deviceOffset;
        covered += extent.bytes;
    }
    EXPECT_EQ(covered, content.size());

    // No map for what is not a regular file of the medium, nor for a file system without one.
    EXPECT_FALSE(files.DataPlacement(card.Root() + "missing"));
    ASSERT_EQ(::symlink(name.c_str(), (card.Root() + "link").c_str()), 0);
    EXPECT_FALSE(files.DataPlacement(card.Root() + "link"));
    // A file under /dev/shm stands for a file system without a map of its blocks, so no placement
    // is expected.
    char tmpfsFile[] = "/dev/shm/vexlorn-placement-XXXXXX";
    const int descriptor = ::mkstemp(tmpfsFile);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(::write(descriptor, "data", 4), 4);
    ::close(descriptor);
    EXPECT_FALSE(files.DataPlacement(tmpfsFile));
    ::unlink(tmpfsFile);
}
