/*
 * Checks TextLocale's case mapping, its fallback for names the system doesn't know, and its
 * behaviour when moved.
 */
#include "platform/TextLocale.h"

#include <gtest/gtest.h>

#include <utility>

namespace GAME {
namespace {

TEST(TextLocale, AnUnknownNameFallsBackToTheCLocale)
{
    TextLocale const unknown("xx_NOWHERE.UTF-8");
    EXPECT_TRUE(unknown.IsFallback());
    // The requested name is kept after the fallback, so IsFallback is what tells the two apart.
    EXPECT_EQ(unknown.GetName(), "xx_NOWHERE.UTF-8");
    EXPECT_EQ(unknown.ToUpper(L'a'), L'A');
    EXPECT_EQ(unknown.ToLower(L'Q'), L'q');
    TextLocale const c;
    EXPECT_FALSE(c.IsFallback());
    EXPECT_EQ(c.GetName(), "C");
}

TEST(TextLocale, CaseIsDefinedForEveryValue)
{
    TextLocale const locale("C.UTF-8");
    // C.UTF-8 isn't installed on every system, and the fallback can't be expected to map letters
    // beyond ASCII.
    if (!locale.IsFallback()) {
        EXPECT_EQ(locale.ToUpper(L'\u00e9'), L'\u00c9');
        EXPECT_EQ(locale.ToLower(L'\u0416'), L'\u0436');
    }
    // None of these has another case, and some aren't valid characters at all, so each must come
    // back unchanged.
    for (wchar_t c : {L'\0', L'1', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x10FFFF),
                      static_cast<wchar_t>(0x7FFFFFFF), static_cast<wchar_t>(-1)}) {
        EXPECT_EQ(locale.ToUpper(c), c);
        EXPECT_EQ(locale.ToLower(c), c);
    }
}

TEST(TextLocale, MovedLocalesKeepOneOwner)
{
    TextLocale first("C");
    TextLocale second(std::move(first));
    EXPECT_EQ(second.ToUpper(L'b'), L'B');
    EXPECT_EQ(first.ToUpper(L'b'), L'b') << "a moved-from locale answers unchanged";
    std::string text;
    EXPECT_FALSE(first.FormatTimeOfDay(0, text));
    first = std::move(second);
    // The length alone is checked, so the result doesn't depend on the machine's time zone.
    EXPECT_TRUE(first.FormatTimeOfDay(3600 * 12 + 61, text));
    EXPECT_EQ(text.size(), 8u) << text; // "%H:%M:%S" in the "C" locale
}

} // namespace
} // namespace GAME
