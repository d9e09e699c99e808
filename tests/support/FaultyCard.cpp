/*
 * Keeps a card's bytes in an anonymous memory map of its real size and sends every transfer
 * through the card model. Clip cuts the transfer at the announced capacity, and the model may then
 * fail it whole. Locate splits the rest into runs that either reach a store offset or reach
 * nothing. The server options become "--name=value" strings and are parsed back by a pair of
 * functions that must agree on the names and on the order of kPastRealSizeNames. Load fills the
 * store before any transfer.
 */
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

// Both directions index this array by the enum's value, so its order must follow PastRealSize.
constexpr std::string_view kPastRealSizeNames[] = {"wrap", "discard", "eio"};

// Accepts only a whole unsigned decimal: empty text, a sign, trailing characters as in "1e6", or a
// value past 64 bits all give nullopt.
std::optional<std::uint64_t> Number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::vector<std::string> FaultyCardServerOptions::ToArguments() const {
    std::vector<std::string> options = {
        "--announced=" + std::to_string(card.announcedBytes),
        "--real=" + std::to_string(card.realBytes),
        "--past-real-size=" +
            std::string(kPastRealSizeNames[static_cast<std::size_t>(card.pastRealSize)]),
        "--keep=" + std::to_string(card.wrapKeepsBytes),
        "--erased=" + std::to_string(card.erasedValue),
    };
    // Optional settings appear only when they are set, so unset ones parse back to their defaults.
    if (card.stopStoringAfterBytes)
        options.push_back("--stop-storing-after=" + std::to_string(*card.stopStoringAfterBytes));
    if (card.bitRotEveryNthPage != 0)
        options.push_back("--bit-rot-every-nth-page=" + std::to_string(card.bitRotEveryNthPage));
    if (speeds.writeBytesPerSecond != 0)
        options.push_back("--write-rate=" + std::to_string(speeds.writeBytesPerSecond));
    if (speeds.readBytesPerSecond != 0)
        options.push_back("--read-rate=" + std::to_string(speeds.readBytesPerSecond));
    return options;
}

std::optional<FaultyCardServerOptions> FaultyCardServerOptions::FromArguments(
    const std::vector<std::string>& options) {
    FaultyCardServerOptions given;
    CardModelConfig& card = given.card;
    for (const std::string& option : options) {
        const std::size_t equals = option.find('=');
        // The name lies between "--" and the first '='; any option not of that form refuses the
        // whole list.
        if (option.rfind("--", 0) != 0 || equals == std::string::npos) return std::nullopt;
        const std::string_view name = std::string_view(option).substr(2, equals - 2);
        const std::string_view text = std::string_view(option).substr(equals + 1);
        if (name == "past-real-size") {
            const auto* found =
                std::find(std::begin(kPastRealSizeNames), std::end(kPastRealSizeNames), text);
            if (found == std::end(kPastRealSizeNames)) return std::nullopt;
            card.pastRealSize =
                static_cast<CardModelConfig::PastRealSize>(found - std::begin(kPastRealSizeNames));
            continue;
        }
        const std::optional<std::uint64_t> value = Number(text);
        if (!value) return std::nullopt;
        if (name == "announced") {
            card.announcedBytes = *value;
        } else if (name == "real") {
            card.realBytes = *value;
        } else if (name == "keep") {
            card.wrapKeepsBytes = *value;
        } else if (name == "erased" && *value <= 0xFF) {
            card.erasedValue = static_cast<std::uint8_t>(*value);
        } else if (name == "stop-storing-after") {
            card.stopStoringAfterBytes = *value;
        } else if (name == "bit-rot-every-nth-page") {
            card.bitRotEveryNthPage = *value;
        } else if (name == "write-rate") {
            given.speeds.writeBytesPerSecond = *value;
        } else if (name == "read-rate") {
            given.speeds.readBytesPerSecond = *value;
        } else {
            return std::nullopt;
        }
    }
    // The test expects a real size above the announced one, and a kept start as large as the real
    // size, to be refused here.
    if (card.announcedBytes == 0 || !CardModel::IsConsistent(card)) return std::nullopt;
    return given;
}

