// The quick check's journal on the system disk: before the check writes a place of the card, the
// place's old content goes into the journal and the journal is flushed; putting the card back
// is then possible from the journal alone, after the check ended normally, was killed, or lost
// its card or its power midway.
//
// The file: a header naming the card (its file system's UUID, the device's serial, the
// partition's place and size) and the check's nonce, with a checksum; then one entry per write,
// each its place (offset and length on the partition), the old bytes and a checksum. An entry
// whose checksum fails ends the journal: it was being appended when the process died, so its
// write never reached the card.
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
    // Adds the old content of a place about to be written; kept until Commit.
    void Add(std::uint64_t offset, const std::uint8_t* oldBytes, std::uint64_t count);
    // Writes the added entries and flushes the file: only then may the card be written.
    void Commit();
    // Closes the file; Commit and Add may not follow.
    void Close();

  private:
    CFile m_file;
    std::string m_path;
    std::vector<std::uint8_t> m_pending;
};

struct RestoreOutcome {
    // The journal was read and every place holds its old content again; the journal is gone.
    bool complete = false;
    std::uint64_t places = 0;  // entries the journal held
    // Places that do not hold their old content after being written back.
    std::vector<JournalPlace> notPutBack;
    // Why the restore could not be done at all or was cut short (the journal unreadable, the
    // card gone); empty otherwise.
    std::string failure;
};

enum class JournalMatch { sameCard, mayBeCard };

// The journals in folder that belong to card, oldest first.
std::vector<std::string> FindJournals(FileSystem& files, const std::string& folder,
                                      const CardIdentity& card,
                                      JournalMatch match = JournalMatch::sameCard);

// Writes every place of the journal at path back, newest entry first, so that where the card
// maps several addresses onto one place the oldest content is the last written; then reads every
// place and checks it. The journal is deleted once all is back, kept otherwise for another try.
RestoreOutcome RestoreFromJournal(FileSystem& files, const std::string& path, RawDevice& device);
