/*
 * Encodes the quick check's listener events and final outcome as text lines so that a helper
 * process can pass them to its starter. Each line is a leading word naming the event, followed by
 * tab-separated fields in a fixed order. The sender writes them with LineWriter, and the receiver
 * reads them back in the same order with LineReader, then calls its listener or keeps the outcome.
 * Sender and receiver must list fields identically, because nothing names a field on the line.
 */
#include "engine/quick/QuickCheckRelay.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr char kUnmounted[] = "unmounted";
constexpr char kEarlier[] = "earlier";
constexpr char kProgress[] = "progress";
constexpr char kOutcome[] = "outcome";
// The highest valid Kind value: notChecked is the ninth enumerator, so 8, and any larger number
// received is refused.
constexpr int kLastKind = static_cast<int>(QuickCheckResult::Kind::notChecked);

// Fields joined by tabs; a tab, line end or backslash inside one is escaped.
class LineWriter {
  public:
    explicit LineWriter(const char* word) : m_line(word) {}

    // Escaping keeps each field on one line and free of separators. For example, a field holding
    // a, a tab and b is written as a, a backslash, t, b.
    LineWriter& Text(const std::string& text) {
        m_line += '\t';
        for (const char c : text) {
            switch (c) {
                case '\\':
                    m_line += "\\\\";
                    break;
                case '\t':
                    m_line += "\\t";
                    break;
                case '\n':
                    m_line += "\\n";
                    break;
                case '\r':
                    m_line += "\\r";
                    break;
                default:
                    m_line += c;
            }
        }
        return *this;
    }
    LineWriter& Number(std::uint64_t number) { return Text(std::to_string(number)); }
    LineWriter& Flag(bool flag) { return Text(flag ? "1" : "0"); }
    // %.17g prints enough digits for strtod to read back the same double.
    LineWriter& Seconds(double seconds) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", seconds);
        return Text(text);
    }
    // A list is written as its count, then an offset and a byte count per place: two places become
    // five fields.
    LineWriter& Places(const std::vector<JournalPlace>& places) {
        Number(places.size());
        for (const JournalPlace& place : places) Number(place.offset).Number(place.bytes);
        return *this;
    }
    // The field order here must match LineReader::Restore.
    LineWriter& Restore(const RestoreOutcome& restore) {
        Flag(restore.complete).Number(restore.places).Text(restore.failure);
        Flag(restore.notThisCard).Flag(restore.journalUnusable);
        return Places(restore.notPutBack).Places(restore.changedSince);
    }
    const std::string& Line() const { return m_line; }

  private:
    std::string m_line;
};

// Reads a line's fields back in order; any field missing or malformed spoils the whole line.
class LineReader {
  public:
    // Splits on unescaped tabs and undoes the escapes. A backslash before any other character
    // yields that character, and a backslash ending the line is kept as is. An empty line gives
    // one empty field.
    explicit LineReader(const std::string& line) {
        std::string field;
        for (std::size_t at = 0; at < line.size(); ++at) {
            const char c = line[at];
            if (c == '\t') {
                m_fields.push_back(std::move(field));
                field.clear();
            } else if (c == '\\' && at + 1 < line.size()) {
                const char escaped = line[++at];
                field += escaped == 't'   ? '\t'
                         : escaped == 'n' ? '\n'
                         : escaped == 'r' ? '\r'
                                          : escaped;
            } else {
                field += c;
            }
        }
        m_fields.push_back(std::move(field));
    }

    std::string Word() { return Text(); }
    std::string Text() {
        if (m_next >= m_fields.size()) {
            m_good = false;
            return std::string();
        }
        return m_fields[m_next++];
    }
    // An empty, signed or partly numeric field spoils the line, and 0 is returned.
    std::uint64_t Number() {
        const std::string text = Text();
        std::uint64_t number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error != std::errc() || end != text.data() + text.size() || text.empty())
            m_good = false;
        return number;
    }
    bool Flag() {
        const std::string text = Text();
        if (text != "0" && text != "1") m_good = false;
        return text == "1";
    }
    double Seconds() {
        const std::string text = Text();
        char* end = nullptr;
        const double seconds = std::strtod(text.c_str(), &end);
        if (text.empty() || end != text.c_str() + text.size()) m_good = false;
        return seconds;
    }
    std::vector<JournalPlace> Places() {
        std::vector<JournalPlace> places;
        const std::uint64_t count = Number();
        // Checking m_good stops a large count on a short line at the first missing field instead
        // of looping on.
        for (std::uint64_t i = 0; i < count && m_good; ++i) {
            JournalPlace place;
            place.offset = Number();
            place.bytes = Number();
            places.push_back(place);
        }
        return places;
    }
    RestoreOutcome Restore() {
        RestoreOutcome restore;
        restore.complete = Flag();
        restore.places = Number();
        restore.failure = Text();
        restore.notThisCard = Flag();
        restore.journalUnusable = Flag();
        restore.notPutBack = Places();
        restore.changedSince = Places();
        return restore;
    }
    bool Good() const { return m_good; }
    // Every field read, none left over.
    bool Whole() const { return m_good && m_next == m_fields.size(); }

  private:
    std::vector<std::string> m_fields;
    std::size_t m_next = 0;
    bool m_good = true;
};

}  // namespace

