// Splits the text of a script or header into tokens, skipping blanks and comments, and tells the
// preprocessor where a line begins with '#'.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rc/Token.h"

namespace resource_script {

class Lexer {
  public:
    Lexer(std::string_view text, int firstLine);

    // Skips blanks and comments; true when what follows is a directive ('#' first on its line).
    bool SkipBlanks();

    bool AtEnd() const { return m_pos >= m_text.size(); }
    int Line() const { return m_line; }
    // At the end: the last line of the text, not the empty one after its final line break.
    int LastLine() const { return m_text.ends_with('\n') && m_line > 1 ? m_line - 1 : m_line; }

    // The rest of the current line, which is consumed up to its line break.
    std::string_view TakeRestOfLine();

    // The next token; call after SkipBlanks.
    Token Read();

  private:
    void SkipBlockComment();
    void ReadNumber(Token& token);
    void ReadString(Token& token);

    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_line;
    bool m_lineStart = true;
};

// The tokens of one line of a directive, numbered line.
std::vector<Token> TokenizeLine(std::string_view text, int line);

}  // namespace resource_script
