// The parser of the resource statements, over the tokens the preprocessor keeps. Each control
// statement gets the styles it implies, as Microsoft's resource compiler adds them.
#include "rc/ResourceScript.h"

#include <utility>
#include <vector>

#include "rc/ControlStatements.h"
#include "rc/Evaluator.h"
#include "rc/Macros.h"
#include "rc/Preprocessor.h"
#include "rc/StyleNames.h"
#include "rc/TokenReader.h"

using namespace resource_script;

namespace {

// A style expression: terms joined by '|', each optionally preceded by NOT. NOT removes its
// styles from the result, including the styles that the statement implies.
struct StyleMasks {
    // Styles the expression turns on; these are ORed over what the statement implies.
    std::uint32_t set = 0;
    // Styles written after NOT; removed last, so they win over both written and implied styles.
    std::uint32_t removed = 0;

    // Example: implied 0x5, set 0x2, removed 0x4 gives (0x5 | 0x2) & ~0x4 = 0x3.
    std::uint32_t Apply(std::uint32_t implied) const { return (implied | set) & ~removed; }
};

// Pulls tokens lazily from the preprocessor through m_in, so macros defined by a #define become
// visible to the parser as soon as the tokens after that line are read.
class Parser {
  public:
    // Relies on member declaration order: m_header and m_macros are constructed before
    // m_preprocessor takes references to them, and m_preprocessor before the lambda in m_in can
    // call it.
    Parser(std::string_view script, Macros header)
        : m_header(std::move(header)),
          m_preprocessor(script, m_macros, &m_header),
          m_in([this]() { return m_preprocessor.Next(); }) {}

    // Moves the result out, so a Parser is meant to be used for a single Parse call.
    ResourceScript Parse() {
        while (m_in.Peek().kind != TokenKind::End) Statement();
        return std::move(m_result);
    }

  private:
    // A top-level LANGUAGE changes m_language for every dialog parsed after it; anything that is
    // not LANGUAGE or STRINGTABLE must be a numbered resource.
    void Statement() {
        if (m_in.TakeKeyword("LANGUAGE")) {
            m_language = Language();
        } else if (m_in.TakeKeyword("STRINGTABLE")) {
            StringTable();
        } else {
            Resource();
        }
    }

    // Packs the primary language into the low 10 bits and the sub-language into bits 10 to 15;
    // shift binds tighter than '|', so primary 9 and sub 1 give 9 | 0x400 = 0x409.
    std::uint16_t Language() {
        int line = m_in.Peek().line;
        std::int64_t primary = Number();
        m_in.ExpectSymbol(",", "between language and sub-language");
        std::int64_t sub = Number();
        if (primary < 0 || primary > 0x3FF || sub < 0 || sub > 0x3F)
            throw ResourceScriptError(line, "language out of range");
        return static_cast<std::uint16_t>(primary | sub << 10);
    }

    // Reads the name first and only peeks at the type, so that the error can say whether the name
    // itself or the word after it is wrong.
    void Resource() {
        Token name = m_in.Take();
        const Token& type = m_in.Peek();
        bool knownType =
            type.kind == TokenKind::Name &&
            (EqualsIgnoringCase(type.text, "DIALOG") || EqualsIgnoringCase(type.text, "DIALOGEX") ||
             EqualsIgnoringCase(type.text, "ICON") || EqualsIgnoringCase(type.text, "VERSIONINFO"));
        // A bare word that is neither a macro nor followed by a resource type is reported as an
        // unknown statement; one followed by a type falls through to ResourceNumber, which reports
        // it as not #defined.
        if (name.kind == TokenKind::Name && !m_macros.contains(name.text) && !knownType)
            throw ResourceScriptError(name.line, "unknown statement '" + name.text + "'");
        if (name.kind != TokenKind::Number && name.kind != TokenKind::Name)
            throw ResourceScriptError(name.line, "expected a statement, found " + Describe(name));
        if (!knownType)
            throw ResourceScriptError(
                type.line, "expected DIALOG, DIALOGEX, ICON or VERSIONINFO after " + name.text +
                               ", found " + Describe(type));
        int id = ResourceNumber(name);
        Token keyword = m_in.Take();
        if (EqualsIgnoringCase(keyword.text, "DIALOG"))
            Dialog(id, false, keyword.line);
        else if (EqualsIgnoringCase(keyword.text, "DIALOGEX"))
            Dialog(id, true, keyword.line);
        else if (EqualsIgnoringCase(keyword.text, "ICON"))
            Icon(id, keyword.line);
        else
            Version(id, keyword.line);
    }

