/*
 * Simulates a card's file system in memory for tests. SimulatedMedium hands out OpenSimulatedFile
 * and UncachedSimulatedFile objects that share one Device through a shared_ptr, and each of their
 * calls locks its mutex. A file is a list of extents of medium sectors taken from a free-extent
 * map. Its bytes go through the CardModel to physical sectors of a SectorStore, which keeps
 * test-pattern sectors as their stamp only. Fault settings add read and write errors, disk-full,
 * deferred write-back errors, pull-outs after a byte count, a stuck address bit, read corruption,
 * ignored writes and write protection.
 */
#include "sim/SimulatedMedium.h"

#include "engine/TestFiles.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <utility>

namespace {

constexpr std::uint64_t kSectorBytes = SimulatedMedium::kBytesPerSector;
// A sector holds one test block, so that test data is stored compactly by its stamp alone.
static_assert(kSectorBytes == BYTES_PER_BLOCK);
// Entries are allocated in chunks of this many sectors, so a medium written in a few regions only
// holds entries for those regions.
constexpr std::uint64_t kSectorsPerChunk = 65536;
// Corrupt XORs each affected byte with this, flipping its lowest bit.
constexpr std::uint8_t kCorruptionMask = 0x01;
// Device numbers of the simulated media; each insertion gets the next one.
constexpr std::uint64_t kFirstDeviceNumber = 0x0800;

using Sector = Block;

// Each medium gets a serial of its own, its file system's id and uuid.
// Unique within the process and, as a real card's, across processes: two programs testing
// simulated cards at once must not take them for one card.
std::uint64_t NewSerial() {
    // The start is built from two random_device draws combined into 64 bits, so another process
    // counting its own serials is unlikely to hand out the same ones. The atomic increment keeps
    // serials distinct across this process's threads.
    static std::atomic<std::uint64_t> lastSerial{[] {
        std::random_device device;
        return (std::uint64_t{device()} << 32) | device();
    }()};
    return ++lastSerial;
}

// Rounds up: 0 bytes need 0 sectors, and one byte past a whole sector needs one more.
std::uint64_t SectorsFor(std::uint64_t bytes) {
    return (bytes + kSectorBytes - 1) / kSectorBytes;
}

// The card as the medium maps it, sector by sector.
CardModelConfig InWholeSectors(CardModelConfig card) {
    // A nonzero store below one sector would round down to 0, which the model reads as an honest
    // card, so it is refused instead.
    if (card.realBytes != 0 && card.realBytes < kSectorBytes)
        throw std::invalid_argument("simulated medium: a store smaller than a sector");
    // Both sizes round down to whole sectors, so Locate never splits a sector between store and
    // wrap. If they round to the same value, CardModel's constructor throws. The announced size
    // stays as configured.
    card.realBytes -= card.realBytes % kSectorBytes;
    card.wrapKeepsBytes -= card.wrapKeepsBytes % kSectorBytes;
    return card;
}

// The earlier of two thresholds, either of which may be missing.
std::optional<std::uint64_t> Earlier(std::optional<std::uint64_t> one,
                                     std::optional<std::uint64_t> other) {
    // A missing threshold never wins; with neither set the result stays missing.
    if (one && other) return std::min(*one, *other);
    return one ? one : other;
}

[[noreturn]] void Fail(CFileException::Cause cause, const char* description) {
    throw CFileException(cause, 0, description);
}

// The physical store: a 16-byte entry per sector, in chunks allocated on first write. A sector
// whose bytes 12..255 hold the pattern keeps only its first 12 bytes; any other is kept whole.
class SectorStore {
  public:
    explicit SectorStore(std::uint8_t erasedValue)
        : m_erasedValue(erasedValue), m_pattern(TestPattern()) {}

    // Reads without allocating anything. A sector whose chunk was never created, or whose entry is
    // still kNeverWritten, reads as erasedValue throughout.
    void Read(std::uint64_t sector, std::uint8_t* out) const {
        const std::uint64_t chunk = sector / kSectorsPerChunk;
        const Entry* entry = chunk < m_chunks.size() && m_chunks[chunk]
                                 ? &m_chunks[chunk][sector % kSectorsPerChunk]
                                 : nullptr;
        if (entry == nullptr || entry->content == kNeverWritten) {
            std::memset(out, m_erasedValue, kSectorBytes);
        } else if (entry->content == kPatterned) {
            // A patterned sector is rebuilt from its own stamp and the tail of the shared pattern.
            std::memcpy(out, entry->head.data(), kStampBytes);
            std::memcpy(out + kStampBytes, m_pattern.data() + kStampBytes,
                        kSectorBytes - kStampBytes);
        } else {
            std::memcpy(out, m_wholeSectors[entry->content - kFirstWholeSlot].data(), kSectorBytes);
        }
    }

