/*
 * Recursive-descent evaluation with one method per precedence level, from LogicalOr down to
 * UnaryOperand, each taking tokens from the shared TokenReader and calling the next level for its
 * operands. The context fixed at construction decides whether !, && and || and defined are
 * reachable and whether an unknown name is 0 or an error. m_depth counts the Unary calls open at
 * once.
 */
#include "rc/Evaluator.h"

#include "rc/ResourceScriptError.h"
#include "rc/StyleNames.h"

namespace resource_script {

namespace {

// Deeper nesting is no script of ours; the limit keeps a malformed one from exhausting the stack.
constexpr int kMaxNesting = 32;

}  // namespace

Evaluator::Evaluator(TokenReader& in, const Macros& macros, Context context)
    : m_in(in), m_macros(macros), m_context(context) {}

std::int64_t Evaluator::Evaluate() {
    // The result is cut to 32 bits, so -1 comes out as 0xFFFFFFFF.
    return (m_context == Context::Condition ? LogicalOr() : BitOr()) & 0xFFFFFFFF;
}

std::int64_t Evaluator::Term() {
    // Starting below BitOr leaves a '|' unread for the caller, which joins the terms of a style
    // itself.
    return BitAnd() & 0xFFFFFFFF;
}

std::int64_t Evaluator::LogicalOr() {
    std::int64_t value = LogicalAnd();
    while (m_in.TakeSymbol("||")) value = (LogicalAnd() != 0) || (value != 0);
    return value;
}

std::int64_t Evaluator::LogicalAnd() {
    std::int64_t value = BitOr();
    while (m_in.TakeSymbol("&&")) value = (BitOr() != 0) && (value != 0);
    return value;
}

std::int64_t Evaluator::BitOr() {
    std::int64_t value = BitAnd();
    while (m_in.TakeSymbol("|")) value |= BitAnd();
    return value;
}

std::int64_t Evaluator::BitAnd() {
    std::int64_t value = Additive();
    while (m_in.TakeSymbol("&")) value &= Additive();
    return value;
}

std::int64_t Evaluator::Additive() {
    std::int64_t value = Unary();
    for (;;) {
        if (m_in.TakeSymbol("+"))
            value += Unary();
        else if (m_in.TakeSymbol("-"))
            value -= Unary();
        else
            return value;
    }
}

std::int64_t Evaluator::Unary() {
    // Each unary operator and each parenthesis passes through here, so the 33rd nested call throws
    // before the stack grows further.
    if (++m_depth > kMaxNesting)
        throw ResourceScriptError(m_in.Peek().line, "expression nested too deeply");
    std::int64_t value = UnaryOperand();
    --m_depth;
    // Masking each unary result keeps it in 32 bits: ~0 is -1 in 64 bits and leaves here as
    // 4294967295.
    return value & 0xFFFFFFFF;
}

std::int64_t Evaluator::UnaryOperand() {
    if (m_in.TakeSymbol("-")) return -Unary();
    if (m_in.TakeSymbol("~")) return ~Unary();
    // Outside conditions '!' falls through to Take and is refused as "expected a number".
    if (m_context == Context::Condition && m_in.TakeSymbol("!")) return Unary() == 0;
    if (m_in.TakeSymbol("(")) {
        std::int64_t value = m_context == Context::Condition ? LogicalOr() : BitOr();
        m_in.ExpectSymbol(")", "to close the parenthesis");
        return value;
    }
    Token token = m_in.Take();
    if (token.kind == TokenKind::Number) return token.number;
    if (token.kind != TokenKind::Name)
        throw ResourceScriptError(token.line, "expected a number, found " + Describe(token));
    // "defined" is matched case-sensitively, NOT in any case.
    if (m_context == Context::Condition && token.text == "defined") return Defined();
    if (EqualsIgnoringCase(token.text, "NOT"))
        throw ResourceScriptError(token.line, "NOT is only allowed in styles");
    return NameValue(token);
}

std::int64_t Evaluator::Defined() {
    bool parenthesis = m_in.TakeSymbol("(");
    Token name = m_in.Take();
    if (name.kind != TokenKind::Name)
        throw ResourceScriptError(name.line, "expected a name after defined");
    if (parenthesis) m_in.ExpectSymbol(")", "after defined(" + name.text);
    // Both "defined X" and "defined(X)" are read; a macro counts whether or not it has a number.
    return m_macros.contains(name.text);
}

std::int64_t Evaluator::NameValue(const Token& token) {
    auto macro = m_macros.find(token.text);
    if (macro != m_macros.end()) {
        if (macro->second) return *macro->second;
        // A macro without a number is 0 in a condition and an error elsewhere.
        if (m_context == Context::Condition) return 0;
        throw ResourceScriptError(token.line, "'" + token.text + "' is not a number");
    }
    // A name that is no macro may still be a style name, in every context, so WS_CHILD is also a
    // number.
    if (std::optional<std::uint32_t> style = FindStyle(token.text)) return *style;
    if (m_context == Context::Condition) return 0;
    throw ResourceScriptError(
        token.line, (m_context == Context::Style ? "unknown style name '" : "unknown name '") +
                        token.text + "'");
}

}  // namespace resource_script
