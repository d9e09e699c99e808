// What every platform's uncached file must do, checked through the platform's own file system:
// transfers at offsets in a file of four blocks, and the opens a held file refuses.
#pragma once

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

namespace uncached_transfers {

inline constexpr std::uint32_t kBlock = 4096;

// Bytes that differ at every offset within a block and from block to block; seed sets them
// apart from another run of them.
inline std::string Content(std::size_t size, unsigned seed) {
    std::string content(size, '\0');
    for (std::size_t at = 0; at < size; ++at) content[at] = static_cast<char>((at + seed) % 251);
    return content;
}

inline std::optional<CFileException> FailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const CFileException& failure) {
        return failure;
    }
    return std::nullopt;
}

// Written through the file layer and flushed, as the measurement fills its file.
inline void MakeFile(const std::string& name, const std::string& content) {
    std::unique_ptr<OpenFile> file =
        PlatformFileSystem().Open(name, FileSystem::Disposition::createNew);
    ASSERT_TRUE(file) << name;
    file->Write(content.data(), static_cast<std::uint32_t>(content.size()));
    file->Flush();
    file->Close();
}

// The file's bytes as a plain reader sees them once it is closed.
inline std::string Stored(const std::string& name) {
    std::ifstream file(std::filesystem::path(std::u8string(name.begin(), name.end())),
                       std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// In a file of four blocks named name (UTF-8): a block written at an offset reads back there
// and beside the blocks around it; a read that runs past the end fails; while the file is open,
// no other opener gets it; closed, it holds the block written and keeps its size.
inline void CheckTransfers(const std::string& name) {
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
        EXPECT_EQ(PlatformFileSystem().Open(name, FileSystem::Disposition::readExisting), nullptr);
        const std::optional<CFileException> second =
            FailureOf([&] { PlatformFileSystem().OpenUncached(name); });
        ASSERT_TRUE(second);
        EXPECT_EQ(second->m_cause, CFileException::accessDenied);
    }
    EXPECT_EQ(Stored(name), original.substr(0, 2 * kBlock) + written + original.substr(3 * kBlock));
    EXPECT_TRUE(PlatformFileSystem().Open(name, FileSystem::Disposition::readExisting));
}

}  // namespace uncached_transfers
