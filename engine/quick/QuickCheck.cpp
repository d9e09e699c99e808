// How the places are chosen. A counterfeit's store of real size R ends somewhere on the device of
// announced size N; past it, the card either maps addresses onto the store again (a wrap of period
// P = R - K, K being a start it never wraps onto: address A >= R lands on K + (A - R) mod P),
// drops the data, or fails. Every 512-byte piece written carries a stamp of its own address (see
// QuickStamp.h), so reading a place back tells which.
//
// Round one, in this order:
//  - the low stretch [9 MiB, 105 MiB), stamped whole: past the start a card keeps (its file
//    system's tables, some tens of MiB at most), and with at least 20 MiB of it in the store past
//    a kept start of up to 84 MiB; on the smallest cards in question (64 MiB) its top lies past
//    the real size itself, where it wraps onto its own bottom and tells as the marks do;
//  - one 4 KiB mark every 20 MiB from there to the end of the device, and one on its last 4 KiB,
//    written from the top down;
//  - the card's own cache pushed out: 8 MiB written at [1 MiB, 9 MiB);
//  - everything read back.
// A wrap of any period, power of two or not, shows in the low stretch: the marks past R land on
// the store every 20 MiB (their landing places step by 20 MiB modulo P, so the first P / 20 MiB
// of them leave no gap wider than 20 MiB), and a landing place inside the stretch is overwritten
// by a mark's stamp. The stamp of address Z read at address A says Z - A is a multiple of P; the
// marks were written from the top down, so the lowest one past R wrote last and some difference
// is P itself: P is the greatest common divisor of them all. R is then the lowest address Y whose
// stamp lands on Y - P: a k-ary search with up to 64 candidates a round, each a pair of 4 KiB
// stamps (Y - P first, then Y), one cache push per round. Each piece of a candidate's 4 KiB tells
// on its own, so the search ends at 512 bytes.
// A card that drops or fails past R shows it at the marks: R lies between the highest place that
// kept its stamp and the lowest that did not, found by the same k-ary search with single stamps
// (64 GiB to 4 KiB in four rounds). A card that stopped storing loses a fresh stamp at a place
// that kept one before, which a card that drops writes past R never does.
//
// Every write is journaled first (QuickJournal.h): its place's old content is read and flushed to
// the system disk, and the card written only then; a write that would not change the place (the
// cache push's second time) needs no entry. At the end every place is written back and read.
#include "engine/quick/QuickCheck.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <random>
#include <vector>

#include "engine/quick/QuickStamp.h"

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kFlushStart = 1 * kMiB;
constexpr std::uint64_t kFlushBytes = 8 * kMiB;
constexpr std::uint64_t kStretchStart = kFlushStart + kFlushBytes;
constexpr std::uint64_t kStretchBytes = 96 * kMiB;
constexpr std::uint64_t kMarkSpacing = 20 * kMiB;
constexpr std::uint64_t kStretchPlaceBytes = 1 * kMiB;
constexpr std::uint64_t kMarkBytes = 4096;
constexpr std::size_t kCandidatesPerRound = 64;
constexpr int kMostSearchRounds = 16;
constexpr std::size_t kPlacesPerJournalBatch = 512;
// The cache push is written over and over with the same content.
constexpr std::uint32_t kFlushRound = 0;

// The card went away: no answer can come of the check any more.
struct CardGone {
    std::string what;
};

// The device refuses writes (made read-only midway): no fault of the card's store.
struct ReadOnly {
    std::string what;
};

// Memory the restore may need, held while the check runs and given up before the restore, so
// that a check that ran out of memory still puts the card back. The journal's entries are read
// one at a time: a few of the largest places and their index fit in it.
constexpr std::size_t kRestoreReserveBytes = 32u << 20;

struct Place {
    std::uint64_t offset;
    std::uint64_t bytes;
    std::uint32_t round;
};