    // A Name token resolves through m_macros, whose value is optional: a macro defined without a
    // number is rejected just like an undefined one.
    int ResourceNumber(const Token& name) {
        std::int64_t value = name.number;
        if (name.kind == TokenKind::Name) {
            auto macro = m_macros.find(name.text);
            if (macro == m_macros.end() || !macro->second)
                throw ResourceScriptError(
                    name.line, "resource name '" + name.text + "' is not a #defined number");
            value = *macro->second;
        }
        // Number tokens name themselves by their text in this message; values 0 and above 65535
        // are rejected.
        if (value < 1 || value > 0xFFFF)
            throw ResourceScriptError(
                name.line, "resource number " + name.text + " is not between 1 and 65535");
        return static_cast<int>(value);
    }

    std::int64_t Number() {
        return Evaluator(m_in, m_macros, Evaluator::Context::Number).Evaluate();
    }

    // A 32-bit value with bit 31 set is read as negative two's complement: 0xFFFFFFF6 becomes
    // 0xFFFFFFF6 - 0x100000000 = -10, which is then in range.
    int Coordinate() {
        int line = m_in.Peek().line;
        std::int64_t value = Number();
        if (value & 0x80000000) value -= 0x100000000;  // written negative
        if (value < -32768 || value > 32767)
            throw ResourceScriptError(line, "coordinate out of range");
        return static_cast<int>(value);
    }

    // One Evaluator reads every term, so "A | NOT B | C" puts A and C in set and B in removed;
    // parsing stops at the first term not followed by '|'.
    StyleMasks Styles() {
        StyleMasks masks;
        Evaluator evaluator(m_in, m_macros, Evaluator::Context::Style);
        do {
            if (m_in.TakeKeyword("NOT"))
                masks.removed |= static_cast<std::uint32_t>(evaluator.Term());
            else
                masks.set |= static_cast<std::uint32_t>(evaluator.Term());
        } while (m_in.TakeSymbol("|"));
        return masks;
    }

    // BEGIN and '{' are interchangeable, as are END and '}'.
    bool TakeBegin() { return m_in.TakeKeyword("BEGIN") || m_in.TakeSymbol("{"); }
    bool TakeEnd() { return m_in.TakeKeyword("END") || m_in.TakeSymbol("}"); }

    void ExpectBegin(const std::string& what) {
        if (!TakeBegin())
            throw ResourceScriptError(
                m_in.Peek().line, "expected BEGIN of " + what + ", found " + Describe(m_in.Peek()));
    }

    // True at the END of a block; a script that ends first is missing its END.
    bool AtEnd(const std::string& what, int beginLine) {
        // Checked before TakeEnd so that a script ending inside a block is reported against the
        // block's opening line instead of being read as another entry.
        if (m_in.Peek().kind == TokenKind::End)
            throw ResourceScriptError(
                m_in.Peek().line,
                "missing END of " + what + " begun on line " + std::to_string(beginLine));
        return TakeEnd();
    }

