/*
 * Checks how font bytes become styles, glyph metrics and a texture. The packer tests drive the
 * rectangle packer by itself, the recognition test hands raw byte arrays to a static function, and
 * the fixture tests write a file, load it through the graphics engine, ask for a style and then
 * for metrics in that style. FNTX fonts bring ready-made sizes and pixels. Plain fonts rasterise a
 * glyph when it is first asked for, pack it into the texture and double that texture when space
 * runs out.
 */
#include "graphics/GraphicsFont2.h"

#include "graphics/RenderTexture.h"
#include "tests/graphics/GraphicsResourceFixture.h"
#include "tests/support/FntxWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace GAME::Test {
namespace {

using Packer = GraphicsFont2::RectanglePacker;

// LoadDejaVu reads this system file, so a machine without it fails the plain-font tests instead of
// skipping them.
constexpr char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Compares by position, so the tests that use it also pin the order in which the packer keeps its
// free areas, not just the set of them.
bool SameRects(std::vector<Packer::FreeRect> const& actual, std::vector<Packer::FreeRect> const& expected)
{
    if (actual.size() != expected.size())
        return false;
    for (size_t i = 0; i < actual.size(); ++i) {
        if (actual[i].x != expected[i].x || actual[i].y != expected[i].y || actual[i].width != expected[i].width ||
            actual[i].height != expected[i].height)
            return false;
    }
    return true;
}

// A 256 texture holding one 5 by 7 glyph, placed at (x, y).
struct OneGlyph
{
    // The packer keeps the address of glyph, since a later Resize rewrites its texture
    // coordinates. An instance must therefore stay where it was built: a copy's packer would still
    // point at the first object's glyph.
    OneGlyph()
    {
        packer.Resize(256);
        glyph.width = 5;
        glyph.height = 7;
        placed = packer.Place(&glyph, x, y);
    }
    Packer packer;
    GraphicsFont2::FNTMetric glyph;
    unsigned x = 0;
    unsigned y = 0;
    bool placed = false;
};

TEST(GraphicsFont2Packer, FirstGlyphLandsInsideTheCornerAndSplitsTheRest)
{
    OneGlyph one;
    Packer& packer = one.packer;
    unsigned const x = one.x;
    unsigned const y = one.y;
    ASSERT_TRUE(one.placed);
    // The area starts at (0, 0), and the glyph sits one texel in from its top and left edges.
    EXPECT_EQ(x, 1u);
    EXPECT_EQ(y, 1u);
    // 6 by 8 taken: 250 to the right is more than 248 below.
    EXPECT_TRUE(SameRects(packer.GetFreeRects(), {{0, 8, 6, 248}, {6, 0, 250, 256}}));
}

TEST(GraphicsFont2Packer, GrowingHalvesPlacedCoordinatesAndAddsThreeAreas)
{
    OneGlyph one;
    Packer& packer = one.packer;
    GraphicsFont2::FNTMetric& glyph = one.glyph;
    ASSERT_TRUE(one.placed);
    // The coordinates are written by hand for a 5 by 7 glyph at (1, 1): its right edge is 1 + 5 =
    // 6 and its bottom edge 1 + 7 = 8, each divided by the side of 256.
    glyph.uLeft = 1 / 256.0f;
    glyph.vTop = 1 / 256.0f;
    glyph.uRight = 6 / 256.0f;
    glyph.vBottom = 8 / 256.0f;
    // Taken before growing, because Resize appends to the list; with one glyph placed it is 2.
    size_t const before = packer.GetFreeRects().size();
    // Growing from 256 to 512 leaves the texels where they are, so each stored fraction must be
    // scaled by 256 / 512: 6 / 256 becomes 6 / 512.
    packer.Resize(512);
    EXPECT_EQ(packer.GetSide(), 512u);
    EXPECT_FLOAT_EQ(glyph.uLeft, 1 / 512.0f);
    EXPECT_FLOAT_EQ(glyph.vTop, 1 / 512.0f);
    EXPECT_FLOAT_EQ(glyph.uRight, 6 / 512.0f);
    EXPECT_FLOAT_EQ(glyph.vBottom, 8 / 512.0f);
    std::vector<Packer::FreeRect> const& rects = packer.GetFreeRects();
    // The old free areas stay and the new ones follow them: the quarter to the right, the quarter
    // below and the one diagonally opposite, each 256 by 256.
    ASSERT_EQ(rects.size(), before + 3);
    EXPECT_TRUE(
        SameRects({rects.end() - 3, rects.end()}, {{256, 0, 256, 256}, {0, 256, 256, 256}, {256, 256, 256, 256}}));
}

TEST(GraphicsFont2Packer, EmptyGlyphsTakeNoSpaceAndOversizedOnesDoNotFit)
{
    Packer packer;
    packer.Resize(GraphicsFont2::kMaxTextureSide);
    GraphicsFont2::FNTMetric empty;
    // One zero dimension is enough to make a glyph empty, even with a height of 9.
    empty.width = 0;
    empty.height = 9;
    // Starting from 7 shows that Place writes the zeros itself for an empty glyph and does not
    // just leave its outputs alone.
    unsigned x = 7;
    unsigned y = 7;
    ASSERT_TRUE(packer.Place(&empty, x, y));
    EXPECT_EQ(x, 0u);
    EXPECT_EQ(y, 0u);
    EXPECT_EQ(packer.GetPlacedCount(), 0u);
    // A glyph needs one texel more than its size.
    GraphicsFont2::FNTMetric huge;
    // With the extra texel the width needed is kMaxTextureSide + 1, one more than the largest
    // texture offers, so no area can hold it.
    huge.width = GraphicsFont2::kMaxTextureSide;
    huge.height = 1;
    EXPECT_FALSE(packer.Place(&huge, x, y));
    // The one area made by Resize is still whole: neither the empty glyph nor the refused one
    // split it.
    EXPECT_EQ(packer.GetFreeRects().size(), 1u);
}

TEST(GraphicsFont2Packer, ExactFitIsTakenBeforeTheBestScore)
{
    Packer packer;
    packer.Resize(256);
    GraphicsFont2::FNTMetric a;
    a.width = 99;
    a.height = 99;
    unsigned x = 0;
    unsigned y = 0;
    // The glyph takes 100 by 100, leaving 156 both to the right and below. On such a tie the area
    // below gets the full width of 256.
    ASSERT_TRUE(packer.Place(&a, x, y));
    // Left: (100, 0, 156, 100) and (0, 100, 256, 156). A 155 by 99 glyph
    // fits both; the second scores better, the first fits exactly.
    GraphicsFont2::FNTMetric b;
    b.width = 155;
    b.height = 99;
    // With its extra texel the glyph needs 156 by 100, which is the first area to the texel.
    ASSERT_TRUE(packer.Place(&b, x, y));
    // The area taken starts at (100, 0), and the one-texel inset gives (101, 1). Choosing by score
    // would have given (1, 101).
    EXPECT_EQ(x, 101u);
    EXPECT_EQ(y, 1u);
}

// Plain-font recognition over hand-made table directories.
struct RecognitionCase
{
    char const* name;
    std::vector<uint8_t> bytes;
    int kind;
    std::string family;
};

std::vector<RecognitionCase> RecognitionCases()
{
    // Writes the low bytes of value with the highest first, as font files store numbers: 16 in
    // four bytes becomes 0, 0, 0, 16.
    auto PutBig = [](std::vector<uint8_t>& out, uint32_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            out.push_back(uint8_t(value >> (8 * i)));
    };
    // The header built here is 4 + 2 + 2 + 4 + 4 = 16 bytes: the tag, a version in two halves, a
    // count of one font and that font's offset. The inner font is appended right after it, hence
    // the offset of 16.
    std::vector<uint8_t> collection;
    collection.insert(collection.end(), {'t', 't', 'c', 'f'});
    PutBig(collection, 1, 2);
    PutBig(collection, 0, 2);
    PutBig(collection, 1, 4);
    PutBig(collection, 16, 4);
    // The inner font's table offsets count from the file's start.
    std::vector<uint8_t> shifted = MakeSfntWithNames(0x00010000, {{"Inner", false}});
    // After the 12-byte font header comes the first table record, whose offset field starts 8
    // bytes in; + 3 selects its lowest byte. The table lay at 12 + 16 = 28 in the font alone and
    // lies at 44 behind the collection header.
    shifted[12 + 8 + 3] = uint8_t(28 + 16);
    collection.insert(collection.end(), shifted.begin(), shifted.end());
    std::vector<uint8_t> badCollection = collection;
    // Byte 5 is the low byte of the first version half, so version 1 becomes 2 and the rest of the
    // file stays valid.
    badCollection[5] = 2;

    std::vector<uint8_t> truncated = MakeSfntWithNames(0x00010000, {{"Cut", false}});
    // Losing the last two bytes costs the file its family name but not its kind.
    truncated.resize(truncated.size() - 2);
    // A two-byte name is returned as its raw bytes, high byte first, so "Wide" is eight bytes
    // long. The expected string needs the explicit length because a plain literal would end at its
    // leading zero.
    return {
        {"TrueType", MakeSfntWithNames(0x00010000, {{"Plain", false}}), 1, "Plain"},
        {"OpenType", MakeSfntWithNames(0x4F54544F, {{"Otto", false}}), 2, "Otto"},
        {"Collection", collection, 3, "Inner"},
        {"CollectionOfAnotherVersion", badCollection, 0, ""},
        {"SingleByteNamePreferred", MakeSfntWithNames(0x00010000, {{"Wide", true}, {"Narrow", false}}), 1, "Narrow"},
        {"OnlyTwoByteName", MakeSfntWithNames(0x00010000, {{"Wide", true}}), 1, std::string("\0W\0i\0d\0e", 8)},
        {"NameStringPastTheTable", MakeSfntWithNames(0x00010000, {{"Far", false}}, 400), 1, ""},
        {"MoreRecordsThanTheTable", MakeSfntWithNames(0x00010000, {{"Many", false}}, 0, 4000), 1, "Many"},
        {"NameCutShort", truncated, 1, ""},
        {"NotAFont", {'F', 'N', 'T', 'X', 2, 0, 0, 0}, 0, ""},
        {"TooShort", {0, 1, 0}, 0, ""},
    };
}

TEST(GraphicsFont2Recognition, KindAndFamilyNameOfEachFile)
{
    for (RecognitionCase const& c : RecognitionCases()) {
        // The old content must be replaced even when nothing is recognised, so each case starts
        // from a name that no case expects.
        std::string family = "stale";
        EXPECT_EQ(GraphicsFont2::RecognizePlainFont(c.bytes.data(), c.bytes.size(), family), c.kind) << c.name;
        EXPECT_EQ(family, c.family) << c.name;
    }
}

// Loads fonts from files written into the test's data directory and remembers them, so that
// TearDown can give them back to the engine while it still exists.
class GraphicsFont2Test : public GraphicsResourceFixture
{
protected:
    // Writes the bytes under name, loads them through the engine and forces the font to be
    // available, so a test can read its init result at once. A damaged file still yields a font
    // object; a test tells the difference by GetInitResult, not by a null pointer.
    GraphicsFont2 const* Load(std::string const& name, std::vector<uint8_t> const& bytes)
    {
        WriteDataFile(name, bytes);
        auto const* font = static_cast<GraphicsFont2 const*>(m_graphics.LoadFont(name));
        if (font) {
            font->EnsureAvailable();
            m_loaded.push_back(font);
        }
        return font;
    }
    // Uses EXPECT and returns null on a missing file, because a fatal ASSERT cannot be used in a
    // function that returns a value. Callers have to check the pointer themselves.
    GraphicsFont2 const* LoadDejaVu()
    {
        std::optional<std::string> const bytes = ReadFileContents(kDejaVu);
        EXPECT_TRUE(bytes.has_value()) << "fonts-dejavu-core is missing";
        return bytes ? Load("fonts/dejavu.ttf", std::vector<uint8_t>(bytes->begin(), bytes->end())) : nullptr;
    }
    void TearDown() override
    {
        // The fonts go back before the base class tears down what they were loaded from.
        for (GraphicsFont2 const* font : m_loaded)
            m_graphics.UnloadFont(font);
        GraphicsResourceFixture::TearDown();
    }
    // A valid font that the tests use as it is or damage in one place. Its sizes 16 and 24 leave
    // 20 exactly halfway, and only the first style has a kerning pair.
    static FntxFont TwoSizes()
    {
        FntxFont font;
        font.styles.push_back(MakeFntxStyle(16, u"AB", 6, 9));
        font.styles.push_back(MakeFntxStyle(24, u"AB", 9, 14));
        font.styles[0].lineHeight = 18;
        // The key holds the left character in the upper 16 bits and the right one in the lower: A
        // then B is 0x00410042, adjusted by -2.
        font.styles[0].kerning.push_back({uint32_t('A') << 16 | 'B', -2});
        return font;
    }

