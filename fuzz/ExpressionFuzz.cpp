// Text of any bytes as an arithmetic expression over two variables and one
// function: the parse must stay inside the text, and what compiles must
// evaluate within the stack it was checked against.

#include "core/Expression.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

float Halve(float value)
{
    return value * 0.5f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // The expression is a C string: what follows a NUL is not part of it.
    std::string const text(reinterpret_cast<char const*>(data), size);
    char const* const variableNames[] = {"x", "y"};
    GAME::Expression::Function const functions[] = {&Halve};
    char const* const functionNames[] = {"half"};
    float const variables[] = {3.0f, -0.5f};
    GAME::Expression expression;
    if (expression.Initialize(text.c_str(), variableNames, 2, functions, functionNames, 1))
        (void)expression.Evaluate(variables);
    return 0;
}
