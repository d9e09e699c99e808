/*
 * Turns a card report into one compact JSON object whose keys keep the order they were inserted
 * in. FormatJsonReport builds the keys every report has in one initializer, then adds the keys
 * that only some runs have. The helpers each turn one part of the report (speeds, speed classes,
 * application performance, test files) into a nested object or a fixed key string. Every free text
 * from the report passes through JsonText, which replaces bytes that are not well-formed UTF-8 so
 * that dump does not throw on them.
 */
#include "cli/JsonReport.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "engine/TestFiles.h"
#include "report/BlockClassTable.h"
#include "report/CleanUpText.h"
#include "report/SpeedClass.h"
#include "report/SpeedSummary.h"

namespace {

using json = nlohmann::ordered_json;

// The length of the well-formed UTF-8 sequence text starts with, 0 where it starts with none:
// no overlong forms, no surrogates, nothing past U+10FFFF, as the JSON library demands.
std::size_t Utf8SequenceLength(std::string_view text) {
    // Callers pass non-empty text, so byte(0) is in range; byte(1) and later are read only after
    // the size test below.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // The allowed range of the second byte, narrowed for some lead bytes. For example, 0xE0 needs
    // 0xA0 or more, since 0xE0 followed by 0x80..0x9F would be an overlong form of a code point
    // that fits in two bytes.
    unsigned char secondLow = 0x80, secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) secondLow = 0xA0;
        // 0xED followed by 0xA0..0xBF would encode a surrogate, so the second byte stops at 0x9F.
        if (lead == 0xED) secondHigh = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // 0xF0 with a second byte under 0x90 is overlong; 0xF4 with one above 0x8F goes past
        // U+10FFFF.
        if (lead == 0xF0) secondLow = 0x90;
        if (lead == 0xF4) secondHigh = 0x8F;
    } else {
        // Continuation bytes 0x80..0xBF, the leads 0xC0 and 0xC1 (whose two-byte forms are all
        // overlong) and 0xF5..0xFF start nothing valid.
        return 0;
    }
    // The size test comes first, so a sequence cut off at the end of text is rejected before
    // byte(1) could read past it.
    if (text.size() < length || byte(1) < secondLow || byte(1) > secondHigh) return 0;
    // The bytes after the second are plain continuation bytes, 0x80..0xBF.
    for (std::size_t k = 2; k < length; ++k)
        if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
    return length;
}

// Every stretch is listed. The summary keys appear only when SummarizeSpeeds gives a summary, and
// slowestFirstByte is looked up by the summary's index into the same stretches.
json Speeds(const std::vector<SpeedStretch>& stretches) {
    json speeds = json::object();
    json list = json::array();
    for (const SpeedStretch& stretch : stretches)
        list.push_back({{"firstByte", stretch.firstByte},
                        {"bytes", stretch.bytes},
                        {"seconds", stretch.seconds}});
    speeds["stretches"] = std::move(list);
    if (const std::optional<SpeedSummary> summary = SummarizeSpeeds(stretches)) {
        speeds["minMBps"] = summary->minMBps;
        speeds["medianMBps"] = summary->medianMBps;
        speeds["maxMBps"] = summary->maxMBps;
        speeds["slowestFirstByte"] = stretches[summary->slowest].firstByte;
    }
    return speeds;
}

json ClassNames(const ClassRating& rating) {
    json met = json::array(), notMet = json::array();
    for (const std::string_view name : rating.met) met.push_back(name);
    for (const std::string_view name : rating.notMet) notMet.push_back(name);
    // Returned as a two-key object so that callers can merge met and notMet into their own object
    // with update.
    return {{"met", std::move(met)}, {"notMet", std::move(notMet)}};
}

// The C, U and V classes against the slowest whole stretch of writing; nothing without one.
json SpeedClasses(const CardReport& report) {
    const std::optional<double> sustained = SustainedWriteMBps(report.writeSpeeds);
    // With no sustained write speed, speedClasses holds a JSON null rather than being left out.
    if (!sustained) return nullptr;
    json classes = {{"sustainedWriteMBps", *sustained}};
    classes.update(ClassNames(RateSpeedClasses(*sustained)));
    return classes;
}

