/*
 * Stands between the lexer and the parser: Next hands out only tokens of active text and carries
 * out directives on the way. m_conditions holds one Branch per open #if, recording its line,
 * whether the enclosing text was active, whether it is active now, whether any of its branches was
 * taken and whether #else was seen. Macros go into the caller's map and outlive the preprocessor;
 * m_header, when given, holds the header's macros that a quoted #include copies in. ReadHeader
 * runs the same steps without a header and demands that only directives remain.
 */
#include "rc/Preprocessor.h"

#include "rc/Evaluator.h"
#include "rc/ResourceScriptError.h"
#include "rc/TokenReader.h"

namespace resource_script {

Preprocessor::Preprocessor(std::string_view text, Macros& macros, const Macros* header)
    : m_lexer(text, 1), m_macros(macros), m_header(header) {}

Token Preprocessor::Next() {
    for (;;) {
        bool directive = m_lexer.SkipBlanks();
        // An open #if is reported at its own line; the End token gets the last line of the text,
        // not the empty one after a final line break.
        if (m_lexer.AtEnd()) {
            if (!m_conditions.empty())
                throw ResourceScriptError(m_conditions.back().line,
                                          "conditional not closed with #endif");
            Token end;
            end.line = m_lexer.LastLine();
            return end;
        }
        if (directive) {
            Directive();
        } else if (!Active()) {
            // Skipped lines are dropped whole without tokenizing, so bad characters or unclosed
            // strings there raise nothing; block comments are still followed.
            m_lexer.TakeRestOfLine();
        } else {
            return m_lexer.Read();
        }
    }
}

void Preprocessor::Directive() {
    int line = m_lexer.Line();
    // The '#' that SkipBlanks stopped on is dropped; blanks may come between it and the name.
    std::string_view text = m_lexer.TakeRestOfLine().substr(1);
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return;  // a lone '#' does nothing
    std::size_t end = start;
    while (end < text.size() && IsNameChar(text[end])) ++end;
    std::string name(text.substr(start, end - start));
    std::string_view rest = text.substr(end);

    if (name == "if" || name == "ifdef" || name == "ifndef") {
        // Holds is called only when the enclosing text is active, so a condition inside skipped
        // text is not even parsed, and its branch stays inactive through every #elif and #else.
        bool active = Active() && Holds(name, rest, line);
        m_conditions.push_back({line, Active(), active, active, false});
    } else if (name == "elif" || name == "else" || name == "endif") {
        Continue(name, rest, line);
    } else if (!Active()) {
        return;
    } else if (name == "define") {
        Define(rest, line);
    } else if (name == "undef") {
        // Erasing a name that is not defined does nothing.
        m_macros.erase(SingleName(rest, line, "#undef"));
    } else if (name == "include") {
        Include(rest, line);
    } else if (name == "pragma") {
        Pragma(rest, line);
    } else {
        throw ResourceScriptError(line, "unknown directive #" + name);
    }
}

bool Preprocessor::Holds(const std::string& name, std::string_view rest, int line) {
    if (name == "if") return Test(rest, line);
    // Only presence in the map counts, with or without a number.
    bool defined = m_macros.contains(SingleName(rest, line, "#" + name));
    return name == "ifdef" ? defined : !defined;
}

void Preprocessor::Continue(const std::string& name, std::string_view rest, int line) {
    if (m_conditions.empty()) throw ResourceScriptError(line, "#" + name + " without #if");
    Branch& top = m_conditions.back();
    if (name == "endif") {
        m_conditions.pop_back();
        return;
    }
    if (top.sawElse) throw ResourceScriptError(line, "#" + name + " after #else");
    if (name == "else") {
        top.sawElse = true;
        // Active only when the enclosing text is active and no earlier branch was taken: after
        // "#if 1" the #else is skipped.
        top.active = top.parentActive && !top.taken;
    } else {
        // Test runs only when no branch was taken yet, so a later #elif is not parsed.
        top.active = top.parentActive && !top.taken && Test(rest, line);
    }
    // Once set, taken stays set, so no later branch of this #if becomes active.
    top.taken = top.taken || top.active;
}

bool Preprocessor::Test(std::string_view text, int line) {
    TokenReader in = ReaderOf(TokenizeLine(text, line), line);
    if (in.Peek().kind == TokenKind::End)
        throw ResourceScriptError(line, "#if or #elif without a condition");
    std::int64_t value = Evaluator(in, m_macros, Evaluator::Context::Condition).Evaluate();
    // Leftover tokens such as the 2 in "#if 1 2" are refused.
    if (in.Peek().kind != TokenKind::End)
        throw ResourceScriptError(line, "unexpected " + Describe(in.Peek()) + " in a condition");
    return value != 0;
}

std::string Preprocessor::SingleName(std::string_view text, int line,
                                     const std::string& directive) {
    std::vector<Token> tokens = TokenizeLine(text, line);
    if (tokens.size() != 1 || tokens[0].kind != TokenKind::Name)
        throw ResourceScriptError(line, directive + " needs one name");
    return tokens[0].text;
}

// A macro whose value is a number expression gets that number; other values (none, text,
// parameters) only make the name defined.
void Preprocessor::Define(std::string_view text, int line) {
    std::size_t start = text.find_first_not_of(" \t");
    std::size_t end = start;
    while (end < text.size() && IsNameChar(text[end])) ++end;
    // The name must start with a name-start character: "#define 1X" is refused.
    if (start == std::string_view::npos || end == start || !IsNameStart(text[start]))
        throw ResourceScriptError(line, "#define needs a name");
    std::string name(text.substr(start, end - start));
    // Only a '(' right after the name makes parameters: "#define F (1)" has a space and gets the
    // number 1.
    bool parameters = end < text.size() && text[end] == '(';
    std::vector<Token> tokens =
        parameters ? std::vector<Token>{} : TokenizeLine(text.substr(end), line);
    // A redefinition overwrites. The value is worked out now from the macros as they stand, so
    // "#define B A+1" keeps A's number at this line.
    m_macros[name] = parameters ? std::nullopt : NumberOf(std::move(tokens), line);
}

std::optional<std::int64_t> Preprocessor::NumberOf(std::vector<Token> tokens, int line) const {
    // "#define X" alone makes X defined without a number.
    if (tokens.empty()) return std::nullopt;
    TokenReader in = ReaderOf(std::move(tokens), line);
    try {
        // In the number context an unknown name throws and is caught here, as does a string token;
        // tokens left over after the expression also give no number.
        std::int64_t value = Evaluator(in, m_macros, Evaluator::Context::Number).Evaluate();
        if (in.Peek().kind == TokenKind::End) return value;
    } catch (const ResourceScriptError&) {
        // Text that is no number expression, such as a string or a name of the platform's.
    }
    return std::nullopt;
}

void Preprocessor::Include(std::string_view text, int line) {
    std::size_t start = text.find_first_not_of(" \t");
    if (start != std::string_view::npos && text[start] == '<') {
        if (text.find('>', start) == std::string_view::npos)
            throw ResourceScriptError(line, "#include <...> not closed");
        return;
    }
    std::vector<Token> tokens = TokenizeLine(text, line);
    if (tokens.size() != 1 || tokens[0].kind != TokenKind::String)
        throw ResourceScriptError(line, "#include needs a \"file\" or a <file>");
    // Without a header (while reading the header itself) a quoted include is an error; otherwise
    // every header macro is copied in, overwriting a script macro of the same name, and the file
    // name goes unused.
    if (!m_header) throw ResourceScriptError(line, "the header cannot include " + tokens[0].text);
    for (const auto& [name, value] : *m_header) m_macros[name] = value;
}

// #pragma code_page must name UTF-8, in which the texts are kept; other pragmas do nothing.
void Preprocessor::Pragma(std::string_view text, int line) {
    std::vector<Token> tokens = TokenizeLine(text, line);
    if (tokens.empty() || tokens[0].kind != TokenKind::Name || tokens[0].text != "code_page")
        return;
    if (tokens.size() != 4 || tokens[1].text != "(" || tokens[2].kind != TokenKind::Number ||
        tokens[3].text != ")")
        throw ResourceScriptError(line, "#pragma code_page needs a number in parentheses");
    if (tokens[2].number != 65001)
        throw ResourceScriptError(
            line, "code page " + tokens[2].text + " is not read; the script must be UTF-8 (65001)");
}

Macros ReadHeader(std::string_view header) {
    Macros macros;
    Preprocessor preprocessor(header, macros, nullptr);
    Token token = preprocessor.Next();
    // Any token left once the directives are done is an error; an unclosed #if is already raised
    // by Next.
    if (token.kind != TokenKind::End)
        throw ResourceScriptError(
            token.line, "the header holds only preprocessor lines, found " + Describe(token));
    return macros;
}

}  // namespace resource_script
