#include "core/Expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>

namespace GAME {
namespace {

float ExpressionTripleOf(float v)
{
    return v * 3.0f;
}

char const* const kExpressionVariableNames[] = {"x", "y"};
Expression::Function const kExpressionFunctions[] = {&ExpressionTripleOf};
char const* const kExpressionFunctionNames[] = {"f"};

bool ExpressionInit(Expression& expression, char const* text)
{
    return expression.Initialize(text, kExpressionVariableNames, 2, kExpressionFunctions, kExpressionFunctionNames, 1);
}

struct ExpressionValueCase
{
    char const* text;
    float x;
    float expected;
};

// Shown as its text, so the case's name in a failure or a test list says which.
void PrintTo(ExpressionValueCase const& value, std::ostream* out)
{
    *out << value.text << " with x = " << value.x;
}

class ExpressionValue : public ::testing::TestWithParam<ExpressionValueCase>
{};

TEST_P(ExpressionValue, EvaluatesTo)
{
    Expression expression;
    ASSERT_TRUE(ExpressionInit(expression, GetParam().text));
    float const variables[] = {GetParam().x, 0.0f};
    EXPECT_FLOAT_EQ(expression.Evaluate(variables), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Expression, ExpressionValue,
                         ::testing::Values(ExpressionValueCase{"1 + 2 * 3", 0, 7},
                                           ExpressionValueCase{"(1 + 2) * 3", 0, 9},
                                           ExpressionValueCase{"8 / 4 / 2", 0, 1}, ExpressionValueCase{"2 * -3", 0, -6},
                                           ExpressionValueCase{"- -2", 0, 2}, ExpressionValueCase{"10 - 4 - 3", 0, 3},
                                           ExpressionValueCase{".5 + 1.", 0, 1.5f},
                                           // A number, then the name pi: the value on top is pi.
                                           ExpressionValueCase{"2pi", 0, std::numbers::pi_v<float>},
                                           ExpressionValueCase{"sqrt(x) * 2", 16, 8},
                                           ExpressionValueCase{"abs(-x)", 3, 3}, ExpressionValueCase{"-x * 2", 3, -6},
                                           ExpressionValueCase{"+x", 3, 3}, ExpressionValueCase{"sin x * 2", 0, 0},
                                           ExpressionValueCase{"cos(x) + 1", 0, 2},
                                           // The caller's function applies before the addition.
                                           ExpressionValueCase{"f(x) + 1", 2, 7}, ExpressionValueCase{"y + x", 5, 5},
                                           // Unclosed parentheses: the end moves only what is above
                                           // the nearest one, so the pending + of the second is lost.
                                           ExpressionValueCase{"((1 + 2", 0, 3}, ExpressionValueCase{"1 + (2", 0, 2},
                                           ExpressionValueCase{"1+(2+(3+(4+(5+(6+(7+8))))))", 0, 36}));

TEST(ExpressionRefused, TextsThatDoNotParseOrCompile)
{
    char const* const refused[] = {
        "z + 1",                            // unknown name
        "2 ^ 3",                            // stray character
        "1 + 2)",                           // ')' without '('
        ")",                                //
        "1 ))",                             //
        "1+(2+(3+(4+(5+(6+(7+(8+9))))))))", // nine values on the stack
        "",                                 // no value
        "   ",                              //
        "()",                               //
        "*2",                               // nothing to multiply
        "1 + *",                            //
        "X",                                // names are case-sensitive
    };
    for (char const* text : refused) {
        SCOPED_TRACE(text);
        Expression expression;
        EXPECT_FALSE(ExpressionInit(expression, text));
        float const variables[] = {1.0f, 1.0f};
        EXPECT_EQ(expression.Evaluate(variables), 0.0f);
    }
}

TEST(ExpressionRefused, AFailedInitializeForgetsTheEarlierOne)
{
    Expression expression;
    ASSERT_TRUE(ExpressionInit(expression, "1 + 1"));
    EXPECT_FALSE(ExpressionInit(expression, "1 +"));
    EXPECT_EQ(expression.Evaluate(nullptr), 0.0f);
}

TEST(ExpressionNumbers, AreBuiltOneFloatStepAtATime)
{
    struct
    {
        char const* text;
        float expected;
    } const cases[] = {{"0.1", 0.1f}, {"16777217", 16777216.0f}, {"0.3", 0.0f + 0.1f * 3.0f}, {"1.25", 1.25f}};
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.text);
        Expression expression;
        ASSERT_TRUE(ExpressionInit(expression, entry.text));
        EXPECT_EQ(expression.Evaluate(nullptr), entry.expected);
    }
}

TEST(ExpressionPrecision, IntermediatesAreExtended)
{
    // 16777216 + 1 is not a float, but the sum lives on the extended stack
    // until the subtraction.
    Expression expression;
    ASSERT_TRUE(ExpressionInit(expression, "x + 1 - x"));
    float const variables[] = {16777216.0f, 0.0f};
    EXPECT_EQ(expression.Evaluate(variables), 1.0f);
}

} // namespace
} // namespace GAME
