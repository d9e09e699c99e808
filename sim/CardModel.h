// The address mapping of a card and the faults of its store, as counterfeit and failing cards
// have them: an announced capacity backed by a real store that may be smaller, what becomes of
// the addresses past the store, a store that stops storing, and bits that rot. The simulated
// medium, the tests' faulty card and the tests' oracles all map addresses through this one model.
// Card addresses and store offsets are in bytes.
#pragma once

#include <cstdint>
#include <optional>

struct CardModelConfig {
    // What becomes of card addresses at the real size and past.
    enum class PastRealSize {
        wrapAround,  // they land on the store again: store offset = keep + (address - real) mod
                     // (real - keep), so writes there overwrite earlier data
        discard,     // writes there are dropped; reads there give erasedValue
        ioError,     // every transfer that touches them fails, transferring nothing
    };

    // The capacity the card announces.
    std::uint64_t announcedBytes = 0;
    // The store's size; 0: as much as announced (an honest card).
    std::uint64_t realBytes = 0;
    PastRealSize pastRealSize = PastRealSize::wrapAround;
    // With wrapAround: the store's first this many bytes are never wrapped onto, as cards do that
    // keep their file system's tables safe. Less than the real size.
    std::uint64_t wrapKeepsBytes = 0;
    // What a place that holds nothing reads as (0x00 or 0xFF on real flash).
    std::uint8_t erasedValue = 0x00;
    // Once this many bytes have been written in all, writes still succeed but store nothing,
    // wherever they go.
    std::optional<std::uint64_t> stopStoringAfterBytes = std::nullopt;
    // Bit rot: the store's 4 KiB pages, taken in groups of this many, have one bit flipped in one
    // byte of one page of each group, page, byte and bit chosen by a fixed hash of the group, so
    // that the damage is the same on every read and scattered all over. Reads of that byte give
    // the flipped bit; what was written is kept otherwise. 0: no rot.
    std::uint64_t bitRotEveryNthPage = 0;
};

class CardModel {
  public:
    static constexpr std::uint64_t kBitRotPageBytes = 4096;

    // Where a card address lies in the store, and how many bytes from there on map onto the store
    // (or stay unmapped) contiguously. No store offset: the place is lost (writes vanish, reads
    // give the erased value), or fails the transfer where the card fails past its real size.
    struct Place {
        std::optional<std::uint64_t> storeOffset;
        std::uint64_t length;
    };

    // Throws std::invalid_argument for a configuration no card can have (see IsConsistent).
    explicit CardModel(const CardModelConfig& config);

    // The real size is within the announced one and larger than what a wrap keeps.
    static bool IsConsistent(const CardModelConfig& config);

    const CardModelConfig& Config() const { return m_config; }
    std::uint64_t RealBytes() const { return m_realBytes; }

    // The place of address, its length reaching no further than end (more than address).
    Place Locate(std::uint64_t address, std::uint64_t end) const;
    // Whether a transfer of count bytes at address fails as a whole: it touches the addresses
    // past the real size of a card that fails there.
    bool FailsTransfer(std::uint64_t address, std::uint64_t count) const;
    // The first address of those failing transfers touch, if the card has any.
    std::optional<std::uint64_t> FirstFailingAddress() const;
    // How many of the count bytes of a write the card still stores, after writtenBefore bytes
    // were written to it in all.
    std::uint64_t StoredPart(std::uint64_t writtenBefore, std::uint64_t count) const;
    // Flips the rotten bits among count bytes read from the store at storeOffset.
    void Rot(std::uint64_t storeOffset, std::uint8_t* bytes, std::uint64_t count) const;

  private:
    const CardModelConfig m_config;
    const std::uint64_t m_realBytes;
};