// What one 512-byte piece read back as.
struct Piece {
    enum class Kind { own, foreign, lost, failed };
    Kind kind;
    std::uint64_t address;           // where it lies
    std::uint64_t stampAddress = 0;  // foreign: whose stamp it holds
    std::uint32_t stampRound = 0;
};

std::uint64_t AlignDown(std::uint64_t value, std::uint64_t unit) {
    return value / unit * unit;
}

class Prober {
  public:
    Prober(RawDevice& device, JournalWriter& journal, std::uint64_t nonce)
        : m_device(device),
          m_journal(journal),
          m_nonce(nonce),
          m_unit(std::max<std::uint64_t>(kMarkBytes, device.SectorBytes())) {}

    QuickCheckResult Run();
    std::uint64_t Places() const { return m_places; }
    std::uint64_t BytesWritten() const { return m_bytesWritten; }

  private:
    void Stamp(const Place& place, std::vector<std::uint8_t>& bytes) const;
    // Journals and writes the places in order; returns which ones failed (their old content could
    // not be read, and they were left alone, or the write failed).
    std::vector<bool> Write(const std::vector<Place>& places);
    std::vector<Piece> Read(const Place& place, bool writeFailed);
    void PushCache(std::uint64_t start);
    [[noreturn]] static void Gone(const CFileException& failure) { throw CardGone{failure.what()}; }
    // A card pulled from some readers fails every transfer with a plain I/O error: the
    // partition's start, which the check never writes, must still read, or the card is gone,
    // not failing past a size.
    void MustStillAnswer() {
        std::vector<std::uint8_t> probe(m_unit);
        try {
            m_device.ReadAt(0, probe.data(), probe.size());
        } catch (const CFileException& failure) {
            throw CardGone{failure.what()};
        }
    }

    QuickCheckResult Wrapped(const std::vector<Piece>& pieces);
    QuickCheckResult Lost(const std::vector<Piece>& pieces);

    RawDevice& m_device;
    JournalWriter& m_journal;
    const std::uint64_t m_nonce;
    const std::uint64_t m_unit;
    std::uint32_t m_round = 1;
    std::uint64_t m_places = 0;
    std::uint64_t m_bytesWritten = 0;
};

void Prober::Stamp(const Place& place, std::vector<std::uint8_t>& bytes) const {
    bytes.resize(place.bytes);
    for (std::uint64_t at = 0; at < place.bytes; at += kStampBytes)
        WriteStamp(m_nonce, place.offset + at, place.round, bytes.data() + at);
}

std::vector<bool> Prober::Write(const std::vector<Place>& places) {
    std::vector<bool> failed(places.size(), false);
    std::vector<std::uint8_t> old, stamp;
    for (std::size_t first = 0; first < places.size(); first += kPlacesPerJournalBatch) {
        const std::size_t end = std::min(places.size(), first + kPlacesPerJournalBatch);
        for (std::size_t at = first; at < end; ++at) {
            const Place& place = places[at];
            old.resize(place.bytes);
            try {
                m_device.ReadAt(place.offset, old.data(), old.size());
            } catch (const CFileException& failure) {
                if (failure.m_cause == CFileException::removedMedia) Gone(failure);
                failed[at] = true;
                continue;
            }
            Stamp(place, stamp);
            if (old != stamp) m_journal.Add(place.offset, old.data(), old.size());
        }
        m_journal.Commit();
        for (std::size_t at = first; at < end; ++at) {
            if (failed[at]) continue;
            Stamp(places[at], stamp);
            try {
                m_device.WriteAt(places[at].offset, stamp.data(), stamp.size());
                m_bytesWritten += stamp.size();
            } catch (const CFileException& failure) {
                if (failure.m_cause == CFileException::removedMedia) Gone(failure);
                if (failure.m_cause == CFileException::accessDenied) throw ReadOnly{failure.what()};
                failed[at] = true;
            }
        }
    }
    return failed;
}

