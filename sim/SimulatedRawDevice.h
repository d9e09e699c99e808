// A card's raw device in memory: every address goes through the card model. The store starts
// with content of its own, a fixed pseudo-random pattern standing for the user's data, so that
// whatever a check does not put back shows; only changed sectors take memory, so a store of tens
// of GiB costs only what was written to it.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>

#include "platform/RawDevice.h"
#include "sim/CardModel.h"

class SimulatedRawDevice final : public RawDevice {
  public:
    static constexpr std::uint32_t kSectorBytes = 512;

    // What reached the device: transfers and bytes, failed ones included.
    struct Traffic {
        std::uint64_t reads = 0;
        std::uint64_t writes = 0;
        std::uint64_t bytesRead = 0;
        std::uint64_t bytesWritten = 0;
    };

    explicit SimulatedRawDevice(const CardModelConfig& card);

    std::uint64_t Bytes() const override { return m_model.Config().announcedBytes; }
    std::uint32_t SectorBytes() const override { return kSectorBytes; }
    void ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override;
    void WriteAt(std::uint64_t offset, const void* buffer, std::size_t count) override;

    // The card is pulled out (or the power goes) once this many more writes have been stored:
    // the next write and every transfer after it fail, storing nothing, until PutBack.
    void PullOutAfterWrites(std::uint64_t writes) {
        m_writesBeforePull = static_cast<long long>(writes);
    }
    void PutBack() {
        m_writesBeforePull = -1;
        m_pulled = false;
    }

    // Store sectors whose content is not the one they started with.
    std::uint64_t ChangedSectors() const;
    const Traffic& TrafficSoFar() const { return m_traffic; }

  private:
    using Sector = std::array<std::uint8_t, kSectorBytes>;

    void Check(std::uint64_t offset, std::size_t count) const;
    Sector Original(std::uint64_t storeSector) const;

    const CardModel m_model;
    std::unordered_map<std::uint64_t, Sector> m_changed;
    std::uint64_t m_bytesStored = 0;
    long long m_writesBeforePull = -1;
    bool m_pulled = false;
    Traffic m_traffic;
};