    std::vector<GraphicsFont2 const*> m_loaded;
};

TEST_F(GraphicsFont2Test, NearestSizeIsChosenAndCachedUnderTheRequestedKey)
{
    GraphicsFont2 const* font = Load("fonts/two.fnt", MakeFntx(TwoSizes()));
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->GetInitResult(), Resource::INIT_SUCCESS);
    // Nothing is cached for a size that was not asked for yet; the lookup itself does not create
    // the entry, GetStyle below does.
    EXPECT_EQ(font->FindCachedStyle(20, FONT_STYLE_PLAIN), nullptr);
    GraphicsFont2::Style const* style = font->GetStyle(20, FONT_STYLE_PLAIN);
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->size, 16u) << "the first of two equally near sizes";
    EXPECT_EQ(font->FindCachedStyle(20, FONT_STYLE_PLAIN), style);
    // Flags are ignored when no style has them and the size.
    EXPECT_EQ(font->GetStyle(23, FONT_STYLE_BOLD)->size, 24u);
    // Asking for 20 and 23 must not have replaced what an exact size finds.
    EXPECT_EQ(font->GetStyle(24, FONT_STYLE_PLAIN)->size, 24u);

    EXPECT_EQ(font->GetLineHeight(20, FONT_STYLE_PLAIN), 22u) << "20 / 16 * 18, truncated";
    EXPECT_EQ(font->GetLineHeight(16, FONT_STYLE_PLAIN), 18u);
    EXPECT_EQ(font->GetKerningAmount(style, 'A', 'B'), -2);
    // Kerning depends on the order of the pair, and a pair that is not listed gives 0.
    EXPECT_EQ(font->GetKerningAmount(style, 'B', 'A'), 0);
    ASSERT_NE(font->GetMetric(style, 'A'), nullptr);
    EXPECT_EQ(font->GetMetric(style, 'A')->width, 6);
    EXPECT_EQ(font->GetMetric(style, 'Z'), nullptr) << "an FNTX font draws no glyphs";
    EXPECT_EQ(font->GetMetric(style, 0x1F600), nullptr);
    ASSERT_NE(font->GetTexture(), nullptr);
    EXPECT_EQ(font->GetTexture()->GetWidth(), 16);
    EXPECT_NE(font->GetShader(), nullptr);
}

