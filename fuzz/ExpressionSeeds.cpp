// Writes the starting corpus of expression_fuzz into the folder given: one
// expression for each operator, function and name the parser knows, nesting
// as deep as the evaluation stack allows, and the unclosed parentheses the
// parser forgives.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"

#include <string>

namespace {

bool WriteSeeds(std::string const& folder)
{
    struct Seed
    {
        char const* name;
        char const* text;
    };
    // The target's names: the variables x and y, the function half.
    Seed const seeds[] = {
        {"precedence.txt", "1 + 2 * 3 - 8 / 4 / 2"},
        {"unary.txt", "- -x * +y - -(2)"},
        {"functions.txt", "abs(-x) + sqrt(y * y) + sin x * cos(pi) + half(x + 1)"},
        {"numbers.txt", ".5 + 1. + 2pi + 0.000125"},
        {"deep.txt", "1+(2+(3+(4+(5+(6+(7+x))))))"},
        {"unclosed.txt", "((1 + y"},
    };
    bool written = true;
    for (Seed const& seed : seeds)
        written = GAME::Test::WriteFileContents(folder + "/" + seed.name, std::string(seed.text)) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
