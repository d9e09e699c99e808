// The storage of a faulty card as its controller presents it: a store of the card's real size,
// reached through the card's model (sim/CardModel.h) as counterfeit and failing cards reach
// theirs. Offsets are the card's byte addresses. Used by the FUSE server that serves the card as
// an image file; it knows nothing of FUSE itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/CardModel.h"

// How fast the card answers, as its server paces it; 0 is as fast as the server goes.
struct CardSpeeds {
    std::uint64_t writeBytesPerSecond = 0;
    std::uint64_t readBytesPerSecond = 0;
};

// What the server program is told: the card and its speeds.
struct FaultyCardServerOptions {
    CardModelConfig card{};
    CardSpeeds speeds{};

    // The options ("--name=value") that give these, and back. FromArguments returns nothing for
    // an option it does not know, a card of no size or one no model can have.
    std::vector<std::string> ToArguments() const;
    static std::optional<FaultyCardServerOptions> FromArguments(
        const std::vector<std::string>& options);
};

class FaultyCard {
  public:
    // Maps a zeroed store of the real size; throws std::system_error when the memory is not
    // given, std::invalid_argument for a card no model can have.
    explicit FaultyCard(const CardModelConfig& config);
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

    std::uint64_t AnnouncedBytes() const { return m_model.Config().announcedBytes; }

  private:
    std::size_t Clip(std::size_t count, std::uint64_t offset) const;

    const CardModel m_model;
    std::uint8_t* m_store;
    std::uint64_t m_bytesWritten = 0;
};