    void Write(std::uint64_t sector, const std::uint8_t* in) {
        Entry& entry = EntryFor(sector);
        // whole: the sector already owns a slot, which a new unpatterned write overwrites in
        // place.
        const bool whole = entry.content >= kFirstWholeSlot;
        if (HoldsPatternAfterStamp(in)) {
            // A sector turning patterned gives its slot back, so writing the pattern over
            // arbitrary data shrinks the store again.
            if (whole) m_freeWholeSlots.push_back(entry.content - kFirstWholeSlot);
            entry.content = kPatterned;
            std::memcpy(entry.head.data(), in, kStampBytes);
            return;
        }
        if (!whole) entry.content = kFirstWholeSlot + TakeWholeSlot();
        std::memcpy(m_wholeSectors[entry.content - kFirstWholeSlot].data(), in, kSectorBytes);
    }

  private:
    struct Entry {
        std::uint32_t content;  // kNeverWritten, kPatterned, or kFirstWholeSlot + a whole slot
        std::array<std::uint8_t, kStampBytes> head;
    };
    static constexpr std::uint32_t kNeverWritten = 0;
    static constexpr std::uint32_t kPatterned = 1;
    static constexpr std::uint32_t kFirstWholeSlot = 2;

    Entry& EntryFor(std::uint64_t sector) {
        const std::uint64_t chunk = sector / kSectorsPerChunk;
        if (chunk >= m_chunks.size()) m_chunks.resize(chunk + 1);
        // make_unique of an array value-initialises it, so each entry of a new chunk starts with
        // content 0, kNeverWritten.
        if (!m_chunks[chunk]) m_chunks[chunk] = std::make_unique<Entry[]>(kSectorsPerChunk);
        return m_chunks[chunk][sector % kSectorsPerChunk];
    }

    std::uint32_t TakeWholeSlot() {
        if (m_freeWholeSlots.empty()) {
            // Slot numbers must stay below UINT32_MAX - kFirstWholeSlot, so that kFirstWholeSlot +
            // slot still fits the 32-bit content field.
            if (m_wholeSectors.size() >= UINT32_MAX - kFirstWholeSlot)
                throw std::length_error("simulated medium: too many unpatterned sectors");
            m_wholeSectors.emplace_back();
            return static_cast<std::uint32_t>(m_wholeSectors.size() - 1);
        }
        // Freed slots are reused, last freed first, before the deque grows.
        const std::uint32_t slot = m_freeWholeSlots.back();
        m_freeWholeSlots.pop_back();
        return slot;
    }

    std::uint8_t m_erasedValue;
    Block m_pattern;
    std::vector<std::unique_ptr<Entry[]>> m_chunks;
    std::deque<Sector> m_wholeSectors;
    std::vector<std::uint32_t> m_freeWholeSlots;
};

}  // namespace

// The medium's whole state: the file table, the free space, the store and the faults. Every
// member is used under mutex only.
class SimulatedMedium::Device {
  public:
    // A run of consecutive logical sectors of one file.
    struct Extent {
        // Grow appends extents at the file's allocated sector count, so a file's extents follow
        // one another in file sectors without gaps, from 0. MediumSector relies on this.
        std::uint64_t firstFileSector;
        std::uint64_t firstMediumSector;
        std::uint64_t sectorCount;
    };
    struct StoredFile {
        // allocatedSectors can exceed what length needs. This happens when a write error is thrown
        // after Grow; DataPlacement clips to length.
        std::uint64_t length = 0;
        std::uint64_t allocatedSectors = 0;
        std::vector<Extent> extents;  // in file order
    };

    // Each error threshold is the earlier of the configured medium offset and the card's own
    // failing address. A card that fails past its real size therefore errors there even with no
    // error configured.
    Device(std::string root, const SimulatedMediumConfig& config)
        : root(std::move(root)),
          config(config),
          model(InWholeSectors(config.card)),
          reportedSectors(config.card.announcedBytes / kSectorBytes),
          readErrorsFrom(Earlier(config.readErrorsFromMediumByte, model.FirstFailingAddress())),
          writeErrorsFrom(Earlier(config.writeErrorsFromMediumByte, model.FirstFailingAddress())),
          store(config.card.erasedValue),
          pullOutAfterBytesWritten(config.pullOutAfterBytesWritten),
          pullOutAfterBytesRead(config.pullOutAfterBytesRead),
          serial(NewSerial()) {
        if (this->root.empty()) throw std::invalid_argument("simulated medium: empty root");
        // PhysicalSector uses the bit as a shift count, so 64 or more is refused.
        if (config.stuckAddressBit && *config.stuckAddressBit >= 64)
            throw std::invalid_argument("simulated medium: stuck address bit out of range");
        // All reported sectors start as one free extent keyed by its end. A medium announcing less
        // than a sector has no free space at all.
        if (reportedSectors > 0) freeExtents.emplace(reportedSectors, 0);
        freeSectors = reportedSectors;
    }

    // A name of a file on this medium: root, then at least one character, not ending in '/'.
    bool IsFileName(const std::string& name) const {
        // Example with root "r/": "r/a" is a name, while "r/" and "r/a/" are not.
        return name.size() > root.size() && name.compare(0, root.size(), root) == 0 &&
               name.back() != '/';
    }

    // Whether name is a folder: the start of another file's name, up to a '/'.
    bool IsFolder(const std::string& name) const {
        // Keys sort so that all names starting with name + '/' follow its lower bound directly,
        // making the first key there the only candidate. Example: with "r/a/b" stored, "r/a" is a
        // folder and "r/a/b" is not.
        const auto after = files.lower_bound(name + '/');
        return after != files.end() && after->first.compare(0, name.size() + 1, name + '/') == 0;
    }

