/*
 * Checks how StyleManager builds a font style from a database record: its fields, the defaults
 * when there is no record, the size under the interface scale and the font file for a language.
 * The fixture builds an archive in memory, hands it to the engine and writes one small font file,
 * so GetStyle can run from the record through to a loaded font. Scaled and unscaled styles are
 * kept in two static maps that outlast a call, so a test that changes the scale has to empty them
 * before it asks again.
 */
#include "graphics/StyleManager.h"

#include "core/ObjectManager.h"
#include "graphics/FontStyle.h"
#include "resources/DatabaseArchive.h"
#include "resources/LocalizationManager.h"
#include "tests/graphics/GraphicsResourceFixture.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/FntxWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace GAME::Test {
namespace {

class StyleManagerTest : public GraphicsResourceFixture
{
protected:
    void SetUp() override
    {
        GraphicsResourceFixture::SetUp();
        ArzWriter writer(true);
        writer.AddRecord("records/ui/zero.dbr", "FontStyle").Int("fontSize", {0});
        writer.AddRecord("records/ui/fifteen.dbr", "FontStyle").Int("fontSize", {15});
        writer.AddRecord("records/ui/ten.dbr", "FontStyle").Int("fontSize", {10}).Int("lowResMinimumFontSize", {8});
        writer.AddRecord("records/ui/huge.dbr", "FontStyle").Int("fontSize", {std::numeric_limits<int32_t>::max()});
        // The second colour gives only its blue part, so that a test can see red and green come
        // from the first colour.
        writer.AddRecord("records/ui/red.dbr", "FontStyle")
            .String("fontName", {"fonts/red.fnt"})
            .Int("fontSize", {16})
            .Float("fontColor0.R", {1.0f})
            .Float("fontColor0.G", {0.25f})
            .Float("fontColor0.B", {0.0f})
            .Float("fontColor1.B", {0.5f})
            .Bool("fontAttribBold", {true})
            .Bool("fontAttribItalic", {true});
        m_records = writer.Build();
        ASSERT_TRUE(m_archive.Load(m_records.data(), uint32_t(m_records.size())));
        m_engine.SetDatabaseArchive(&m_archive);
        FntxFont font;
        font.styles.push_back(MakeFntxStyle(16, u"A", 6, 9));
        // Differs from the font's size of 16, so a line height of 19 can only have come from the
        // font file.
        font.styles[0].lineHeight = 19;
        WriteDataFile("fonts/red.fnt", MakeFntx(font));
    }
    void TearDown() override
    {
        // The managers go first, while the engine, its archive and the base fixture are still
        // there, and nothing they keep reaches the next test.
        Singleton<StyleManager>::Destroy();
        ObjectManager::Destroy();
        LocalizationManager::DestroyInstance();
        m_engine.SetDatabaseArchive(nullptr);
        GraphicsResourceFixture::TearDown();
    }
    void SetUIScale(float scale) { GetOptions().SetFloat(Options::uiScale, scale); }

    // The archive is given only a pointer and a size. Declared before it, these bytes are also
    // destroyed after it.
    std::vector<uint8_t> m_records;
    DatabaseArchive m_archive;
};

TEST_F(StyleManagerTest, MissingRecordGivesTheDefaults)
{
    SetUIScale(0.5f);
    FontStyle* style = StyleManager::GetStyle("records/ui/none.dbr");
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->size, 16);
    EXPECT_EQ(style->fontFile, "fonts/jura.fnt");
    EXPECT_NE(style->font, nullptr) << "the default font, loaded or not";
    for (Color const& color : {style->color0, style->color1}) {
        EXPECT_EQ(color.r, 1.0f);
        EXPECT_EQ(color.g, 1.0f);
        EXPECT_EQ(color.b, 1.0f);
        EXPECT_EQ(color.a, 1.0f);
    }
    EXPECT_EQ(style->flags, FONT_STYLE_PLAIN);
    // The style made from defaults is stored under the missing record's name, so a second request
    // returns the same object.
    EXPECT_EQ(StyleManager::GetStyle("records/ui/none.dbr"), style) << "kept";
}

