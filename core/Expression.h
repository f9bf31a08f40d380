#pragma once

#include "core/Containers.h"

#include <cstdint>

namespace GAME {

// A short arithmetic text over named float variables, parsed once and then
// evaluated many times: + - * / with the usual precedence, parentheses,
// unary minus, abs, sin, cos, sqrt, pi and the caller's own one-argument
// functions. Arithmetic runs in extended precision; numbers and variables
// are floats, and so is the result. One thread at a time per expression.
class Expression
{
public:
    using Function = float (*)(float);

    struct Token
    {
        enum Kind : uint32_t
        {
            kOperator = 0,
            kNumber = 1,
            kVariable = 2,
            kFunction = 3,
        };
        enum Operator : uint32_t
        {
            kAdd = 0,
            kSubtract = 1,
            kMultiply = 2,
            kDivide = 3,
            kNegate = 4,
            kAbs = 5,
            kSin = 6,
            kCos = 7,
            kSqrt = 8,
            kPi = 9,
            kOpenParenthesis = 10,
        };

        uint32_t kind = kOperator;
        uint32_t op = kAdd;
        float number = 0.0f;
        uint32_t variable = 0;
        Function function = nullptr;
    };

    // As deep as the evaluation stack may grow.
    static constexpr unsigned kMaxDepth = 8;

    Expression() = default;
    virtual ~Expression() = default;

    // Parses `text` with the variables (matched to indices 0 to count - 1 in
    // array order) and the functions of the same index as their names. False,
    // with nothing compiled, for a text that does not parse, grows the stack
    // beyond its depth or leaves no value.
    bool Initialize(char const* text, char const* const* variableNames, unsigned variableCount,
                    Function const* functions, char const* const* functionNames, unsigned functionCount);
    // The value for the variables (read by index); 0 when nothing is compiled.
    float Evaluate(float const* variables) const;

    static bool Parse(char const* text, char const* const* variableNames, unsigned variableCount,
                      Function const* functions, char const* const* functionNames, unsigned functionCount,
                      mem::vector<Token>& postfix);

private:
    bool Compile(mem::vector<Token> const& postfix, unsigned variableCount);

    mem::vector<Token> m_program;
    bool m_compiled = false;
};

} // namespace GAME
