/*
 * Checks that OpenRawDevice treats an ordinary 1 MiB file as a device of 512-byte sectors. Reads
 * and writes of whole sectors at sector-aligned offsets round-trip, while a misaligned offset, a
 * partial-sector length or a read past the end throws CFileException. Opening a missing path or a
 * folder throws too.
 */
#include "platform/posix/RawDeviceFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "platform/File.h"

namespace {

namespace fs = std::filesystem;

TEST(RawDeviceFile, AFileStandsForADeviceInWholeSectors) {
    std::random_device random;
    // A random suffix keeps concurrent runs from sharing one file.
    const fs::path path = fs::temp_directory_path() / ("vexlorn-raw-" + std::to_string(random()));
    std::ofstream(path).close();
    fs::resize_file(path, 1 << 20);
    {
        const auto device = OpenRawDevice(path.string());
        EXPECT_EQ(device->Bytes(), 1u << 20);
        EXPECT_EQ(device->SectorBytes(), 512u);
        std::vector<std::uint8_t> written(4096), read(4096);
        // Each byte is k*7 truncated to 8 bits, so byte 1 is 7, which is checked on disk below.
        for (std::size_t k = 0; k < written.size(); ++k)
            written[k] = static_cast<std::uint8_t>(k * 7);
        device->WriteAt(8192, written.data(), written.size());
        device->ReadAt(8192, read.data(), read.size());
        EXPECT_EQ(read, written);
        EXPECT_THROW(device->ReadAt(100, read.data(), 512), CFileException);
        EXPECT_THROW(device->WriteAt(0, written.data(), 100), CFileException);
        // Starting one sector before the end, 1024 bytes would run 512 bytes past the device.
        EXPECT_THROW(device->ReadAt((1 << 20) - 512, read.data(), 1024), CFileException);
    }
    std::vector<char> onDisk(4096);
    std::ifstream(path, std::ios::binary).seekg(8192).read(onDisk.data(), onDisk.size());
    EXPECT_EQ(static_cast<std::uint8_t>(onDisk[1]), 7);
    fs::remove(path);
    EXPECT_THROW(OpenRawDevice(path.string()), CFileException);
    EXPECT_THROW(OpenRawDevice(fs::temp_directory_path().string()), CFileException);
}

}  // namespace
