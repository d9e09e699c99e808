// The command line of vexlorn-cli.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

struct CliOptions {
    std::string root;                            // the medium to test; empty with --simulate
    std::optional<std::uint64_t> simulateBytes;  // test a simulated card of this capacity
    std::optional<std::uint64_t> realBytes;      // ... that really holds only this much
    bool noPrompt = false;  // do not wait for the re-insertion; read past the cache instead
    bool allowNonRemovable = false;  // test a root that is not on a removable medium
    bool iops = false;      // after the test, measure random 4 KiB reads and writes (A1, A2)
    bool json = false;      // the report as JSON on standard output, the text on standard error
    std::string svgReport;  // where to write the report as a picture; empty: nowhere
    bool quick = false;     // check the card's raw device quickly instead of filling it
    bool help = false;
};

// Either the options or a one-line message saying what is wrong.
std::variant<CliOptions, std::string> ParseCliOptions(int argc, const char* const* argv);

// "512M", "4G", "1024", "2T": bytes, with binary suffixes K, M, G, T (case ignored).
std::optional<std::uint64_t> ParseSize(const std::string& text);

extern const char kCliUsage[];
