/*
 * Keeps a card's store in memory behind the card model. Each transfer must cover whole 512-byte
 * sectors within the announced bytes, and each sector is located in the store through the model. A
 * store sector holds either its generated original pattern or its entry in m_changed. Writes pass
 * the pull-out countdown, the model's failing ranges and its limit on kept bytes; reads pass
 * through the model's Rot.
 */
#include "sim/SimulatedRawDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/File.h"
#include "sim/BitMix.h"

SimulatedRawDevice::SimulatedRawDevice(const CardModelConfig& card) : m_model(card) {}

SimulatedRawDevice::Sector SimulatedRawDevice::Original(std::uint64_t storeSector) const {
    Sector sector;
    for (std::size_t at = 0; at < kSectorBytes; at += 8) {
        // Sixty-four 8-byte words per sector give each sector its own run of indices: sector 2's
        // word at byte 16 mixes 130.
        const std::uint64_t word = MixBits(storeSector * 64 + at / 8);
        std::memcpy(sector.data() + at, &word, 8);
    }
    return sector;
}

void SimulatedRawDevice::Check(std::uint64_t offset, std::size_t count) const {
    if (offset % kSectorBytes != 0 || count % kSectorBytes != 0 || offset + count > Bytes())
        throw CFileException(CFileException::generic, EINVAL, "not whole sectors of the device");
}

void SimulatedRawDevice::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
    Check(offset, count);
    // Counted before the pull-out and fault checks, so failed transfers show in the traffic; one
    // refused by Check is not counted.
    ++m_traffic.reads;
    m_traffic.bytesRead += count;
    if (m_pulled) throw CFileException(CFileException::removedMedia, ENODEV, "read: card gone");
    if (m_model.FailsTransfer(offset, count))
        throw CFileException(CFileException::hardIO, EIO, "read: Input/output error");
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    for (std::size_t done = 0; done < count; done += kSectorBytes) {
        const CardModel::Place place = m_model.Locate(offset + done, offset + done + kSectorBytes);
        // A sector with no place in the store reads as the erased value.
        if (!place.storeOffset) {
            std::memset(bytes + done, m_model.Config().erasedValue, kSectorBytes);
            continue;
        }
        const std::uint64_t storeSector = *place.storeOffset / kSectorBytes;
        const auto changed = m_changed.find(storeSector);
        const Sector sector = changed != m_changed.end() ? changed->second : Original(storeSector);
        std::memcpy(bytes + done, sector.data(), kSectorBytes);
        m_model.Rot(*place.storeOffset, bytes + done, kSectorBytes);
    }
}

void SimulatedRawDevice::WriteAt(std::uint64_t offset, const void* buffer, std::size_t count) {
    Check(offset, count);
    ++m_traffic.writes;
    m_traffic.bytesWritten += count;
    // -1 never pulls; after PullOutAfterWrites(2) two writes pass, counting 2 to 1 to 0, and the
    // third pulls the card and throws.
    if (m_writesBeforePull == 0) m_pulled = true;
    if (m_writesBeforePull > 0) --m_writesBeforePull;
    if (m_pulled) throw CFileException(CFileException::removedMedia, ENODEV, "write: card gone");
    if (m_model.FailsTransfer(offset, count))
        throw CFileException(CFileException::hardIO, EIO, "write: Input/output error");
    // The running count grows by the whole write even when the model keeps less; only whole
    // sectors within the kept part reach the store.
    const std::uint64_t stored = m_model.StoredPart(m_bytesStored, count);
    m_bytesStored += count;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    for (std::size_t done = 0; done + kSectorBytes <= stored; done += kSectorBytes) {
        const CardModel::Place place = m_model.Locate(offset + done, offset + done + kSectorBytes);
        if (!place.storeOffset) continue;
        const std::uint64_t storeSector = *place.storeOffset / kSectorBytes;
        Sector sector;
        std::memcpy(sector.data(), bytes + done, kSectorBytes);
        // A sector written back to its original drops out of the map, so ChangedSectors counts
        // only real differences.
        if (sector == Original(storeSector))
            m_changed.erase(storeSector);
        else
            m_changed[storeSector] = sector;
    }
}

std::uint64_t SimulatedRawDevice::ChangedSectors() const {
    return m_changed.size();
}
