// Flushed test files read back past the system's cache, under Wine.
#include "platform/win32/Win32Api.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/File.h"
#include "support/win32/TestDrive.h"

namespace fs = std::filesystem;

namespace {

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Bytes that differ at every offset within a sector and from sector to sector.
std::string Content(std::size_t size) {
    std::string content(size, '\0');
    for (std::size_t at = 0; at < size; ++at) content[at] = static_cast<char>(at % 251);
    return content;
}

// Writes and flushes a file of 10000 bytes as name and, with the file still held open for
// writing, reads ranges of it that start, end and cross sector boundaries and the file's end.
void CheckRangesOfAFlushedFile(const std::string& name) {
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

TEST(Win32UncachedRead, ReadsRangesOfAFileHeldOpenByItsWriter) {
    const fs::path folder =
        fs::temp_directory_path() / ("vexlorn-uncached-" + std::to_string(GetCurrentProcessId()));
    ASSERT_TRUE(fs::create_directory(folder));
    CheckRangesOfAFlushedFile(Utf8(folder / "test0.vexlorn"));
    fs::remove_all(folder);
}

TEST(Win32UncachedRead, ReadsRangesOnTheTestDrive) {
    TestDrive drive;
    USE_TEST_DRIVE(drive);
    CheckRangesOfAFlushedFile(drive.Root() + "test0.vexlorn");
}

TEST(Win32UncachedRead, AFileThatIsGoneRaisesRemovedMedia) {
    const fs::path missing = fs::temp_directory_path() / "vexlorn-nowhere" / "test0.vexlorn";
    char buffer[16];
    try {
        PlatformFileSystem().ReadUncached(Utf8(missing), 0, buffer, sizeof buffer);
        ADD_FAILURE() << "nothing raised";
    } catch (const CFileException& failure) {
        EXPECT_EQ(failure.m_cause, CFileException::removedMedia) << failure.what();
        EXPECT_EQ(failure.m_lOsError, ERROR_PATH_NOT_FOUND);
    }
}