    // Bumping insertion makes each file object opened so far unusable. Clearing heldNames lets the
    // names be opened again after ReInsert.
    void PullOut() {
        present = false;
        ++insertion;
        heldNames.clear();
    }

    bool HasRoomFor(const StoredFile& file, std::uint64_t end) const {
        const std::uint64_t needed = SectorsFor(end);
        // Only sectors beyond those already allocated count against the free space, so rewriting
        // inside the file always fits.
        return needed <= file.allocatedSectors || needed - file.allocatedSectors <= freeSectors;
    }

    // Gives the file sectors up to end, lowest free sector first. The caller checked the room.
    void Grow(StoredFile& file, std::uint64_t end) {
        const std::uint64_t needed = SectorsFor(end);
        // The loop relies on the caller's room check: freeExtents is not empty while sectors are
        // still needed.
        while (file.allocatedSectors < needed) {
            auto lowest = freeExtents.begin();  // keyed by end: the lowest extent comes first
            const std::uint64_t first = lowest->second;
            // Takes as much of the lowest extent as is still needed. Example: needing 5 with free
            // sectors 10..12 takes 3 and erases that extent; the next pass takes 2 from the
            // following one.
            const std::uint64_t taken =
                std::min(needed - file.allocatedSectors, lowest->first - first);
            lowest->second += taken;
            if (lowest->second == lowest->first) freeExtents.erase(lowest);
            freeSectors -= taken;
            // Sectors right after the file's last extent extend it, so a file growing alone stays
            // a single extent.
            if (!file.extents.empty() &&
                file.extents.back().firstMediumSector + file.extents.back().sectorCount == first) {
                file.extents.back().sectorCount += taken;
            } else {
                file.extents.push_back({file.allocatedSectors, first, taken});
            }
            file.allocatedSectors += taken;
        }
    }

    // Returns all of the file's sectors to the free space and empties it.
    void Release(StoredFile& file) {
        for (const Extent& extent : file.extents)
            Free(extent.firstMediumSector, extent.sectorCount);
        // Resetting the file also sets its length to 0.
        file = StoredFile{};
    }

    // Whether storing or loading count bytes at pos touches a byte at medium offset threshold or
    // later. The file's sectors must cover the range.
    bool ReachesMediumOffset(const StoredFile& file, std::uint64_t pos, std::uint64_t count,
                             std::uint64_t threshold) const {
        // Within one sector, medium offsets rise with file offsets, so testing the last byte
        // touched in each sector is enough. Example: a transfer ending mid-sector tests the medium
        // offset of its last byte, not the sector's end.
        const std::uint64_t end = pos + count;
        while (pos < end) {
            const std::uint64_t fileSector = pos / kSectorBytes;
            const std::uint64_t lastInSector = std::min(end, (fileSector + 1) * kSectorBytes) - 1;
            const std::uint64_t lastOffset =
                MediumSector(file, fileSector) * kSectorBytes + lastInSector % kSectorBytes;
            if (lastOffset >= threshold) return true;
            pos = lastInSector + 1;
        }
        return false;
    }

    // Stores count bytes at pos through the address mapping. The file's sectors must cover them.
    void Store(StoredFile& file, std::uint64_t pos, const std::uint8_t* data, std::uint64_t count) {
        const std::uint64_t end = pos + count;
        while (pos < end) {
            const std::uint64_t offsetInSector = pos % kSectorBytes;
            // part is what lies in the current sector: its rest, or less at the end of the range.
            const std::uint64_t part = std::min(kSectorBytes - offsetInSector, end - pos);
            // A sector the card does not map drops its part, and the loop moves on as if it were
            // stored.
            if (const auto physical = PhysicalSector(MediumSector(file, pos / kSectorBytes))) {
                if (part == kSectorBytes) {
                    store.Write(*physical, data);
                } else {
                    // A partial sector is read, patched and written back so its other bytes
                    // survive. The read takes the raw store, so rot and corruption are never
                    // written back.
                    Sector sector;
                    store.Read(*physical, sector.data());
                    std::memcpy(sector.data() + offsetInSector, data, part);
                    store.Write(*physical, sector.data());
                }
            }
            pos += part;
            data += part;
        }
        // The length grows to the range's end even where parts were dropped.
        file.length = std::max(file.length, end);
    }

    // Loads count bytes at pos as the host reads them: through the mapping, with read corruption.
    void Load(const StoredFile& file, std::uint64_t pos, std::uint8_t* out,
              std::uint64_t count) const {
        const std::uint64_t end = pos + count;
        while (pos < end) {
            const std::uint64_t offsetInSector = pos % kSectorBytes;
            const std::uint64_t part = std::min(kSectorBytes - offsetInSector, end - pos);
            Sector sector;
            if (const auto physical = PhysicalSector(MediumSector(file, pos / kSectorBytes))) {
                store.Read(*physical, sector.data());
                // Rot gets the physical byte offset after the stuck address bit, so the rotten
                // bits belong to the physical page and sectors sharing it see the same damage.
                model.Rot(*physical * kSectorBytes, sector.data(), kSectorBytes);
                Corrupt(*physical, sector);
            } else {
                // Unmapped sectors read as the erased value.
                sector.fill(config.card.erasedValue);
            }
            std::memcpy(out, sector.data() + offsetInSector, part);
            pos += part;
            out += part;
        }
    }