    // A duplicate id is rejected before anything of the second definition is read.
    void Dialog(int id, bool extended, int line) {
        std::string what = "dialog " + std::to_string(id);
        if (m_result.dialogs.contains(id))
            throw ResourceScriptError(line, what + " is defined twice");
        DialogTemplate dialog;
        dialog.id = id;
        dialog.extended = extended;
        dialog.language = m_language;
        dialog.x = Coordinate();
        m_in.ExpectSymbol(",", "after the dialog's x");
        dialog.y = Coordinate();
        m_in.ExpectSymbol(",", "after the dialog's y");
        dialog.cx = Coordinate();
        m_in.ExpectSymbol(",", "after the dialog's width");
        dialog.cy = Coordinate();

        std::optional<StyleMasks> style;
        StyleMasks exStyle;
        std::uint32_t implied = 0;
        // Updated after each option so that, once the loop ends, it holds the line of the BEGIN
        // token, which AtEnd reports if END is missing.
        int beginLine = m_in.Peek().line;
        while (!TakeBegin()) {
            Token option = m_in.Take();
            if (option.kind == TokenKind::End)
                throw ResourceScriptError(option.line,
                                          "script ends before the controls of " + what);
            // Non-name tokens get an empty keyword so that they fall through to the
            // unknown-statement error.
            std::string keyword = option.kind == TokenKind::Name ? option.text : "";
            if (EqualsIgnoringCase(keyword, "STYLE")) {
                style = Styles();
            } else if (EqualsIgnoringCase(keyword, "EXSTYLE")) {
                exStyle = Styles();
            } else if (EqualsIgnoringCase(keyword, "CAPTION")) {
                dialog.caption = m_in.ExpectString("the caption");
                implied |= Style("WS_CAPTION");
            } else if (EqualsIgnoringCase(keyword, "FONT")) {
                Font(dialog);
                implied |= Style("DS_SETFONT");
            } else if (EqualsIgnoringCase(keyword, "LANGUAGE")) {
                dialog.language = Language();
            } else {
                throw ResourceScriptError(
                    option.line, "unknown dialog statement " + Describe(option) + " in " + what);
            }
            beginLine = m_in.Peek().line;
        }
        // A written STYLE replaces kDefaultDialogStyle rather than adding to it; the styles
        // implied by CAPTION and FONT are added in either case, and a later STYLE replaces an
        // earlier one.
        dialog.style = (style ? style->set : kDefaultDialogStyle) | implied;
        // Removed styles are applied after the implied ones, so NOT WS_CAPTION in STYLE drops the
        // style that CAPTION added.
        if (style) dialog.style &= ~style->removed;
        // Extended styles have nothing implied, so only the written set and NOT terms count.
        dialog.exStyle = exStyle.Apply(0);

        while (!AtEnd(what, beginLine)) dialog.controls.push_back(Control());
        m_result.dialogs[id] = std::move(dialog);
    }

    // The size must lie in 1 to 65535; weight, italic and charset are read only for DIALOGEX, each
    // optional but only in that order, and a plain DIALOG leaves a following comma to the option
    // loop.
    void Font(DialogTemplate& dialog) {
        int line = m_in.Peek().line;
        std::int64_t point = Number();
        if (point < 1 || point > 0xFFFF) throw ResourceScriptError(line, "bad font size");
        dialog.fontPoint = static_cast<int>(point);
        m_in.ExpectSymbol(",", "after the font size");
        dialog.fontFace = m_in.ExpectString("the font face");
        if (!dialog.extended) return;
        if (!m_in.TakeSymbol(",")) return;
        dialog.fontWeight = static_cast<int>(Number());
        if (!m_in.TakeSymbol(",")) return;
        dialog.fontItalic = Number() != 0;
        if (!m_in.TakeSymbol(",")) return;
        dialog.fontCharset = static_cast<int>(Number());
    }

