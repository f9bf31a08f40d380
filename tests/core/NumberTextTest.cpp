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

} // namespace
} // namespace GAME