TEST_F(GraphicsFont2Test, EveryTextureFormatMakesItsTexture)
{
    struct Case
    {
        uint32_t format;
        int deviceFormat;
    };
    // Pairs each format number in the file with the device format of the texture. Numbers 2 and 3
    // both give DXT1.
    Case const cases[] = {{1, RTF_A8R8G8B8}, {2, RTF_DXT1}, {3, RTF_DXT1}, {4, RTF_DXT3}, {5, RTF_DXT5}, {6, RTF_A8}};
    for (Case const& c : cases) {
        FntxFont font = TwoSizes();
        font.format = c.format;
        // Each case gets its own file name, since the fonts of earlier cases stay loaded until
        // TearDown.
        std::string const name = "fonts/format" + std::to_string(c.format) + ".fnt";
        GraphicsFont2 const* loaded = Load(name, MakeFntx(font));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetInitResult(), Resource::INIT_SUCCESS) << c.format;
        ASSERT_NE(loaded->GetTexture(), nullptr) << c.format;
        EXPECT_EQ(loaded->GetTexture()->GetFormat(), c.deviceFormat) << c.format;
    }
}

TEST_F(GraphicsFont2Test, DamagedFilesAreRefusedWithTheirMessage)
{
    struct Case
    {
        char const* name;
        std::vector<uint8_t> bytes;
        bool logged;
    };
    // Applies one change to an otherwise valid font before it is written, so a refusal can come
    // from that change alone.
    auto damaged = [](auto change) {
        FntxFont font = TwoSizes();
        change(font);
        return MakeFntx(font);
    };
    std::vector<uint8_t> cutPixels = MakeFntx(TwoSizes());
    cutPixels.pop_back();
    std::vector<uint8_t> cutGlyphs = MakeFntx(TwoSizes());
    // Keeps the 32-byte header, the two style records of 28 bytes and just 10 bytes of what
    // follows them.
    cutGlyphs.resize(32 + 28 + 28 + 10);
    std::vector<uint8_t> headerOnly = MakeFntx(TwoSizes());
    // One byte less than the header needs.
    headerOnly.resize(31);
    // The overridden counts claim far more records than the file holds. A size check done in 32
    // bits would miss the first: 0x40000000 styles of 28 bytes wrap around to 0.
    std::vector<Case> const cases = {
        {"magic", damaged([](FntxFont& f) { f.magic[3] = 'Y'; }), true},
        {"version", damaged([](FntxFont& f) { f.version = 3; }), true},
        {"short header", headerOnly, true},
        {"format", damaged([](FntxFont& f) { f.format = 7; }), true},
        {"style count", damaged([](FntxFont& f) { f.styleCountOverride = 0x40000000; }), true},
        {"glyph count", damaged([](FntxFont& f) { f.styles[1].glyphCountOverride = 0x7FFFFFFF; }), true},
        {"kerning count", damaged([](FntxFont& f) { f.styles[0].kerningCountOverride = 0x20000000; }), true},
        {"glyphs cut", cutGlyphs, true},
        {"pixels cut", cutPixels, true},
        {"compressed pixels cut", damaged([](FntxFont& f) {
             // A 16 by 16 DXT5 texture is 16 blocks of 16 bytes, 256 in all, so the pixels are one
             // byte short.
             f.format = 5;
             f.pixels.assign(16 * 16 - 1, 0);
         }),
         true},
        {"huge texture", damaged([](FntxFont& f) {
             // Multiplied in 32 bits, these two sides wrap around to 1, which the 64 bytes of
             // pixels would appear to cover.
             f.textureWidth = 0xFFFFFFFF;
             f.textureHeight = 0xFFFFFFFF;
             f.pixels.assign(64, 0);
         }),
         true},
        {"empty texture", damaged([](FntxFont& f) { f.textureWidth = 0; }), true},
    };
    int index = 0;
    for (Case const& c : cases) {
        // Earlier messages are dropped so that Logged answers for this case alone.
        m_engine.ClearMessages();
        std::string const name = "fonts/bad" + std::to_string(index++) + ".fnt";
        GraphicsFont2 const* font = Load(name, c.bytes);
        ASSERT_NE(font, nullptr) << c.name;
        EXPECT_EQ(font->GetInitResult(), Resource::INIT_NOT_INITIALIZED) << c.name;
        EXPECT_EQ(m_engine.Logged("Font file " + name + " has an invalid format!"), c.logged) << c.name;
        // A refused font answers with null for its styles and its texture; it does not keep the
        // parts read before the damage.
        EXPECT_EQ(font->GetStyle(16, FONT_STYLE_PLAIN), nullptr) << c.name;
        EXPECT_EQ(font->GetTexture(), nullptr) << c.name;
    }
}