    ControlTemplate Control() {
        Token keyword = m_in.Take();
        const ControlStatement* statement = nullptr;
        // The loop does not stop at the first match; if two entries matched case-insensitively,
        // the later one would be used.
        for (const ControlStatement& candidate : kControlStatements)
            if (keyword.kind == TokenKind::Name && EqualsIgnoringCase(keyword.text, candidate.name))
                statement = &candidate;
        if (!statement)
            throw ResourceScriptError(keyword.line,
                                      "unknown control statement " + Describe(keyword));

        ControlTemplate control;
        control.statement = statement->name;
        control.windowClass = statement->windowClass;
        Operands operands = statement->operands;
        // TextIdRect requires a string, IdRect has no text at all, and every other shape accepts a
        // string, a bare name or a number through TextOrNumber.
        if (operands == Operands::TextIdRect)
            control.text = m_in.ExpectString("the control's text");
        else if (operands != Operands::IdRect)
            control.text = TextOrNumber();
        if (operands != Operands::IdRect) m_in.ExpectSymbol(",", "after the control's text");
        control.id = ControlId();

        std::optional<StyleMasks> style;
        StyleMasks exStyle;
        // The generic CONTROL form puts class and style before the rectangle; the other forms can
        // only take a style after the size.
        if (operands == Operands::Control) {
            m_in.ExpectSymbol(",", "after the control's id");
            control.windowClass = WindowClass();
            m_in.ExpectSymbol(",", "after the control's class");
            style = Styles();
        }
        m_in.ExpectSymbol(",", "before the control's x");
        control.x = Coordinate();
        m_in.ExpectSymbol(",", "after the control's x");
        control.y = Coordinate();
        // For IconIdPosition the width and height are optional and the comma after y introduces
        // them; for every other shape, size is true and the comma is required.
        bool size = operands != Operands::IconIdPosition || m_in.TakeSymbol(",");
        if (size) {
            if (operands != Operands::IconIdPosition)
                m_in.ExpectSymbol(",", "after the control's y");
            control.cx = Coordinate();
            m_in.ExpectSymbol(",", "after the control's width");
            control.cy = Coordinate();
        }
        // A trailing style can only follow a full size; for non-CONTROL statements a second comma
        // then adds the extended style.
        if (size && m_in.TakeSymbol(",")) {
            if (operands == Operands::Control)
                exStyle = Styles();
            else
                style = Styles();
            if (operands != Operands::Control && m_in.TakeSymbol(",")) exStyle = Styles();
        }

        // Every control implies child and visible plus its statement's styles; impliedWithoutStyle
        // is added only when no style was written, and NOT terms in a written style can remove any
        // of these.
        std::uint32_t implied = kChildAndVisible | statement->impliedStyle;
        if (!style) implied |= statement->impliedWithoutStyle;
        // A COMBOBOX whose written style sets no bit of kComboTypeMask is given CBS_SIMPLE as its
        // type.
        if (statement->name == "COMBOBOX" && style && (style->set & kComboTypeMask) == 0)
            implied |= Style("CBS_SIMPLE");
        control.style = style ? style->Apply(implied) : implied;
        control.exStyle = exStyle.Apply(0);
        return control;
    }

    // The text of an ICON or CONTROL statement: a string, or a resource number or name.
    std::string TextOrNumber() {
        // A string, or a bare name that is neither a macro nor a style name, is kept as written;
        // anything else is evaluated and rendered in decimal, so a macro defined as 101 yields
        // "101".
        const Token& next = m_in.Peek();
        if (next.kind == TokenKind::String) return m_in.Take().text;
        if (next.kind == TokenKind::Name && !m_macros.contains(next.text) && !FindStyle(next.text))
            return m_in.Take().text;
        return std::to_string(Number());
    }

    int ControlId() {
        int line = m_in.Peek().line;
        std::int64_t value = Number();
        // 0xFFFFFFFF maps to -1; apart from that, only values above 0xFFFF are rejected here.
        if (value == 0xFFFFFFFF) return -1;
        if (value > 0xFFFF) throw ResourceScriptError(line, "control id out of range");
        return static_cast<int>(value);
    }