std::vector<Piece> Prober::Read(const Place& place, bool writeFailed) {
    ++m_places;
    std::vector<Piece> pieces;
    std::vector<std::uint8_t> bytes(place.bytes);
    bool readFailed = writeFailed;
    if (!readFailed) {
        try {
            m_device.ReadAt(place.offset, bytes.data(), bytes.size());
        } catch (const CFileException& failure) {
            if (failure.m_cause == CFileException::removedMedia) Gone(failure);
            readFailed = true;
        }
    }
    for (std::uint64_t at = 0; at < place.bytes; at += kStampBytes) {
        const std::uint64_t address = place.offset + at;
        if (readFailed) {
            pieces.push_back({Piece::Kind::failed, address});
            continue;
        }
        const StampReading reading = ReadStamp(m_nonce, address, place.round, bytes.data() + at);
        if (reading.kind == StampReading::Kind::own)
            pieces.push_back({Piece::Kind::own, address});
        else if (reading.kind == StampReading::Kind::foreign && reading.address != address)
            pieces.push_back({Piece::Kind::foreign, address, reading.address, reading.round});
        else
            pieces.push_back({Piece::Kind::lost, address});
    }
    return pieces;
}

void Prober::PushCache(std::uint64_t start) {
    std::vector<Place> places;
    for (std::uint64_t at = 0; at < kFlushBytes; at += kStretchPlaceBytes)
        places.push_back({start + at, kStretchPlaceBytes, kFlushRound});
    Write(places);
}

QuickCheckResult Prober::Run() {
    const std::uint64_t size = AlignDown(m_device.Bytes(), m_unit);
    std::vector<Place> stretch, marks;
    for (std::uint64_t at = kStretchStart; at < kStretchStart + kStretchBytes;
         at += kStretchPlaceBytes)
        stretch.push_back({at, kStretchPlaceBytes, m_round});
    for (std::uint64_t at = kStretchStart + kStretchBytes; at + kMarkBytes <= size;
         at += kMarkSpacing)
        marks.push_back({at, kMarkBytes, m_round});
    if (marks.back().offset != size - kMarkBytes)
        marks.push_back({size - kMarkBytes, kMarkBytes, m_round});
    std::reverse(marks.begin(), marks.end());

    const std::vector<bool> stretchFailed = Write(stretch);
    const std::vector<bool> marksFailed = Write(marks);
    PushCache(kFlushStart);
    std::vector<Piece> pieces;
    for (std::size_t at = 0; at < stretch.size(); ++at)
        for (const Piece& piece : Read(stretch[at], stretchFailed[at])) pieces.push_back(piece);
    for (std::size_t at = marks.size(); at-- > 0;)
        for (const Piece& piece : Read(marks[at], marksFailed[at])) pieces.push_back(piece);

    if (std::any_of(pieces.begin(), pieces.end(),
                    [](const Piece& p) { return p.kind == Piece::Kind::foreign; }))
        return Wrapped(pieces);
    if (std::any_of(pieces.begin(), pieces.end(), [](const Piece& p) {
            return p.kind == Piece::Kind::lost || p.kind == Piece::Kind::failed;
        }))
        return Lost(pieces);
    QuickCheckResult result;
    result.kind = QuickCheckResult::Kind::noneFound;
    return result;
}

