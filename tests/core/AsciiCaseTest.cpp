/*
 * Checks that case folding touches only ASCII letters, and that comparison, equality and suffix
 * tests ignore case in the same way.
 */
#include "core/AsciiCase.h"

#include <gtest/gtest.h>

#include <string>

namespace GAME {
namespace {

TEST(AsciiCase, FoldsOnlyAsciiLetters)
{
    EXPECT_EQ(ToLowerAscii("Data/LEVELS\\Map_01.LVL"), "data/levels\\map_01.lvl");
    // Bytes from 0x80 up (UTF-8, Windows-1252) are kept as they are.
    EXPECT_EQ(ToLowerAscii("\xC9T\xC3\x89"), "\xC9t\xC3\x89");
    EXPECT_EQ(ToLowerAscii(""), "");
    EXPECT_TRUE(IsUpperAscii('Q'));
    EXPECT_FALSE(IsUpperAscii('q'));
    // This byte is a capital letter in Windows-1252, yet must not count as one here.
    EXPECT_FALSE(IsUpperAscii('\xC9'));
}

TEST(AsciiCase, ComparesAsStrcasecmpDoes)
{
    struct Case
    {
        char const* a;
        char const* b;
        int sign;
    };
    Case const cases[] = {
        {"Mesh", "mESH", 0}, {"", "", 0},        {"a", "B", -1}, {"B", "a", 1},
        {"abc", "ABCD", -1}, {"abcd", "ABC", 1}, {"_", "a", -1}, // '_' (95) sorts before 'a' (97), after 'A'
        {"\xC9", "z", 1},    {"Z", "\xE9", -1},
    };
    for (Case const& c : cases) {
        int const result = CompareIgnoringCase(c.a, c.b);
        // Reduces the result to -1, 0 or 1, since only its sign matters. The "\xC9" rows need
        // bytes compared as unsigned: 201 sorts after 'z' (122).
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " / " << c.b;
        EXPECT_EQ(EqualsIgnoringCase(c.a, c.b), c.sign == 0) << c.a << " / " << c.b;
    }
    EXPECT_TRUE(EndsWithIgnoringCase("Engine.DLL", ".dll"));
    // The suffix is longer than the text.
    EXPECT_FALSE(EndsWithIgnoringCase("dll", ".dll"));
    EXPECT_TRUE(EndsWithIgnoringCase("x", ""));
}

} // namespace
} // namespace GAME