// Fields: mount point, then device path.
void QuickCheckRelaySender::Unmounted(const CardPartition& partition) {
    m_send(LineWriter(kUnmounted).Text(partition.mountPoint).Text(partition.devicePath).Line());
}

void QuickCheckRelaySender::EarlierCheckPutBack(const RestoreOutcome& outcome) {
    m_send(LineWriter(kEarlier).Restore(outcome).Line());
}

void QuickCheckRelaySender::Progressed(const QuickCheckProgress& progress) {
    m_send(LineWriter(kProgress)
               .Flag(progress.puttingBack)
               .Number(progress.bytesMoved)
               .Number(progress.typicalBytes)
               .Line());
}

// The field order must match the outcome branch of Take exactly. The outcome's earlier restores
// follow as a count and then one restore block each.
void QuickCheckRelaySender::SendOutcome(const CardQuickCheckOutcome& outcome) {
    const QuickCheckResult& result = outcome.answer.result;
    LineWriter line(kOutcome);
    line.Text(outcome.refusal)
        .Flag(outcome.notRemovable)
        .Text(outcome.mountPoint)
        .Flag(outcome.earlierFailed)
        .Text(outcome.mountAgainFailure)
        .Number(outcome.answer.partitionStart)
        .Number(outcome.answer.announcedBytes)
        .Number(static_cast<std::uint64_t>(result.kind))
        .Number(result.realBytes)
        .Number(result.wrapKeepsBytes)
        .Number(result.places)
        .Number(result.bytesWritten)
        .Seconds(result.seconds)
        .Text(result.failure)
        .Restore(result.restore)
        .Number(outcome.earlier.size());
    // Each earlier restore adds its own flags, counts, failure text and two place lists.
    for (const RestoreOutcome& earlier : outcome.earlier) line.Restore(earlier);
    m_send(line.Line());
}

// Returns false, telling no one, when the leading word is unknown or any field is missing,
// malformed or left over. A failed field read returns a default, so the checks come only after all
// fields are read.
bool QuickCheckRelayReceiver::Take(const std::string& line) {
    LineReader fields(line);
    const std::string word = fields.Word();
    if (word == kUnmounted) {
        CardPartition partition;
        partition.mountPoint = fields.Text();
        partition.devicePath = fields.Text();
        if (!fields.Whole()) return false;
        m_listener.Unmounted(partition);
    } else if (word == kEarlier) {
        const RestoreOutcome restore = fields.Restore();
        if (!fields.Whole()) return false;
        m_listener.EarlierCheckPutBack(restore);
    } else if (word == kProgress) {
        QuickCheckProgress progress;
        progress.puttingBack = fields.Flag();
        progress.bytesMoved = fields.Number();
        progress.typicalBytes = fields.Number();
        if (!fields.Whole()) return false;
        m_listener.Progressed(progress);
    } else if (word == kOutcome) {
        CardQuickCheckOutcome outcome;
        QuickCheckResult& result = outcome.answer.result;
        outcome.refusal = fields.Text();
        outcome.notRemovable = fields.Flag();
        outcome.mountPoint = fields.Text();
        outcome.earlierFailed = fields.Flag();
        outcome.mountAgainFailure = fields.Text();
        outcome.answer.partitionStart = fields.Number();
        outcome.answer.announcedBytes = fields.Number();
        const std::uint64_t kind = fields.Number();
        // The kind is range-checked before the cast so that no value outside the enum is stored; a
        // spoiled read yields 0 here and is refused by the Whole check below.
        if (kind > kLastKind) return false;
        result.kind = static_cast<QuickCheckResult::Kind>(kind);
        result.realBytes = fields.Number();
        result.wrapKeepsBytes = fields.Number();
        result.places = fields.Number();
        result.bytesWritten = fields.Number();
        result.seconds = fields.Seconds();
        result.failure = fields.Text();
        result.restore = fields.Restore();
        const std::uint64_t earlier = fields.Number();
        // Stops as soon as a read fails, so a bogus count cannot run on.
        for (std::uint64_t i = 0; i < earlier && fields.Good(); ++i)
            outcome.earlier.push_back(fields.Restore());
        if (!fields.Whole()) return false;
        // Only a fully read outcome line replaces the kept outcome.
        m_outcome = std::move(outcome);
    } else {
        return false;
    }
    return true;
}
