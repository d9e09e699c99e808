#include "cli/JsonReport.h"

#include <nlohmann/json.hpp>

#include "cli/SpeedSummary.h"
#include "engine/TestFiles.h"

namespace {

using json = nlohmann::ordered_json;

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

}  // namespace

std::string FormatJsonReport(const CardReport& report) {
    json classes = json::object();
    for (std::size_t k = 0; k < kBlockClassCount; ++k)
        classes[std::string(BlockClassName(static_cast<BlockClass>(k)))] = report.classBlocks[k];

    json map = json::array();
    for (const MapRun& run : report.map) {
        json entry = {{"class", BlockClassName(run.blockClass)},
                      {"firstBlock", run.firstBlock},
                      {"blocks", run.blockCount}};
        if (run.blockClass == BlockClass::otherPlace)
            entry["sourceFirstBlock"] = run.sourceFirstBlock;
        map.push_back(std::move(entry));
    }

    const json document = {
        {"version", report.version},
        {"verdict", report.sound ? "sound" : "problem"},
        {"verdictText", report.verdictText},
        {"writtenMiB", report.writtenMB},
        {"verifiedMiB", report.verifiedMB},
        {"writeEnd", report.writeEnd},
        {"writeEndText", report.writeEndText},
        {"blockBytes", BYTES_PER_BLOCK},
        {"writtenBlocks", report.writtenBlocks},
        {"classBlocks", std::move(classes)},
        {"intactBytes", report.intactBytes},
        {"estimatedBytes", report.estimatedBytes},
        {"safeBytes", report.safeBytes},
        {"damageScattered", report.damageScattered},
        {"speeds",
         {{"stretchBytes", SpeedLog::kStretchBytes},
          {"write", Speeds(report.writeSpeeds)},
          {"read", Speeds(report.readSpeeds)}}},
        {"mapGranuleBlocks", report.mapGranuleBlocks},
        {"map", std::move(map)},
        {"seconds",
         {{"write", report.writeSeconds},
          {"verify", report.verifySeconds},
          {"fullRead", report.fullReadSeconds}}},
    };
    return document.dump();
}
