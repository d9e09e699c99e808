#include "engine/quick/QuickJournal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "engine/quick/QuickStamp.h"

namespace {

// The first version counted no entries: every entry that checks out counts.
constexpr char kMagicCounted[8] = {'V', 'X', 'Q', 'J', 'R', 'N', 'L', '2'};
constexpr char kMagicUncounted[8] = {'V', 'X', 'Q', 'J', 'R', 'N', 'L', '1'};
constexpr char kSuffix[] = ".vexlorn-journal";
constexpr std::uint32_t kMaxTextBytes = 4096;
constexpr std::uint64_t kMaxEntryBytes = std::uint64_t{1} << 30;
constexpr std::uint32_t kTransferBytes = 1 << 20;
constexpr std::uint64_t kSlotBytes = 16;

std::uint64_t Checksum(const void* bytes, std::size_t count,
                       std::uint64_t hash = 0xCBF29CE484222325) {
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    for (std::size_t at = 0; at < count; ++at) hash = (hash ^ from[at]) * 0x100000001B3;
    return hash;
}

// A slot's checksum depends on its journal's header and its own place, so that a slot copied
// from another journal, or into the other slot, does not check out.
std::uint64_t SlotChecksum(std::uint64_t headerChecksum, std::uint64_t slot,
                           std::uint64_t committed) {
    return Checksum(&committed, sizeof committed,
                    headerChecksum ^ ((slot + 1) * 0x9E3779B97F4A7C15));
}

void Append(std::vector<std::uint8_t>& out, const void* bytes, std::size_t count) {
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    out.insert(out.end(), from, from + count);
}
void AppendNumber(std::vector<std::uint8_t>& out, std::uint64_t value) {
    Append(out, &value, sizeof value);
}
void AppendText(std::vector<std::uint8_t>& out, const std::string& text) {
    AppendNumber(out, text.size());
    Append(out, text.data(), text.size());
}

// Reads the journal's bytes in order, keeping a running checksum of them; a read past the end
// sets ended, any other failure failed.
class JournalReader {
  public:
    explicit JournalReader(FileSystem& files) : m_file(files) {}
    bool Open(const std::string& path) {
        return m_file.Open(path, FileSystem::Disposition::readExisting);
    }
    bool Bytes(void* into, std::size_t count) {
        if (Stopped()) return false;
        auto* to = static_cast<std::uint8_t*>(into);
        std::size_t got = 0;
        try {
            while (got < count) {
                const std::uint32_t part = m_file.Read(
                    to + got,
                    static_cast<std::uint32_t>(std::min<std::size_t>(count - got, kTransferBytes)));
                if (part == 0) break;
                got += part;
            }
        } catch (const CFileException&) {
            m_failed = true;
            return false;
        }
        m_position += got;
        m_sum = Checksum(to, got, m_sum);
        if (got < count) m_ended = true;
        return !m_ended;
    }
    // Reads count bytes for their checksum alone.
    bool Skip(std::uint64_t count) {
        std::vector<std::uint8_t> part(std::min<std::uint64_t>(count, kTransferBytes));
        for (std::uint64_t left = count; left > 0;) {
            const std::size_t now = std::min<std::uint64_t>(left, part.size());
            if (!Bytes(part.data(), now)) return false;
            left -= now;
        }
        return true;
    }
    bool Number(std::uint64_t& value) { return Bytes(&value, sizeof value); }
    bool Text(std::string& text) {
        std::uint64_t size = 0;
        if (!Number(size) || size > kMaxTextBytes) return false;
        text.resize(size);
        return Bytes(text.data(), size);
    }
    // Whether nothing follows what was read.
    bool AtEnd() {
        std::uint8_t next = 0;
        return !Bytes(&next, 1) && m_ended;
    }
    // The checksum of what was read since the last call, starting anew.
    std::uint64_t TakeChecksum() { return std::exchange(m_sum, Checksum(nullptr, 0)); }
    std::uint64_t Position() const { return m_position; }
    bool Stopped() const { return m_ended || m_failed; }
    bool Failed() const { return m_failed; }

