// The counterfeit cards on the kernel's own exFAT, FAT32 and ext4 drivers, in a guest machine
// (see GuestMachine) that has them where this machine's kernel does not. Each card is served by
// faulty_card_server as an uncached disk of the guest, formatted as it is sold; the guest mounts
// it, runs vexlorn-cli --json on it, ejects and re-inserts it when asked, and the report is
// checked here. One guest runs every case, one after another. The quick check runs in a guest of
// its own on exFAT and FAT32 cards holding a file of their user's, which must read back the same.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "engine/StatusText.h"
#include "kernelfs/GuestMachine.h"
#include "support/CardImage.h"
#include "support/FaultyCard.h"
#include "support/FaultyCardServerProcess.h"
#include "support/PrivateMountNamespace.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
// About 1 GiB announced. On ext4, two real sizes past its first block group of 128 MiB, where it
// may begin the test data, so that test data lies within the real size as well as past it; the
// FAT family allocates from the start of its data area, and smaller cards keep the time down.
constexpr std::uint64_t kAnnouncedBytes = 1024 * kMiB;
constexpr std::uint64_t kHonestBytes = 128 * kMiB;
// Kept from the wrap: the part that wraps stays longer than the write pass's checkpoint spacing
// (32 MiB on cards this small), so that it is caught within its first round.
constexpr std::uint64_t kKeptBytes = 16 * kMiB;

std::vector<std::uint64_t> RealSizes(CardFileSystem fileSystem) {
    if (fileSystem == CardFileSystem::ext4) return {160 * kMiB, 288 * kMiB};
    return {64 * kMiB, 128 * kMiB};
}
constexpr CardFileSystem kFileSystems[] = {CardFileSystem::exfat, CardFileSystem::fat32,
                                           CardFileSystem::ext4};
// Every case in one guest, under TCG at some 20 MB/s.
constexpr auto kGuestLimit = std::chrono::minutes(40);

using Past = CardModelConfig::PastRealSize;

CardModelConfig Card(Past past, std::uint64_t realBytes) {
    CardModelConfig config;
    config.announcedBytes = kAnnouncedBytes;
    config.realBytes = realBytes;
    config.pastRealSize = past;
    return config;
}

// The counterfeit kinds, one row each.
struct Kind {
    const char* name;
    CardModelConfig (*make)(std::uint64_t realBytes);
};
const Kind kCounterfeits[] = {
    {"wrap onto start", [](std::uint64_t real) { return Card(Past::wrapAround, real); }},
    {"wrap keeping 16 MiB",
     [](std::uint64_t real) {
         CardModelConfig config = Card(Past::wrapAround, real);
         config.wrapKeepsBytes = kKeptBytes;
         return config;
     }},
    {"discard reading 00", [](std::uint64_t real) { return Card(Past::discard, real); }},
    {"discard reading FF",
     [](std::uint64_t real) {
         CardModelConfig config = Card(Past::discard, real);
         config.erasedValue = 0xFF;
         return config;
     }},
    {"EIO past real size", [](std::uint64_t real) { return Card(Past::ioError, real); }},
    // It stores the real size's worth of writes, wherever they go, and then nothing.
    {"stops storing",
     [](std::uint64_t real) {
         CardModelConfig config = Card(Past::wrapAround, kAnnouncedBytes);
         config.stopStoringAfterBytes = real;
         return config;
     }},
};

struct Case {
    std::string kind;
    CardFileSystem fileSystem;
    std::uint64_t realBytes;
    bool counterfeit;
    CardModelConfig config;
    bool quick = false;  // vexlorn-cli --quick rather than the full test