    // Loads count bytes at pos as Load does; throws hardIO, loading nothing, at a read error.
    void LoadChecked(const StoredFile& file, std::uint64_t pos, std::uint8_t* out,
                     std::uint64_t count) const {
        // The error check comes first, so a failing read copies nothing into out.
        if (readErrorsFrom && ReachesMediumOffset(file, pos, count, *readErrorsFrom))
            Fail(CFileException::hardIO, "simulated medium: read error");
        Load(file, pos, out, count);
    }

    // Throws removedMedia for a file opened before the medium was last pulled out.
    void CheckInserted(std::uint64_t openedAt) const {
        // Fails while the medium is out and also after it came back, since insertion has moved on
        // from openedAt.
        if (!present || insertion != openedAt)
            Fail(CFileException::removedMedia, "simulated medium: removed");
    }

    // Stores a write of count bytes at pos into file, with the faults of writing. Throws diskFull
    // when it does not fit, and hardIO at a write error unless errorsDeferred: then the data is
    // lost, the file still grows, and the result is true.
    bool StoreWrite(StoredFile& file, std::uint64_t pos, const std::uint8_t* data,
                    std::uint64_t count, bool errorsDeferred) {
        const std::uint64_t end = pos + count;
        // The limit counts bytes written before this write, ignored ones included. Example: limit
        // 1000 with 900 written means a write of 200 throws, while one of 100 passes.
        if (!HasRoomFor(file, end) || (config.diskFullAfterBytesWritten &&
                                       bytesWritten + count > *config.diskFullAfterBytesWritten))
            Fail(CFileException::diskFull, "simulated medium: full");
        // Grow comes before the error check because ReachesMediumOffset needs sectors covering the
        // range. A thrown write error leaves them allocated.
        Grow(file, end);
        if (writeErrorsFrom && ReachesMediumOffset(file, pos, count, *writeErrorsFrom)) {
            if (!errorsDeferred) Fail(CFileException::hardIO, "simulated medium: write error");
            // The deferred error leaves the file as long as a successful write would, though none
            // of its bytes were stored.
            file.length = std::max(file.length, end);
            return true;
        }
        // Only the part StoredPart allows is stored from pos on; the file still grows to the full
        // end.
        Store(file, pos, data, model.StoredPart(bytesWritten, count));
        file.length = std::max(file.length, end);
        return false;
    }

    // Shortens transfer to what may pass before a pending pull-out; true when it was shortened.
    static bool Limit(const std::optional<std::uint64_t>& limit, std::uint64_t done,
                      std::uint64_t& transfer) {
        // Example: limit 1000 with 900 done shrinks a transfer of 200 to 100 and returns true.
        // done stays within limit while it is set, because PullOutAtLimit clears it once reached.
        if (!limit || transfer <= *limit - done) return false;
        transfer = *limit - done;
        return true;
    }

    // Pulls the medium out once the transfers have reached the limit; throws for a cut-off one.
    void PullOutAtLimit(std::optional<std::uint64_t>& limit, std::uint64_t done, bool cutOff) {
        // A transfer ending exactly at the limit succeeds and the medium is pulled out after it. A
        // cut-off one has moved its allowed part and then throws removedMedia. Clearing limit
        // makes each pull-out happen once.
        if (!limit || done < *limit) return;
        limit.reset();
        PullOut();
        if (cutOff) Fail(CFileException::removedMedia, "simulated medium: removed");
    }

    const std::string root;
    const SimulatedMediumConfig config;
    const CardModel model;
    const std::uint64_t reportedSectors;
    // Where read and write errors start: the configured ones, or the card's past its real size.
    const std::optional<std::uint64_t> readErrorsFrom;
    const std::optional<std::uint64_t> writeErrorsFrom;

    std::mutex mutex;
    std::map<std::string, StoredFile> files;  // map nodes stay put, so open files keep pointers
    std::set<std::string> heldNames;
    std::map<std::uint64_t, std::uint64_t> freeExtents;  // end sector -> first sector
    std::uint64_t freeSectors = 0;
    SectorStore store;
    bool present = true;
    // With ignoreWrites, writes are counted, but nothing is stored, created or removed.
    bool ignoreWrites = false;
    bool writeProtected = false;
    std::uint64_t insertion = 0;  // counts pull-outs, so that files opened earlier stay dead
    // Every byte accepted by writes to any file, stored or not. StoredPart, the disk-full limit
    // and the write pull-out count from it.
    std::uint64_t bytesWritten = 0;
    std::uint64_t bytesRead = 0;
    std::optional<std::uint64_t> pullOutAfterBytesWritten;  // cleared once it has happened
    std::optional<std::uint64_t> pullOutAfterBytesRead;
    const std::uint64_t serial;

