/*
 * Exercises text drawing and measuring against a small synthetic font whose glyph sizes are chosen
 * so that expected positions can be worked out by hand. The fixture writes a font file with a
 * plain and a bold style, loads it, and maps each plain glyph's left texture coordinate back to
 * its character. A test then clears the draw log, draws through the font or the canvas, and turns
 * the recorded vertices back into quads to compare characters, edges and colours. The draw log is
 * shared state, so it has to be cleared before each drawing that is to be examined alone.
 */
#include "graphics/GraphicsCanvas.h"

#include "core/Color.h"
#include "graphics/GraphicsFont2.h"
#include "graphics/RenderVertexDeclaration.h"
#include "tests/graphics/CanvasFixture.h"
#include "tests/support/FntxWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace GAME::Test {
namespace {

// Every glyph 5 wide and 6 high, 3 below the line's top, with one texel of
// right spacing, but 'T' (8 high from 1) and the space (empty, 3 wide).
std::u16string const kCharacters = u"ABRTabdexr^&-{}\xFF80?";
constexpr uint32_t kSize = 10;
constexpr int32_t kLineHeight = 12;

FntxStyle MakeTestStyle(uint32_t flags, uint16_t width)
{
    FntxStyle style = MakeFntxStyle(kSize, kCharacters, width, 6, 3, 0, 1);
    style.flags = flags;
    style.lineHeight = kLineHeight;
    // Both glyph shapes end on this baseline: 3 + 6 for the common ones and 1 + 8 for 'T'.
    style.ascent = 9;
    // Has to be one of kCharacters. 'Z' is not among them, which is how the tests reach this
    // fallback.
    style.defaultCharacter = '?';
    for (FntxGlyph& glyph : style.glyphs) {
        if (glyph.character == 'T') {
            glyph.top = 1;
            glyph.height = 8;
        }
    }
    // Added after the loop with no width or height set, so it moves the pen by its right spacing
    // of 3 and yields no quad.
    FntxGlyph space;
    space.character = ' ';
    space.rightSpacing = 3;
    style.glyphs.push_back(space);
    return style;
}

// One drawn glyph as the headless device recorded its six vertices.
struct Quad
{
    char16_t character;
    float left;
    float top;
    float right;
    float bottom;
    uint32_t topColor;
    uint32_t bottomColor;
};

// Holds the loaded font and the reverse lookup from texture coordinate to character that lets
// tests compare drawn text as strings.
class GraphicsCanvasTextTest : public CanvasFixture
{
protected:
    void SetUp() override
    {
        CanvasFixture::SetUp();
        FntxFont file;
        file.styles.push_back(MakeTestStyle(FONT_STYLE_PLAIN, 5));
        // Width 8 against the plain 5 makes the style visible in numbers: "AB" measures 2 * (8 +
        // 1) = 18 in bold and 2 * (5 + 1) = 12 in plain.
        file.styles.push_back(MakeTestStyle(FONT_STYLE_BOLD, 8));
        std::filesystem::create_directories(m_dir.File("data/fonts"));
        ASSERT_TRUE(WriteFileContents(m_dir.File("data/fonts/test.fnt"), MakeFntx(file)));
        m_font = static_cast<GraphicsFont2 const*>(m_graphics.LoadFont("fonts/test.fnt"));
        ASSERT_NE(m_font, nullptr);
        m_font->EnsureAvailable();
        ASSERT_EQ(m_font->GetInitResult(), Resource::INIT_SUCCESS);
        // Only the plain style is entered, so a quad drawn with a texture coordinate that is not
        // in the map reads back as '#'. Glyphs without width are left out because they produce no
        // quad and could otherwise overwrite the key of a real glyph.
        for (FntxGlyph const& glyph : file.styles[0].glyphs) {
            if (glyph.width != 0)
                m_byU[glyph.uLeft] = glyph.character;
        }
        m_control.ClearDrawLog(m_device);
    }
    void TearDown() override
    {
        // Processing is switched on again here as well, so a test that stops while it is off still
        // leaves the engine with it enabled.
        m_engine.EnableCharacterProcessing();
        m_graphics.UnloadFont(m_font);
        CanvasFixture::TearDown();
    }