    // Letters, digits, dots and dashes only: it names the case's files in the results folder.
    std::string Name() const {
        std::string name;
        for (const char c : kind) name += c == ' ' ? '-' : c;
        return name + "." + KernelFileSystemType(fileSystem) + "." +
               std::to_string(realBytes / kMiB);
    }
};

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (const CardFileSystem fileSystem : kFileSystems) {
        for (const Kind& kind : kCounterfeits)
            for (const std::uint64_t real : RealSizes(fileSystem))
                cases.push_back({kind.name, fileSystem, real, true, kind.make(real)});
        CardModelConfig honest = Card(Past::ioError, kHonestBytes);
        honest.announcedBytes = kHonestBytes;
        cases.push_back({"honest", fileSystem, kHonestBytes, false, honest});
        // As large as it says, but one bit in every 4 MiB flips: damage all over, no size.
        CardModelConfig rotting = honest;
        rotting.bitRotEveryNthPage = 1024;
        cases.push_back({"bit rot", fileSystem, kHonestBytes, true, rotting});
    }
    return cases;
}

// The quick check needs a card of at least 128 MiB and tells a wrap whose real size lies some
// 60 MiB below the announced one.
constexpr std::uint64_t kQuickRealBytes = 256 * kMiB;

std::vector<Case> QuickCases() {
    std::vector<Case> cases;
    for (const CardFileSystem fileSystem : {CardFileSystem::exfat, CardFileSystem::fat32}) {
        for (const Kind& kind : kCounterfeits) {
            const std::string name = kind.name;
            if (name == "wrap onto start" || name == "discard reading FF" ||
                name == "EIO past real size")
                cases.push_back(
                    {name, fileSystem, kQuickRealBytes, true, kind.make(kQuickRealBytes), true});
        }
        CardModelConfig honest = Card(Past::ioError, kQuickRealBytes);
        honest.announcedBytes = kQuickRealBytes;
        cases.push_back({"honest", fileSystem, kQuickRealBytes, false, honest, true});
    }
    return cases;
}

// What the guest left for a case; nothing read where it left nothing.
struct Outcome {
    std::map<std::string, std::string> fields;  // from NAME.outcome: mounted, remounted, ...
    json report;                                // standard output; null when it is not JSON
    std::string errors;                         // standard error and the guest's mount messages

    bool Ran() const { return !fields.empty(); }
    std::string Field(const std::string& key) const {
        const auto found = fields.find(key);
        return found == fields.end() ? std::string() : found->second;
    }
};

std::string FileText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

Outcome ReadOutcome(const fs::path& results, const std::string& name) {
    Outcome outcome;
    std::istringstream lines(FileText(results / (name + ".outcome")));
    for (std::string line; std::getline(lines, line);)
        if (const std::size_t equals = line.find('='); equals != std::string::npos)
            outcome.fields[line.substr(0, equals)] = line.substr(equals + 1);
    outcome.report = json::parse(FileText(results / (name + ".json")), nullptr, false);
    if (outcome.report.is_discarded()) outcome.report = nullptr;
    outcome.errors = FileText(results / (name + ".err"));
    return outcome;
}

std::string Tail(const std::string& text, std::size_t bytes) {
    return text.size() <= bytes ? text : text.substr(text.size() - bytes);
}

double MiB(double bytes) {
    return bytes / static_cast<double>(kMiB);
}

// The sizes the program gives lie this close to the card's real size.
std::uint64_t Tolerance(std::uint64_t real) {
    return std::max(real / 100, 4 * kMiB);
}

// A card served to the guest: its image formatted as sold, then its server.
struct ServedCard {
    ServedCard(const Case& c, const fs::path& folder) : folder(folder) {
        fs::create_directories(folder / "server");
        const std::string formatted = (folder / "formatted.img").string();
        error = MakeFormattedImage(formatted, c.config.announcedBytes, c.fileSystem);
        if (error.empty()) {
            server = std::make_unique<FaultyCardServerProcess>(
                (folder / "server").string(), FaultyCardServerOptions{c.config, {}}, formatted);
            error = server->Error();
            skipReason = server->SkipReason();
        }
        ::unlink(formatted.c_str());
    }
    fs::path folder;
    std::unique_ptr<FaultyCardServerProcess> server;
    std::string error;
    std::string skipReason;
};

