/*
 * Gives tokens a readable form for error messages and compares keywords ignoring ASCII case.
 */
#include "rc/Token.h"

namespace resource_script {

std::string Describe(const Token& token) {
    switch (token.kind) {
        case TokenKind::End:
            return "the end of the script";
        case TokenKind::String:
            return "the string \"" + token.text + "\"";
        default:
            return "'" + token.text + "'";
    }
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        char x = a[k], y = b[k];
        // Only ASCII letters are folded, so other bytes must match exactly, and strings of
        // different lengths never match.
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

}  // namespace resource_script
