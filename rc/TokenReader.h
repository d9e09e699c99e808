// Reads tokens from a source (the preprocessor, or the tokens of one line) with one token of
// lookahead, and takes the symbols and keywords the grammar expects.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "rc/Token.h"

namespace resource_script {

class TokenReader {
  public:
    explicit TokenReader(std::function<Token()> source);

    const Token& Peek();
    Token Take();

    bool PeekSymbol(std::string_view symbol);
    bool PeekKeyword(std::string_view keyword);
    bool TakeSymbol(std::string_view symbol);
    bool TakeKeyword(std::string_view keyword);

    // Throw a ResourceScriptError naming what was expected and what was found.
    void ExpectSymbol(std::string_view symbol, std::string_view where);
    std::string ExpectString(std::string_view what);

  private:
    std::function<Token()> m_source;
    Token m_next;
    bool m_peeked = false;
};

// A reader of tokens, followed by the end on line.
TokenReader ReaderOf(std::vector<Token> tokens, int line);

}  // namespace resource_script