void PrintRow(const Case& c, const Outcome& outcome) {
    const json& report = outcome.report;
    auto bytes = [&](const char* key) {
        return report.is_object() && report.contains(key) ? report[key].get<double>() : 0.0;
    };
    const double written = bytes("writtenBlocks") * 256;
    const double real = c.counterfeit ? static_cast<double>(c.realBytes)
                                      : std::stod("0" + outcome.Field("freeBytes"));
    const double found = c.counterfeit ? bytes("realSizeBytes") : written;
    std::printf("%-20s %-5s %6.1f | %-7s %-9s %8.1f %-8s %8.1f %-9s %-8s %8.1f | %-3s %6s %7s\n",
                c.kind.c_str(), KernelFileSystemType(c.fileSystem), MiB(real),
                report.is_object() ? report.value("verdict", "").c_str() : "-",
                report.is_object() ? report.value("writeEnd", "").c_str() : "-", MiB(found),
                report.is_object() ? report.value("realSizeMeasuredAlong", "-").c_str() : "-",
                MiB(bytes("estimatedBytes")),
                report.is_object() ? report.value("estimateSource", "").c_str() : "-",
                report.is_object() ? report.value("estimateMeasuredAlong", "-").c_str() : "-",
                MiB(written - real), outcome.Field("remounted").c_str(),
                outcome.Field("status").c_str(), outcome.Field("seconds").c_str());
}

// What the write pass is to find. Along the test data (the kernel's FAT drivers give no map of a
// file), the real size: the FAT family allocates from the start of its data area. Along the card,
// where the data stops holding: the real size; for a card that stops storing, where on the card
// the test data lay when it stopped; for a card that keeps its start from the wrap with no test
// data in the part it keeps, the part that wraps, which is all the test data can show.
std::uint64_t SizeAlongTheCard(const Case& c, const json& report) {
    if (report.value("realSizeMeasuredAlong", "") != "card") return c.realBytes;
    const std::uint64_t start = report.value("testDataStartBytes", std::uint64_t{0});
    if (c.config.stopStoringAfterBytes) return start + c.realBytes;
    if (c.config.wrapKeepsBytes > 0 && start >= c.config.wrapKeepsBytes)
        return c.realBytes - c.config.wrapKeepsBytes;
    return c.realBytes;
}

void ExpectReported(const Case& c, const Outcome& outcome) {
    EXPECT_EQ(outcome.Field("mounted"), "yes") << outcome.errors;
    EXPECT_NE(outcome.Field("questions"), "0") << Tail(outcome.errors, 2000);
    EXPECT_EQ(outcome.Field("status"), c.counterfeit ? "1" : "0") << Tail(outcome.errors, 2000);
    const json& report = outcome.report;
    ASSERT_TRUE(report.is_object()) << "no JSON report; its standard error:\n"
                                    << Tail(outcome.errors, 2000);
    EXPECT_EQ(report["verdict"], c.counterfeit ? "problem" : "sound");
    if (c.config.bitRotEveryNthPage != 0) {
        EXPECT_EQ(report["estimateSource"], "none") << "a card that rots all over holds no size";
        EXPECT_EQ(report["safeBytes"], 0);
        return;
    }

    // An honest card holds what its file system offers: its real size less the file system's own.
    const std::uint64_t real =
        c.counterfeit ? c.realBytes : std::stoull("0" + outcome.Field("freeBytes"));
    const std::uint64_t written = report["writtenBlocks"].get<std::uint64_t>() * 256;
    const std::uint64_t estimate = report["estimatedBytes"].get<std::uint64_t>();
    // An honest card is filled: what the write pass found is what it wrote.
    const std::uint64_t found =
        c.counterfeit ? report["realSizeBytes"].get<std::uint64_t>() : written;
    const std::uint64_t expected = c.counterfeit ? SizeAlongTheCard(c, report) : real;
    const std::uint64_t tolerance = Tolerance(expected);
    EXPECT_NEAR(MiB(found), MiB(expected), MiB(tolerance))
        << "the size found while writing, along " << report.value("realSizeMeasuredAlong", "-");
    EXPECT_NEAR(MiB(estimate), MiB(expected), MiB(tolerance))
        << "the estimate, from " << report["estimateSource"] << " "
        << report.value("noEstimateText", "");
    if (c.counterfeit) {
        EXPECT_LE(MiB(written), MiB(real + std::max(real / 20, 64 * kMiB)))
            << "the write pass went on past the real size";
    }
}

