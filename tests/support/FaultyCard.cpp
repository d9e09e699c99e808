#include "support/FaultyCard.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

namespace {

constexpr std::string_view kPastRealSizeNames[] = {"wrap", "discard", "eio"};

std::optional<std::uint64_t> Number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::vector<std::string> FaultyCardConfig::ToArguments() const {
    std::vector<std::string> options = {
        "--announced=" + std::to_string(announcedBytes),
        "--real=" + std::to_string(realBytes),
        "--past-real-size=" +
            std::string(kPastRealSizeNames[static_cast<std::size_t>(pastRealSize)]),
        "--keep=" + std::to_string(wrapKeepsBytes),
        "--erased=" + std::to_string(erasedValue),
    };
    if (stopStoringAfterBytes)
        options.push_back("--stop-storing-after=" + std::to_string(*stopStoringAfterBytes));
    if (writeBytesPerSecond != 0)
        options.push_back("--write-rate=" + std::to_string(writeBytesPerSecond));
    if (readBytesPerSecond != 0)
        options.push_back("--read-rate=" + std::to_string(readBytesPerSecond));
    return options;
}

std::optional<FaultyCardConfig> FaultyCardConfig::FromArguments(
    const std::vector<std::string>& options) {
    FaultyCardConfig config;
    for (const std::string& option : options) {
        const std::size_t equals = option.find('=');
        if (option.rfind("--", 0) != 0 || equals == std::string::npos) return std::nullopt;
        const std::string_view name = std::string_view(option).substr(2, equals - 2);
        const std::string_view text = std::string_view(option).substr(equals + 1);
        if (name == "past-real-size") {
            const auto* found =
                std::find(std::begin(kPastRealSizeNames), std::end(kPastRealSizeNames), text);
            if (found == std::end(kPastRealSizeNames)) return std::nullopt;
            config.pastRealSize = static_cast<PastRealSize>(found - std::begin(kPastRealSizeNames));
            continue;
        }
        const std::optional<std::uint64_t> value = Number(text);
        if (!value) return std::nullopt;
        if (name == "announced") {
            config.announcedBytes = *value;
        } else if (name == "real") {
            config.realBytes = *value;
        } else if (name == "keep") {
            config.wrapKeepsBytes = *value;
        } else if (name == "erased" && *value <= 0xFF) {
            config.erasedValue = static_cast<std::uint8_t>(*value);
        } else if (name == "stop-storing-after") {
            config.stopStoringAfterBytes = *value;
        } else if (name == "write-rate") {
            config.writeBytesPerSecond = *value;
        } else if (name == "read-rate") {
            config.readBytesPerSecond = *value;
        } else {
            return std::nullopt;
        }
    }
    if (config.realBytes == 0 || config.realBytes > config.announcedBytes ||
        config.wrapKeepsBytes >= config.realBytes)
        return std::nullopt;
    return config;
}

FaultyCard::FaultyCard(const FaultyCardConfig& config) : m_config(config) {
    // Pages are taken as they are written, so a large card that stores little costs little.
    void* store = ::mmap(nullptr, m_config.realBytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (store == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "mmap");
    m_store = static_cast<std::uint8_t*>(store);
}

FaultyCard::~FaultyCard() {
    ::munmap(m_store, m_config.realBytes);
}

bool FaultyCard::Load(const std::string& path) {
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    // Only the image's data is copied: its holes read as zeros, as the store already does.
    const auto real = static_cast<off_t>(m_config.realBytes);
    bool loaded = true;
    for (off_t data = ::lseek(file, 0, SEEK_DATA); data >= 0 && data < real && loaded;) {
        const off_t hole = std::min(::lseek(file, data, SEEK_HOLE), real);
        while (data < hole && loaded) {
            const ssize_t got =
                ::pread(file, m_store + data, static_cast<std::size_t>(hole - data), data);
            if (got > 0) data += got;
            loaded = got > 0 || (got < 0 && errno == EINTR);
        }
        if (loaded) data = ::lseek(file, hole, SEEK_DATA);
    }
    ::close(file);
    return loaded;
}

std::size_t FaultyCard::Clip(std::size_t count, std::uint64_t offset) const {
    if (offset >= m_config.announcedBytes) return 0;
    return static_cast<std::size_t>(std::min<std::uint64_t>(count, AnnouncedBytes() - offset));
}

FaultyCard::Place FaultyCard::Locate(std::uint64_t offset, std::uint64_t end) const {
    const std::uint64_t real = m_config.realBytes;
    if (offset < real) return {offset, std::min(end, real) - offset};
    if (m_config.pastRealSize != FaultyCardConfig::PastRealSize::wrapAround)
        return {std::nullopt, end - offset};
    const std::uint64_t keep = m_config.wrapKeepsBytes;
    const std::uint64_t intoWrapped = (offset - real) % (real - keep);
    return {keep + intoWrapped, std::min(end - offset, real - keep - intoWrapped)};
}

long FaultyCard::Read(std::uint8_t* buffer, std::size_t count, std::uint64_t offset) {
    count = Clip(count, offset);
    const std::uint64_t end = offset + count;
    if (m_config.pastRealSize == FaultyCardConfig::PastRealSize::ioError &&
        end > m_config.realBytes)
        return -EIO;
    for (std::uint64_t at = offset; at < end;) {
        const Place place = Locate(at, end);
        std::uint8_t* into = buffer + (at - offset);
        if (place.storeOffset)
            std::memcpy(into, m_store + *place.storeOffset, place.length);
        else
            std::memset(into, m_config.erasedValue, place.length);
        at += place.length;
    }
    return static_cast<long>(count);
}

long FaultyCard::Write(const std::uint8_t* buffer, std::size_t count, std::uint64_t offset) {
    count = Clip(count, offset);
    const std::uint64_t end = offset + count;
    if (m_config.pastRealSize == FaultyCardConfig::PastRealSize::ioError &&
        end > m_config.realBytes)
        return -EIO;
    // The bytes still stored before the card stops storing.
    std::uint64_t storing = count;
    if (m_config.stopStoringAfterBytes)
        storing = *m_config.stopStoringAfterBytes -
                  std::min(*m_config.stopStoringAfterBytes, m_bytesWritten);
    m_bytesWritten += count;
    for (std::uint64_t at = offset; at < end && at - offset < storing;) {
        const Place place = Locate(at, end);
        const std::uint64_t length = std::min(place.length, storing - (at - offset));
        if (place.storeOffset)
            std::memcpy(m_store + *place.storeOffset, buffer + (at - offset), length);
        at += length;
    }
    return static_cast<long>(count);
}