  private:
    std::uint64_t MediumSector(const StoredFile& file, std::uint64_t fileSector) const {
        // Requires extents covering fileSector. Sequential access mostly hits the last extent, so
        // it is tried before the binary search.
        const Extent& last = file.extents.back();
        if (fileSector >= last.firstFileSector)
            return last.firstMediumSector + (fileSector - last.firstFileSector);
        // upper_bound finds the first extent starting after fileSector, so the one before it holds
        // the sector.
        const auto after = std::upper_bound(file.extents.begin(), file.extents.end(), fileSector,
                                            [](std::uint64_t sector, const Extent& extent) {
                                                return sector < extent.firstFileSector;
                                            });
        const Extent& extent = *(after - 1);
        return extent.firstMediumSector + (fileSector - extent.firstFileSector);
    }

    std::optional<std::uint64_t> PhysicalSector(std::uint64_t mediumSector) const {
        // The real size and the wrap keep are whole sectors, so a sector-aligned range maps onto
        // one whole store sector or none.
        const CardModel::Place place =
            model.Locate(mediumSector * kSectorBytes, (mediumSector + 1) * kSectorBytes);
        if (!place.storeOffset) return std::nullopt;
        std::uint64_t physical = *place.storeOffset / kSectorBytes;
        // Clearing the bit in the sector number makes two sectors that differ only there share one
        // physical sector. Example: bit 3 makes sectors 8 and 0 the same.
        if (config.stuckAddressBit) physical &= ~(std::uint64_t{1} << *config.stuckAddressBit);
        return physical;
    }

    void Corrupt(std::uint64_t physicalSector, Sector& sector) const {
        if (!config.corruptReadsFromPhysicalByte) return;
        const std::uint64_t start = physicalSector * kSectorBytes;
        const std::uint64_t from = *config.corruptReadsFromPhysicalByte;
        // Sectors wholly below the threshold are untouched. In the sector holding it, corruption
        // starts at its byte and runs to the sector's end.
        if (start + kSectorBytes <= from) return;
        for (std::uint64_t k = from > start ? from - start : 0; k < kSectorBytes; ++k)
            sector[k] ^= kCorruptionMask;
    }

    void Free(std::uint64_t first, std::uint64_t count) {
        std::uint64_t start = first;
        const std::uint64_t end = first + count;
        // A free extent ending at first is merged in from the left.
        if (const auto left = freeExtents.find(start); left != freeExtents.end()) {
            start = left->second;
            freeExtents.erase(left);
        }
        // upper_bound(end) gives the first free extent ending after end; if it starts exactly at
        // end, its start moves down to merge it. Example: with 0..3 and 8..11 free, freeing 4..7
        // leaves one extent 0..11.
        if (const auto right = freeExtents.upper_bound(end);
            right != freeExtents.end() && right->second == end) {
            right->second = start;
        } else {
            freeExtents.emplace(end, start);
        }
        freeSectors += count;
    }
};

// One open file on the simulated medium.
class SimulatedMedium::OpenSimulatedFile final : public OpenFile {
  public:
    OpenSimulatedFile(std::shared_ptr<Device> device, std::string name, Device::StoredFile* file,
                      std::uint64_t insertion, bool readOnly)
        : m_device(std::move(device)),
          m_name(std::move(name)),
          m_file(file),
          m_insertion(insertion),
          m_readOnly(readOnly) {}

    // Close can throw removedMedia, which must not escape a destructor.
    ~OpenSimulatedFile() override {
        try {
            Close();
        } catch (const CFileException&) {
            // Releasing a file object ignores a failed close.
        }
    }

    std::uint32_t Read(void* buffer, std::uint32_t count) override {
        Device& device = *m_device;
        std::lock_guard lock(device.mutex);
        CheckUsable();
        // A file never created, because writes were ignored, has nothing to read. Reads at or past
        // the end return 0 bytes.
        const std::uint64_t available =
            m_file != nullptr && m_position < m_file->length ? m_file->length - m_position : 0;
        std::uint64_t transfer = std::min<std::uint64_t>(count, available);
        // A pending pull-out may shorten the transfer. The shortened part is still read before
        // PullOutAtLimit throws.
        const bool cutOff = Device::Limit(device.pullOutAfterBytesRead, device.bytesRead, transfer);
        // A read error throws before the position and counters move, so a failed read leaves them
        // unchanged.
        if (transfer > 0)
            device.LoadChecked(*m_file, m_position, static_cast<std::uint8_t*>(buffer), transfer);
        m_position += transfer;
        device.bytesRead += transfer;
        device.PullOutAtLimit(device.pullOutAfterBytesRead, device.bytesRead, cutOff);
        return static_cast<std::uint32_t>(transfer);
    }

    void Write(const void* buffer, std::uint32_t count) override {
        Device& device = *m_device;
        std::lock_guard lock(device.mutex);
        CheckUsable();
        if (m_readOnly) Fail(CFileException::accessDenied, "simulated medium: opened for reading");
        if (device.writeProtected)
            Fail(CFileException::accessDenied, "simulated medium: write-protected");
        std::uint64_t transfer = count;
        const bool cutOff =
            Device::Limit(device.pullOutAfterBytesWritten, device.bytesWritten, transfer);
        // Ignored writes, and writes to a never-created file, still move the position and count as
        // written.
        if (!device.ignoreWrites && m_file != nullptr && transfer > 0 &&
            device.StoreWrite(*m_file, m_position, static_cast<const std::uint8_t*>(buffer),
                              transfer, device.config.writeErrorsShowAtFlush))
            m_failedWriteBack = true;
        m_position += transfer;
        device.bytesWritten += transfer;
        device.PullOutAtLimit(device.pullOutAfterBytesWritten, device.bytesWritten, cutOff);
    }