QuickCheckResult Prober::Wrapped(const std::vector<Piece>& pieces) {
    std::uint64_t period = 0;
    std::uint64_t high = m_device.Bytes();  // an address known to lie at or past R
    for (const Piece& piece : pieces) {
        if (piece.kind != Piece::Kind::foreign) continue;
        const std::uint64_t upper = std::max(piece.address, piece.stampAddress);
        const std::uint64_t lower = std::min(piece.address, piece.stampAddress);
        period = std::gcd(period, upper - lower);
        high = std::min(high, upper);
    }
    // R lies in [low, high]: a store is at least as large as its period. A candidate's partner lies
    // a period below it, and the partition's first MiB (its file system's own identity, which the
    // card must keep to be met again after an interruption) is never written: a wrap that keeps
    // less than that is told within that MiB.
    std::uint64_t low = period + kFlushStart;
    const std::uint64_t stampPiece = kStampBytes;
    for (int round = 0; round < kMostSearchRounds && low < high; ++round) {
        std::uint64_t base = AlignDown(low, m_unit);
        if (base < period) base += m_unit;
        // Candidates lie less than P apart, so that no two of them land on one place, and leave
        // room below them for the cache push, which the card must hold apart from theirs.
        const std::uint64_t room =
            period > kFlushBytes + 4 * m_unit ? period - kFlushBytes - 4 * m_unit : 0;
        if (room == 0 || base > high) break;
        const std::uint64_t window = std::min(high - base + m_unit, room);
        const std::uint64_t units = std::max<std::uint64_t>(1, window / m_unit);
        const std::uint64_t count = std::min<std::uint64_t>(kCandidatesPerRound, units);
        ++m_round;
        std::vector<Place> lowers, uppers;
        for (std::uint64_t k = 0; k < count; ++k) {
            const std::uint64_t y = base + k * units / count * m_unit;
            if (y + m_unit > m_device.Bytes()) break;
            lowers.push_back({y - period, m_unit, m_round});
            uppers.push_back({y, m_unit, m_round});
        }
        if (lowers.empty()) break;
        Write(lowers);
        Write(uppers);
        const std::uint64_t flushEnd = AlignDown(base, m_unit) - m_unit;
        PushCache(flushEnd >= kFlushBytes ? AlignDown(flushEnd - kFlushBytes, m_unit)
                                          : kFlushStart);
        const std::uint64_t before[2] = {low, high};
        for (std::size_t k = 0; k < lowers.size(); ++k) {
            const std::vector<Piece> read = Read(lowers[k], false);
            const std::uint64_t y = uppers[k].offset;
            for (std::size_t at = 0; at < read.size(); ++at) {
                const Piece& piece = read[at];
                const std::uint64_t upper = y + at * stampPiece;
                if (piece.kind == Piece::Kind::foreign && piece.stampAddress == upper &&
                    piece.stampRound == m_round) {
                    high = std::min(high, upper);
                    break;
                }
                if (piece.kind != Piece::Kind::own) break;
                low = std::max(low, upper + stampPiece);
            }
        }
        if (low > high) low = high;
        if (before[0] == low && before[1] == high) break;
    }
    QuickCheckResult result;
    result.kind = QuickCheckResult::Kind::wraps;
    result.realBytes = high;
    result.wrapKeepsBytes = high >= period ? high - period : 0;
    return result;
}