    std::string WindowClass() {
        Token name = m_in.Take();
        if (name.kind != TokenKind::String && name.kind != TokenKind::Name)
            throw ResourceScriptError(name.line,
                                      "expected the control's class, found " + Describe(name));
        // A class that matches a known name ignoring case is stored in the listed spelling; any
        // other name or string is kept exactly as written.
        for (std::string_view known : kWindowClasses)
            if (EqualsIgnoringCase(known, name.text)) return std::string(known);
        return name.text;
    }

    void StringTable() {
        int beginLine = m_in.Peek().line;
        ExpectBegin("the string table");
        // The comma between id and text is optional; ids must lie in 0 to 65535 and each may be
        // defined only once.
        while (!AtEnd("the string table", beginLine)) {
            int line = m_in.Peek().line;
            std::int64_t id = Number();
            if (id < 0 || id > 0xFFFF) throw ResourceScriptError(line, "string id out of range");
            m_in.TakeSymbol(",");
            std::string text = m_in.ExpectString("the string");
            if (!m_result.strings.emplace(static_cast<int>(id), std::move(text)).second)
                throw ResourceScriptError(line,
                                          "string " + std::to_string(id) + " is defined twice");
        }
    }

    void Icon(int id, int line) {
        // Only the file name is recorded here; main later reads the bytes from beside the script
        // and fails on an empty or unreadable file.
        std::string file = m_in.ExpectString("the icon's file name");
        if (!m_result.iconFiles.emplace(id, std::move(file)).second)
            throw ResourceScriptError(line, "icon " + std::to_string(id) + " is defined twice");
    }

    void Version(int id, int line) {
        // At most one VERSIONINFO is accepted; its fixed statements may come in any order before
        // BEGIN, and a repeated statement overwrites the earlier one.
        if (m_result.version) throw ResourceScriptError(line, "a second VERSIONINFO");
        VersionInfo version;
        version.id = id;
        int beginLine = m_in.Peek().line;
        while (!TakeBegin()) {
            Token option = m_in.Take();
            if (option.kind == TokenKind::End)
                throw ResourceScriptError(option.line, "script ends before BEGIN of VERSIONINFO");
            std::string keyword = option.kind == TokenKind::Name ? option.text : "";
            if (EqualsIgnoringCase(keyword, "FILEVERSION"))
                version.fileVersion = VersionNumber();
            else if (EqualsIgnoringCase(keyword, "PRODUCTVERSION"))
                version.productVersion = VersionNumber();
            else if (EqualsIgnoringCase(keyword, "FILEFLAGSMASK"))
                version.fileFlagsMask = static_cast<std::uint32_t>(Number());
            else if (EqualsIgnoringCase(keyword, "FILEFLAGS"))
                version.fileFlags = static_cast<std::uint32_t>(Number());
            else if (EqualsIgnoringCase(keyword, "FILEOS"))
                version.fileOS = static_cast<std::uint32_t>(Number());
            else if (EqualsIgnoringCase(keyword, "FILETYPE"))
                version.fileType = static_cast<std::uint32_t>(Number());
            else if (EqualsIgnoringCase(keyword, "FILESUBTYPE"))
                version.fileSubtype = static_cast<std::uint32_t>(Number());
            else
                throw ResourceScriptError(option.line,
                                          "unknown VERSIONINFO statement " + Describe(option));
            beginLine = m_in.Peek().line;
        }
        VersionBlock(version, {}, beginLine);
        m_result.version = std::move(version);
    }

    // Up to four numbers separated by commas.
    std::array<std::uint16_t, 4> VersionNumber() {
        // Unwritten parts stay zero, so "1, 2, 3" gives {1, 2, 3, 0}; a fifth number, or any part
        // outside 0 to 65535, is an error.
        std::array<std::uint16_t, 4> parts{};
        std::size_t count = 0;
        do {
            int line = m_in.Peek().line;
            std::int64_t part = Number();
            if (count == parts.size() || part < 0 || part > 0xFFFF)
                throw ResourceScriptError(line, "a version is up to four numbers up to 65535");
            parts[count++] = static_cast<std::uint16_t>(part);
        } while (m_in.TakeSymbol(","));
        return parts;
    }