// What one guest left of the cases it ran, in their order; no outcomes where the test is to be
// skipped (skipReason says why) or has failed (said through gtest).
struct GuestRun {
    std::string skipReason;
    std::string accelerator;
    fs::path folder;
    std::vector<Outcome> outcomes;
};

GuestRun Skipped(std::string why) {
    GuestRun run;
    run.skipReason = std::move(why);
    return run;
}

// Serves the cases' cards to one guest, which runs them all.

GuestRun RunInGuest(const std::vector<Case>& cases) {
    GuestRun run;
    GuestMachine guest(VEXLORN_KERNEL_VM_CACHE);
    if (!guest.SkipReason().empty()) return Skipped(guest.SkipReason());
    EXPECT_TRUE(guest.Error().empty()) << guest.Error();
    if (!guest.Error().empty()) return run;
    if (::geteuid() != 0) return Skipped("serving faulty cards needs root");
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return Skipped("no /dev/fuse");
    const std::string noNamespace = EnterPrivateMountNamespace();
    if (!noNamespace.empty()) return Skipped(noNamespace);

    char folderName[] = "/tmp/vexlorn-kernel-fs-XXXXXX";
    EXPECT_NE(::mkdtemp(folderName), nullptr);
    if (::testing::Test::HasFailure()) return run;
    run.folder = folderName;
    const fs::path results = run.folder / "results";
    fs::create_directories(results);

    std::vector<std::unique_ptr<ServedCard>> cards;
    std::vector<GuestDisk> disks;
    std::ofstream plan(results / "plan");
    plan << VEXLORN_CLI_PATH << "\n" << kReinsertQuestion << "\n";
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const std::string serial = "card" + std::to_string(k);
        cards.push_back(std::make_unique<ServedCard>(cases[k], run.folder / serial));
        if (!cards.back()->skipReason.empty()) return Skipped(cards.back()->skipReason);
        EXPECT_TRUE(cards.back()->error.empty()) << cases[k].Name() << ": " << cards.back()->error;
        if (!cards.back()->error.empty()) return run;
        disks.push_back({cards.back()->server->ImagePath(), serial});
        plan << cases[k].Name() << "\t" << KernelFileSystemType(cases[k].fileSystem) << "\t"
             << serial << "\t" << (cases[k].quick ? "quick" : "full") << "\n";
    }
    plan.close();

    // A card the guest is done with gives back the memory its store took.
    const bool poweredOff = guest.Run(disks, results.string(), kGuestLimit, [&] {
        for (std::size_t k = 0; k < cases.size(); ++k)
            if (cards[k]->server->Running() && fs::exists(results / (cases[k].Name() + ".outcome")))
                cards[k]->server->Stop();
    });
    EXPECT_TRUE(poweredOff) << guest.Error() << "\n" << Tail(guest.Console(), 4000);
    std::ofstream(results / "console.log") << guest.Console();
    cards.clear();
    for (const Case& c : cases) run.outcomes.push_back(ReadOutcome(results, c.Name()));
    run.accelerator = guest.Accelerator();
    return run;
}

// The folder goes once everything held; else it stays for a look.
void LeaveOrRemove(const GuestRun& run) {
    if (::testing::Test::HasFailure())
        std::printf("What the guest left: %s\n", run.folder.c_str());
    else
        fs::remove_all(run.folder);
}

TEST(KernelFileSystems, CounterfeitCardsGetTheProblemVerdictAndTheirRealSize) {
    const auto started = std::chrono::steady_clock::now();
    const std::vector<Case> cases = AllCases();
    const GuestRun run = RunInGuest(cases);
    if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
    ASSERT_EQ(run.outcomes.size(), cases.size());
    const std::vector<Outcome>& outcomes = run.outcomes;
    std::printf("Kernel file systems in a qemu guest (%s): announced %llu MiB\n",
                run.accelerator.c_str(), static_cast<unsigned long long>(kAnnouncedBytes / kMiB));
    std::printf("%-20s %-5s %6s | %-7s %-9s %8s %-8s %8s %-9s %-8s %8s | %-3s %6s %7s\n", "kind",
                "fs", "real", "verdict", "writeEnd", "found", "along", "estimate", "source",
                "along", "past", "re", "status", "seconds");
    for (std::size_t k = 0; k < cases.size(); ++k) PrintRow(cases[k], outcomes[k]);
    std::printf(
        "real, found, estimate, past (written less real): MiB; an honest card's real size is the "
        "room its file system offered; re: mounted again\n");

    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].Name());
        if (outcomes[k].Ran())
            ExpectReported(cases[k], outcomes[k]);
        else
            ADD_FAILURE() << "the guest did not run this case";
    }
    std::printf("Wall time: %.0f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    LeaveOrRemove(run);
}