  private:
    CFile m_file;
    bool m_ended = false;
    bool m_failed = false;
    std::uint64_t m_position = 0;
    std::uint64_t m_sum = Checksum(nullptr, 0);
};

// One entry: its place and where its old bytes lie in the journal, read when they are needed.
struct Entry {
    std::uint64_t offset;
    std::uint64_t bytes;
    std::uint64_t oldAt;
};

struct Journal {
    enum class State {
        whole,
        unreadable,     // the file cannot be opened or read
        headerDamaged,  // neither the card nor the count can be trusted
        short_,         // it ends before the entries its header counts
        damagedEntry,   // an entry it counts does not check out
    };
    State state = State::whole;
    CardIdentity card;
    std::uint64_t nonce = 0;
    std::vector<Entry> entries;
    std::uint64_t committed = 0;  // entries it counts as possibly written to the card
};

bool ReadHeader(JournalReader& reader, Journal& journal, bool& counted) {
    char magic[8];
    if (!reader.Bytes(magic, sizeof magic)) return false;
    if (std::memcmp(magic, kMagicCounted, sizeof magic) == 0)
        counted = true;
    else if (std::memcmp(magic, kMagicUncounted, sizeof magic) == 0)
        counted = false;
    else
        return false;
    if (!reader.Number(journal.nonce) || !reader.Text(journal.card.fileSystemUuid) ||
        !reader.Text(journal.card.deviceSerial) || !reader.Number(journal.card.partitionStart) ||
        !reader.Number(journal.card.partitionBytes))
        return false;
    if (counted && (!reader.Text(journal.card.mountPoint) || !reader.Text(journal.card.devicePath)))
        return false;
    const std::uint64_t expected = reader.TakeChecksum();
    std::uint64_t sum = 0;
    if (!reader.Number(sum) || sum != expected) return false;
    if (!counted) return true;
    // The higher count of the two slots that check out: a slot torn by a crash leaves the other.
    bool anySlot = false;
    for (std::uint64_t slot = 0; slot < 2; ++slot) {
        std::uint64_t committed = 0, slotSum = 0;
        if (!reader.Number(committed) || !reader.Number(slotSum)) return false;
        if (slotSum != SlotChecksum(expected, slot, committed)) continue;
        anySlot = true;
        journal.committed = std::max(journal.committed, committed);
    }
    return anySlot;
}

// Reads the journal at path; its entries' checksums are checked as they are read.
Journal ReadJournal(FileSystem& files, const std::string& path, bool withEntries) {
    Journal journal;
    JournalReader reader(files);
    if (!reader.Open(path)) {
        journal.state = Journal::State::unreadable;
        return journal;
    }
    bool counted = false;
    if (!ReadHeader(reader, journal, counted)) {
        journal.state =
            reader.Failed() ? Journal::State::unreadable : Journal::State::headerDamaged;
        return journal;
    }
    reader.TakeChecksum();
    // Entries past the count were appended for a batch not yet written when the process died,
    // or its count was torn: those that check out are read too, since the restore writes only
    // where it finds the check's stamps.
    while (withEntries) {
        Entry entry{};
        std::uint64_t sum = 0;
        bool whole = reader.Number(entry.offset) && reader.Number(entry.bytes) &&
                     entry.bytes <= kMaxEntryBytes;
        entry.oldAt = reader.Position();
        whole = whole && reader.Skip(entry.bytes);
        const std::uint64_t expected = reader.TakeChecksum();
        whole = whole && reader.Number(sum) && sum == expected;
        reader.TakeChecksum();
        if (!whole) {
            if (reader.Failed())
                journal.state = Journal::State::unreadable;
            else if (counted && journal.entries.size() >= journal.committed)
                break;
            else if (counted)
                journal.state =
                    reader.Stopped() ? Journal::State::short_ : Journal::State::damagedEntry;
            else if (!reader.AtEnd())
                // Damage with more after it, not the torn end of a process that died while
                // appending: entries may be missing.
                journal.state = Journal::State::damagedEntry;
            break;
        }
        journal.entries.push_back(entry);
    }
    if (!counted) journal.committed = journal.entries.size();
    return journal;
}

// Why a journal in this state is not used, and what to do.
std::string Unusable(const Journal& journal, const std::string& path) {
    const std::string keep =
        "。它留在系统盘上，没有按它改写卡。卡上被检测改写过的地方无法从它恢复：请把卡上的文件复"
        "制出来查看，必要时用备份恢复；卡上的文件都好时可以删掉这个日志";
    switch (journal.state) {
        case Journal::State::unreadable:
            return "日志 " + path + " 读不出来" + keep;
        case Journal::State::headerDamaged:
            return "日志 " + path + " 的开头已损坏，认不出是哪张卡的" + keep;
        case Journal::State::short_:
            return "日志 " + path + " 不完整：它记下了 " + std::to_string(journal.committed) +
                   " 处，只读得到 " + std::to_string(journal.entries.size()) + " 处" + keep;
        case Journal::State::damagedEntry:
            return "日志 " + path + " 的第 " + std::to_string(journal.entries.size() + 1) +
                   " 条记录已损坏" + keep;
        case Journal::State::whole:
            break;
    }
    return std::string();
}

bool IsJournalName(const std::string& name) {
    return name.size() > sizeof kSuffix - 1 && name.ends_with(kSuffix);
}

std::string Joined(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// What one stretch of a place holds before the restore.
enum class Held {
    stamp,       // a stamp of the check: the restore's to put back
    old,         // its old content, or no stamp where a stamp of an aliased place was
    changed,     // neither: written since the check, left alone
    unreadable,  // nothing there to keep
};

bool PieceIsBack(std::uint64_t nonce, const std::uint8_t* old, const std::uint8_t* now) {
    // Where the card maps the place onto one written earlier, its old content was that one's
    // stamp, which came back through that place.
    return IsStampOf(nonce, old) ? !IsStampOf(nonce, now) : std::memcmp(old, now, kStampBytes) == 0;
}

}  // namespace

bool CardIdentity::SameCard(const CardIdentity& other) const {
    // Cards written from one image share their file system's UUID: the partition must match too.
    if (partitionStart != other.partitionStart || partitionBytes != other.partitionBytes)
        return false;
    if (!fileSystemUuid.empty() && fileSystemUuid == other.fileSystemUuid) return true;
    return !deviceSerial.empty() && deviceSerial == other.deviceSerial;
}

bool CardIdentity::MayBeCard(const CardIdentity& other) const {
    if (partitionStart != other.partitionStart || partitionBytes != other.partitionBytes)
        return false;
    return deviceSerial.empty() || other.deviceSerial.empty() || deviceSerial == other.deviceSerial;
}

JournalWriter::JournalWriter(FileSystem& files, const std::string& folder, const CardIdentity& card,
                             std::uint64_t nonce)
    : m_file(files) {
    // Time first, so that a folder's names sort as the journals were made.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    char name[64];
    std::snprintf(
        name, sizeof name, "quick-%020lld-%016llx%s",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()),
        static_cast<unsigned long long>(nonce), kSuffix);
    m_path = Joined(folder, name);
    if (!m_file.Open(m_path, FileSystem::Disposition::createNew))
        throw CFileException(CFileException::generic, 0, "cannot create the journal " + m_path);
    // It holds what the card held: for its owner's eyes only.
    std::error_code ignored;
    std::filesystem::permissions(
        m_path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ignored);
    std::vector<std::uint8_t> header;
    Append(header, kMagicCounted, sizeof kMagicCounted);
    AppendNumber(header, nonce);
    AppendText(header, card.fileSystemUuid);
    AppendText(header, card.deviceSerial);
    AppendNumber(header, card.partitionStart);
    AppendNumber(header, card.partitionBytes);
    AppendText(header, card.mountPoint);
    AppendText(header, card.devicePath);
    m_headerChecksum = Checksum(header.data(), header.size());
    AppendNumber(header, m_headerChecksum);
    m_slotsAt = header.size();
    for (std::uint64_t slot = 0; slot < 2; ++slot) {
        AppendNumber(header, 0);
        AppendNumber(header, SlotChecksum(m_headerChecksum, slot, 0));
    }
    m_file.Write(header.data(), static_cast<std::uint32_t>(header.size()));
    m_file.Flush();
    m_end = header.size();
}