    void Flush() override {
        Device& device = *m_device;
        std::lock_guard lock(device.mutex);
        CheckUsable();
        // A deferred write error is reported once, by the first Flush after it.
        if (m_failedWriteBack) {
            m_failedWriteBack = false;
            Fail(CFileException::hardIO, "simulated medium: write error at write-back");
        }
        // Once enough bytes were written to the medium, every Flush fails, whatever this file
        // wrote.
        if (device.config.flushErrorsAfterBytesWritten &&
            device.bytesWritten >= *device.config.flushErrorsAfterBytesWritten)
            Fail(CFileException::hardIO, "simulated medium: flush failed");
    }

    // The store has every write at once: there is nothing to start.
    void StartFlush() override {}

    // Any position is accepted. Reads past the end give 0 bytes, and a write there allocates each
    // sector up to its end.
    void Seek(std::uint64_t position) override {
        std::lock_guard lock(m_device->mutex);
        CheckUsable();
        m_position = position;
    }

    void Close() override {
        Device& device = *m_device;
        std::lock_guard lock(device.mutex);
        // m_closed is set before the presence check, so a Close that throws removedMedia is not
        // repeated by the destructor.
        if (m_closed) return;
        m_closed = true;
        if (!device.present || device.insertion != m_insertion)
            Fail(CFileException::removedMedia, "simulated medium: removed");
        device.heldNames.erase(m_name);
    }

  private:
    void CheckUsable() const {
        // A closed file fails as generic before the removal check.
        if (m_closed) Fail(CFileException::generic, "simulated medium: file is closed");
        m_device->CheckInserted(m_insertion);
    }

    std::shared_ptr<Device> m_device;
    std::string m_name;
    Device::StoredFile* m_file;  // nullptr: opened while writes were ignored, and never created
    std::uint64_t m_insertion;
    bool m_readOnly;
    std::uint64_t m_position = 0;
    bool m_closed = false;
    bool m_failedWriteBack = false;  // a write error the next Flush reports
};

// A file of the simulated medium opened past the cache. The store has no cache, so its transfers
// are an open file's, except that a write error shows at once: the call waits for the medium.
class SimulatedMedium::UncachedSimulatedFile final : public UncachedFile {
  public:
    UncachedSimulatedFile(std::shared_ptr<Device> device, std::string name,
                          Device::StoredFile& file, std::uint64_t insertion)
        : m_device(std::move(device)),
          m_name(std::move(name)),
          m_file(file),
          m_insertion(insertion) {}

    ~UncachedSimulatedFile() override {
        std::lock_guard lock(m_device->mutex);
        // A pull-out since has let the name go already, perhaps to a later opener.
        if (m_device->present && m_device->insertion == m_insertion)
            m_device->heldNames.erase(m_name);
    }

    void ReadAt(std::uint64_t offset, void* buffer, std::uint32_t count) override {
        Device& device = *m_device;
        std::lock_guard lock(device.mutex);
        device.CheckInserted(m_insertion);
        // The whole range must lie in the file; unlike Read, there is no short read.
        if (offset > m_file.length || count > m_file.length - offset)
            Fail(CFileException::generic, "simulated medium: read past the end of the file");
        std::uint64_t transfer = count;
        const bool cutOff = Device::Limit(device.pullOutAfterBytesRead, device.bytesRead, transfer);
        device.LoadChecked(m_file, offset, static_cast<std::uint8_t*>(buffer), transfer);
        device.bytesRead += transfer;
        device.PullOutAtLimit(device.pullOutAfterBytesRead, device.bytesRead, cutOff);
    }

    void WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t count) override {
        Device& device = *m_device;
        std::lock_guard lock(device.mutex);
        device.CheckInserted(m_insertion);
        std::uint64_t transfer = count;
        const bool cutOff =
            Device::Limit(device.pullOutAfterBytesWritten, device.bytesWritten, transfer);
        // Write errors are not deferred here: StoreWrite throws at once, before the counter moves.
        if (!device.ignoreWrites && transfer > 0)
            device.StoreWrite(m_file, offset, static_cast<const std::uint8_t*>(buffer), transfer,
                              false);
        device.bytesWritten += transfer;
        device.PullOutAtLimit(device.pullOutAfterBytesWritten, device.bytesWritten, cutOff);
    }

  private:
    std::shared_ptr<Device> m_device;
    std::string m_name;
    Device::StoredFile& m_file;
    std::uint64_t m_insertion;
};

SimulatedMedium::SimulatedMedium(std::string root, const SimulatedMediumConfig& config)
    : m_device(std::make_shared<Device>(std::move(root), config)) {}

SimulatedMedium::~SimulatedMedium() = default;