json ApplicationPerformance(const CardReport& report) {
    // Dereferenced without a check: FormatJsonReport calls this only when report.iops holds a
    // value.
    const IopsResult& iops = *report.iops;
    // An unmeasured run carries only its failure text, with no rates and no classes.
    if (!iops.measured) return {{"measured", false}, {"failure", JsonText(iops.failure)}};
    json performance = {{"measured", true},          {"requestBytes", kIopsRequestBytes},
                        {"queueDepth", 1},           {"areaBytes", iops.areaBytes},
                        {"readIops", iops.readIops}, {"writeIops", iops.writeIops},
                        {"seconds", iops.seconds}};
    // Application classes are rated from the IOPS together with the sustained write speed, which
    // may be absent.
    performance.update(
        ClassNames(RateApplicationClasses(iops, SustainedWriteMBps(report.writeSpeeds))));
    return performance;
}

const char* WriteEndKey(WriteEnd end) {
    switch (end) {
        case WriteEnd::running:
            return "running";
        case WriteEnd::full:
            return "full";
        case WriteEnd::stoppedByUser:
            return "stoppedByUser";
        case WriteEnd::ioError:
            return "ioError";
        case WriteEnd::notCreated:
            return "notCreated";
        case WriteEnd::dataLost:
            return "dataLost";
        case WriteEnd::mediumGone:
            return "mediumGone";
        case WriteEnd::nameTaken:
            return "nameTaken";
    }
    // Reached only for a value outside the listed enumerators, which is then reported as running.
    return "running";
}

const char* SourceKey(EstimateSource source) {
    switch (source) {
        case EstimateSource::fullRead:
            return "fullRead";
        case EstimateSource::writePass:
            return "writePass";
        case EstimateSource::none:
            // none and any unlisted value both fall through to the single return below; the next
            // three functions follow the same pattern.
            break;
    }
    return "none";
}

const char* NoEstimateKey(NoEstimate why) {
    switch (why) {
        case NoEstimate::scattered:
            return "scattered";
        case NoEstimate::nothingWritten:
            return "nothingWritten";
        case NoEstimate::nothingReadBack:
            return "nothingReadBack";
        case NoEstimate::notVerified:
            break;
    }
    return "notVerified";
}

const char* CleanUpKey(TestFileCleanUp::State state) {
    switch (state) {
        case TestFileCleanUp::State::done:
            return "done";
        case TestFileCleanUp::State::mediumNotBack:
            return "mediumNotBack";
        case TestFileCleanUp::State::noAnswer:
            return "noAnswer";
        case TestFileCleanUp::State::skipped:
            return "skipped";
        case TestFileCleanUp::State::notDone:
            break;
    }
    return "notDone";
}

const char* LeftKey(LeftTestFile::Why why) {
    switch (why) {
        case LeftTestFile::Why::notOurs:
            return "notOurs";
        case LeftTestFile::Why::notAFile:
            return "notAFile";
        case LeftTestFile::Why::failed:
            break;
    }
    return "failed";
}

json Names(const std::vector<std::string>& names) {
    json list = json::array();
    // Each name passes through JsonText, so a name with bytes that are not UTF-8 is escaped
    // instead of making dump throw.
    for (const std::string& name : names) list.push_back(JsonText(name));
    return list;
}

// What became of the test files: this run's, and those of earlier runs removed before writing.
json TestFiles(const CardReport& report) {
    json left = json::array();
    // Each file left behind gets its name, a fixed reason key and the reader's sentence for it.
    for (const LeftTestFile& file : report.cleanUp.left)
        left.push_back({{"name", JsonText(file.name)},
                        {"why", LeftKey(file.why)},
                        {"text", JsonText(DescribeLeftTestFile(file))}});
    return {{"cleanUp", CleanUpKey(report.cleanUp.state)},
            {"cleanUpText", JsonText(FormatCleanUpLine(report.cleanUp))},
            {"removed", Names(report.cleanUp.removed)},
            {"left", std::move(left)},
            {"earlierRemoved", Names(report.earlierFilesRemoved)}};
}

}  // namespace

