#include "engine/quick/QuickJournal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "engine/quick/QuickStamp.h"

namespace {

constexpr char kMagic[8] = {'V', 'X', 'Q', 'J', 'R', 'N', 'L', '1'};
constexpr char kSuffix[] = ".vexlorn-journal";
constexpr std::uint32_t kMaxTextBytes = 4096;
constexpr std::uint64_t kMaxEntryBytes = std::uint64_t{1} << 30;

std::uint64_t Checksum(const std::uint8_t* bytes, std::size_t count,
                       std::uint64_t hash = 0xCBF29CE484222325) {
    for (std::size_t at = 0; at < count; ++at) hash = (hash ^ bytes[at]) * 0x100000001B3;
    return hash;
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

// Reads the journal's bytes in order; any read past the end or a failure sets failed.
class JournalReader {
  public:
    explicit JournalReader(FileSystem& files) : m_file(files) {}
    bool Open(const std::string& path) {
        return m_file.Open(path, FileSystem::Disposition::readExisting);
    }
    bool Bytes(void* into, std::size_t count) {
        if (m_failed) return false;
        auto* to = static_cast<std::uint8_t*>(into);
        std::size_t got = 0;
        try {
            while (got < count) {
                const std::uint32_t part = m_file.Read(
                    to + got,
                    static_cast<std::uint32_t>(std::min<std::size_t>(count - got, 1 << 20)));
                if (part == 0) break;
                got += part;
            }
        } catch (const CFileException&) {
            got = 0;
        }
        if (got < count) m_failed = true;
        if (!m_failed) m_read.insert(m_read.end(), to, to + count);
        return !m_failed;
    }
    bool Number(std::uint64_t& value) { return Bytes(&value, sizeof value); }
    // Whether nothing follows what was read (or a read already ran past the end).
    bool AtEnd() {
        std::uint8_t next = 0;
        return m_failed || !Bytes(&next, 1);
    }
    bool Text(std::string& text) {
        std::uint64_t size = 0;
        if (!Number(size) || size > kMaxTextBytes) return false;
        text.resize(size);
        return Bytes(text.data(), size);
    }
    // The checksum of what was read since the last call, and forgetting it.
    std::uint64_t TakeChecksum() {
        const std::uint64_t sum = Checksum(m_read.data(), m_read.size());
        m_read.clear();
        return sum;
    }

  private:
    CFile m_file;
    bool m_failed = false;
    std::vector<std::uint8_t> m_read;
};

struct Entry {
    std::uint64_t offset;
    std::vector<std::uint8_t> old;
};

struct Journal {
    CardIdentity card;
    std::uint64_t nonce = 0;
    std::vector<Entry> entries;
    // An entry that does not check out with more of the file after it: not the torn end of a
    // process that died while appending, but damage, after which entries may be missing.
    bool damaged = false;
};

bool ReadHeader(JournalReader& reader, Journal& journal) {
    char magic[8];
    std::uint64_t sum = 0;
    if (!reader.Bytes(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0 ||
        !reader.Number(journal.nonce) || !reader.Text(journal.card.fileSystemUuid) ||
        !reader.Text(journal.card.deviceSerial) || !reader.Number(journal.card.partitionStart) ||
        !reader.Number(journal.card.partitionBytes))
        return false;
    const std::uint64_t expected = reader.TakeChecksum();
    return reader.Number(sum) && sum == expected;
}

std::optional<Journal> ReadJournal(FileSystem& files, const std::string& path, bool withEntries) {
    JournalReader reader(files);
    if (!reader.Open(path)) return std::nullopt;
    Journal journal;
    if (!ReadHeader(reader, journal)) return std::nullopt;
    reader.TakeChecksum();
    while (withEntries) {
        Entry entry;
        std::uint64_t count = 0, sum = 0;
        bool whole = reader.Number(entry.offset) && reader.Number(count) && count <= kMaxEntryBytes;
        if (whole) {
            entry.old.resize(count);
            whole = reader.Bytes(entry.old.data(), count);
        }
        const std::uint64_t expected = reader.TakeChecksum();
        if (!whole || !reader.Number(sum) || sum != expected) {
            journal.damaged = !reader.AtEnd();
            break;
        }
        reader.TakeChecksum();
        journal.entries.push_back(std::move(entry));
    }
    return journal;
}

bool IsJournalName(const std::string& name) {
    return name.size() > sizeof kSuffix - 1 && name.ends_with(kSuffix);
}

std::string Joined(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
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
    Append(header, kMagic, sizeof kMagic);
    AppendNumber(header, nonce);
    AppendText(header, card.fileSystemUuid);
    AppendText(header, card.deviceSerial);
    AppendNumber(header, card.partitionStart);
    AppendNumber(header, card.partitionBytes);
    AppendNumber(header, Checksum(header.data(), header.size()));
    m_file.Write(header.data(), static_cast<std::uint32_t>(header.size()));
    m_file.Flush();
}

JournalWriter::~JournalWriter() = default;

void JournalWriter::Add(std::uint64_t offset, const std::uint8_t* oldBytes, std::uint64_t count) {
    const std::size_t start = m_pending.size();
    AppendNumber(m_pending, offset);
    AppendNumber(m_pending, count);
    Append(m_pending, oldBytes, count);
    AppendNumber(m_pending, Checksum(m_pending.data() + start, m_pending.size() - start));
}

void JournalWriter::Commit() {
    for (std::size_t at = 0; at < m_pending.size();) {
        const std::size_t part = std::min<std::size_t>(m_pending.size() - at, 1 << 24);
        m_file.Write(m_pending.data() + at, static_cast<std::uint32_t>(part));
        at += part;
    }
    m_pending.clear();
    m_file.Flush();
}

void JournalWriter::Close() {
    m_file.Close();
}

std::vector<std::string> FindJournals(FileSystem& files, const std::string& folder,
                                      const CardIdentity& card, JournalMatch match) {
    std::vector<std::string> found;
    std::vector<std::string> names = files.ListNames(folder).value_or(std::vector<std::string>());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (!IsJournalName(name)) continue;
        const std::string path = Joined(folder, name);
        const std::optional<Journal> journal = ReadJournal(files, path, false);
        if (journal && (match == JournalMatch::sameCard ? journal->card.SameCard(card)
                                                        : journal->card.MayBeCard(card)))
            found.push_back(path);
    }
    return found;
}

RestoreOutcome RestoreFromJournal(FileSystem& files, const std::string& path, RawDevice& device) {
    RestoreOutcome outcome;
    const std::optional<Journal> journal = ReadJournal(files, path, true);
    if (!journal) {
        outcome.failure = "日志 " + path + " 读不出来";
        return outcome;
    }
    outcome.places = journal->entries.size();
    if (journal->damaged) {
        outcome.failure = "日志 " + path + " 中间有损坏的记录，没有按它改写卡";
        return outcome;
    }
    // Each place's content before its first write, which the restore brings back.
    std::map<std::pair<std::uint64_t, std::uint64_t>, const Entry*> first;
    for (const Entry& entry : journal->entries)
        first.try_emplace({entry.offset, entry.old.size()}, &entry);
    // Before anything is written back, every place must hold a stamp of this check or still its
    // old content: anything else means another card, or one written since (reformatted, copied
    // to), whose data the journal's must not overwrite.
    std::vector<std::uint8_t> now;
    for (const auto& [place, entry] : first) {
        now.resize(place.second);
        try {
            device.ReadAt(place.first, now.data(), now.size());
        } catch (const CFileException& failure) {
            if (failure.m_cause == CFileException::removedMedia) {
                outcome.failure = std::string("卡已拔出：") + failure.what();
                return outcome;
            }
            continue;  // unreadable: nothing there to keep
        }
        for (std::size_t at = 0; at + kStampBytes <= now.size(); at += kStampBytes) {
            if (IsStampOf(journal->nonce, now.data() + at) ||
                DifferingBits(entry->old.data() + at, now.data() + at, kStampBytes) <=
                    kToleratedFlippedBits)
                continue;
            outcome.failure = "卡上分区内偏移 " + std::to_string(place.first + at) +
                              " 处的内容既不是检测写的，也不是日志记下的原样：这张卡像是换过或"
                              "改写过，没有按日志改写它";
            return outcome;
        }
    }
    for (auto entry = journal->entries.rbegin(); entry != journal->entries.rend(); ++entry) {
        try {
            device.WriteAt(entry->offset, entry->old.data(), entry->old.size());
        } catch (const CFileException& failure) {
            if (failure.m_cause == CFileException::removedMedia) {
                outcome.failure = std::string("卡已拔出：") + failure.what();
                return outcome;
            }
        }
    }
    // What each place must hold now: the content it had before its first write. Where that was a
    // stamp of this check, the card maps the place onto one written earlier, whose content came
    // back through that one: it must then hold no stamp.
    for (const auto& [place, entry] : first) {
        now.resize(place.second);
        bool back = true;
        try {
            device.ReadAt(place.first, now.data(), now.size());
            for (std::size_t at = 0; back && at + kStampBytes <= now.size(); at += kStampBytes) {
                const std::uint8_t* old = entry->old.data() + at;
                back =
                    IsStampOf(journal->nonce, old)
                        ? !IsStampOf(journal->nonce, now.data() + at)
                        : DifferingBits(old, now.data() + at, kStampBytes) <= kToleratedFlippedBits;
            }
        } catch (const CFileException& failure) {
            if (failure.m_cause == CFileException::removedMedia) {
                outcome.failure = std::string("卡已拔出：") + failure.what();
                return outcome;
            }
            back = false;
        }
        if (!back) outcome.notPutBack.push_back({place.first, place.second});
    }
    if (!outcome.notPutBack.empty()) return outcome;
    const RemovalOutcome removal =
        files.RemoveFileIf(path, [](const std::uint8_t* bytes, std::uint32_t count) {
            return count >= sizeof kMagic && std::memcmp(bytes, kMagic, sizeof kMagic) == 0;
        });
    if (removal.result != RemovalOutcome::Result::removed) {
        outcome.failure = "卡已恢复原样，但日志 " + path + " 删不掉：" + removal.reason;
        return outcome;
    }
    outcome.complete = true;
    return outcome;
}
