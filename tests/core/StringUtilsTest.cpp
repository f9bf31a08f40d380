/*
 * Fixes the exact text produced for byte counts, integers and floats, including under a locale
 * with a decimal comma.
 */
#include "core/StringUtils.h"

#include "tests/support/DecimalCommaLocale.h"

#include <gtest/gtest.h>

#include <string>

namespace GAME {
namespace {

TEST(StringUtils, FormatByteSize)
{
    struct Case
    {
        uint64_t count;
        std::string text;
    };
    // The unit is chosen before rounding, so 1048575 bytes, about 1023.999kb, print as 1024.0kb.
    // Megabytes are the largest unit used here, hence 3072.0mb.
    Case const cases[] = {
        {0, "0b"},
        {1023, "1023b"},
        {1024, "1.0kb"},
        {1536, "1.5kb"},
        {1048575, "1024.0kb"},
        {1048576, "1.0mb"},
        {5u << 20, "5.0mb"},
        {uint64_t(3) << 30, "3072.0mb"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(FormatByteSize(c.count), c.text) << c.count;
}

TEST(StringUtils, NumbersToText)
{
    EXPECT_EQ(IntToString(0), "0");
    // Written as a subtraction because 2147483648 does not fit in an int.
    EXPECT_EQ(IntToString(-2147483647 - 1), "-2147483648");
    struct Case
    {
        float value;
        std::string text;
    };
    // Six significant digits are kept, so 123456.7 rounds to 123457.
    Case const cases[] = {
        {0.0f, "0"},           {1.0f, "1"},      {-2.5f, "-2.5"},      {0.1f, "0.1"},
        {123456.7f, "123457"}, {1e10f, "1e+10"}, {1.5e-5f, "1.5e-05"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(FloatToString(c.value), c.text) << c.value;
}

TEST(StringUtils, DecimalPointIgnoresTheProcessLocale)
{
    GAME::Test::DecimalCommaLocale const locale;
    // Without such a locale in force the checks below would pass without proving anything.
    ASSERT_TRUE(locale.Active()) << "no locale with a decimal comma could be made";
    EXPECT_EQ(FloatToString(2.5f), "2.5");
    EXPECT_EQ(FormatByteSize(1536), "1.5kb");
}

} // namespace
} // namespace GAME