std::string FormatJsonReport(const CardReport& report) {
    json classes = json::object();
    // One count per block class, keyed by BlockClassKey. The loop relies on BlockClass values
    // running from 0 to kBlockClassCount - 1.
    for (std::size_t k = 0; k < kBlockClassCount; ++k)
        classes[std::string(BlockClassKey(static_cast<BlockClass>(k)))] = report.classBlocks[k];

    json map = json::array();
    for (const MapRun& run : report.map) {
        json entry = {{"class", BlockClassKey(run.blockClass)},
                      {"firstBlock", run.firstBlock},
                      {"blocks", run.blockCount}};
        // Only an otherPlace run says where its data came from.
        if (run.blockClass == BlockClass::otherPlace)
            entry["sourceFirstBlock"] = run.sourceFirstBlock;
        map.push_back(std::move(entry));
    }

    // ordered_json writes these keys in exactly this order.
    json document = {
        {"version", report.version},
        {"verdict", report.sound ? "sound" : "problem"},
        {"verdictText", JsonText(JoinLines(report.verdictLines, "\n"))},
        {"writtenMiB", report.writtenMB},
        {"announcedBytes", report.announcedBytes},
        {"verifiedMiB", report.verifiedMB},
        {"writeEnd", WriteEndKey(report.writeEnd)},
        {"writeEndText", JsonText(report.writeEndText)},
        {"verifyRan", report.verifyRan},
        {"blockBytes", BYTES_PER_BLOCK},
        {"writtenBlocks", report.writtenBlocks},
        {"classBlocks", std::move(classes)},
        {"intactBytes", report.intactBytes},
        {"estimatedBytes", report.estimatedBytes},
        {"safeBytes", report.safeBytes},
        {"damageScattered", report.damageScattered},
        {"estimateSource", SourceKey(report.estimateSource)},
        {"realSizeBytes", report.realSize.blocks * BYTES_PER_BLOCK},
        {"speeds",
         {{"stretchBytes", SpeedLog::kStretchBytes},
          {"write", Speeds(report.writeSpeeds)},
          {"read", Speeds(report.readSpeeds)}}},
        {"speedClasses", SpeedClasses(report)},
        {"testFiles", TestFiles(report)},
        {"mapGranuleBlocks", report.mapGranuleBlocks},
        {"map", std::move(map)},
        {"seconds",
         {{"write", report.writeSeconds},
          {"verify", report.verifySeconds},
          {"fullRead", report.fullReadSeconds}}},
    };
    // The optional keys follow, each added only in the case that gives it a meaning.
    if (report.iops) document["applicationPerformance"] = ApplicationPerformance(report);
    if (!report.verifyRan) document["verifyNotRunText"] = JsonText(report.verifyNotRunText);
    // realSizeMeasuredAlong needs a measured real size, but testDataStartBytes depends on
    // alongCard alone.
    if (report.realSize.blocks > 0)
        document["realSizeMeasuredAlong"] = report.realSize.alongCard ? "card" : "testData";
    if (report.realSize.alongCard)
        document["testDataStartBytes"] = report.realSize.testDataStartBytes;
    // estimateMeasuredAlong and the two noEstimate keys exclude each other: with no source, the
    // reason and its text are given instead.
    if (report.estimateSource != EstimateSource::none)
        document["estimateMeasuredAlong"] = report.estimateAlongCard ? "card" : "testData";
    if (report.estimateSource == EstimateSource::none) {
        document["noEstimateReason"] = NoEstimateKey(report.whyNoEstimate);
        document["noEstimateText"] = JsonText(report.noEstimateText);
    }
    // dump with no indent puts the whole document on one line.
    return document.dump();
}

// Copies well-formed sequences whole and writes every other byte as the four characters \xHH. For
// example, "a" followed by a lone 0xC3 at the end gives a\xC3, since 0xC3 needs a second byte that
// is not there.
std::string JsonText(std::string_view text) {
    std::string valid;
    valid.reserve(text.size());
    while (!text.empty()) {
        std::size_t length = Utf8SequenceLength(text);
        if (length != 0) {
            valid.append(text.substr(0, length));
        } else {
            // The four characters and the terminating null fit exactly.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[0]));
            valid += escaped;
            // A bad byte is consumed alone, so the byte after it is examined as a possible lead.
            length = 1;
        }
        text.remove_prefix(length);
    }
    return valid;
}
