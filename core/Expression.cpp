/*
 * Compiles an arithmetic text into a postfix program once and then evaluates it against an array
 * of variables. Parse reorders the text with an operator stack, Compile walks the result to prove
 * that the value stack can neither underflow nor overflow, and Evaluate runs the program without
 * repeating those checks. Initialize must therefore succeed before Evaluate gives anything but 0.
 */
#include "core/Expression.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

namespace GAME {
namespace {

using Token = Expression::Token;

Token OperatorToken(uint32_t op)
{
    Token token;
    token.kind = Token::kOperator;
    token.op = op;
    return token;
}

bool IsOpenParenthesis(Token const& token)
{
    return token.kind == Token::kOperator && token.op == Token::kOpenParenthesis;
}

bool IsBinaryAddOrSubtract(Token const& token)
{
    return token.kind == Token::kOperator && (token.op == Token::kAdd || token.op == Token::kSubtract);
}

// Moves every entry above the nearest '(' marker (all of them without one)
// to the output.
void MoveToMarker(mem::vector<Token>& stack, mem::vector<Token>& output)
{
    while (!stack.empty() && !IsOpenParenthesis(stack.back())) {
        output.push_back(stack.back());
        stack.pop_back();
    }
}

// Each step is rounded to a float, and a digit's character code is added
// before '0' is taken off, so that every text gives the same bits.
float ParseNumber(char const*& cursor)
{
    float value = 0.0f;
    while (std::isdigit(static_cast<unsigned char>(*cursor))) {
        float const scaled = value * 10.0f;
        float const added = scaled + static_cast<float>(*cursor);
        value = added - 48.0f;
        ++cursor;
    }
    if (*cursor == '.') {
        ++cursor;
        float scale = 0.1f;
        while (std::isdigit(static_cast<unsigned char>(*cursor))) {
            float const digit = scale * static_cast<float>(*cursor - '0');
            value = value + digit;
            scale = scale * 0.1f;
            ++cursor;
        }
    }
    return value;
}

// The first match wins, null entries are skipped, and -1 means not found.
int FindName(std::string const& name, char const* const* names, unsigned count)
{
    if (names == nullptr)
        return -1;
    for (unsigned i = 0; i < count; ++i)
        if (names[i] != nullptr && name == names[i])
            return static_cast<int>(i);
    return -1;
}

} // namespace

// Refuses unknown characters and names, but leaves missing operands to Compile: "1+" passes here
// as 1, + and fails there.
bool Expression::Parse(char const* text, char const* const* variableNames, unsigned variableCount,
                       Function const* functions, char const* const* functionNames, unsigned functionCount,
                       mem::vector<Token>& postfix)
{
    postfix.clear();
    if (text == nullptr)
        return false;
    // The outermost level gets a marker of its own. A ')' without a partner removes it, and a text
    // that ends with the stack empty is refused.
    mem::vector<Token> stack{OperatorToken(Token::kOpenParenthesis)};
    // Tells a sign from a binary operator: true where a value must come next, as at the start,
    // after '(' or after an operator.
    bool operandExpected = true;
    char const* cursor = text;
    while (*cursor != '\0') {
        unsigned char const c = static_cast<unsigned char>(*cursor);
        if (std::isspace(c)) {
            ++cursor;
        } else if (std::isdigit(c) || c == '.') {
            Token token;
            token.kind = Token::kNumber;
            token.number = ParseNumber(cursor);
            postfix.push_back(token);
            operandExpected = false;
        } else if (std::isalpha(c)) {
            char const* start = cursor;
            while (std::isalnum(static_cast<unsigned char>(*cursor)) || *cursor == '_')
                ++cursor;
            std::string const name(start, cursor);
            // Tested before the caller's names, so a variable called "sin" is never reached. The
            // operator waits on the stack for its operand and binds tighter than '*': "sin x * 2"
            // becomes x, sin, 2, *.
            static constexpr struct
            {
                char const* name;
                uint32_t op;
            } kUnary[] = {{"abs", Token::kAbs}, {"sin", Token::kSin}, {"cos", Token::kCos}, {"sqrt", Token::kSqrt}};
            bool matched = false;
            for (auto const& unary : kUnary) {
                if (name == unary.name) {
                    stack.push_back(OperatorToken(unary.op));
                    operandExpected = true;
                    matched = true;
                    break;
                }
            }
            if (matched)
                continue;
            if (name == "pi") {
                // Waits on the stack although it takes no operand. Being on top, it moves out
                // before the operator under it: "2*pi" becomes 2, pi, *.
                stack.push_back(OperatorToken(Token::kPi));
                operandExpected = false;
                continue;
            }
            // A variable hides a function of the same name. A function whose pointer is null
            // counts as an unknown name and fails the parse.
            if (int const variable = FindName(name, variableNames, variableCount); variable >= 0) {
                Token token;
                token.kind = Token::kVariable;
                token.variable = static_cast<uint32_t>(variable);
                postfix.push_back(token);
            } else if (int const function = FindName(name, functionNames, functionCount);
                       function >= 0 && functions != nullptr && functions[function] != nullptr) {
                Token token;
                token.kind = Token::kFunction;
                token.function = functions[function];
                stack.push_back(token);
            } else {
                return false;
            }
            // Holds after a function name too, so a signed argument needs parentheses, as in
            // f(-x).
            operandExpected = false;
        } else if (c == '(') {
            stack.push_back(OperatorToken(Token::kOpenParenthesis));
            operandExpected = true;
            ++cursor;
        } else if (c == ')') {
            MoveToMarker(stack, postfix);
            if (stack.empty())
                return false;
            // Removes only the marker. An operator or function that stood before the '(' stays,
            // and now applies to the whole group.
            stack.pop_back();
            operandExpected = false;
            ++cursor;
        } else if (c == '+' || c == '-') {
            if (operandExpected) {
                // A negation moves nothing out, because its operand is still to come; in "2*-3" it
                // lands above the '*' and is applied first. A plus sign here leaves no token.
                if (c == '-')
                    stack.push_back(OperatorToken(Token::kNegate));
            } else {
                // Everything back to the marker binds at least as tightly, so it is applied first.
                // This also groups from the left: "8-3-2" becomes 8, 3, -, 2, -, which is 3.
                MoveToMarker(stack, postfix);
                stack.push_back(OperatorToken(c == '+' ? Token::kAdd : Token::kSubtract));
            }
            operandExpected = true;
            ++cursor;
        } else if (c == '*' || c == '/') {
            // Stops at a waiting '+' or '-', which binds less tightly: "1+2*3" becomes 1, 2, 3, *,
            // +. An earlier '*' or '/' moves out, so "8/4/2" is 1.
            while (!stack.empty() && !IsOpenParenthesis(stack.back()) && !IsBinaryAddOrSubtract(stack.back())) {
                postfix.push_back(stack.back());
                stack.pop_back();
            }
            if (stack.empty())
                return false;
            stack.push_back(OperatorToken(c == '*' ? Token::kMultiply : Token::kDivide));
            operandExpected = true;
            ++cursor;
        } else {
            return false;
        }
    }
    if (stack.empty())
        return false;
    // Entries below the nearest marker (inside an unclosed parenthesis's
    // left) stay where they are: what they would have applied to is lost.
    MoveToMarker(stack, postfix);
    return true;
}

// Tracks only the depth of the value stack: a value adds one, a binary operator takes one off, and
// a unary operator or function leaves it the same.
bool Expression::Compile(mem::vector<Token> const& postfix, unsigned variableCount)
{
    unsigned depth = 0;
    for (Token const& token : postfix) {
        bool pushes = token.kind == Token::kNumber || token.kind == Token::kVariable ||
                      (token.kind == Token::kOperator && token.op == Token::kPi);
        if (pushes) {
            // Evaluate's array has kMaxDepth slots and is indexed without a check, so the limit is
            // enforced here.
            if (depth >= kMaxDepth)
                return false;
            if (token.kind == Token::kVariable && token.variable >= variableCount)
                return false;
            ++depth;
        } else if (token.kind == Token::kOperator && token.op <= Token::kDivide) {
            if (depth < 2)
                return false;
            --depth;
        } else if (token.kind == Token::kFunction ||
                   (token.kind == Token::kOperator && token.op >= Token::kNegate && token.op <= Token::kSqrt)) {
            if (depth < 1)
                return false;
        } else {
            return false;
        }
    }
    // A text that leaves no value has nothing to give; one that leaves more
    // gives the last, as the value on top.
    if (depth == 0)
        return false;
    m_program = postfix;
    return true;
}

bool Expression::Initialize(char const* text, char const* const* variableNames, unsigned variableCount,
                            Function const* functions, char const* const* functionNames, unsigned functionCount)
{
    // The old program goes first, so after a failed text the expression evaluates to 0 instead of
    // keeping its former formula.
    m_program.clear();
    m_compiled = false;
    mem::vector<Token> postfix;
    if (!Parse(text, variableNames, variableCount, functions, functionNames, functionCount, postfix))
        return false;
    m_compiled = Compile(postfix, variableCount);
    return m_compiled;
}

// The array must hold as many floats as the variableCount given to Initialize; with a null array
// the variables read as 0.
float Expression::Evaluate(float const* variables) const
{
    if (!m_compiled)
        return 0.0f;
    // Extended precision, as the x87 stack the expressions were made for.
    long double stack[kMaxDepth];
    unsigned depth = 0;
    for (Token const& token : m_program) {
        switch (token.kind) {
        case Token::kNumber:
            stack[depth++] = token.number;
            break;
        case Token::kVariable:
            stack[depth++] = variables != nullptr ? variables[token.variable] : 0.0f;
            break;
        case Token::kFunction:
            // The argument and the result pass as floats.
            stack[depth - 1] = token.function(static_cast<float>(stack[depth - 1]));
            break;
        default: {
            if (token.op == Token::kPi) {
                stack[depth++] = std::numbers::pi_v<long double>;
                break;
            }
            // Refers to the slot itself, so unary operators work in place. For binary ones the
            // left operand lies one below, having been pushed first: "8-3" has 8 under 3.
            long double& top = stack[depth - 1];
            switch (token.op) {
            case Token::kAdd:
                stack[depth - 2] += top;
                --depth;
                break;
            case Token::kSubtract:
                stack[depth - 2] -= top;
                --depth;
                break;
            case Token::kMultiply:
                stack[depth - 2] *= top;
                --depth;
                break;
            case Token::kDivide:
                // A zero divisor is not tested for; with IEEE arithmetic it gives an infinity or
                // NaN, which passes on into the result.
                stack[depth - 2] /= top;
                --depth;
                break;
            case Token::kNegate:
                top = -top;
                break;
            case Token::kAbs:
                top = std::fabs(top);
                break;
            case Token::kSin:
                top = std::sin(top);
                break;
            case Token::kCos:
                top = std::cos(top);
                break;
            case Token::kSqrt:
                top = std::sqrt(top);
                break;
            default:
                break;
            }
        }
        }
    }
    // Compile refused programs that end with no value, so depth is at least 1 here.
    return static_cast<float>(stack[depth - 1]);
}

} // namespace GAME