    // The glyph quads drawn since the log was last cleared, in order, from
    // the given draw on.
    std::vector<Quad> Quads(unsigned firstDraw = 0) const
    {
        std::vector<Quad> quads;
        for (unsigned d = firstDraw; d < DrawCount(); ++d) {
            std::vector<CanvasVertex> const v = ReadVertices(Draw(d));
            // Six vertices make one glyph. The bound drops an incomplete last group, and being
            // written as i + 5 it also holds for an empty list, where size() - 5 would wrap
            // around.
            for (size_t i = 0; i + 5 < v.size(); i += 6) {
                // An exact float lookup: it relies on the first vertex carrying the glyph's left
                // coordinate unchanged from the font file.
                auto const found = m_byU.find(v[i].uv.x);
                char16_t const c = found != m_byU.end() ? found->second : u'#';
                // Screen y is stored in position.z. Vertex 0 gives left, top and the top colour,
                // vertex 1 the right edge, vertex 2 the bottom edge and the bottom colour.
                quads.push_back({c, v[i].position.x, v[i].position.z, v[i + 1].position.x, v[i + 2].position.z,
                                 v[i].color, v[i + 2].color});
            }
        }
        return quads;
    }
    static std::u16string Characters(std::vector<Quad> const& quads)
    {
        std::u16string text;
        for (Quad const& q : quads)
            text.push_back(q.character);
        return text;
    }
    // Clears the log first, so the quads returned belong to this call alone. The template takes
    // both narrow and wide strings.
    template <class Text> std::vector<Quad> Render(Text const& text, int x, int y, FontLayout layout, int flags = 0)
    {
        m_control.ClearDrawLog(m_device);
        m_font->RenderString(text, x, y, kSize, kTop, kBottom, FontStyleFlag(flags), layout);
        return Quads();
    }
    std::pair<int, int> Extent(std::string const& text, FontLayout layout, int flags = 0) const
    {
        // Starts at -1, which no expected extent uses, so a value that GetTextExtent leaves
        // unwritten shows up as a mismatch instead of passing for an empty text's 0.
        int width = -1;
        int height = -1;
        m_font->GetTextExtent(text, kSize, FontStyleFlag(flags), width, height, layout);
        return {width, height};
    }

