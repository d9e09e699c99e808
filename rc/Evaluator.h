// Integer expressions with C's operators | & + - ~ and parentheses, over numbers, macros and style
// names. In preprocessor conditions also ! && || and defined; an unknown name there counts as 0.
#pragma once

#include <cstdint>

#include "rc/Macros.h"
#include "rc/TokenReader.h"

namespace resource_script {

class Evaluator {
  public:
    enum class Context { Number, Style, Condition };

    Evaluator(TokenReader& in, const Macros& macros, Context context);

    // A value in 32 bits; negative numbers come out as their two's complement.
    std::int64_t Evaluate();

    // A term of a style expression, after '|' or at its start: no '|' of its own.
    std::int64_t Term();

  private:
    std::int64_t LogicalOr();
    std::int64_t LogicalAnd();
    std::int64_t BitOr();
    std::int64_t BitAnd();
    std::int64_t Additive();
    std::int64_t Unary();
    std::int64_t UnaryOperand();
    std::int64_t Defined();
    std::int64_t NameValue(const Token& token);

    TokenReader& m_in;
    const Macros& m_macros;
    Context m_context;
    int m_depth = 0;
};

}  // namespace resource_script
