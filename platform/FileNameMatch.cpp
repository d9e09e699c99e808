/*
 * Compares a name's tail byte by byte with a suffix, folding only ASCII A-Z to lower case.
 */
#include "platform/FileNameMatch.h"

#include <algorithm>

namespace {

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool EndsWithIgnoringCase(std::string_view name, std::string_view suffix) {
    // An empty suffix matches any name.
    if (suffix.size() > name.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), name.end() - suffix.size(),
                      [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
}