JournalWriter::~JournalWriter() = default;

void JournalWriter::Add(std::uint64_t offset, const std::uint8_t* oldBytes, std::uint64_t count) {
    std::vector<std::uint8_t> place;
    AppendNumber(place, offset);
    AppendNumber(place, count);
    std::uint64_t sum = Checksum(place.data(), place.size());
    m_file.Write(place.data(), static_cast<std::uint32_t>(place.size()));
    for (std::uint64_t at = 0; at < count;) {
        const auto part =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(count - at, kTransferBytes));
        m_file.Write(oldBytes + at, part);
        sum = Checksum(oldBytes + at, part, sum);
        at += part;
    }
    m_file.Write(&sum, sizeof sum);
    m_end += place.size() + count + sizeof sum;
    ++m_added;
}

void JournalWriter::Commit() {
    m_file.Flush();
    if (m_added == m_committed) return;
    const std::uint64_t slot = m_commits % 2;
    const std::uint64_t count[2] = {m_added, SlotChecksum(m_headerChecksum, slot, m_added)};
    m_file.Seek(m_slotsAt + slot * kSlotBytes);
    m_file.Write(count, sizeof count);
    m_file.Flush();
    m_file.Seek(m_end);
    m_committed = m_added;
    ++m_commits;
}

void JournalWriter::Close() {
    m_file.Close();
}

