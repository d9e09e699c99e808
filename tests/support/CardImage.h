// A card's file system as its seller formats it, made in an image file of the card's announced
// size for faulty_card_server to start from.
#pragma once

#include <cstdint>
#include <string>

enum class CardFileSystem {
    exfat,  // as SDXC cards come
    fat32,  // as SDHC cards come
    // With no journal and no backup superblocks, so that its tables all lie in the first MiB, as a
    // FAT file system's lie at a card's start, and nothing is written behind the test's back.
    ext4,
};

// The name the kernel's mount knows the file system by.
const char* KernelFileSystemType(CardFileSystem fileSystem);

// Makes a sparse image of bytes at path (which must not exist) and formats it. Returns why that
// failed, empty when it did not.
std::string MakeFormattedImage(const std::string& path, std::uint64_t bytes,
                               CardFileSystem fileSystem);
