// The tokens of a resource script, and the character classes its names and numbers are made of.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace resource_script {

enum class TokenKind { Name, Number, String, Symbol, End };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;  // the name, the symbol, or the string with its escapes resolved
    std::int64_t number = 0;
    int line = 0;
};

// The token as an error message names it.
std::string Describe(const Token& token);

// Keywords and style names compare without regard to case, as the resource compiler reads them.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

constexpr bool IsNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool IsNameChar(char c) {
    return IsNameStart(c) || IsDigit(c);
}
constexpr bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace resource_script