namespace {

// Every journal in folder with its header read, oldest first.
std::vector<std::pair<std::string, Journal>> JournalHeaders(FileSystem& files,
                                                            const std::string& folder) {
    std::vector<std::pair<std::string, Journal>> headers;
    std::vector<std::string> names = files.ListNames(folder).value_or(std::vector<std::string>());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (!IsJournalName(name)) continue;
        const std::string path = Joined(folder, name);
        headers.emplace_back(path, ReadJournal(files, path, false));
    }
    return headers;
}

}  // namespace

std::vector<std::string> FindJournals(FileSystem& files, const std::string& folder,
                                      const CardIdentity& card, JournalMatch match) {
    std::vector<std::string> found;
    for (const auto& [path, journal] : JournalHeaders(files, folder))
        if (journal.state == Journal::State::whole &&
            (match == JournalMatch::sameCard ? journal.card.SameCard(card)
                                             : journal.card.MayBeCard(card)))
            found.push_back(path);
    return found;
}

std::vector<LeftJournal> FindJournalsLeftAt(FileSystem& files, const std::string& folder,
                                            const std::string& place) {
    const auto within = [&](std::string mountPoint) {
        while (mountPoint.size() > 1 && mountPoint.back() == '/') mountPoint.pop_back();
        return !mountPoint.empty() &&
               (place == mountPoint || (place.starts_with(mountPoint) &&
                                        (mountPoint == "/" || place[mountPoint.size()] == '/')));
    };
    std::vector<LeftJournal> found;
    for (const auto& [path, journal] : JournalHeaders(files, folder))
        if (journal.state == Journal::State::whole && within(journal.card.mountPoint))
            found.push_back({path, journal.card});
    return found;
}

std::vector<std::string> FindUnreadableJournals(FileSystem& files, const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& [path, journal] : JournalHeaders(files, folder))
        if (journal.state != Journal::State::whole) found.push_back(path);
    return found;
}

namespace {

// A place of the card as the restore sees it: what each of its stretches held before anything
// was written back, stretches being as long as the device's smallest transfer.
struct PlaceState {
    std::uint64_t offset;
    std::uint64_t bytes;
    std::uint64_t stretch;
    const Entry* first;  // the entry of its first write, whose old content it must hold again
    std::vector<Held> held;
    std::vector<bool> written;
};

void AddRuns(const PlaceState& place, const std::vector<bool>& marked,
             std::vector<JournalPlace>& into) {
    for (std::size_t at = 0; at < marked.size();) {
        if (!marked[at]) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < marked.size() && marked[end]) ++end;
        into.push_back({place.offset + at * place.stretch, (end - at) * place.stretch});
        at = end;
    }
}