QuickCheckResult Prober::Lost(const std::vector<Piece>& pieces) {
    QuickCheckResult result;
    if (std::any_of(pieces.begin(), pieces.end(),
                    [](const Piece& p) { return p.kind == Piece::Kind::failed; }))
        MustStillAnswer();
    // A fresh stamp where the card kept one at the start.
    const auto kept = std::find_if(pieces.begin(), pieces.end(),
                                   [](const Piece& p) { return p.kind == Piece::Kind::own; });
    if (kept != pieces.end()) {
        ++m_round;
        const Place control{AlignDown(kept->address, m_unit), m_unit, m_round};
        const std::vector<bool> failed = Write({control});
        PushCache(kFlushStart);
        const std::vector<Piece> again = Read(control, failed[0]);
        if (std::any_of(again.begin(), again.end(),
                        [](const Piece& p) { return p.kind != Piece::Kind::own; })) {
            result.kind = QuickCheckResult::Kind::stopsStoring;
            return result;
        }
    }
    // Lost places below places that kept their stamps: damage inside the card, not its end.
    std::uint64_t lowestLost = m_device.Bytes();
    for (const Piece& piece : pieces)
        if (piece.kind != Piece::Kind::own) lowestLost = std::min(lowestLost, piece.address);
    if (std::any_of(pieces.begin(), pieces.end(), [&](const Piece& p) {
            return p.kind == Piece::Kind::own && p.address > lowestLost;
        })) {
        result.kind = QuickCheckResult::Kind::damaged;
        result.realBytes = lowestLost;
        return result;
    }
    bool failures = false;
    std::uint64_t high = m_device.Bytes();
    for (const Piece& piece : pieces) {
        if (piece.kind == Piece::Kind::own) continue;
        failures = failures || piece.kind == Piece::Kind::failed;
        high = std::min(high, piece.address);
    }
    // The partition's first MiB is never written, here neither.
    std::uint64_t low = kFlushStart;
    for (const Piece& piece : pieces)
        if (piece.kind == Piece::Kind::own && piece.address < high)
            low = std::max(low, piece.address + kStampBytes);
    for (int round = 0; round < kMostSearchRounds && low < high; ++round) {
        const std::uint64_t base = AlignDown(low, m_unit);
        const std::uint64_t units = std::max<std::uint64_t>(1, (high - base + m_unit - 1) / m_unit);
        const std::uint64_t count = std::min<std::uint64_t>(kCandidatesPerRound, units);
        ++m_round;
        std::vector<Place> candidates;
        for (std::uint64_t k = 0; k < count; ++k) {
            const std::uint64_t y = base + k * units / count * m_unit;
            if (y + m_unit <= m_device.Bytes()) candidates.push_back({y, m_unit, m_round});
        }
        if (candidates.empty()) break;
        const std::vector<bool> failed = Write(candidates);
        PushCache(kFlushStart);
        const std::uint64_t before[2] = {low, high};
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            for (const Piece& piece : Read(candidates[k], failed[k])) {
                if (piece.kind != Piece::Kind::own) {
                    failures = failures || piece.kind == Piece::Kind::failed;
                    high = std::min(high, piece.address);
                    break;
                }
                low = std::max(low, piece.address + kStampBytes);
            }
        }
        if (low > high) low = high;
        if (before[0] == low && before[1] == high) break;
    }
    if (failures) MustStillAnswer();
    result.kind =
        failures ? QuickCheckResult::Kind::failsPastRealSize : QuickCheckResult::Kind::dropsWrites;
    result.realBytes = high;
    return result;
}

// What a check of a device of deviceBytes typically moves: round one reads each place's old
// content, writes it and reads it back; a search takes about four rounds of a cache push; the
// restore reads, writes and reads back every place journaled.
std::uint64_t TypicalBytesMoved(std::uint64_t deviceBytes) {
    const std::uint64_t marks = deviceBytes / kMarkSpacing + 1;
    const std::uint64_t stamped = kStretchBytes + marks * kMarkBytes;
    const std::uint64_t push = 2 * kFlushBytes;
    return 3 * stamped + push + 4 * push + 3 * (stamped + kFlushBytes);
}

// Counts what passes to and from the card and tells it on.
class ProgressDevice final : public RawDevice {
  public:
    ProgressDevice(RawDevice& device, const std::function<void(const QuickCheckProgress&)>& tell)
        : m_device(device), m_tell(tell) {
        m_progress.typicalBytes = TypicalBytesMoved(device.Bytes());
    }
    std::uint64_t Bytes() const override { return m_device.Bytes(); }
    std::uint32_t SectorBytes() const override { return m_device.SectorBytes(); }
    void ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        m_device.ReadAt(offset, buffer, count);
        Moved(count);
    }
    void WriteAt(std::uint64_t offset, const void* buffer, std::size_t count) override {
        m_device.WriteAt(offset, buffer, count);
        Moved(count);
    }
    void PuttingBack() {
        m_progress.puttingBack = true;
        m_tell(m_progress);
    }

  private:
    void Moved(std::size_t count) {
        m_progress.bytesMoved += count;
        m_tell(m_progress);
    }

    RawDevice& m_device;
    const std::function<void(const QuickCheckProgress&)>& m_tell;
    QuickCheckProgress m_progress;
};