std::unique_ptr<OpenFile> SimulatedMedium::Open(const std::string& name, Disposition disposition) {
    Device& device = *m_device;
    std::lock_guard lock(device.mutex);
    // Refusals return nullptr rather than throw: the medium is out, the name is not under root, it
    // is already open, or it is a folder.
    if (!device.present || !device.IsFileName(name) || device.heldNames.count(name) != 0 ||
        device.IsFolder(name))
        return nullptr;
    const auto found = device.files.find(name);
    Device::StoredFile* file = found != device.files.end() ? &found->second : nullptr;
    const bool readOnly = disposition == Disposition::readExisting;
    // readExisting needs an existing file. Any other disposition creates a new one and refuses an
    // existing name or a write-protected medium.
    if (readOnly) {
        if (file == nullptr) return nullptr;
    } else if (!device.ignoreWrites) {
        if (file != nullptr || device.writeProtected) return nullptr;
        file = &device.files[name];
    }
    // The name stays held until Close, the destructor's Close, or a pull-out.
    device.heldNames.insert(name);
    return std::make_unique<OpenSimulatedFile>(m_device, name, file, device.insertion, readOnly);
}

std::optional<std::vector<std::string>> SimulatedMedium::ListNames(const std::string& root) {
    Device& device = *m_device;
    std::lock_guard lock(device.mutex);
    if (!device.present || root != device.root) return std::nullopt;
    std::set<std::string> names;
    for (const auto& [name, file] : device.files) {
        // Stored names all start with root, since Open and AddFile require IsFileName. Example:
        // root "r/" with "r/a/x", "r/a/y" and "r/b" lists "a" and "b".
        const std::string inRoot = name.substr(root.size());
        names.insert(inRoot.substr(0, inRoot.find('/')));
    }
    return std::vector<std::string>(names.begin(), names.end());
}

std::optional<EntryKind> SimulatedMedium::Examine(const std::string& name) {
    Device& device = *m_device;
    std::lock_guard lock(device.mutex);
    if (!device.present) return std::nullopt;
    if (device.files.count(name) != 0) return EntryKind::file;
    return device.IsFolder(name) ? EntryKind::folder : EntryKind::nothing;
}

RemovalOutcome SimulatedMedium::RemoveFileIf(const std::string& name, const ContentCheck& ours) {
    using Result = RemovalOutcome::Result;
    Device& device = *m_device;
    std::lock_guard lock(device.mutex);
    if (!device.present) return {Result::failed, EntryKind::nothing, "simulated medium: removed"};
    // Checks run in this order, so a folder wins over a file of the same name, and an open file is
    // refused before its content is read.
    if (device.IsFolder(name)) return {Result::notAFile, EntryKind::folder, {}};
    const auto found = device.files.find(name);
    if (found == device.files.end()) return {Result::missing, EntryKind::nothing, {}};
    if (device.heldNames.count(name) != 0)
        return {Result::failed, EntryKind::file, "simulated medium: file is open"};
    // The check sees at most the first sector, zero-padded for a shorter file. It is read through
    // Load, so rot and corruption apply but read errors do not.
    std::uint8_t head[kBytesPerSector] = {};
    const std::uint64_t count = std::min<std::uint64_t>(kBytesPerSector, found->second.length);
    device.Load(found->second, 0, head, count);
    if (!ours(head, static_cast<std::uint32_t>(count)))
        return {Result::notOurs, EntryKind::file, {}};
    if (device.writeProtected)
        return {Result::failed, EntryKind::file, "simulated medium: write-protected"};
    // With ignoreWrites the file stays, though the result says removed.
    if (!device.ignoreWrites) {
        device.Release(found->second);
        device.files.erase(found);
    }
    return {Result::removed, EntryKind::file, {}};
}

std::optional<MediumIdentity> SimulatedMedium::Identify(const std::string& root) {
    Device& device = *m_device;
    std::lock_guard lock(device.mutex);
    if (!device.present || root != device.root) return std::nullopt;
    char uuid[17];
    // 16 hex digits plus the terminator fill the 17 chars.
    std::snprintf(uuid, sizeof uuid, "%016llX", static_cast<unsigned long long>(device.serial));
    // The device number changes with each pull-out while the serial stays. A reinserted card
    // therefore shows the same file system on a new device.
    return MediumIdentity{.device = kFirstDeviceNumber + device.insertion,
                          .fileSystemId = device.serial,
                          .uuid = uuid,
                          .label = device.config.label,
                          .totalBytes = device.reportedSectors * kSectorBytes};
}

std::optional<std::uint64_t> SimulatedMedium::FreeBytes(const std::string& root) {
    Device& device = *m_device;
    std::lock_guard lock(device.mutex);
    if (!device.present || root != device.root) return std::nullopt;
    // Counts reported sectors, not the real store, so a card with a smaller store still shows the
    // announced room.
    return device.freeSectors * kSectorBytes;
}

