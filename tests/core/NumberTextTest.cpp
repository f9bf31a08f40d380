#include "core/NumberText.h"

#include <gtest/gtest.h>

#include <string>

namespace GAME {
namespace {

// Reading is covered where the text formats use it; these are the writers.
TEST(NumberText, WritesAsPrintfInTheCLocale)
{
    EXPECT_EQ(FormatFixed(2.25, 1), "2.2"); // the exact binary value is halfway: to even
    EXPECT_EQ(FormatFixed(0.1f, 6), "0.100000");
    EXPECT_EQ(FormatFixed(-1e300, 0).size(), 302u);
    EXPECT_EQ(FormatGeneral(0.0001), "0.0001");
    EXPECT_EQ(FormatGeneral(1234567.0), "1.23457e+06");
}

// The 32-bit unsigned long of the original platform, whatever this one's is.
TEST(NumberText, ReadsWholeThirtyTwoBitUnsignedNumbers)
{
    struct Case
    {
        char const* text;
        bool read;
        uint32_t value;
    };
    Case const cases[] = {
        {"0", true, 0},           {"4294967295", true, 0xFFFFFFFFu},
        {"4294967296", false, 0}, {"-1", true, 0xFFFFFFFFu},
        {"-4294967295", true, 1}, {"-4294967296", false, 0},
        {" \t+12", true, 12},     {"12 ", false, 0},
        {"", false, 0},           {"-", false, 0},
        {"0x10", false, 0},       {"99999999999999999999", false, 0},
    };
    for (Case const& c : cases) {
        uint32_t value = 7;
        EXPECT_EQ(TextToUInt32(c.text, value), c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

} // namespace
} // namespace GAME
