#include "cli/QuickJsonReport.h"

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::ordered_json;
using Kind = QuickCheckResult::Kind;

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
        case Kind::notChecked:
            return "notChecked";
    }
    return "notChecked";
}

json Restore(const RestoreOutcome& outcome) {
    json places = json::array();
    for (const JournalPlace& place : outcome.notPutBack)
        places.push_back({{"offset", place.offset}, {"bytes", place.bytes}});
    return {{"complete", outcome.complete},
            {"places", outcome.places},
            {"notPutBack", std::move(places)},
            {"failure", outcome.failure}};
}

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
    const bool sized = result.kind == Kind::wraps || result.kind == Kind::dropsWrites ||
                       result.kind == Kind::failsPastRealSize;
    json report = {{"check", "quick"},
                   {"kind", KindKey(result.kind)},
                   {"counterfeit", answer.FoundCounterfeit()},
                   {"text", Joined(QuickCheckLines(answer))},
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
                   {"failure", result.failure},
                   {"restore", Restore(result.restore)},
                   {"earlierRestore", earlier ? Restore(*earlier) : json(nullptr)},
                   {"mountedAgain", mountAgainFailure.empty()},
                   {"mountAgainFailure", mountAgainFailure}};
    return report.dump();
}