struct CardGoneDuringRestore {
    std::string what;
};

class Restorer {
  public:
    Restorer(FileSystem& files, const std::string& path, RawDevice& device, const Journal& journal)
        : m_journalFile(files), m_device(device), m_journal(journal) {
        if (!m_journalFile.Open(path, FileSystem::Disposition::readExisting))
            throw CFileException(CFileException::generic, 0, "cannot open the journal " + path);
    }

    // Reads what every place holds now; true where any stamp of the check was found.
    bool Examine(std::map<std::pair<std::uint64_t, std::uint64_t>, PlaceState>& places) {
        bool stamped = false;
        std::vector<std::uint8_t> old, now;
        for (auto& [key, place] : places) {
            const std::size_t stretches = place.bytes / place.stretch;
            place.held.assign(stretches, Held::unreadable);
            place.written.assign(stretches, false);
            now.resize(place.bytes);
            if (!ReadCard(place.offset, now.data(), now.size())) continue;
            Old(*place.first, old);
            for (std::size_t s = 0; s < stretches; ++s) {
                bool stamp = false, changed = false;
                for (std::uint64_t at = s * place.stretch; at < (s + 1) * place.stretch;
                     at += kStampBytes) {
                    if (IsStampOf(m_journal.nonce, now.data() + at))
                        stamp = true;
                    else if (!PieceIsBack(m_journal.nonce, old.data() + at, now.data() + at))
                        changed = true;
                }
                place.held[s] = changed ? Held::changed : stamp ? Held::stamp : Held::old;
                stamped = stamped || place.held[s] == Held::stamp;
            }
        }
        return stamped;
    }

    // Writes the entry's old content where the place held a stamp, or could not be read (nothing
    // there to keep).
    void WriteBack(const Entry& entry, PlaceState& place) {
        std::vector<std::uint8_t> old;
        Old(entry, old);
        for (std::size_t s = 0; s < place.held.size(); ++s) {
            if (place.held[s] != Held::stamp && place.held[s] != Held::unreadable) continue;
            place.written[s] = true;
            try {
                m_device.WriteAt(place.offset + s * place.stretch, old.data() + s * place.stretch,
                                 place.stretch);
            } catch (const CFileException& failure) {
                if (failure.m_cause == CFileException::removedMedia)
                    throw CardGoneDuringRestore{failure.what()};
            }
        }
    }

    // Whether every stretch written holds its old content again.
    bool Back(const PlaceState& place) {
        std::vector<std::uint8_t> old, now(place.bytes);
        if (!ReadCard(place.offset, now.data(), now.size())) return false;
        Old(*place.first, old);
        for (std::size_t s = 0; s < place.written.size(); ++s) {
            if (!place.written[s]) continue;
            for (std::uint64_t at = s * place.stretch; at < (s + 1) * place.stretch;
                 at += kStampBytes) {
                const std::uint8_t* before = old.data() + at;
                // A card's bit rot may flip a few bits of what was written back.
                const bool back = IsStampOf(m_journal.nonce, before)
                                      ? !IsStampOf(m_journal.nonce, now.data() + at)
                                      : DifferingBits(before, now.data() + at, kStampBytes) <=
                                            kToleratedFlippedBits;
                if (!back) return false;
            }
        }
        return true;
    }

  private:
    bool ReadCard(std::uint64_t offset, std::uint8_t* into, std::size_t count) {
        try {
            m_device.ReadAt(offset, into, count);
            return true;
        } catch (const CFileException& failure) {
            if (failure.m_cause == CFileException::removedMedia)
                throw CardGoneDuringRestore{failure.what()};
            return false;
        }
    }

