#include "platform/MediumLockFile.h"

#include <cstddef>
#include <cstdint>

namespace {

// Names up to this long hold the whole escaped key; longer ones are cut and hashed, and at
// kKeptOfALongKey + 1 + 16 characters they are longer than any of the first kind, so that the two
// kinds never meet.
constexpr std::size_t kLongestWholeKey = 64;
constexpr std::size_t kKeptOfALongKey = 48;

constexpr char kHexDigits[] = "0123456789abcdef";

bool KeptAsIs(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// 64-bit FNV-1a: keys are not chosen to collide, so a fast hash keeps them apart.
std::uint64_t Hash(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3u;
    }
    return hash;
}

}  // namespace

std::string MediumLockFileName(const std::string& key) {
    std::string escaped;
    for (unsigned char c : key) {
        if (KeptAsIs(c)) {
            escaped += static_cast<char>(c);
        } else {
            escaped += '_';
            escaped += kHexDigits[c >> 4];
            escaped += kHexDigits[c & 0xf];
        }
    }
    if (escaped.size() > kLongestWholeKey) {
        escaped.resize(kKeptOfALongKey);
        escaped += '-';
        const std::uint64_t hash = Hash(key);
        for (int shift = 60; shift >= 0; shift -= 4) escaped += kHexDigits[(hash >> shift) & 0xf];
    }
    return "vexlorn-" + escaped;
}
