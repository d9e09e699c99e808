#include "engine/TestFiles.h"

#include <cstring>

Block TestPattern() {
    Block pattern;
    for (std::uint32_t k = 0; k < BYTES_PER_BLOCK; ++k) pattern[k] = static_cast<std::uint8_t>(k);
    return pattern;
}

bool HoldsPatternAfterStamp(const std::uint8_t* block) {
    static const Block pattern = TestPattern();
    return std::memcmp(block + kStampBytes, pattern.data() + kStampBytes,
                       BYTES_PER_BLOCK - kStampBytes) == 0;
}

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
