/*
 * Gives a token source one token of lookahead: Peek fetches at most one token and holds it until
 * Take hands it over. The symbol, keyword and expect helpers test the held token, so a token that
 * does not match stays unconsumed for the next check. ReaderOf builds such a source from a fixed
 * list of tokens.
 */
#include "rc/TokenReader.h"

#include <memory>
#include <utility>

#include "rc/ResourceScriptError.h"

namespace resource_script {

TokenReader::TokenReader(std::function<Token()> source) : m_source(std::move(source)) {}

const Token& TokenReader::Peek() {
    if (!m_peeked) {
        m_next = m_source();
        m_peeked = true;
    }
    return m_next;
}

// Peek first so that Take works even with nothing held; clearing the flag makes the next Peek
// fetch a new token from the source.
Token TokenReader::Take() {
    Peek();
    m_peeked = false;
    return std::move(m_next);
}

bool TokenReader::PeekSymbol(std::string_view symbol) {
    return Peek().kind == TokenKind::Symbol && Peek().text == symbol;
}

bool TokenReader::PeekKeyword(std::string_view keyword) {
    return Peek().kind == TokenKind::Name && EqualsIgnoringCase(Peek().text, keyword);
}

bool TokenReader::TakeSymbol(std::string_view symbol) {
    if (!PeekSymbol(symbol)) return false;
    Take();
    return true;
}

bool TokenReader::TakeKeyword(std::string_view keyword) {
    if (!PeekKeyword(keyword)) return false;
    Take();
    return true;
}

// Nothing is consumed on failure, so the error names the token that stands where the symbol was
// due.
void TokenReader::ExpectSymbol(std::string_view symbol, std::string_view where) {
    if (!TakeSymbol(symbol))
        throw ResourceScriptError(Peek().line, "expected '" + std::string(symbol) + "' " +
                                                   std::string(where) + ", found " +
                                                   Describe(Peek()));
}

std::string TokenReader::ExpectString(std::string_view what) {
    if (Peek().kind != TokenKind::String)
        throw ResourceScriptError(
            Peek().line, "expected " + std::string(what) + " in quotes, found " + Describe(Peek()));
    return Take().text;
}

TokenReader ReaderOf(std::vector<Token> tokens, int line) {
    // The position and the tokens sit behind shared pointers so that every copy of the copyable
    // std::function advances the same position.
    auto next = std::make_shared<std::size_t>(0);
    auto all = std::make_shared<std::vector<Token>>(std::move(tokens));
    return TokenReader([next, all, line]() {
        if (*next < all->size()) return (*all)[(*next)++];
        Token end;
        end.line = line;
        return end;
    });
}

}  // namespace resource_script