// The fixture's own TrueType font: its box glyph is 500 of 1000 units wide
// and 700 high, advancing 600; glyph 0 stands for a character it lacks.
TEST_F(GraphicsFont2Test, BoxTrueTypeFixtureRasterisesItsBoxes)
{
    GraphicsFont2 const* font = Load("fonts/boxes.ttf", MakeBoxTrueType("Boxes", u"BA"));
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->GetInitResult(), Resource::INIT_SUCCESS);
    EXPECT_EQ(font->GetFamilyName(), "Boxes");
    GraphicsFont2::Style const* style = font->GetStyle(100, FONT_STYLE_PLAIN);
    ASSERT_NE(style, nullptr);
    GraphicsFont2::FNTMetric const* a = font->GetMetric(style, 'A');
    ASSERT_NE(a, nullptr);
    EXPECT_NEAR(a->width, 40, 2);
    // 700 of 1000 units at size 100 are 70 pixels; the tolerance leaves room for rounding at the
    // edges.
    EXPECT_NEAR(a->height, 70, 2);
    EXPECT_EQ(font->GetPacker()->GetPlacedCount(), 1u);
    // Unlike an FNTX font, a plain font gives a metric for a character it lacks, here an empty
    // one.
    GraphicsFont2::FNTMetric const* missing = font->GetMetric(style, 'Z');
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->width, 0);
}

