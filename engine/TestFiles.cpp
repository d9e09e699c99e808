/*
 * Builds the 256-byte pattern and stamps a run id, file number and block index into its first 12
 * bytes, little-endian. It also forms and parses test file names, and checks whether a file's
 * first block is this program's, or this run's, for the clean-up.
 */
#include "engine/TestFiles.h"

#include <cctype>
#include <cstring>

Block TestPattern() {
    Block pattern;
    for (std::uint32_t k = 0; k < BYTES_PER_BLOCK; ++k) pattern[k] = static_cast<std::uint8_t>(k);
    return pattern;
}

bool HoldsPatternAfterStamp(const std::uint8_t* block) {
    // Built once on first use and compared from byte kStampBytes on, so any stamp passes.
    static const Block pattern = TestPattern();
    return std::memcmp(block + kStampBytes, pattern.data() + kStampBytes,
                       BYTES_PER_BLOCK - kStampBytes) == 0;
}

// Starts at block index 0; callers move it along with SetBlockIndex before each comparison.
StampedBlock::StampedBlock(std::uint32_t runId, std::uint32_t fileNumber) : m_bytes(TestPattern()) {
    Store(0, runId);
    Store(4, fileNumber);
    Store(8, 0);
}

void StampedBlock::SetFileNumber(std::uint32_t fileNumber) {
    Store(4, fileNumber);
}

void StampedBlock::SetBlockIndex(std::uint32_t blockIndex) {
    Store(8, blockIndex);
}

// Low byte first: 0x01020304 is stored as 04 03 02 01.
void StampedBlock::Store(std::size_t offset, std::uint32_t value) {
    for (std::size_t k = 0; k < 4; ++k)
        m_bytes[offset + k] = static_cast<std::uint8_t>(value >> (8 * k));
}

bool StampedBlock::Matches(const std::uint8_t* block) const {
    return std::memcmp(block, m_bytes.data(), BYTES_PER_BLOCK) == 0;
}

std::string TestFileName(const std::string& root, std::uint32_t fileNumber) {
    return root + "test" + std::to_string(fileNumber) + kTestFileSuffix;
}

std::optional<std::uint32_t> TestFileNumberOf(std::string_view name) {
    // Lowers only the text, so start must already be lower case, as "test" and kTestFileSuffix
    // are.
    const auto startsWithIgnoringCase = [](std::string_view text, std::string_view start) {
        if (text.size() < start.size()) return false;
        for (std::size_t k = 0; k < start.size(); ++k)
            if (std::tolower(static_cast<unsigned char>(text[k])) != start[k]) return false;
        return true;
    };
    const std::string_view stem = "test";
    const std::string_view suffix = kTestFileSuffix;
    // Demands at least one character between stem and suffix: "test.vexlorn" gives nothing.
    if (name.size() <= stem.size() + suffix.size() || !startsWithIgnoringCase(name, stem) ||
        !startsWithIgnoringCase(name.substr(name.size() - suffix.size()), suffix))
        return std::nullopt;
    const std::string_view digits =
        name.substr(stem.size(), name.size() - stem.size() - suffix.size());
    // Eleven digits or more cannot fit 32 bits, and a leading zero is refused so "test07" gives
    // nothing while "test0" gives 0.
    if (digits.size() > 10 || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
    std::uint64_t number = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9') return std::nullopt;
        number = number * 10 + static_cast<std::uint64_t>(digit - '0');
    }
    // Ten digits can still overflow: "test4294967296.vexlorn" gives nothing.
    if (number > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(number);
}

bool IsStampedBlock(const std::uint8_t* bytes, std::uint32_t count) {
    // An empty file is one a run made and was stopped before it wrote: removing it loses nothing.
    if (count == 0) return true;
    return count >= BYTES_PER_BLOCK && HoldsPatternAfterStamp(bytes);
}

bool IsStampedBlockOfRun(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t runId) {
    if (count == 0) return true;
    if (!IsStampedBlock(bytes, count)) return false;
    std::uint32_t stamped = 0;
    // Reads bytes 0-3 low byte first, the reverse of Store(0, runId).
    for (std::size_t k = 0; k < 4; ++k) stamped |= std::uint32_t{bytes[k]} << (8 * k);
    return stamped == runId;
}