const char* QuickKind(const Case& c) {
    if (!c.counterfeit) return "noneFound";
    switch (c.config.pastRealSize) {
        case Past::wrapAround:
            return "wraps";
        case Past::discard:
            return "dropsWrites";
        case Past::ioError:
            return "failsPastRealSize";
    }
    return "";
}

TEST(KernelFileSystems, TheQuickCheckTellsCounterfeitsAndLeavesTheUsersFileAsItWas) {
    const std::vector<Case> cases = QuickCases();
    const GuestRun run = RunInGuest(cases);
    if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
    ASSERT_EQ(run.outcomes.size(), cases.size());
    std::printf("The quick check on kernel file systems in a qemu guest (%s)\n",
                run.accelerator.c_str());
    std::printf("%-20s %-5s %6s %6s | %-17s %8s %6s %9s %7s | %-6s %-7s %8s %6s\n", "kind", "fs",
                "announ", "real", "kind found", "real", "places", "written", "seconds", "intact",
                "mounted", "journals", "status");
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const Outcome& outcome = run.outcomes[k];
        const json& report = outcome.report;
        const auto number = [&](const char* key) {
            return report.is_object() && report.contains(key) ? report[key].get<double>() : 0.0;
        };
        std::printf("%-20s %-5s %6.0f %6.0f | %-17s %8.1f %6.0f %9.1f %7.1f | %-6s %-7s %8s %6s\n",
                    c.kind.c_str(), KernelFileSystemType(c.fileSystem),
                    MiB(static_cast<double>(c.config.announcedBytes)),
                    MiB(static_cast<double>(c.realBytes)),
                    report.is_object() ? report.value("kind", "").c_str() : "-",
                    MiB(number("realSizeBytes")), number("placesChecked"),
                    MiB(number("bytesWritten")), number("seconds"), outcome.Field("intact").c_str(),
                    outcome.Field("remounted").c_str(), outcome.Field("journalsLeft").c_str(),
                    outcome.Field("status").c_str());
    }
    std::printf(
        "sizes in MiB; intact: the user's file read back the same from the card mounted "
        "afresh; mounted: mounted again by the program; journals: left on the system disk\n");

    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const Outcome& outcome = run.outcomes[k];
        SCOPED_TRACE(c.Name());
        if (!outcome.Ran()) {
            ADD_FAILURE() << "the guest did not run this case";
            continue;
        }
        EXPECT_EQ(outcome.Field("mounted"), "yes") << outcome.errors;
        EXPECT_EQ(outcome.Field("status"), c.counterfeit ? "1" : "0") << Tail(outcome.errors, 2000);
        EXPECT_EQ(outcome.Field("remounted"), "yes") << Tail(outcome.errors, 2000);
        EXPECT_EQ(outcome.Field("intact"), "yes") << Tail(outcome.errors, 2000);
        EXPECT_EQ(outcome.Field("journalsLeft"), "0");
        const json& report = outcome.report;
        if (!report.is_object()) {
            ADD_FAILURE() << "no JSON report; its standard error:\n" << Tail(outcome.errors, 2000);
            continue;
        }
        EXPECT_EQ(report["kind"], QuickKind(c));
        EXPECT_EQ(report["restore"]["complete"], true);
        if (c.counterfeit) {
            EXPECT_NEAR(MiB(report["realSizeBytes"].get<double>()),
                        MiB(static_cast<double>(c.realBytes)), MiB(Tolerance(c.realBytes)));
        }
    }
    LeaveOrRemove(run);
}

}  // namespace
