// Hands out the tokens of the lines that the conditionals keep, after carrying out the directives
// the script and its header use: #define, #undef, #include, #pragma and the conditionals. A quoted
// #include stands for the header given with the script: its macros become known from there on.
// Angle-bracket includes are the platform's headers and are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rc/Lexer.h"
#include "rc/Macros.h"
#include "rc/Token.h"

namespace resource_script {

class Preprocessor {
  public:
    // header: the macros a quoted #include brings in; null where nothing may be included.
    Preprocessor(std::string_view text, Macros& macros, const Macros* header);

    // The next token the conditionals keep; at the end, a token of kind End on the last line.
    Token Next();

  private:
    struct Branch {
        int line;
        bool parentActive;
        bool active;
        bool taken;  // one branch has been chosen
        bool sawElse;
    };

    bool Active() const { return m_conditions.empty() || m_conditions.back().active; }
    void Directive();
    bool Holds(const std::string& name, std::string_view rest, int line);
    void Continue(const std::string& name, std::string_view rest, int line);
    bool Test(std::string_view text, int line);
    static std::string SingleName(std::string_view text, int line, const std::string& directive);
    void Define(std::string_view text, int line);
    std::optional<std::int64_t> NumberOf(std::vector<Token> tokens, int line) const;
    void Include(std::string_view text, int line);
    static void Pragma(std::string_view text, int line);

    Lexer m_lexer;
    Macros& m_macros;
    const Macros* m_header;
    std::vector<Branch> m_conditions;
};

// The macros of a header, which holds nothing but preprocessor lines.
Macros ReadHeader(std::string_view header);

}  // namespace resource_script
