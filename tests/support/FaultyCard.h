// The storage of a faulty card as its controller presents it: an announced capacity backed by a
// smaller real store, with what becomes of the addresses past the store chosen as counterfeit
// cards do it. Offsets are the card's byte addresses. Used by the FUSE server that serves the
// card as an image file; it knows nothing of FUSE itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct FaultyCardConfig {
    // What becomes of addresses at realBytes and past.
    enum class PastRealSize {
        wrapAround,  // they land on the store again: real address = keep + (address - real) mod
                     // (real - keep), so writes there overwrite earlier data
        discard,     // writes there are dropped; reads give erasedValue
        ioError,     // every transfer that touches them fails with EIO, transferring nothing
    };

    std::uint64_t announcedBytes = 0;
    // The store's size; an honest card has as much as it announces.
    std::uint64_t realBytes = 0;
    PastRealSize pastRealSize = PastRealSize::wrapAround;
    // With wrapAround: the store's first this many bytes are never wrapped onto, as cards do that
    // keep their file system's tables safe. Less than realBytes.
    std::uint64_t wrapKeepsBytes = 0;
    std::uint8_t erasedValue = 0x00;
    // Once this many bytes have been written in all, writes still succeed but store nothing.
    std::optional<std::uint64_t> stopStoringAfterBytes = std::nullopt;
    // The card's speeds, as its server paces them; 0 is as fast as the server goes.
    std::uint64_t writeBytesPerSecond = 0;
    std::uint64_t readBytesPerSecond = 0;

    // The server program's options ("--name=value") that give this configuration, and back.
    // FromArguments returns nothing for an option it does not know or an inconsistent
    // configuration.
    std::vector<std::string> ToArguments() const;
    static std::optional<FaultyCardConfig> FromArguments(const std::vector<std::string>& options);
};

class FaultyCard {
  public:
    // Maps a zeroed store of realBytes; throws std::system_error when the memory is not given.
    explicit FaultyCard(const FaultyCardConfig& config);
    ~FaultyCard();
    FaultyCard(const FaultyCard&) = delete;
    FaultyCard& operator=(const FaultyCard&) = delete;

    // Fills the store with the start of the image file at path, as the seller's formatting left
    // it; only bytes within the real size are kept. Returns whether the file could be read.
    bool Load(const std::string& path);

    // Transfers count bytes at offset, clipped at the announced capacity. Returns the bytes
    // transferred, or a negative errno value. Not for concurrent use.
    long Read(std::uint8_t* buffer, std::size_t count, std::uint64_t offset);
    long Write(const std::uint8_t* buffer, std::size_t count, std::uint64_t offset);

    std::uint64_t AnnouncedBytes() const { return m_config.announcedBytes; }

  private:
    // Where offset lies in the store, and how many bytes from there on map on contiguously;
    // nothing when offset lies past the store and does not wrap.
    struct Place {
        std::optional<std::uint64_t> storeOffset;
        std::uint64_t length;
    };
    Place Locate(std::uint64_t offset, std::uint64_t end) const;
    std::size_t Clip(std::size_t count, std::uint64_t offset) const;

    const FaultyCardConfig m_config;
    std::uint8_t* m_store;
    std::uint64_t m_bytesWritten = 0;
};