FaultyCard::FaultyCard(const CardModelConfig& config) : m_model(config) {
    // Pages are taken as they are written, so a large card that stores little costs little.
    void* store = ::mmap(nullptr, m_model.RealBytes(), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (store == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "mmap");
    m_store = static_cast<std::uint8_t*>(store);
}

FaultyCard::~FaultyCard() {
    ::munmap(m_store, m_model.RealBytes());
}

bool FaultyCard::Load(const std::string& path) {
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    // Only the image's data is copied: its holes read as zeros, as the store already does.
    const auto real = static_cast<off_t>(m_model.RealBytes());
    bool loaded = true;
    // Walks the file's data extents with SEEK_DATA and SEEK_HOLE, copying each to the same store
    // offset; past the last extent lseek returns -1, which ends the loop with loaded still true.
    for (off_t data = ::lseek(file, 0, SEEK_DATA); data >= 0 && data < real && loaded;) {
        // An extent running past the real size is cut at it, so the copy stays inside the store.
        const off_t hole = std::min(::lseek(file, data, SEEK_HOLE), real);
        while (data < hole && loaded) {
            const ssize_t got =
                ::pread(file, m_store + data, static_cast<std::size_t>(hole - data), data);
            if (got > 0) data += got;
            // An interrupted pread is retried; end of file or any other error stops the load and
            // returns false.
            loaded = got > 0 || (got < 0 && errno == EINTR);
        }
        if (loaded) data = ::lseek(file, hole, SEEK_DATA);
    }
    ::close(file);
    return loaded;
}

// With 1 MiB announced, offset 1 MiB - 1 KiB and count 4096 give 1024; an offset at or past the
// capacity gives 0.
std::size_t FaultyCard::Clip(std::size_t count, std::uint64_t offset) const {
    if (offset >= AnnouncedBytes()) return 0;
    return static_cast<std::size_t>(std::min<std::uint64_t>(count, AnnouncedBytes() - offset));
}

long FaultyCard::Read(std::uint8_t* buffer, std::size_t count, std::uint64_t offset) {
    count = Clip(count, offset);
    // The model judges the whole clipped range, so a failing transfer moves no byte; the test
    // expects a write crossing the real size to leave its lower half unchanged.
    if (m_model.FailsTransfer(offset, count)) return -EIO;
    const std::uint64_t end = offset + count;
    for (std::uint64_t at = offset; at < end;) {
        // Each run starts at at and stops at end or sooner; a run without a store offset reads as
        // the erased value.
        const CardModel::Place place = m_model.Locate(at, end);
        std::uint8_t* into = buffer + (at - offset);
        if (place.storeOffset) {
            std::memcpy(into, m_store + *place.storeOffset, place.length);
            // Rot is given the caller's copy and only the store offset, so the stored bytes stay
            // as written.
            m_model.Rot(*place.storeOffset, into, place.length);
        } else {
            std::memset(into, m_model.Config().erasedValue, place.length);
        }
        at += place.length;
    }
    return static_cast<long>(count);
}

long FaultyCard::Write(const std::uint8_t* buffer, std::size_t count, std::uint64_t offset) {
    count = Clip(count, offset);
    if (m_model.FailsTransfer(offset, count)) return -EIO;
    const std::uint64_t end = offset + count;
    // The number of leading bytes of this write that are kept, given those written before; all
    // clipped bytes count toward the total. With storing stopped after 6144 bytes, three 4096-byte
    // writes keep 4096, 2048 and 0.
    const std::uint64_t storing = m_model.StoredPart(m_bytesWritten, count);
    m_bytesWritten += count;
    for (std::uint64_t at = offset; at < end && at - offset < storing;) {
        const CardModel::Place place = m_model.Locate(at, end);
        // Runs are cut where the kept bytes end, yet the write still reports the full count.
        const std::uint64_t length = std::min(place.length, storing - (at - offset));
        if (place.storeOffset)
            std::memcpy(m_store + *place.storeOffset, buffer + (at - offset), length);
        at += length;
    }
    return static_cast<long>(count);
}