    // The entry's old bytes, read from the journal again: checked once more, so that a journal
    // changed since it was read writes nothing of it.
    void Old(const Entry& entry, std::vector<std::uint8_t>& old) {
        old.resize(entry.bytes);
        std::uint64_t place[2] = {entry.offset, entry.bytes};
        std::uint64_t sum = Checksum(place, sizeof place);
        m_journalFile.Seek(entry.oldAt);
        for (std::uint64_t at = 0; at < entry.bytes;) {
            const std::uint32_t got = m_journalFile.Read(
                old.data() + at, static_cast<std::uint32_t>(
                                     std::min<std::uint64_t>(entry.bytes - at, kTransferBytes)));
            if (got == 0) break;
            sum = Checksum(old.data() + at, got, sum);
            at += got;
        }
        std::uint64_t recorded = 0;
        if (m_journalFile.Read(&recorded, sizeof recorded) != sizeof recorded || recorded != sum)
            throw CFileException(CFileException::generic, 0, "the journal changed while in use");
    }

    CFile m_journalFile;
    RawDevice& m_device;
    const Journal& m_journal;
};

}  // namespace

RestoreOutcome RestoreFromJournal(FileSystem& files, const std::string& path, RawDevice& device,
                                  CardProof proof) {
    RestoreOutcome outcome;
    const Journal journal = ReadJournal(files, path, true);
    outcome.places = journal.entries.size();
    if (journal.state != Journal::State::whole) {
        outcome.journalUnusable = true;
        outcome.failure = Unusable(journal, path);
        return outcome;
    }
    const auto removeJournal = [&] {
        const RemovalOutcome removal =
            files.RemoveFileIf(path, [](const std::uint8_t* bytes, std::uint32_t count) {
                return count >= sizeof kMagicCounted &&
                       (std::memcmp(bytes, kMagicCounted, sizeof kMagicCounted) == 0 ||
                        std::memcmp(bytes, kMagicUncounted, sizeof kMagicUncounted) == 0);
            });
        if (removal.result != RemovalOutcome::Result::removed) {
            outcome.failure = "卡已恢复原样，但日志 " + path + " 删不掉：" + removal.reason;
            return;
        }
        outcome.complete = true;
    };
    // Nothing counted: the check stopped before it wrote the card (even where entries follow, for
    // a batch whose count was never written or was torn: the card is written only after it).
    if (journal.committed == 0) {
        removeJournal();
        return outcome;
    }
    const std::uint64_t stretch = std::max<std::uint64_t>(device.SectorBytes(), kStampBytes);
    std::map<std::pair<std::uint64_t, std::uint64_t>, PlaceState> places;
    for (const Entry& entry : journal.entries) {
        const std::uint64_t unit = entry.bytes % stretch == 0 ? stretch : entry.bytes;
        places.try_emplace({entry.offset, entry.bytes},
                           PlaceState{entry.offset, entry.bytes, unit, &entry, {}, {}});
    }
    try {
        Restorer restorer(files, path, device, journal);
        const bool stamped = restorer.Examine(places);
        if (!stamped && proof == CardProof::mustHoldStamps) {
            outcome.notThisCard = true;
            return outcome;
        }
        for (auto entry = journal.entries.rbegin(); entry != journal.entries.rend(); ++entry)
            restorer.WriteBack(*entry, places.at({entry->offset, entry->bytes}));
        for (const auto& [key, place] : places) {
            std::vector<bool> changed(place.held.size());
            for (std::size_t s = 0; s < changed.size(); ++s)
                changed[s] = place.held[s] == Held::changed;
            AddRuns(place, changed, outcome.changedSince);
            if (std::find(place.written.begin(), place.written.end(), true) !=
                    place.written.end() &&
                !restorer.Back(place))
                outcome.notPutBack.push_back({place.offset, place.bytes});
        }
    } catch (const CardGoneDuringRestore& gone) {
        outcome.failure = "卡已拔出：" + gone.what;
        return outcome;
    } catch (const CFileException& failure) {
        outcome.journalUnusable = true;
        outcome.failure =
            "日志 " + path + " 在恢复中途读不出来或被改动了（" + failure.what() + "），没有做完";
        return outcome;
    }
    if (outcome.notPutBack.empty()) removeJournal();
    return outcome;
}
