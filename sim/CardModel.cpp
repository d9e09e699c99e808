/*
 * Answers every question about a card from its configuration alone. The constructor resolves the
 * store's size once. Locate maps a card address into the store or to nothing. FirstFailingAddress
 * and FailsTransfer tell where an erroring card stops answering, and StoredPart caps how much of a
 * write sticks. Rot flips the fixed bits in data read back from the store. All queries are const,
 * so the same question always gets the same answer.
 */
#include "sim/CardModel.h"

#include <algorithm>
#include <stdexcept>

#include "sim/BitMix.h"

CardModel::CardModel(const CardModelConfig& config)
    : m_config(config),
      m_realBytes(config.realBytes != 0 ? config.realBytes : config.announcedBytes) {
    if (!IsConsistent(config)) throw std::invalid_argument("card model: inconsistent sizes");
}

bool CardModel::IsConsistent(const CardModelConfig& config) {
    const std::uint64_t real = config.realBytes != 0 ? config.realBytes : config.announcedBytes;
    return real <= config.announcedBytes &&
           (config.wrapKeepsBytes == 0 || config.wrapKeepsBytes < real);
}

CardModel::Place CardModel::Locate(std::uint64_t address, std::uint64_t end) const {
    // Inside the store, addresses map onto themselves. The length stops at the store's end, so a
    // range straddling it takes a second call.
    if (address < m_realBytes) return {address, std::min(end, m_realBytes) - address};
    // A store of size 0 has nothing to wrap onto, so its addresses stay unmapped as with discard.
    if (m_config.pastRealSize != CardModelConfig::PastRealSize::wrapAround || m_realBytes == 0)
        return {std::nullopt, end - address};
    const std::uint64_t keep = m_config.wrapKeepsBytes;
    // Example: real 100, keep 20, address 150 gives (150 - 100) % 80 = 50, so store offset 70, and
    // at most 30 bytes follow before the next wrap. Address 180 lands on 20. The constructor's
    // check keeps keep below real, so the divisor is above 0.
    const std::uint64_t intoWrapped = (address - m_realBytes) % (m_realBytes - keep);
    return {keep + intoWrapped, std::min(end - address, m_realBytes - keep - intoWrapped)};
}

std::optional<std::uint64_t> CardModel::FirstFailingAddress() const {
    if (m_config.pastRealSize != CardModelConfig::PastRealSize::ioError ||
        m_realBytes >= m_config.announcedBytes)
        return std::nullopt;
    return m_realBytes;
}

bool CardModel::FailsTransfer(std::uint64_t address, std::uint64_t count) const {
    const std::optional<std::uint64_t> failing = FirstFailingAddress();
    return failing && count > 0 && address + count > *failing;
}

std::uint64_t CardModel::StoredPart(std::uint64_t writtenBefore, std::uint64_t count) const {
    const std::optional<std::uint64_t>& limit = m_config.stopStoringAfterBytes;
    if (!limit) return count;
    // Example: limit 1000 with 900 written before means a write of 200 stores its first 100 bytes.
    return writtenBefore >= *limit ? 0 : std::min(count, *limit - writtenBefore);
}

void CardModel::Rot(std::uint64_t storeOffset, std::uint8_t* bytes, std::uint64_t count) const {
    const std::uint64_t pagesPerGroup = m_config.bitRotEveryNthPage;
    if (pagesPerGroup == 0 || count == 0) return;
    const std::uint64_t groupBytes = pagesPerGroup * kBitRotPageBytes;
    const std::uint64_t end = storeOffset + count;
    // Walks every group the range touches. Example: 4 pages per group is 16384 bytes, so offset
    // 20000 with 4096 bytes touches only group 1. Its rotten byte is flipped only if it lies in
    // 20000..24095. The hash depends on the group number alone, so every read sees the same
    // damage.
    for (std::uint64_t group = storeOffset / groupBytes; group <= (end - 1) / groupBytes; ++group) {
        const std::uint64_t hash = MixBits(group);
        const std::uint64_t page = group * pagesPerGroup + hash % pagesPerGroup;
        const std::uint64_t rotten = page * kBitRotPageBytes + (hash >> 24) % kBitRotPageBytes;
        if (rotten >= storeOffset && rotten < end)
            bytes[rotten - storeOffset] ^= static_cast<std::uint8_t>(1u << ((hash >> 40) % 8));
    }
}
