// Simulated cards the tests and benchmarks share: a card by its sizes, and the kinds of counterfeit
// that lose what is written past their real size.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

#include "sim/SimulatedMedium.h"

// A card announcing reported bytes, which stores only real bytes when that is given.
inline SimulatedMediumConfig Card(std::uint64_t reported,
                                  std::optional<std::uint64_t> real = std::nullopt) {
    SimulatedMediumConfig config;
    config.card.announcedBytes = reported;
    config.card.realBytes = real.value_or(0);
    return config;
}

// One way of losing data past the real size; make turns a card into such a counterfeit.
struct CounterfeitKind {
    const char* name;
    std::function<void(SimulatedMediumConfig& config, std::uint64_t real)> make;
};

inline void PrintTo(const CounterfeitKind& kind, std::ostream* out) {
    *out << kind.name;
}

// Every kind; the one that keeps its start keeps its first keptBytes (less than any real size it
// is given) out of the wrap.
inline std::vector<CounterfeitKind> CounterfeitKinds(std::uint64_t keptBytes) {
    using PastRealSize = CardModelConfig::PastRealSize;
    return {
        {"wraps", [](auto& c, std::uint64_t real) { c.card.realBytes = real; }},
        {"wrapsKeepingItsStart",
         [keptBytes](auto& c, std::uint64_t real) {
             c.card.realBytes = real;
             c.card.wrapKeepsBytes = keptBytes;
         }},
        {"discardsReading00",
         [](auto& c, std::uint64_t real) {
             c.card.realBytes = real;
             c.card.pastRealSize = PastRealSize::discard;
         }},
        {"discardsReadingFF",
         [](auto& c, std::uint64_t real) {
             c.card.realBytes = real;
             c.card.pastRealSize = PastRealSize::discard;
             c.card.erasedValue = 0xFF;
         }},
        {"stopsStoring", [](auto& c, std::uint64_t real) { c.card.stopStoringAfterBytes = real; }},
    };
}