// Reads by name without opening. Held names, pull-out limits and the read counter play no part;
// only presence and read errors do.
std::uint32_t SimulatedMedium::ReadUncached(const std::string& name, std::uint64_t offset,
                                            void* buffer, std::uint32_t count) {
    Device& device = *m_device;
    std::lock_guard lock(device.mutex);
    if (!device.present) Fail(CFileException::removedMedia, "simulated medium: removed");
    const auto found = device.files.find(name);
    if (found == device.files.end()) Fail(CFileException::generic, "simulated medium: no file");
    const Device::StoredFile& file = found->second;
    // Nothing is read at or past the end; otherwise the transfer is cut at the end.
    if (offset >= file.length) return 0;
    const std::uint64_t transfer = std::min<std::uint64_t>(count, file.length - offset);
    device.LoadChecked(file, offset, static_cast<std::uint8_t*>(buffer), transfer);
    return static_cast<std::uint32_t>(transfer);
}

std::optional<std::vector<DataExtent>> SimulatedMedium::DataPlacement(const std::string& name) {
    Device& device = *m_device;
    std::lock_guard lock(device.mutex);
    if (!device.config.tellsDataPlacement || !device.present) return std::nullopt;
    const auto found = device.files.find(name);
    if (found == device.files.end()) return std::nullopt;
    const Device::StoredFile& file = found->second;
    std::vector<DataExtent> placement;
    for (const Device::Extent& extent : file.extents) {
        const std::uint64_t fileOffset = extent.firstFileSector * kSectorBytes;
        // Allocation can reach past the length. Extents starting beyond it are left out, and the
        // last one kept is clipped to it.
        if (fileOffset >= file.length) break;
        placement.push_back(
            {fileOffset, extent.firstMediumSector * kSectorBytes,
             std::min(extent.sectorCount * kSectorBytes, file.length - fileOffset)});
    }
    return placement;
}

std::unique_ptr<UncachedFile> SimulatedMedium::OpenUncached(const std::string& name) {
    Device& device = *m_device;
    std::lock_guard lock(device.mutex);
    if (!device.present) Fail(CFileException::removedMedia, "simulated medium: removed");
    const auto found = device.files.find(name);
    if (found == device.files.end()) Fail(CFileException::generic, "simulated medium: no file");
    // Uncached opens are exclusive like Open: a held name is refused, and this one holds its name
    // until the object is destroyed.
    if (device.heldNames.count(name) != 0)
        Fail(CFileException::accessDenied, "simulated medium: file is open");
    device.heldNames.insert(name);
    return std::make_unique<UncachedSimulatedFile>(m_device, name, found->second, device.insertion);
}

void SimulatedMedium::PullOut() {
    std::lock_guard lock(m_device->mutex);
    // Only a present medium is pulled out, so repeated pull-outs bump insertion once.
    if (m_device->present) m_device->PullOut();
}

void SimulatedMedium::ReInsert() {
    std::lock_guard lock(m_device->mutex);
    // insertion is not reset, so objects opened before the pull-out stay unusable after it.
    m_device->present = true;
}

void SimulatedMedium::SetIgnoreWrites(bool ignore) {
    std::lock_guard lock(m_device->mutex);
    m_device->ignoreWrites = ignore;
}

void SimulatedMedium::SetWriteProtected(bool writeProtected) {
    std::lock_guard lock(m_device->mutex);
    m_device->writeProtected = writeProtected;
}

std::optional<std::uint64_t> SimulatedMedium::FileSize(const std::string& name) const {
    // Like FileNames, AddFile and ReadFileBytes, this works while the medium is out.
    std::lock_guard lock(m_device->mutex);
    const auto found = m_device->files.find(name);
    if (found == m_device->files.end()) return std::nullopt;
    return found->second.length;
}

std::vector<std::string> SimulatedMedium::FileNames() const {
    std::lock_guard lock(m_device->mutex);
    std::vector<std::string> names;
    // Names come in the map's sorted order.
    for (const auto& [name, file] : m_device->files) names.push_back(name);
    return names;
}

void SimulatedMedium::AddFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    Device& device = *m_device;
    std::lock_guard lock(device.mutex);
    if (!device.IsFileName(name)) throw std::invalid_argument("simulated medium: not a file name");
    if (device.heldNames.count(name) != 0)
        throw std::invalid_argument("simulated medium: file is open");
    const auto found = device.files.find(name);
    // A file being replaced gives its sectors back, so they count toward the room.
    const std::uint64_t reusable = found != device.files.end() ? found->second.allocatedSectors : 0;
    if (SectorsFor(bytes.size()) > device.freeSectors + reusable)
        Fail(CFileException::diskFull, "simulated medium: full");
    Device::StoredFile& file = device.files[name];
    // Release and Grow reallocate from the lowest free sectors. Store then places the bytes
    // through the card mapping, but without StoredPart, write errors, write protection or the
    // written-bytes counter.
    device.Release(file);
    device.Grow(file, bytes.size());
    device.Store(file, 0, bytes.data(), bytes.size());
}

std::vector<std::uint8_t> SimulatedMedium::ReadFileBytes(const std::string& name,
                                                         std::uint64_t offset,
                                                         std::uint64_t count) const {
    std::lock_guard lock(m_device->mutex);
    const auto found = m_device->files.find(name);
    // A missing file, or an offset at or past the end, gives no bytes.
    if (found == m_device->files.end() || offset >= found->second.length) return {};
    std::vector<std::uint8_t> bytes(std::min(count, found->second.length - offset));
    // Load applies rot and read corruption but no read errors.
    m_device->Load(found->second, offset, bytes.data(), bytes.size());
    return bytes;
}
