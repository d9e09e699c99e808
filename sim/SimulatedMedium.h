// A simulated removable medium: a block device of 256-byte sectors under a tiny file system, with
// the faults of damaged and counterfeit cards switched on by configuration. Tests and the command
// line's demonstration give it to the passes in place of the platform's file system.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/File.h"
#include "sim/CardModel.h"

// How a simulated medium behaves. Sizes and offsets are in bytes. The defaults give an honest,
// empty, fault-free medium of the card's announced bytes; every fault can be combined with every
// other.
//
// Files take whole sectors of the logical address space (the announced bytes), lowest free sector
// first. A logical sector maps to a physical sector of the store through the card's model, and
// then loses its stuckAddressBit. "Medium offsets" are logical, "physical offsets" are in the
// store.
struct SimulatedMediumConfig {
    // The card: its announced capacity (a write that would need more fails with diskFull), its
    // store and the store's faults, mapped sector by sector: the real size and what a wrap keeps
    // are taken down to whole sectors. Addresses past the real size of a card that fails there
    // give hardIO as the read and write errors below do, writeErrorsShowAtFlush included. The
    // amount after which it stops storing counts what is written through open files.
    CardModelConfig card;
    // A bit of the physical sector number stuck at 0, so that two sectors share one place.
    std::optional<unsigned> stuckAddressBit = std::nullopt;
    // Every byte read from this physical offset on comes back with its lowest bit flipped.
    std::optional<std::uint64_t> corruptReadsFromPhysicalByte = std::nullopt;
    // A Read that would return a byte at this medium offset or later throws hardIO, reading
    // nothing.
    std::optional<std::uint64_t> readErrorsFromMediumByte = std::nullopt;
    // A Write that would store a byte at this medium offset or later throws hardIO, storing
    // nothing.
    std::optional<std::uint64_t> writeErrorsFromMediumByte = std::nullopt;
    // Those write errors show only at the next Flush of the file, once: the Write succeeds as the
    // system's cache accepts it, and its data is lost.
    bool writeErrorsShowAtFlush = false;
    // A Write that would take the bytes written in all past this throws diskFull, storing nothing,
    // though the medium has room left.
    std::optional<std::uint64_t> diskFullAfterBytesWritten = std::nullopt;
    // Every Flush once this many bytes have been written in all throws hardIO.
    std::optional<std::uint64_t> flushErrorsAfterBytesWritten = std::nullopt;
    // The medium is pulled out once this many bytes have been written (or read) through open files
    // in all. A transfer that goes past the point is carried out up to it, then throws
    // removedMedia. It happens once; after ReInsert the medium stays in.
    std::optional<std::uint64_t> pullOutAfterBytesWritten = std::nullopt;
    std::optional<std::uint64_t> pullOutAfterBytesRead = std::nullopt;
    // Whether the medium tells where a file's data lies, as ext4 does; Linux's FAT and exFAT
    // drivers do not.
    bool tellsDataPlacement = true;
    // The volume label the medium gives as its identity's.
    std::string label = "VEXLORN";
};

// The simulated medium itself. File names are root + name; a name with a further '/' after the
// root lies in a subfolder. Names are compared exactly. All members may be called from any thread.
// Open files keep the medium's state alive, so they may outlive this object.
class SimulatedMedium final : public FileSystem {
  public:
    static constexpr std::uint32_t kBytesPerSector = 256;

    SimulatedMedium(std::string root, const SimulatedMediumConfig& config);
    ~SimulatedMedium() override;

    // Fails (nullptr) while the medium is out, for names outside the root or of a folder, for a
    // name that another open holds, and with createNew for a name that exists and on a
    // write-protected medium. While writes are ignored, createNew succeeds and creates nothing:
    // a file of that name stays as it was. A file opened with readExisting refuses writes.
    std::unique_ptr<OpenFile> Open(const std::string& name, Disposition disposition) override;
    // The files directly in root and the folders that hold the others; nothing while the medium
    // is out or for another root.
    std::optional<std::vector<std::string>> ListNames(const std::string& root) override;
    // A file, a folder (a name that other files lie in) or nothing; nothing known while out.
    std::optional<EntryKind> Examine(const std::string& name) override;
    // Removes the file when ours accepts its first bytes (as the store holds them), unless it is
    // held open or the medium is write-protected (failed). Succeeds without changing anything
    // while writes are ignored.
    RemovalOutcome RemoveFileIf(const std::string& name, const ContentCheck& ours) override;
    // Nothing while the medium is out or for another root. The file system's id and uuid stay
    // the same for the medium's life; the device number changes with each re-insertion.
    std::optional<MediumIdentity> Identify(const std::string& root) override;
    // The unallocated capacity; nothing while the medium is out or for another root.
    std::optional<std::uint64_t> FreeBytes(const std::string& root) override;
    // Reads the store as Read does (faults of the store and read errors included), whether or not
    // the file is open, and without counting towards a pull-out. Throws removedMedia while the
    // medium is out and generic for a missing file.
    std::uint32_t ReadUncached(const std::string& name, std::uint64_t offset, void* buffer,
                               std::uint32_t count) override;
    // Holds the file as Open does; its reads and writes are an open file's, faults and pull-outs
    // included, except that write errors show at once and reading past the end fails. Throws
    // removedMedia while the medium is out, generic for a missing file and accessDenied for one
    // held open.
    std::unique_ptr<UncachedFile> OpenUncached(const std::string& name) override;
    // Always: the simulated store has no cache in front of it.
    bool ReadsReachTheMedium(const std::string&) override { return true; }
    // The file's sectors as logical medium offsets, as far as its length; nothing while the
    // medium is out, for a missing file, or when the configuration says it does not tell.
    std::optional<std::vector<DataExtent>> DataPlacement(const std::string& name) override;

    // Takes the medium out: every Open fails and files open now throw removedMedia from then on,
    // also after ReInsert, which puts the medium back with its content unchanged.
    void PullOut();
    void ReInsert();
    // While set, opens, writes, removals and closes succeed but change nothing on the medium.
    void SetIgnoreWrites(bool ignore);
    // While set, as the lock switch of an SD card: nothing can be created, written or removed,
    // and every file can still be read.
    void SetWriteProtected(bool writeProtected);

    // Inspection and set-up for tests; these work whether or not the medium is in.
    std::optional<std::uint64_t> FileSize(const std::string& name) const;
    std::vector<std::string> FileNames() const;  // every file, subfolders included, sorted
    // Places a file (replacing one of that name) as if written earlier, faults of the store
    // included. Throws CFileException(diskFull) and changes nothing when it does not fit, and
    // std::invalid_argument for a name outside the root or held open.
    void AddFile(const std::string& name, const std::vector<std::uint8_t>& bytes);
    // What reading the file would return from offset on (at most count bytes, fewer at its end),
    // read corruption included but without read errors, sharing or pull-out. Empty when missing.
    std::vector<std::uint8_t> ReadFileBytes(const std::string& name, std::uint64_t offset,
                                            std::uint64_t count) const;

  private:
    class Device;
    class OpenSimulatedFile;
    class UncachedSimulatedFile;

    std::shared_ptr<Device> m_device;
};