// Lines of 30200 units: 3020 pixels at size 100, 6040 at 200, taller than a
// font texture.
TEST_F(GraphicsFont2Test, PlainStyleTallerThanTheTextureIsRefused)
{
    // The file itself loads. The height is checked when a style is requested, so one size can be
    // refused while another size of the same font works.
    GraphicsFont2 const* font = Load("fonts/tall.ttf", MakeBoxTrueType("Tall", u"A", 30000));
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->GetInitResult(), Resource::INIT_SUCCESS);
    EXPECT_NE(font->GetStyle(100, FONT_STYLE_PLAIN), nullptr);
    EXPECT_EQ(font->GetStyle(200, FONT_STYLE_PLAIN), nullptr);
    EXPECT_TRUE(m_engine.Logged("fonts/tall.ttf at size 200 claims glyphs of 124 by 6040 pixels"));
}

TEST_F(GraphicsFont2Test, PlainFontNamesItsFamilyAndMakesGlyphsOnDemand)
{
    GraphicsFont2 const* font = LoadDejaVu();
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->GetInitResult(), Resource::INIT_SUCCESS);
    EXPECT_TRUE(font->IsPlainFont());
    EXPECT_EQ(font->GetFamilyName(), "DejaVu Sans");
    ASSERT_NE(font->GetPacker(), nullptr);
    EXPECT_EQ(font->GetPacker()->GetSide(), 256u);

    GraphicsFont2::Style const* plain = font->GetStyle(20, FONT_STYLE_PLAIN);
    ASSERT_NE(plain, nullptr);
    EXPECT_GT(plain->ascent, 0);
    EXPECT_GT(plain->lineHeight, 20);

    GraphicsFont2::FNTMetric const* space = font->GetMetric(plain, ' ');
    // A space gets a real metric with no width, and the packer takes such empty glyphs without
    // using any area.
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->width, 0);
    EXPECT_GT(space->rightSpacing, 0) << "a space still advances";
    EXPECT_EQ(font->GetPacker()->GetPlacedCount(), 0u) << "a space takes no texture space";

    GraphicsFont2::FNTMetric const* a = font->GetMetric(plain, 'A');
    ASSERT_NE(a, nullptr);
    // The same address shows that the second request found the stored metric and did not rasterise
    // again.
    EXPECT_EQ(font->GetMetric(plain, 'A'), a) << "made once";
    EXPECT_EQ(font->GetPacker()->GetPlacedCount(), 1u);
    EXPECT_GT(a->width, 8);
    EXPECT_GT(a->height, 8);
    EXPECT_FLOAT_EQ(a->uLeft, 1 / 256.0f);
    EXPECT_FLOAT_EQ(a->vTop, 1 / 256.0f);
    // The first glyph starts at texel 1, so its right edge is 1 + width: a width of 13 would give
    // 14 / 256.
    EXPECT_FLOAT_EQ(a->uRight, (1.0f + a->width) / 256.0f);

    // The glyph's coverage reached the texture through Update: alpha inside
    // the glyph, nothing in the gap the packer keeps.
    auto* texture = const_cast<RenderTexture*>(font->GetTexture());
    EXPECT_EQ(texture->GetSystemMemoryUsage(), 0u) << "usage code 3: not a managed texture";
    int pitch = 0;
    uint8_t const* pixels = texture->Lock(&pitch, 0);
    ASSERT_NE(pixels, nullptr);
    unsigned covered = 0;
    // Rows and columns start at 1 because the glyph was placed at (1, 1). A texel has 4 bytes with
    // alpha in the last, hence the + 3.
    for (int row = 1; row <= a->height; ++row) {
        for (int column = 1; column <= a->width; ++column)
            covered += pixels[row * pitch + column * 4 + 3] != 0;
    }
    uint8_t gap = 0;
    // Reads the column just right of the glyph, which ends at column width, from the row above it
    // to the row below it. Any alpha there ends up in gap through the OR.
    for (int row = 0; row <= a->height + 1; ++row)
        gap |= pixels[row * pitch + (a->width + 1) * 4 + 3];
    texture->Unlock();
    // A quarter of the box is a loose lower bound for the ink of an A; it catches a blank or
    // misplaced upload without depending on exact shapes.
    EXPECT_GT(covered, unsigned(a->width) * a->height / 4);
    EXPECT_EQ(gap, 0);

    GraphicsFont2::Style const* bold = font->GetStyle(20, FONT_STYLE_BOLD);
    ASSERT_NE(bold, nullptr);
    // The plain font makes a separate style for bold at the same size, with its own glyphs.
    EXPECT_NE(bold, plain);
    GraphicsFont2::FNTMetric const* boldA = font->GetMetric(bold, 'A');
    ASSERT_NE(boldA, nullptr);
    EXPECT_NE(boldA, a);
    EXPECT_GT(boldA->width, a->width);
    EXPECT_EQ(font->GetStyle(20, FONT_STYLE_BOLD), bold);
}

