/*
 * Checks the text parser behind interface skins, which turns "Area" blocks into areas found by
 * name, each with a texture and four region numbers. Most tests parse text from memory, so no skin
 * file is needed, and then look at the result, the number of areas and the stored regions.
 * Together they fix how tolerant the parser is: stray tokens, unknown keys and unfinished blocks
 * are accepted, and only a missing opening brace makes a parse fail.
 */
#include "engine/InterfaceSkin.h"

#include "tests/support/DecimalCommaLocale.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace GAME::Test {
namespace {

// A copy would give each area's texture back twice.
static_assert(!std::is_copy_constructible_v<InterfaceSkin> && !std::is_copy_assignable_v<InterfaceSkin>);

bool InterfaceSkinParse(InterfaceSkin& skin, std::string const& text)
{
    return skin.Parse(text.data(), text.size());
}

TEST(InterfaceSkin, BlocksAmongOtherTokensGiveNamedAreas)
{
    InterfaceSkin skin;
    // The spacing in the region is uneven on purpose: "3,4" must be read as the two numbers 3 and
    // 4, not as one decimal.
    ASSERT_TRUE(InterfaceSkinParse(skin, "Skin version 2\n"
                                         "Area {\n  name = button\n  bitmap = ui/button.tex\n"
                                         "  region = ( 1, 2.5 , 3,4 )\n}\n"
                                         "loose tokens\n"
                                         "Area { bitmap = ui/noname.tex region = (5, 6, 7, 8) }\n"
                                         "Area { name = frame region = (-1.5, 0, 1e2, 7) }\n"));
    EXPECT_EQ(skin.GetNumAreas(), 2u) << "the block without a name is dropped";
    InterfaceSkin::Area const* button = skin.GetArea("button");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->region[0], 1.0f);
    EXPECT_EQ(button->region[1], 2.5f);
    EXPECT_EQ(button->region[2], 3.0f);
    EXPECT_EQ(button->region[3], 4.0f);
    EXPECT_EQ(button->texture, nullptr) << "no graphics engine to load it";
    InterfaceSkin::Area const* frame = skin.GetArea("frame");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->region[0], -1.5f);
    EXPECT_EQ(frame->region[2], 100.0f);
    EXPECT_EQ(skin.GetArea("unknown"), nullptr);
    EXPECT_EQ(skin.GetArea("Button"), nullptr) << "names are exact";
    EXPECT_EQ(skin.GetArea(nullptr), nullptr);
}

TEST(InterfaceSkin, AnAreaWithoutItsBraceStopsButKeepsTheEarlierAreas)
{
    struct Case
    {
        char const* text;
        bool loaded;
        size_t areas;
    };
    // Text that ends inside a block still closes that block and counts as loaded, so "Area { name
    // = a" gives one area. The keyword is case sensitive: "area" is just another stray token. In
    // the tint row the unknown key uses up its "=", after which "name = a" is read normally.
    Case const cases[] = {
        {"Area { name = a } Area name = b", false, 1},
        {"Area { name = a } Area", false, 1},
        {"Area { name = a region = ( 1, 2 ) }", true, 1},
        {"Area { name = a region = ( 1, 2, 3, 4", true, 1},
        {"Area { name = a", true, 1},
        {"area { name = a }", true, 0},
        // An unknown key passes over the token after it.
        {"Area { tint = name = a }", true, 1},
        {"", true, 0},
    };
    for (Case const& c : cases) {
        InterfaceSkin skin;
        EXPECT_EQ(InterfaceSkinParse(skin, c.text), c.loaded) << c.text;
        EXPECT_EQ(skin.GetNumAreas(), c.areas) << c.text;
    }
}

TEST(InterfaceSkin, ARegionTheTextDoesNotMatchKeepsWhatWasRead)
{
    InterfaceSkin skin;
    // Reading stops at "x", so the 6 behind it is not taken and the last two numbers keep their
    // starting value of 0. The area itself is still stored.
    ASSERT_TRUE(InterfaceSkinParse(skin, "Area { name = half region = ( 9, 8, x, 6 ) }"));
    InterfaceSkin::Area const* area = skin.GetArea("half");
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->region[0], 9.0f);
    EXPECT_EQ(area->region[1], 8.0f);
    EXPECT_EQ(area->region[2], 0.0f);
    EXPECT_EQ(area->region[3], 0.0f);
}

TEST(InterfaceSkin, ACommaDecimalLocaleChangesNothing)
{
    // Under such a locale, C library number parsing that follows the locale would stop at the
    // point and read "1.25" as 1. The test is skipped where the locale is not available, as it
    // would then prove nothing.
    DecimalCommaLocale locale;
    if (!locale.Active())
        GTEST_SKIP() << "no comma-decimal locale installed";
    InterfaceSkin skin;
    ASSERT_TRUE(InterfaceSkinParse(skin, "Area { name = a region = ( 1.25, 2.5, 3.75, 4.5 ) }"));
    InterfaceSkin::Area const* area = skin.GetArea("a");
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->region[0], 1.25f);
    EXPECT_EQ(area->region[1], 2.5f);
    EXPECT_EQ(area->region[2], 3.75f);
    EXPECT_EQ(area->region[3], 4.5f);
}

TEST(InterfaceSkin, AMissingFileIsAFailure)
{
    InterfaceSkin skin;
    EXPECT_FALSE(skin.LoadUIS("ui/missing.uis"));
    EXPECT_FALSE(skin.LoadUIS(nullptr));
    // A constructor has no result to return, so a failed load shows only as an object without
    // areas.
    InterfaceSkin constructed("ui/missing.uis");
    EXPECT_EQ(constructed.GetNumAreas(), 0u);
}

} // namespace
} // namespace GAME::Test