    // The two colours differ in every channel, alpha included, so a mix-up of top and bottom
    // cannot go unnoticed.
    static constexpr Color kTop = Color(0.2f, 0.4f, 0.6f, 0.5f);
    static constexpr Color kBottom = Color(0.8f, 0.6f, 0.4f, 0.25f);
    GraphicsFont2 const* m_font = nullptr;
    std::map<float, char16_t> m_byU;
};

TEST_F(GraphicsCanvasTextTest, CodesChooseWhatIsDrawnAndInWhichColour)
{
    // A colour code replaces red, green and blue but keeps the alpha of the call's top colour,
    // 0.5, and uses the result for the bottom as well. The gradient is gone until "^-" brings it
    // back.
    uint32_t const red = PackColor(Color(1.0f, 0.258f, 0.0f, kTop.a));
    uint32_t const top = PackColor(kTop);
    uint32_t const bottom = PackColor(kBottom);
    struct Case
    {
        char const* text;
        std::u16string drawn;
        std::vector<uint32_t> topColors;
        std::vector<uint32_t> bottomColors;
    };
    Case const cases[] = {
        {"^rRed^^", u"Red^", {red, red, red, red}, {red, red, red, red}},
        {"^RA^-B", u"AB", {red, top}, {red, bottom}},
        {"a&&b", u"a&b", {top, top, top}, {bottom, bottom, bottom}},
        {"a&xb", u"a&xb", {top, top, top, top}, {bottom, bottom, bottom, bottom}},
        {"{x}", u"x", {top}, {bottom}},
        // Letters without a colour, other codes and a trailing caret vanish.
        {"^jA^?B^", u"AB", {top, top}, {bottom, bottom}},
        {"\x80", u"\xFF80", {top}, {bottom}},
        {"Z", u"?", {top}, {bottom}},
    };
    for (Case const& c : cases) {
        std::vector<Quad> const quads = Render(std::string(c.text), 10, 20, FONT_LAYOUT_LINE_BOX);
        EXPECT_EQ(Characters(quads), c.drawn) << c.text;
        // The second bound keeps the index inside the expected colours when more glyphs are drawn
        // than expected; the comparison of characters above already reports that.
        for (size_t i = 0; i < quads.size() && i < c.topColors.size(); ++i) {
            EXPECT_EQ(quads[i].topColor, c.topColors[i]) << c.text << " glyph " << i;
            EXPECT_EQ(quads[i].bottomColor, c.bottomColors[i]) << c.text << " glyph " << i;
        }
    }
}

TEST_F(GraphicsCanvasTextTest, ProcessingOffDrawsEveryCharacter)
{
    m_engine.DisableCharacterProcessing();
    EXPECT_EQ(Characters(Render(std::string("^rA{&b}"), 0, 0, FONT_LAYOUT_LINE_BOX)), u"^rA{&b}");
    // The same string now loses "^r", both braces and "&b", which leaves only the letter.
    m_engine.EnableCharacterProcessing();
    EXPECT_EQ(Characters(Render(std::string("^rA{&b}"), 0, 0, FONT_LAYOUT_LINE_BOX)), u"A");
}

TEST_F(GraphicsCanvasTextTest, WideTextUsesUtf16Units)
{
    // The middle character needs two UTF-16 units, yet one default glyph is expected for it, not
    // two.
    std::vector<Quad> const quads = Render(std::wstring(L"A\U0001F600B"), 0, 0, FONT_LAYOUT_LINE_BOX);
    EXPECT_EQ(Characters(quads), u"A?B") << "beyond U+FFFF the default glyph stands in";
}

TEST_F(GraphicsCanvasTextTest, GlyphsAdvanceByWidthAndSpacing)
{
    std::vector<Quad> const quads = Render(std::string("AB B"), 100, 50, FONT_LAYOUT_LINE_BOX);
    ASSERT_EQ(Characters(quads), u"ABB");
    EXPECT_EQ(quads[0].left, 100);
    EXPECT_EQ(quads[0].right, 105);
    EXPECT_EQ(quads[0].top, 53);
    EXPECT_EQ(quads[0].bottom, 59);
    EXPECT_EQ(quads[1].left, 106);
    // The space drops B's spacing, adds its own.
    EXPECT_EQ(quads[2].left, 114);
    // The last B starts 14 after the pen and adds 5 + 1, so the measured width of 20 includes the
    // spacing after the final glyph.
    EXPECT_EQ(Extent("AB B", FONT_LAYOUT_LINE_BOX), std::make_pair(20, kLineHeight));
}

// The empty line in "A\n\nB" adds no height, and the width is that of the widest line. In the
// glyph box layouts the height runs from the highest glyph top, so 'T' gives 9 - 1 = 8 and 'A'
// alone 9 - 3 = 6. Text without glyphs measures 0 by 0, even if it holds a colour code.
TEST_F(GraphicsCanvasTextTest, MeasuringCountsLinesWithGlyphs)
{
    struct Case
    {
        char const* text;
        FontLayout layout;
        int width;
        int height;
    };
    Case const cases[] = {
        {"A\n\nB", FONT_LAYOUT_LINE_BOX, 6, 2 * kLineHeight},
        {"AAAAA", FONT_LAYOUT_LINE_BOX, 30, kLineHeight},
        {"AT", FONT_LAYOUT_GLYPH_BOX, 12, 8},
        // Bottom at the baseline: 9 - 1.
        {"AT", FONT_LAYOUT_GLYPH_BOX_TO_BASELINE, 12, 8},
        {"A", FONT_LAYOUT_GLYPH_BOX_TO_BASELINE, 6, 6},
        {"", FONT_LAYOUT_LINE_BOX, 0, 0},
        {"^r", FONT_LAYOUT_LINE_BOX, 0, 0},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Extent(c.text, c.layout), std::make_pair(c.width, c.height)) << c.text << " " << c.layout;
}

TEST_F(GraphicsCanvasTextTest, NewlineReturnsToTheStartOfItsRun)
{
    std::vector<Quad> const quads = Render(std::string("A^rB\nA"), 100, 50, FONT_LAYOUT_LINE_BOX);
    ASSERT_EQ(Characters(quads), u"ABA");
    EXPECT_EQ(quads[1].left, 105) << "runs continue without the spacing after their last glyph";
    EXPECT_EQ(quads[2].left, 105) << "under the colour change, not at the text's start";
    EXPECT_EQ(quads[2].top, 50 + kLineHeight + 3);
}

TEST_F(GraphicsCanvasTextTest, BoldCodeChangesMeasuringButNotDrawing)
{
    // 12 for the plain "AB", 18 for the bold one.
    EXPECT_EQ(Extent("AB&bAB", FONT_LAYOUT_LINE_BOX).first, 30);
    std::vector<Quad> const quads = Render(std::string("AB&bAB"), 0, 0, FONT_LAYOUT_LINE_BOX);
    ASSERT_EQ(quads.size(), 4u);
    for (Quad const& q : quads)
        EXPECT_EQ(q.right - q.left, 5) << "drawn in the call's plain style";
    // The second run starts at 11, where the first B ends (6 + 5), without its spacing. One plain
    // advance of 6 then leads to 17.
    EXPECT_EQ(quads[3].left, 17);
}

// The pen's y is the top of the highest glyph, not of the line: 'T' with top 1 lands on 40 and 'A'
// with top 3 two lower.
TEST_F(GraphicsCanvasTextTest, GlyphBoxLayoutPutsTheTallestTopAtY)
{
    std::vector<Quad> const quads = Render(std::string("AT"), 0, 40, FONT_LAYOUT_GLYPH_BOX);
    ASSERT_EQ(Characters(quads), u"AT");
    EXPECT_EQ(quads[1].top, 40);
    EXPECT_EQ(quads[0].top, 42);
}

TEST_F(GraphicsCanvasTextTest, RectangleAlignmentUsesTheMeasuredExtent)
{
    struct Case
    {
        GraphicsXAlign xa;
        GraphicsYAlign ya;
        float left;
        float top;
    };
    // The text measures 30 by 12 in a rectangle 50 by 20 at (100, 0). Right gives 150 - 30 = 120,
    // centre 100 + 20 / 2 = 110, bottom 20 - 12 = 8 and middle 4. The further 3 is the glyph's own
    // top within the line.
    Case const cases[] = {
        {GRAPHICS_X_ALIGN_RIGHT, GRAPHICS_Y_ALIGN_TOP, 120, 3},
        {GRAPHICS_X_ALIGN_CENTER, GRAPHICS_Y_ALIGN_TOP, 110, 3},
        {GRAPHICS_X_ALIGN_LEFT, GRAPHICS_Y_ALIGN_BOTTOM, 100, 8 + 3},
        {GRAPHICS_X_ALIGN_LEFT, GRAPHICS_Y_ALIGN_CENTER, 100, 4 + 3},
    };
    for (Case const& c : cases) {
        m_control.ClearDrawLog(m_device);
        m_canvas->RenderText2d(Rect(100, 0, 50, 20), kTop, std::string("AAAAA"), m_font, kSize, c.xa, c.ya,
                               FONT_STYLE_PLAIN, FONT_LAYOUT_LINE_BOX);
        std::vector<Quad> const quads = Quads();
        ASSERT_EQ(quads.size(), 5u);
        EXPECT_EQ(quads[0].left, c.left) << c.xa << "," << c.ya;
        EXPECT_EQ(quads[0].top, c.top) << c.xa << "," << c.ya;
    }
}

TEST_F(GraphicsCanvasTextTest, WideTextBoxIsOneLineHigh)
{
    // A null text colour comes out as white, checked on the first glyph below.
    m_canvas->RenderText2dBox(50, 60, Color(0, 0, 1, 1), std::wstring(L"A\nB"), m_font, kSize, false, nullptr,
                              FONT_STYLE_PLAIN, FONT_LAYOUT_LINE_BOX);
    ASSERT_GE(DrawCount(), 2u);
    // The box is the first draw and the text follows it, hence Quads(1) for the glyphs.
    std::vector<CanvasVertex> const box = ReadVertices(Draw(0));
    float top = 1e9f;
    float bottom = -1e9f;
    float right = -1e9f;
    for (CanvasVertex const& v : box) {
        top = std::min(top, v.position.z);
        bottom = std::max(bottom, v.position.z);
        right = std::max(right, v.position.x);
    }
    // The wide overload takes the font size plus a margin of 6 as its height, 16, although the
    // text has two lines and the second is drawn a full line height lower.
    EXPECT_EQ(bottom - top, float(kSize + 6));
    EXPECT_EQ(right, 50 + 6 + 6) << "the text's width and the margin";
    std::vector<Quad> const quads = Quads(1);
    ASSERT_EQ(Characters(quads), u"AB");
    EXPECT_EQ(quads[0].topColor, PackColor(Color(1, 1, 1, 1)));
    EXPECT_EQ(quads[1].top, 60 + kLineHeight + 3);

    // Narrow text: the measured height.
    m_control.ClearDrawLog(m_device);
    m_canvas->RenderText2dBox(50, 60, Color(0, 0, 1, 1), std::string("A\nB"), m_font, kSize, true, &kTop,
                              FONT_STYLE_PLAIN, FONT_LAYOUT_LINE_BOX);
    top = 1e9f;
    bottom = -1e9f;
    for (CanvasVertex const& v : ReadVertices(Draw(0))) {
        top = std::min(top, v.position.z);
        bottom = std::max(bottom, v.position.z);
    }
    EXPECT_EQ(bottom - top, float(2 * kLineHeight + 6));
    EXPECT_EQ(Quads(1)[0].left, 50 - 3) << "centred: half the width back";
}

TEST_F(GraphicsCanvasTextTest, RightToLeftStyleDrawsFromTheLineEnd)
{
    FntxFont file;
    file.styles.push_back(MakeTestStyle(FONT_STYLE_RIGHT_TO_LEFT, 5));
    // The larger spacing makes A advance by 8 instead of 6, so B's position shows that each
    // glyph's own spacing is used.
    file.styles[0].glyphs[0].rightSpacing = 3; // 'A'
    ASSERT_TRUE(WriteFileContents(m_dir.File("data/fonts/rtl.fnt"), MakeFntx(file)));
    auto const* font = static_cast<GraphicsFont2 const*>(m_graphics.LoadFont("fonts/rtl.fnt"));
    ASSERT_NE(font, nullptr);
    m_control.ClearDrawLog(m_device);
    font->RenderString(std::string("AB"), 10, 0, kSize, kTop, kTop, FONT_STYLE_RIGHT_TO_LEFT, FONT_LAYOUT_LINE_BOX);
    // The lookup built from the plain style still fits, because this style is made by the same
    // call with the same width of 5.
    std::vector<Quad> const quads = Quads();
    ASSERT_EQ(Characters(quads), u"BA") << "the last character first";
    // Width 5 + 3 + 5 + 1 = 14: B ends 1 before it, A starts at the pen.
    EXPECT_EQ(quads[0].left, 10 + 8);
    EXPECT_EQ(quads[1].left, 10);
    // TearDown releases only m_font, so this second font is unloaded here.
    m_graphics.UnloadFont(font);
}

TEST_F(GraphicsCanvasTextTest, NarrowWorldTextDrawsNothing)
{
    Camera camera;
    m_canvas->RenderText3d(nullptr, camera, Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), std::string("AB"), 10.0f,
                           "records/ui/none.dbr", kTop);
    // SetUp cleared the log last, so the count covers this one call.
    EXPECT_EQ(DrawCount(), 0u);
}

} // namespace
} // namespace GAME::Test
