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
#include "tests/platform/support/UncachedTransfers.h"

namespace fs = std::filesystem;

using namespace uncached_transfers;

namespace {

// Returns the path's UTF-8 bytes in a plain std::string, the form the file functions here take.
std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

TEST(Win32UncachedFile, TransfersAtOffsets) {
    // The folder is named by process id so parallel runs don't share it; if it already exists,
    // create_directory returns false and the test stops.
    const fs::path folder = fs::temp_directory_path() /
                            ("vexlorn-uncached-file-" + std::to_string(GetCurrentProcessId()));
    ASSERT_TRUE(fs::create_directory(folder));
    CheckTransfers(Utf8(folder / "iops.vexlorn"));
    fs::remove_all(folder);
}

TEST(Win32UncachedFile, TransfersAtOffsetsOnTheTestDrive) {
    TestDrive drive;
    USE_TEST_DRIVE(drive);
    // Runs the same transfer checks under the test drive's root.
    CheckTransfers(drive.Root() + "iops.vexlorn");
}

TEST(Win32UncachedFile, AMissingFileOrADeviceNameIsRefused) {
    // The folder in this path doesn't exist, and the open must be refused with cause removedMedia
    // rather than another cause.
    const fs::path missing = fs::temp_directory_path() / "vexlorn-nowhere" / "iops.vexlorn";
    const std::optional<CFileException> gone =
        FailureOf([&] { PlatformFileSystem().OpenUncached(Utf8(missing)); });
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->m_cause, CFileException::removedMedia);
    // Opening the device name NUL must fail as well, with any cause.
    EXPECT_TRUE(FailureOf([] { PlatformFileSystem().OpenUncached("NUL"); }));
}
