// The quick check's journal on the system disk: before the check writes a place of the card, the
// place's old content goes into the journal and the journal is flushed; putting the card back
// is then possible from the journal alone, after the check ended normally, was killed, or lost
// its card or its power midway.
//
// The file: a header naming the card (its file system's UUID, the device's serial, the
// partition's place and size) and the check's nonce, with a checksum; two slots that count the
// entries committed (flushed before the card was written), each with its own checksum and
// written in turn, so that one torn by a crash leaves the other's count; then one entry per
// write, each its place (offset and length on the partition), the old bytes and a checksum. A
// journal holds every entry it counts or is not used at all; what follows the count was
// appended when the process died, before its batch was written to the card, and is dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/RawDevice.h"

// How the card a journal belongs to is known when it comes back: the device number is no help.
struct CardIdentity {
    std::string fileSystemUuid;
    std::string deviceSerial;
    std::uint64_t partitionStart = 0;
    std::uint64_t partitionBytes = 0;
    // Where the card was when it was checked, which its identity does not depend on: a check
    // leaves that folder empty on the system disk while it runs, or when it was stopped.
    std::string mountPoint = {};
    std::string devicePath = {};

    // The same card: the same file system UUID, or the same serial with the partition where it
    // was.
    bool SameCard(const CardIdentity& other) const;
    // Maybe the same card, for one whose file system no longer tells its UUID: the partition where
    // it was, and the same serial where both tell one. A restore writes nothing back unless the
    // card holds the check's own stamps or what the journal recorded, so another card stays as
    // it is.
    bool MayBeCard(const CardIdentity& other) const;
};

struct JournalPlace {
    std::uint64_t offset = 0;
    std::uint64_t bytes = 0;
    bool operator==(const JournalPlace&) const = default;
};

class JournalWriter {
  public:
    // Creates a new journal file in folder and writes its header through to the disk. Raises
    // CFileException when it cannot.
    JournalWriter(FileSystem& files, const std::string& folder, const CardIdentity& card,
                  std::uint64_t nonce);
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    const std::string& Path() const { return m_path; }
    // Appends the old content of a place about to be written; it counts from Commit on.
    void Add(std::uint64_t offset, const std::uint8_t* oldBytes, std::uint64_t count);
    // Flushes the added entries, then counts them in the header and flushes that: only then may
    // the card be written.
    void Commit();
    // Closes the file; Commit and Add may not follow.
    void Close();

  private:
    CFile m_file;
    std::string m_path;
    std::uint64_t m_headerChecksum = 0;
    std::uint64_t m_slotsAt = 0;
    std::uint64_t m_end = 0;
    std::uint64_t m_added = 0;
    std::uint64_t m_committed = 0;
    std::uint64_t m_commits = 0;
};

struct RestoreOutcome {
    // Every place that held a stamp of the check holds its old content again; the journal is
    // gone.
    bool complete = false;
    std::uint64_t places = 0;  // entries the journal held
    // Places that do not hold their old content after being written back.
    std::vector<JournalPlace> notPutBack;
    // Places that hold neither a stamp nor their old content: written since the check (its file
    // system, mounted meanwhile, wrote there). They are left as they are.
    std::vector<JournalPlace> changedSince;
    // The card holds none of the check's stamps: another card (one written from the same image
    // shares its UUID), or the check was stopped before its writes reached the card. Nothing was
    // written; the journal is kept for the card that holds them.
    bool notThisCard = false;
    // The journal is not whole (cut short, damaged) or not the user's own: nothing was written
    // after it and it is kept; failure says why.
    bool journalUnusable = false;
    // Why the restore could not be done at all or was cut short (the journal unusable, the card
    // gone); empty otherwise.
    std::string failure;
};

// How sure the restore may be that the device is the card the journal's check wrote.
enum class CardProof {
    // Met again after the check ended: only places that hold the check's stamps prove it.
    mustHoldStamps,
    // The check's own device, held open since it was written.
    heldSinceWritten,
};

enum class JournalMatch { sameCard, mayBeCard };

// The journals in folder that belong to card, oldest first.
std::vector<std::string> FindJournals(FileSystem& files, const std::string& folder,
                                      const CardIdentity& card,
                                      JournalMatch match = JournalMatch::sameCard);
// The journals in folder of checks whose card was mounted at place or a folder above it: while
// the check runs, or after it was stopped, no card is mounted there.
struct LeftJournal {
    std::string path;
    CardIdentity card;
};
std::vector<LeftJournal> FindJournalsLeftAt(FileSystem& files, const std::string& folder,
                                            const std::string& place);
// The journals in folder whose header cannot be read: they may be any card's.
std::vector<std::string> FindUnreadableJournals(FileSystem& files, const std::string& folder);

// Puts back every place of the journal at path that holds a stamp of its check, newest entry
// first, so that where the card maps several addresses onto one place the oldest content is the
// last written; then reads those places and checks them. Places that hold their old content are
// left, and so are places written since the check. The journal is deleted once all is back,
// kept otherwise for another try.
RestoreOutcome RestoreFromJournal(FileSystem& files, const std::string& path, RawDevice& device,
                                  CardProof proof = CardProof::mustHoldStamps);
