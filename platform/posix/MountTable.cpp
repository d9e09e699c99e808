/*
 * Parses the Linux mount table by reading it whole, cutting it into lines and splitting each line
 * on single spaces. Numeric fields must parse exactly and path fields are unescaped. A line that
 * does not fit the layout is dropped without failing the whole table.
 */
#include "platform/posix/MountTable.h"

#include <sys/sysmacros.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <utility>

namespace {

// Every separator ends a part, so empty parts are kept: "a,,b" gives "a", "", "b", and an empty
// text gives one empty part.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

bool IsOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

// The mount table writes space, tab, newline and backslash in paths as \ooo.
std::string DecodeField(std::string_view field) {
    std::string decoded;
    decoded.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && IsOctalDigit(field[i + 1]) &&
            IsOctalDigit(field[i + 2]) && IsOctalDigit(field[i + 3])) {
            // Example: \040 gives 0*64 + 4*8 + 0 = 32, a space. A backslash without three octal
            // digits after it is kept as it is.
            decoded.push_back(static_cast<char>((field[i + 1] - '0') * 64 +
                                                (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            decoded.push_back(field[i]);
        }
    }
    return decoded;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& number) {
    // The whole text must be used up: "12x" or an empty text fails, and so does a value outside
    // Number's range.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size();
}

std::optional<dev_t> ParseDeviceNumber(std::string_view text) {
    const std::size_t colon = text.find(':');
    unsigned majorNumber = 0;
    unsigned minorNumber = 0;
    // Example: "8:17" gives makedev(8, 17). A missing colon or a side that is not a plain decimal
    // number gives nothing.
    if (colon == std::string_view::npos || !ParseNumber(text.substr(0, colon), majorNumber) ||
        !ParseNumber(text.substr(colon + 1), minorNumber)) {
        return std::nullopt;
    }
    return makedev(majorNumber, minorNumber);
}

// Fields: id, parent id, major:minor, root, mount point, options, optional fields ending with
// "-", then file system type, source and super options.
std::optional<Mount> ParseMountLine(std::string_view line) {
    const std::vector<std::string_view> fields = Split(line, ' ');
    constexpr std::size_t kFixedFields = 6;
    std::size_t separator = kFixedFields;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    // Needs three fields after "-", which is looked for only from the seventh field on. This also
    // rejects lines without "-" or with fewer than six fixed fields, so the fields read below
    // exist.
    if (separator + 3 >= fields.size()) return std::nullopt;
    Mount mount;
    const std::optional<dev_t> device = ParseDeviceNumber(fields[2]);
    if (!ParseNumber(fields[0], mount.id) || !ParseNumber(fields[1], mount.parentId) || !device) {
        return std::nullopt;
    }
    mount.device = *device;
    mount.root = DecodeField(fields[3]);
    mount.mountPoint = DecodeField(fields[4]);
    mount.options = fields[5];
    mount.fileSystemType = DecodeField(fields[separator + 1]);
    mount.source = DecodeField(fields[separator + 2]);
    mount.superOptions = fields[separator + 3];
    return mount;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // Only a bad stream counts as failure; reaching the end of the file does not.
    if (file.bad()) return std::nullopt;
    return text;
}

std::string ReadAttribute(const std::string& path) {
    std::string text = ReadWholeFile(path).value_or(std::string());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::vector<Mount> ReadMountTable(const std::string& path) {
    std::vector<Mount> table;
    const std::optional<std::string> text = ReadWholeFile(path);
    if (!text) return table;
    // The empty line after the final newline fails to parse and is skipped like any malformed
    // line.
    for (std::string_view line : Split(*text, '\n')) {
        if (std::optional<Mount> mount = ParseMountLine(line)) table.push_back(std::move(*mount));
    }
    return table;
}

bool HasOption(std::string_view options, std::string_view option) {
    // Whole entries only: "ro" is found in "ro,noatime" but not in "errors=remount-ro".
    for (std::string_view candidate : Split(options, ',')) {
        if (candidate == option) return true;
    }
    return false;
}
