/*
 * Checks conversions between wide strings, UTF-16 units and UTF-8 bytes, for sound and for broken
 * input. A wide string here holds one element per character, while UTF-16 needs two units past
 * U+FFFF, so the lengths differ between the forms. What cannot be converted becomes U+FFFD and the
 * rest is still converted; the strict UTF-8 variant also returns false.
 */
#include "core/WideText.h"

#include <gtest/gtest.h>

#include <string>

namespace GAME {
namespace {

TEST(WideText, UTF16RoundTripsEveryPlane)
{
    std::wstring const text = L"a\u00e9\u20ac\U0001F600z";
    std::u16string const units = ToUTF16(text);
    EXPECT_EQ(units, u"a\u00e9\u20ac\U0001F600z");
    // Four characters of one unit and one of two make 6 units, hence 12 bytes below. FromUTF16LE
    // takes its length in units, not bytes.
    EXPECT_EQ(units.size(), 6u);
    EXPECT_EQ(FromUTF16(units), text);

    std::string bytes;
    AppendUTF16LE(units, bytes);
    ASSERT_EQ(bytes.size(), 12u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[4]), 0xAC); // U+20AC low byte first
    EXPECT_EQ(static_cast<uint8_t>(bytes[5]), 0x20);
    EXPECT_EQ(FromUTF16LE(reinterpret_cast<uint8_t const*>(bytes.data()), 6), text);
}

TEST(WideText, UnrepresentableCharactersBecomeReplacement)
{
    EXPECT_EQ(FromUTF16(u"\xD800x", 2), L"\uFFFDx"); // lone high surrogate
    EXPECT_EQ(FromUTF16(u"\xDC00", 1), L"\uFFFD");   // lone low surrogate
    EXPECT_EQ(FromUTF16(u"\xD800", 1), L"\uFFFD");   // pair cut short
    // The last code point is 0x10FFFF, so this is the first value past the range.
    std::wstring outOfRange(1, static_cast<wchar_t>(0x110000));
    EXPECT_EQ(ToUTF16(outOfRange), u"\uFFFD");
}

TEST(WideText, UTF8Conversions)
{
    struct Case
    {
        std::string utf8;
        std::wstring wide;
    };
    Case const cases[] = {
        {"", L""},
        {"plain", L"plain"},
        {"\xC3\xA9t\xC3\xA9", L"\u00e9t\u00e9"},
        {"\xE2\x82\xAC", L"\u20ac"},
        {"\xF0\x9F\x98\x80", L"\U0001F600"},
    };
    for (Case const& c : cases) {
        // Old content shows that the output is replaced, not appended to.
        std::string utf8 = "stale";
        WideToUTF8(c.wide, utf8);
        EXPECT_EQ(utf8, c.utf8);
        std::wstring wide = L"stale";
        EXPECT_EQ(UTF8ToWide(c.utf8, wide), static_cast<int>(c.wide.size()));
        EXPECT_EQ(wide, c.wide);
    }
}

TEST(WideText, MalformedUTF8BecomesReplacement)
{
    struct Case
    {
        std::string utf8;
        std::wstring wide;
    };
    // Each byte that cannot be decoded gives a U+FFFD of its own: E2 82 before an x gives two, and
    // the x survives.
    Case const cases[] = {
        {"\xC3", L"\uFFFD"},                     // cut short
        {"\xC0\xAF", L"\uFFFD\uFFFD"},           // overlong
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
        {"\xFFok", L"\uFFFDok"},
        {"\xE2\x82x", L"\uFFFD\uFFFDx"},
    };
    for (Case const& c : cases) {
        std::wstring wide;
        UTF8ToWide(c.utf8, wide);
        EXPECT_EQ(wide, c.wide);
        std::wstring strict;
        EXPECT_FALSE(UTF8ToWideStrict(c.utf8, strict)) << c.utf8;
        EXPECT_EQ(strict, c.wide);
    }
    // A genuine U+FFFD in the input looks the same in the output as a replaced byte, so the
    // verdict cannot be taken from the output.
    std::wstring strict;
    EXPECT_TRUE(UTF8ToWideStrict("\xEF\xBF\xBD \xF0\x9F\x98\x80", strict)) << "a real U+FFFD is valid";
    EXPECT_EQ(strict, L"\uFFFD \U0001F600");
}

TEST(WideText, CutToUTF16UnitsKeepsCharactersWhole)
{
    struct Case
    {
        std::wstring text;
        size_t maxUnits;
        std::wstring cut;
        size_t units;
    };
    Case const cases[] = {
        {L"abc", 5, L"abc", 3},        {L"abc", 2, L"ab", 2},      {L"a\U0001F600b", 3, L"a\U0001F600", 3},
        {L"a\U0001F600b", 2, L"a", 1}, {L"\U0001F600", 0, L"", 0},
    };
    // Taken by value, as the call shortens the text in place. With 2 units allowed, the a and the
    // pair after it would need 3, so only the a stays and 1 is returned.
    for (Case c : cases) {
        EXPECT_EQ(CutToUTF16Units(c.text, c.maxUnits), c.units);
        EXPECT_EQ(c.text, c.cut);
    }
}

} // namespace
} // namespace GAME