    // The body of a block, after its BEGIN: nested BLOCKs and VALUEs. The values kept are the
    // strings of the block inside "StringFileInfo" and "Translation" inside "VarFileInfo".
    void VersionBlock(VersionInfo& version, const std::vector<std::string>& path, int beginLine) {
        // The path is at most two names deep, for example "StringFileInfo" then the string block's
        // name; a BLOCK at the third level fails here on entry.
        if (path.size() > 2)
            throw ResourceScriptError(beginLine, "version blocks nested too deeply");
        std::string what = path.empty() ? "VERSIONINFO" : "block \"" + path.back() + "\"";
        while (!AtEnd(what, beginLine)) {
            int line = m_in.Peek().line;
            if (m_in.TakeKeyword("BLOCK")) {
                std::vector<std::string> inner = path;
                inner.push_back(m_in.ExpectString("the block's name"));
                // The second-level block under "StringFileInfo" gives stringBlock its name; a
                // second such block is rejected, while blocks elsewhere are parsed and their
                // values dropped.
                if (inner.size() == 2 && inner[0] == "StringFileInfo") {
                    if (!version.stringBlock.empty())
                        throw ResourceScriptError(line, "a second string block");
                    version.stringBlock = inner[1];
                }
                // Taken before ExpectBegin consumes the token, so a missing END is reported on the
                // line of this block's BEGIN.
                int innerBegin = m_in.Peek().line;
                ExpectBegin(std::string("block \"") + inner.back() + "\"");
                VersionBlock(version, inner, innerBegin);
            } else if (m_in.TakeKeyword("VALUE")) {
                VersionValue(version, path);
            } else {
                throw ResourceScriptError(line, "expected BLOCK, VALUE or END in " + what +
                                                    ", found " + Describe(m_in.Peek()));
            }
        }
    }

    void VersionValue(VersionInfo& version, const std::vector<std::string>& path) {
        std::string name = m_in.ExpectString("the value's name");
        std::string text;
        std::vector<std::uint32_t> numbers;
        // String pieces are concatenated and numbers collected in order, so VALUE "Translation",
        // 1, 2 gives numbers {1, 2}; values outside the two places below are parsed and dropped.
        while (m_in.TakeSymbol(",")) {
            if (m_in.Peek().kind == TokenKind::String)
                text += m_in.Take().text;
            else
                numbers.push_back(static_cast<std::uint32_t>(Number()));
        }
        // A name repeated within the string block overwrites its earlier text.
        if (path.size() == 2 && path[0] == "StringFileInfo") version.strings[name] = text;
        if (path.size() == 1 && path[0] == "VarFileInfo" && name == "Translation")
            version.translation = numbers;
    }

    // Must stay declared before m_preprocessor and m_in, which take references to them during
    // construction.
    Macros m_header;
    Macros m_macros;
    Preprocessor m_preprocessor;
    TokenReader m_in;
    // Zero until a top-level LANGUAGE statement; each dialog copies it and may override it with
    // its own LANGUAGE.
    std::uint16_t m_language = 0;
    ResourceScript m_result;
};

}  // namespace

ResourceScript ResourceScript::Parse(std::string_view script, std::string_view header) {
    Macros headerMacros;
    // Header errors are marked as belonging to the header so that main reports them against the
    // header's path; errors raised while parsing the script leave the flag false.
    try {
        headerMacros = ReadHeader(header);
    } catch (ResourceScriptError& error) {
        error.m_inHeader = true;
        throw;
    }
    return Parser(script, std::move(headerMacros)).Parse();
}
