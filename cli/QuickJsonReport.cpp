/*
 * Turns a finished quick check into one compact JSON object, and a refused check into a smaller
 * one that shares the "check" key. Helpers in the anonymous namespace map the result kind to its
 * key, and turn restore outcomes and journal places into nested objects. Free text passes through
 * JsonText. The terminal's own lines from QuickCheckLines are joined into "text", so scripts get
 * the same words a person reads. ordered_json keeps the keys in the order written here.
 */
#include "cli/QuickJsonReport.h"

#include <nlohmann/json.hpp>

#include "cli/JsonReport.h"

namespace {

using json = nlohmann::ordered_json;
using Kind = QuickCheckResult::Kind;

// The return after the switch catches a value outside the listed enumerators and reports it as
// "notChecked".
const char* KindKey(Kind kind) {
    switch (kind) {
        case Kind::noneFound:
            return "noneFound";
        case Kind::wraps:
            return "wraps";
        case Kind::dropsWrites:
            return "dropsWrites";
        case Kind::failsPastRealSize:
            return "failsPastRealSize";
        case Kind::stopsStoring:
            return "stopsStoring";
        case Kind::damaged:
            return "damaged";
        case Kind::cardGone:
            return "cardGone";
        case Kind::stoppedShort:
            return "stoppedShort";
        case Kind::notChecked:
            return "notChecked";
    }
    return "notChecked";
}

// Each place becomes {"offset", "bytes"}. An empty vector gives [] rather than null, so scripts
// can always iterate.
json Places(const std::vector<JournalPlace>& places) {
    json list = json::array();
    for (const JournalPlace& place : places)
        list.push_back({{"offset", place.offset}, {"bytes", place.bytes}});
    return list;
}

json Restore(const RestoreOutcome& outcome) {
    return {{"complete", outcome.complete},
            {"places", outcome.places},
            {"notPutBack", Places(outcome.notPutBack)},
            {"changedSince", Places(outcome.changedSince)},
            {"notThisCard", outcome.notThisCard},
            {"journalUnusable", outcome.journalUnusable},
            {"failure", JsonText(outcome.failure)}};
}

// Lines are joined by LF with none at the end: {"a", "b"} gives "a\nb", and an empty vector gives
// "".
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

}  // namespace

std::string FormatQuickJsonReport(const QuickCheckAnswer& answer,
                                  const std::optional<RestoreOutcome>& earlier,
                                  const std::string& mountAgainFailure) {
    const QuickCheckResult& result = answer.result;
    // Only these three kinds carry a real size; every other kind reports realSizeBytes as 0.
    const bool sized = result.kind == Kind::wraps || result.kind == Kind::dropsWrites ||
                       result.kind == Kind::failsPastRealSize;
    // damagedAtBytes and wrapKeepsBytes add the partition start to the result's offsets, which
    // turns them into device offsets. For example, partitionStart 1048576 plus realBytes 4096
    // gives damagedAtBytes 1052672. Either field is 0 unless its kind applies. mountedAgain is
    // true exactly when mountAgainFailure is empty, and earlierRestore is null when there was no
    // earlier journal.
    json report = {{"check", "quick"},
                   {"kind", KindKey(result.kind)},
                   {"counterfeit", answer.FoundCounterfeit()},
                   {"text", JsonText(Joined(QuickCheckLines(answer)))},
                   {"announcedBytes", answer.announcedBytes},
                   {"partitionStartBytes", answer.partitionStart},
                   {"realSizeBytes", sized ? answer.CardRealBytes() : 0},
                   {"damagedAtBytes",
                    result.kind == Kind::damaged ? answer.partitionStart + result.realBytes : 0},
                   {"wrapKeepsBytes",
                    result.kind == Kind::wraps ? answer.partitionStart + result.wrapKeepsBytes : 0},
                   {"placesChecked", result.places},
                   {"bytesWritten", result.bytesWritten},
                   {"seconds", result.seconds},
                   {"failure", JsonText(result.failure)},
                   {"restore", Restore(result.restore)},
                   {"earlierRestore", earlier ? Restore(*earlier) : json(nullptr)},
                   {"mountedAgain", mountAgainFailure.empty()},
                   {"mountAgainFailure", JsonText(mountAgainFailure)}};
    // dump() with no indent argument produces a single line with no trailing newline.
    return report.dump();
}

std::string FormatQuickJsonRefusal(const std::string& why) {
    // The refusal object has no size or timing fields, because nothing ran.
    const json refusal = {{"check", "quick"}, {"kind", "refused"}, {"refusal", JsonText(why)}};
    return refusal.dump();
}