std::uint64_t RandomNonce() {
    std::random_device random;
    std::uint64_t nonce = 0;
    while (nonce == 0) nonce = (std::uint64_t{random()} << 32) ^ random();
    return nonce;
}

// Whether the device still answers at the partition's start, which the check never writes.
bool StillAnswers(RawDevice& device) {
    std::vector<std::uint8_t> probe(std::max<std::uint64_t>(kMarkBytes, device.SectorBytes()));
    try {
        device.ReadAt(0, probe.data(), probe.size());
        return true;
    } catch (const CFileException&) {
        return false;
    }
}

}  // namespace

QuickCheckResult RunQuickCheck(RawDevice& card, const QuickCheckSetup& setup) {
    const auto start = std::chrono::steady_clock::now();
    QuickCheckResult result;
    const std::function<void(const QuickCheckProgress&)> ignore = [](const QuickCheckProgress&) {};
    ProgressDevice device(card, setup.progress ? setup.progress : ignore);
    if (device.Bytes() < kQuickCheckMinimumBytes) {
        result.failure = "卡太小，快速检测至少要 128M";
        return result;
    }
    const std::uint64_t nonce = setup.nonce != 0 ? setup.nonce : RandomNonce();
    std::optional<JournalWriter> journal;
    std::unique_ptr<char[]> restoreReserve;
    try {
        restoreReserve.reset(new char[kRestoreReserveBytes]);
        journal.emplace(setup.files, setup.journalFolder, setup.card, nonce);
    } catch (const CFileException& failure) {
        result.failure = std::string("无法在系统盘上记下卡上原有的数据：") + failure.what();
        return result;
    } catch (const std::bad_alloc&) {
        result.failure = "内存不够，没有开始检测";
        return result;
    }
    Prober prober(device, *journal, nonce);
    // Whatever stops the check, the card is put back before anything else happens.
    try {
        result = prober.Run();
    } catch (const CardGone& gone) {
        result.kind = QuickCheckResult::Kind::cardGone;
        result.failure = gone.what;
    } catch (const ReadOnly& readOnly) {
        result.kind = QuickCheckResult::Kind::stoppedShort;
        result.failure = "卡变成只读的了，写不进去（" + readOnly.what + "）";
    } catch (const CFileException& failure) {
        // The journal could not be written: the card was not written past it.
        result.kind = QuickCheckResult::Kind::stoppedShort;
        result.failure = failure.m_cause == CFileException::diskFull
                             ? std::string("系统盘满了，日志写不进去：") + failure.what()
                             : std::string("系统盘上的日志写不进去：") + failure.what();
    } catch (const std::bad_alloc&) {
        result.kind = QuickCheckResult::Kind::stoppedShort;
        result.failure = "内存不够，检测停下了";
    } catch (const std::exception& failure) {
        result.kind = QuickCheckResult::Kind::stoppedShort;
        result.failure = std::string("检测出错：") + failure.what();
    }
    restoreReserve.reset();
    result.places = prober.Places();
    result.bytesWritten = prober.BytesWritten();
    try {
        journal->Close();
    } catch (const CFileException&) {
        // Every entry was flushed when it was committed: the journal reads back all the same.
    }
    device.PuttingBack();
    try {
        result.restore =
            RestoreFromJournal(setup.files, journal->Path(), device, CardProof::heldSinceWritten);
    } catch (const std::exception& failure) {
        result.restore.failure = std::string("恢复时出错：") + failure.what();
    }
    // Old content written back and not kept, on a card that kept every stamp and still answers:
    // it stopped storing while being put back.
    if (result.kind == QuickCheckResult::Kind::noneFound && result.restore.failure.empty() &&
        !result.restore.notPutBack.empty()) {
        if (StillAnswers(device)) {
            result.kind = QuickCheckResult::Kind::stopsStoring;
        } else {
            result.kind = QuickCheckResult::Kind::cardGone;
            result.failure = "恢复时卡不再响应";
        }
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}