TEST_F(GraphicsFont2Test, PlainFontGrowsItsTextureAndEmptiesWhatNeverFits)
{
    GraphicsFont2 const* font = LoadDejaVu();
    ASSERT_NE(font, nullptr);
    GraphicsFont2::Style const* small = font->GetStyle(12, FONT_STYLE_PLAIN);
    GraphicsFont2::FNTMetric const* a = font->GetMetric(small, 'A');
    ASSERT_NE(a, nullptr);
    // Copied as a number, because growing the texture rewrites the metric that a points to.
    float const before = a->uRight;
    // At 200 pixels a 'W' still fits the first texture; an 'M' beside it
    // does not: the texture doubles, the 'M' goes to the new space and what
    // was placed keeps its texels.
    GraphicsFont2::Style const* large = font->GetStyle(200, FONT_STYLE_PLAIN);
    GraphicsFont2::FNTMetric const* w = font->GetMetric(large, 'W');
    ASSERT_NE(w, nullptr);
    EXPECT_GT(w->width, 150);
    EXPECT_EQ(font->GetPacker()->GetSide(), 256u);
    GraphicsFont2::FNTMetric const* m = font->GetMetric(large, 'M');
    ASSERT_NE(m, nullptr);
    EXPECT_GT(m->width, 100);
    EXPECT_EQ(font->GetPacker()->GetSide(), 512u);
    // Half of the 512 texture is texel 256, so the M lies to the right of everything the first
    // texture covered.
    EXPECT_GE(m->uLeft, 0.5f);
    EXPECT_FLOAT_EQ(a->uRight, before / 2);
    EXPECT_EQ(font->GetTexture()->GetWidth(), 512);
    // At 1500 pixels it does not fit even after one more growth: it becomes
    // an empty glyph that still advances.
    GraphicsFont2::Style const* huge = font->GetStyle(1500, FONT_STYLE_PLAIN);
    GraphicsFont2::FNTMetric const* hugeW = font->GetMetric(huge, 'W');
    ASSERT_NE(hugeW, nullptr);
    // The side went from 512 to 1024 for this one glyph and stopped there when it still did not
    // fit.
    EXPECT_EQ(font->GetPacker()->GetSide(), 1024u);
    EXPECT_EQ(hugeW->width, 0);
    EXPECT_EQ(hugeW->height, 0);
    EXPECT_GT(hugeW->rightSpacing + hugeW->leftOffset, 1000);
}

TEST_F(GraphicsFont2Test, UnrecognisedPlainFontBytesAreRefused)
{
    // A TrueType tag with nothing the rasteriser can read.
    std::vector<uint8_t> bytes = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The first four bytes are the TrueType tag and the table count is 0, so the refusal comes
    // after the kind was recognised.
    GraphicsFont2 const* font = Load("fonts/empty.ttf", bytes);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetInitResult(), Resource::INIT_NOT_INITIALIZED);
    EXPECT_EQ(font->GetStyle(12, FONT_STYLE_PLAIN), nullptr);
}

} // namespace
} // namespace GAME::Test