TEST_F(StyleManagerTest, SizesFollowTheInterfaceScale)
{
    struct Case
    {
        char const* record;
        float uiScale;
        int scaled;
        int unscaled;
    };
    int const largest = std::numeric_limits<int>::max();
    float const nan = std::numeric_limits<float>::quiet_NaN();
    // At 0.5 a size stays as recorded; 15 grows to 21 at 0.75 and to 27 at 1.0. Scaling down stops
    // at the record's lowResMinimumFontSize or, without one, at 8, which is also the result for a
    // scale that is not a number. A size of 0 becomes 1 when it is not scaled.
    Case const cases[] = {
        {"records/ui/zero.dbr", 0.5f, 1, 1},
        {"records/ui/zero.dbr", 1.0f, 8, 1},
        {"records/ui/fifteen.dbr", 1.0f, 27, 15},
        {"records/ui/ten.dbr", 0.0f, 8, 10},
        {"records/ui/fifteen.dbr", 0.5f, 15, 15},
        {"records/ui/fifteen.dbr", 0.75f, 21, 15},
        // A record's largest size, and scales a host sets beyond the file's
        // range, stay whole numbers.
        {"records/ui/huge.dbr", 1.0f, largest, largest},
        {"records/ui/fifteen.dbr", 1e9f, largest, 15},
        {"records/ui/fifteen.dbr", -1e9f, 8, 15},
        {"records/ui/fifteen.dbr", nan, 8, 15},
    };
    for (Case const& c : cases) {
        // A kept style holds the size worked out for the earlier scale, so without this the rows
        // that repeat a record would get an old result.
        StyleManager::UnloadAll();
        SetUIScale(c.uiScale);
        FontStyle* scaled = StyleManager::GetStyle(c.record);
        FontStyle* unscaled = StyleManager::GetUnscaledStyle(c.record);
        EXPECT_NE(scaled, unscaled);
        EXPECT_EQ(scaled->size, c.scaled) << c.record << " at " << c.uiScale;
        EXPECT_EQ(unscaled->size, c.unscaled) << c.record << " at " << c.uiScale;
    }
}

TEST_F(StyleManagerTest, RecordGivesFontColoursAndFlags)
{
    SetUIScale(0.5f);
    FontStyle* style = StyleManager::GetStyle("records/ui/red.dbr");
    ASSERT_NE(style->font, nullptr);
    EXPECT_EQ(style->fontFile, "fonts/red.fnt");
    EXPECT_EQ(style->color0.r, 1.0f);
    EXPECT_EQ(style->color0.g, 0.25f);
    EXPECT_EQ(style->color0.b, 0.0f);
    EXPECT_EQ(style->color1.r, 1.0f) << "the second colour defaults to the first";
    EXPECT_EQ(style->color1.g, 0.25f);
    EXPECT_EQ(style->color1.b, 0.5f);
    EXPECT_EQ(style->flags, FONT_STYLE_BOLD | FONT_STYLE_ITALIC);
    // The height is -1 until GetLineHeight first asks the font and stores the answer, so these
    // three checks only work in this order.
    EXPECT_EQ(style->lineHeight, -1);
    EXPECT_EQ(style->GetLineHeight(), 19u);
    EXPECT_EQ(style->lineHeight, 19);
    // Loading the same file again gives the font the style already has. The extra load is returned
    // on the next line, before UnloadAll releases the style.
    EXPECT_EQ(StyleManager::LoadFontDirect("fonts/red.fnt"), style->font);
    m_graphics.UnloadFont(style->font);

    EXPECT_EQ(StyleManager::styleMap.size(), 1u);
    StyleManager::UnloadAll();
    EXPECT_TRUE(StyleManager::styleMap.empty());
    EXPECT_TRUE(StyleManager::unscaledStyleMap.empty());
    // Unloading must also bring the table back to its starting size. It is compared with a new map
    // because the library may round the requested 8 buckets up.
    EXPECT_EQ(StyleManager::styleMap.bucket_count(), StyleManager::StyleMap(8).bucket_count());
}

TEST(StyleManager, FontFileFollowsTheLanguageFolder)
{
    struct Case
    {
        char const* file;
        char const* folder;
        char const* special;
        char const* expected;
    };
    // The folder goes in after the first separator and is followed by the same kind of separator.
    // A special file replaces the file name, but only when there is a folder, and a path without a
    // separator comes back unchanged.
    Case const cases[] = {
        {"fonts/jura.fnt", "F", "", "fonts/F/jura.fnt"},
        {"fonts/jura.fnt", "F", "other.ttf", "fonts/F/other.ttf"},
        {"fonts/jura.fnt", "", "other.ttf", "fonts/jura.fnt"},
        {"jura.fnt", "F", "", "jura.fnt"},
        {"fonts\\jura.fnt", "F", "", "fonts\\F\\jura.fnt"},
        {"a/b\\jura.fnt", "F", "", "a/F/b\\jura.fnt"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(StyleManager::GetLocalizationFontFile(c.file, c.folder, c.special), c.expected) << c.file;
}

TEST(StyleManager, LoadFontDirectNeedsAFontManager)
{
    // This test runs without the fixture, so no graphics engine was set up to load fonts, and the
    // call must return null.
    EXPECT_EQ(StyleManager::LoadFontDirect("fonts/jura.fnt"), nullptr);
}

} // namespace
} // namespace GAME::Test
