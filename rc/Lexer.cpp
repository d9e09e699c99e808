/*
 * A scanner over a string_view of the caller's text, which must outlive it: m_pos and m_line
 * advance together, and m_lineStart says whether no token has been read since the last line break,
 * which is how SkipBlanks recognises a directive. Read expects to stand on a token's first
 * character, so SkipBlanks comes before it. TakeRestOfLine lets the preprocessor take a
 * directive's line raw and tokenize it afterwards with TokenizeLine. Errors carry the line where
 * they were found.
 */
#include "rc/Lexer.h"

#include "rc/ResourceScriptError.h"

namespace resource_script {

namespace {

std::string DescribeCharacter(char c) {
    // Printable ASCII is shown quoted; space, control characters and bytes from 0x80 up are shown
    // as two hex digits, a tab as 0x09.
    if (c > ' ' && c < 0x7F) return std::string("'") + c + "'";
    static constexpr char HEX[] = "0123456789ABCDEF";
    unsigned byte = static_cast<unsigned char>(c);
    return std::string("0x") + HEX[byte >> 4] + HEX[byte & 0xF];
}

}  // namespace

Lexer::Lexer(std::string_view text, int firstLine) : m_text(text), m_line(firstLine) {
    // A UTF-8 byte order mark at the very start is passed over.
    if (m_text.starts_with("\xEF\xBB\xBF")) m_pos = 3;
}

bool Lexer::SkipBlanks() {
    while (m_pos < m_text.size()) {
        char c = m_text[m_pos];
        if (c == '\n') {
            ++m_line;
            ++m_pos;
            m_lineStart = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++m_pos;
        } else if (m_text.substr(m_pos).starts_with("//")) {
            while (m_pos < m_text.size() && m_text[m_pos] != '\n') ++m_pos;
        } else if (m_text.substr(m_pos).starts_with("/*")) {
            SkipBlockComment();
        } else {
            // Any other character stays unread; it is a directive only when it is '#' and no token
            // has been read on this line.
            return c == '#' && m_lineStart;
        }
    }
    return false;
}

std::string_view Lexer::TakeRestOfLine() {
    std::size_t end = m_text.find('\n', m_pos);
    if (end == std::string_view::npos) end = m_text.size();
    std::string_view rest = m_text.substr(m_pos, end - m_pos);
    m_pos = end;
    // For CRLF line ends the '\r' is dropped; the '\n' stays for SkipBlanks to count.
    if (rest.ends_with('\r')) rest.remove_suffix(1);
    return rest;
}

Token Lexer::Read() {
    // Cleared even at the end, so a '#' later on this line is no directive.
    m_lineStart = false;
    Token token;
    token.line = m_line;
    // At the end the default-built token is returned, carrying only the line.
    if (AtEnd()) return token;
    char c = m_text[m_pos];
    if (IsNameStart(c)) {
        std::size_t start = m_pos;
        while (m_pos < m_text.size() && IsNameChar(m_text[m_pos])) ++m_pos;
        token.kind = TokenKind::Name;
        token.text = m_text.substr(start, m_pos - start);
    } else if (IsDigit(c)) {
        ReadNumber(token);
    } else if (c == '"') {
        ReadString(token);
    } else if (m_text.substr(m_pos).starts_with("&&") || m_text.substr(m_pos).starts_with("||")) {
        token.kind = TokenKind::Symbol;
        token.text = m_text.substr(m_pos, 2);
        m_pos += 2;
    } else if (std::string_view(",|(){}-+~!&").find(c) != std::string_view::npos) {
        token.kind = TokenKind::Symbol;
        token.text = std::string(1, c);
        ++m_pos;
    } else {
        throw ResourceScriptError(m_line, "unexpected character " + DescribeCharacter(c));
    }
    return token;
}

void Lexer::SkipBlockComment() {
    int startLine = m_line;
    m_pos += 2;
    // Lines inside the comment are counted; an unclosed one is reported at the line where it
    // began.
    while (!m_text.substr(m_pos).starts_with("*/")) {
        if (AtEnd()) throw ResourceScriptError(startLine, "comment not closed with */");
        if (m_text[m_pos] == '\n') {
            ++m_line;
            m_lineStart = true;
        }
        ++m_pos;
    }
    m_pos += 2;
}

// Decimal or 0x hexadecimal, optionally followed by the suffixes L and U.
void Lexer::ReadNumber(Token& token) {
    std::size_t start = m_pos;
    bool hex = m_text.substr(m_pos).starts_with("0x") || m_text.substr(m_pos).starts_with("0X");
    if (hex) m_pos += 2;
    std::size_t digits = m_pos;
    std::uint64_t value = 0;
    bool tooLarge = false;
    while (m_pos < m_text.size() && (hex ? IsHexDigit(m_text[m_pos]) : IsDigit(m_text[m_pos]))) {
        char d = m_text[m_pos++];
        // OR-ing 0x20 lowers a letter's case, so 'A' and 'a' both give 10.
        unsigned digit = IsDigit(d) ? d - '0' : (d | 0x20) - 'a' + 10;
        value = value * (hex ? 16 : 10) + digit;
        // Once set the flag stays set, so a later wrap of value in 64 bits cannot hide the
        // overflow.
        tooLarge = tooLarge || value > 0xFFFFFFFFu;
    }
    // The suffixes are taken in any number and order, so "1UL" and "1LLL" both pass.
    while (m_pos < m_text.size() &&
           std::string_view("lLuU").find(m_text[m_pos]) != std::string_view::npos)
        ++m_pos;
    // Bad with no digits ("0x" alone) or with a name character right after ("12ab", "0x1g"); the
    // rest of that word is consumed so the message shows all of it.
    bool bad = m_pos == digits || (m_pos < m_text.size() && IsNameChar(m_text[m_pos]));
    while (m_pos < m_text.size() && IsNameChar(m_text[m_pos])) ++m_pos;
    std::string written(m_text.substr(start, m_pos - start));
    if (bad) throw ResourceScriptError(m_line, "bad number '" + written + "'");
    // 4294967295 passes; 0x100000000 is refused.
    if (tooLarge) throw ResourceScriptError(m_line, "number " + written + " exceeds 32 bits");
    token.kind = TokenKind::Number;
    token.text = written;
    token.number = static_cast<std::int64_t>(value);
}

// A quoted string: "" stands for one quote; escapes \r \n \t \\ and \".
void Lexer::ReadString(Token& token) {
    int startLine = m_line;
    ++m_pos;
    token.kind = TokenKind::String;
    for (;;) {
        // A carriage return ends the line here too.
        if (AtEnd() || m_text[m_pos] == '\n' || m_text[m_pos] == '\r')
            throw ResourceScriptError(startLine, "string not closed on its line");
        char c = m_text[m_pos++];
        if (c == '"') {
            // A doubled quote stands for one quote and does not close the string.
            if (m_pos < m_text.size() && m_text[m_pos] == '"') {
                token.text += '"';
                ++m_pos;
                continue;
            }
            return;
        }
        if (c != '\\') {
            token.text += c;
            continue;
        }
        // A backslash as the text's last character gives '\0', which the default case refuses.
        char escaped = m_pos < m_text.size() ? m_text[m_pos++] : '\0';
        switch (escaped) {
            case 'r':
                token.text += '\r';
                break;
            case 'n':
                token.text += '\n';
                break;
            case 't':
                token.text += '\t';
                break;
            case '\\':
            case '"':
                token.text += escaped;
                break;
            default:
                throw ResourceScriptError(
                    m_line, "unknown escape \\" + std::string(1, escaped) + " in a string");
        }
    }
}

// Tokenizes a directive's text with its own line number, so errors name that line; comments in it
// are skipped, and a '#' among its tokens is refused by Read.
std::vector<Token> TokenizeLine(std::string_view text, int line) {
    Lexer lexer(text, line);
    std::vector<Token> tokens;
    for (;;) {
        lexer.SkipBlanks();
        Token token = lexer.Read();
        if (token.kind == TokenKind::End) return tokens;
        tokens.push_back(std::move(token));
    }
}

}  // namespace resource_script
