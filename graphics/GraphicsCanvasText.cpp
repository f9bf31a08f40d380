/*
 * Draws text on the canvas in two ways: flat strings handed to the font, and text standing in the
 * world, built here as textured triangles. The flat calls, narrow and wide, funnel into one
 * template that measures the string, aligns it in a rectangle and has the font render it. Calls
 * that take a style name look it up first and draw nothing if the style or its font is missing.
 * Boxed text and paragraphs fill their background before the letters, so the order of those calls
 * matters.
 */
#include "graphics/GraphicsCanvas.h"

#include "core/Color.h"
#include "core/Name.h"
#include "core/Vec2.h"
#include "core/Vec3.h"
#include "graphics/FontStyle.h"
#include "graphics/GraphicsFont2.h"
#include "graphics/GraphicsPrimitiveDrawer.h"
#include "graphics/RenderDevice.h"
#include "graphics/StyleManager.h"

#include <algorithm>
#include <vector>

namespace GAME {

namespace {

// The total added to a box's width and height, not the margin per side: a centred box gets 3
// pixels on each side.
constexpr int kBoxMargin = 6;
constexpr int kParagraphLineGap = 2;
// World text: pixels of size to world units, and the width of a glyph
// against its height.
constexpr float kWorldUnitsPerSize = 0.009f;
constexpr float kWorldAspect = 1.33f;

// A style without a font counts as missing, so callers that get a non-null result can use
// style->font without another test.
FontStyle* FindStyle(std::string const& name)
{
    FontStyle* style = StyleManager::GetStyle(name);
    return style && style->font ? style : nullptr;
}

// Replaces the alpha rather than multiplying it. The colour is taken by value, so the style's
// stored colour stays unchanged.
Color WithAlpha(Color color, float alpha)
{
    color.a = alpha;
    return color;
}

template <class Text>
void AlignedText(Rect const& rect, Color const& top, Color const& bottom, Text const& text, GraphicsFont2 const* font,
                 unsigned size, GraphicsXAlign xa, GraphicsYAlign ya, FontStyleFlag flags, FontLayout layout)
{
    if (!font)
        return;
    int width = 0;
    int height = 0;
    // The extent has to be known before placing, since right, bottom and centre alignment subtract
    // it from the rectangle.
    font->GetTextExtent(text, size, flags, width, height, layout);
    // Serves both axes, so the two alignment enums must agree on these numbers: 1 is the far edge,
    // 2 the centre, anything else the start. With start 100, extent 80 and a measured 31, they
    // give 149, 125 and 100. An extent of 0 makes the start itself the anchor.
    auto place = [](float start, float extent, int measured, int alignment) {
        if (alignment == 1)
            return start + extent - float(measured);
        if (alignment == 2)
            return start + extent * 0.5f - float(measured / 2);
        return start;
    };
    // The conversion to int drops the fraction, so text begins on a whole pixel.
    int const x = int(place(rect.x, rect.width, width, xa));
    int const y = int(place(rect.y, rect.height, height, ya));
    font->RenderString(text, x, y, size, top, bottom, flags, layout);
}

} // namespace

// The bodies shared by the narrow and the wide forms.
struct CanvasText
{
    // Centring is done here by moving both rectangles, which is why the text is then drawn left
    // and top aligned. A null font draws neither box nor text.
    template <class Text>
    static void Box(GraphicsCanvas& canvas, float x, float y, Color const& boxColor, Text const& text,
                    GraphicsFont2 const* font, unsigned size, bool centered, Color const* textColor,
                    FontStyleFlag flags, FontLayout layout, bool oneLine)
    {
        if (!font)
            return;
        int width = 0;
        int height = 0;
        font->GetTextExtent(text, size, flags, width, height, layout);
        // The font's measured height is replaced by the nominal size, so the box height depends on
        // the size alone: size 16 gives a box 22 high.
        if (oneLine)
            height = int(size);
        Rect textRect(x, y, float(width), float(height));
        Rect boxRect(x, y, float(width + kBoxMargin), float(height + kBoxMargin));
        // Text and box are each halved around (x, y). For width 101 the text starts 50 to the left
        // and the box, 107 wide, 53 to the left, leaving 3 on both sides. Uncentred, both share
        // the top left corner and the whole margin falls to the right and below.
        if (centered) {
            textRect.x = x - float(width / 2);
            textRect.y = y - float(height / 2);
            boxRect.x = x - float((width + kBoxMargin) / 2);
            boxRect.y = y - float((height + kBoxMargin) / 2);
        }
        // The box goes first so that the letters end up on top of it.
        canvas.RenderRect(boxRect, boxColor);
        // A null textColor means opaque white.
        Color const color = textColor ? *textColor : Color(1, 1, 1, 1);
        AlignedText(textRect, color, color, text, font, size, GRAPHICS_X_ALIGN_LEFT, GRAPHICS_Y_ALIGN_TOP, flags,
                    layout);
    }

    template <class Text>
    static void Styled(Rect const& rect, Text const& text, std::string const& styleName, float alpha, float scale,
                       GraphicsXAlign xa, GraphicsYAlign ya, FontLayout layout)
    {
        FontStyle* style = FindStyle(styleName);
        if (!style)
            return;
        // The scaled size is cut to a whole number, so 15 at scale 1.5 gives 22. A negative result
        // is raised to 0 before the cast, as it would otherwise wrap to a huge unsigned size.
        unsigned const size = unsigned(std::max(int(float(style->size) * scale), 0));
        AlignedText(rect, WithAlpha(style->color0, alpha), WithAlpha(style->color1, alpha), text, style->font, size, xa,
                    ya, style->flags, layout);
    }

    template <class Text>
    static void Colored(GraphicsCanvas& canvas, float x, float y, Text const& text, std::string const& styleName,
                        Color const& color, FontLayout layout)
    {
        FontStyle* style = FindStyle(styleName);
        if (!style)
            return;
        // Reuses Box with a box colour of zero alpha, so the text follows the same placement. One
        // colour replaces both of the style's, and the measured height is kept for narrow and wide
        // text alike.
        Box(canvas, x, y, Color(0, 0, 0, 0), text, style->font, unsigned(style->size), false, &color, style->flags,
            layout, false);
    }
};

// The fullest flat form: a rectangle to align in and separate top and bottom colours. The
// overloads below that take a font differ only in what they fill in for these.
void GraphicsCanvas::RenderText2d(Rect const& rect, Color const& top, Color const& bottom, std::string const& text,
                                  GraphicsFont2 const* font, unsigned size, GraphicsXAlign xa, GraphicsYAlign ya,
                                  FontStyleFlag flags, FontLayout layout)
{
    AlignedText(rect, top, bottom, text, font, size, xa, ya, flags, layout);
}

void GraphicsCanvas::RenderText2d(Rect const& rect, Color const& top, Color const& bottom, std::wstring const& text,
                                  GraphicsFont2 const* font, unsigned size, GraphicsXAlign xa, GraphicsYAlign ya,
                                  FontStyleFlag flags, FontLayout layout)
{
    AlignedText(rect, top, bottom, text, font, size, xa, ya, flags, layout);
}

// A single colour is passed as both top and bottom, which makes the text plain instead of graded.
void GraphicsCanvas::RenderText2d(Rect const& rect, Color const& color, std::string const& text,
                                  GraphicsFont2 const* font, unsigned size, GraphicsXAlign xa, GraphicsYAlign ya,
                                  FontStyleFlag flags, FontLayout layout)
{
    AlignedText(rect, color, color, text, font, size, xa, ya, flags, layout);
}

void GraphicsCanvas::RenderText2d(Rect const& rect, Color const& color, std::wstring const& text,
                                  GraphicsFont2 const* font, unsigned size, GraphicsXAlign xa, GraphicsYAlign ya,
                                  FontStyleFlag flags, FontLayout layout)
{
    AlignedText(rect, color, color, text, font, size, xa, ya, flags, layout);
}

// The empty rectangle turns (x, y) into an anchor: the text starts there, ends there or is centred
// on it, depending on the alignment.
void GraphicsCanvas::RenderText2d(float x, float y, Color const& color, std::string const& text,
                                  GraphicsFont2 const* font, unsigned size, GraphicsXAlign xa, GraphicsYAlign ya,
                                  FontStyleFlag flags, FontLayout layout)
{
    AlignedText(Rect(x, y, 0, 0), color, color, text, font, size, xa, ya, flags, layout);
}

void GraphicsCanvas::RenderText2d(float x, float y, Color const& color, std::wstring const& text,
                                  GraphicsFont2 const* font, unsigned size, GraphicsXAlign xa, GraphicsYAlign ya,
                                  FontStyleFlag flags, FontLayout layout)
{
    AlignedText(Rect(x, y, 0, 0), color, color, text, font, size, xa, ya, flags, layout);
}

void GraphicsCanvas::RenderText2d(float x, float y, Color const& top, Color const& bottom, std::string const& text,
                                  GraphicsFont2 const* font, unsigned size, GraphicsXAlign xa, GraphicsYAlign ya,
                                  FontStyleFlag flags, FontLayout layout)
{
    AlignedText(Rect(x, y, 0, 0), top, bottom, text, font, size, xa, ya, flags, layout);
}

void GraphicsCanvas::RenderText2d(float x, float y, Color const& top, Color const& bottom, std::wstring const& text,
                                  GraphicsFont2 const* font, unsigned size, GraphicsXAlign xa, GraphicsYAlign ya,
                                  FontStyleFlag flags, FontLayout layout)
{
    AlignedText(Rect(x, y, 0, 0), top, bottom, text, font, size, xa, ya, flags, layout);
}

// Font, size, flags and both colours come from the named style; `alpha` overrides the alpha of
// both colours.
void GraphicsCanvas::RenderText2d(Rect const& rect, std::wstring const& text, std::string const& styleName, float alpha,
                                  GraphicsXAlign xa, GraphicsYAlign ya, FontLayout layout)
{
    CanvasText::Styled(rect, text, styleName, alpha, 1.0f, xa, ya, layout);
}

void GraphicsCanvas::RenderText2d(float x, float y, std::string const& text, std::string const& styleName, float alpha,
                                  GraphicsXAlign xa, GraphicsYAlign ya, FontLayout layout)
{
    CanvasText::Styled(Rect(x, y, 0, 0), text, styleName, alpha, 1.0f, xa, ya, layout);
}

void GraphicsCanvas::RenderText2d(float x, float y, std::wstring const& text, std::string const& styleName, float alpha,
                                  GraphicsXAlign xa, GraphicsYAlign ya, FontLayout layout)
{
    CanvasText::Styled(Rect(x, y, 0, 0), text, styleName, alpha, 1.0f, xa, ya, layout);
}

// The only styled form with a scale, applied to the style's size before the text is measured, so
// alignment fits the scaled text.
void GraphicsCanvas::RenderText2d(float x, float y, std::wstring const& text, std::string const& styleName, float alpha,
                                  float scale, GraphicsXAlign xa, GraphicsYAlign ya, FontLayout layout)
{
    CanvasText::Styled(Rect(x, y, 0, 0), text, styleName, alpha, scale, xa, ya, layout);
}

void GraphicsCanvas::RenderText2dBox(float x, float y, Color const& boxColor, std::string const& text,
                                     GraphicsFont2 const* font, unsigned size, bool centered, Color const* textColor,
                                     FontStyleFlag flags, FontLayout layout)
{
    CanvasText::Box(*this, x, y, boxColor, text, font, size, centered, textColor, flags, layout, false);
}

// Unlike the narrow form this asks for the one-line height, so the box follows the font size and
// not the measured height.
void GraphicsCanvas::RenderText2dBox(float x, float y, Color const& boxColor, std::wstring const& text,
                                     GraphicsFont2 const* font, unsigned size, bool centered, Color const* textColor,
                                     FontStyleFlag flags, FontLayout layout)
{
    CanvasText::Box(*this, x, y, boxColor, text, font, size, centered, textColor, flags, layout, true);
}

void GraphicsCanvas::RenderText2dBox(float x, float y, Color const& boxColor, std::wstring const& text,
                                     std::string const& styleName, float alpha, bool centered, Color const* textColor)
{
    FontStyle* style = FindStyle(styleName);
    if (!style)
        return;
    // `alpha` affects only the style's own colour: a given textColor keeps its alpha, and so does
    // the box.
    Color const color = textColor ? *textColor : WithAlpha(style->color0, alpha);
    CanvasText::Box(*this, x, y, boxColor, text, style->font, unsigned(style->size), centered, &color, style->flags,
                    FONT_LAYOUT_LINE_BOX, true);
}

void GraphicsCanvas::RenderColoredText2d(float x, float y, std::string const& text, std::string const& styleName,
                                         Color const& color, FontLayout layout)
{
    CanvasText::Colored(*this, x, y, text, styleName, color, layout);
}

void GraphicsCanvas::RenderColoredText2d(float x, float y, std::wstring const& text, std::string const& styleName,
                                         Color const& color, FontLayout layout)
{
    CanvasText::Colored(*this, x, y, text, styleName, color, layout);
}

void GraphicsCanvas::RenderText2dParagraph(float x, float y, Color const& textColor, Color const& boxColor,
                                           std::vector<std::wstring> const& lines, std::string const& styleName,
                                           bool centered)
{
    FontStyle* style = FindStyle(styleName);
    if (!style || lines.empty())
        return;
    // Length here is the number of characters, with ties going to the earlier line, and only that
    // line is measured for the box width. Index 0 is a valid start because empty input has already
    // returned.
    size_t longest = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].size() > lines[longest].size())
            longest = i;
    }
    unsigned const size = unsigned(style->size);
    int width = 0;
    int height = 0;
    style->font->GetTextExtent(lines[longest], size, style->flags, width, height, FONT_LAYOUT_LINE_BOX);
    // Lines are spaced by the style's size plus the gap, not by measured heights. Size 16 and
    // three lines give a step of 18 and a box of 3 * 18 + 6 = 60.
    float const step = float(style->size + kParagraphLineGap);
    float const boxWidth = float(width + kBoxMargin);
    float const boxHeight = step * float(lines.size()) + float(kBoxMargin);
    if (centered) {
        x -= boxWidth * 0.5f;
        y -= boxHeight * 0.5f;
    }
    static Name const normal = Name::Create("normal");
    // The box starts 3 pixels above and to the left of the line area, half the margin. For
    // uncentred text this leaves 3 pixels on either side of the measured width.
    RenderStyledRect(Rect(x - 3, y - 3, boxWidth, boxHeight), normal, boxColor);
    for (size_t i = 0; i < lines.size(); ++i) {
        // The full box width is passed so that centring has an extent to work in. The height can
        // be 0 because top alignment does not use it.
        AlignedText(Rect(x, y + float(i) * step, boxWidth, 0), textColor, textColor, lines[i], style->font, size,
                    centered ? GRAPHICS_X_ALIGN_CENTER : GRAPHICS_X_ALIGN_LEFT, GRAPHICS_Y_ALIGN_TOP, style->flags,
                    FONT_LAYOUT_LINE_BOX);
    }
}

void GraphicsCanvas::RenderText3d(Region const*, Camera const&, Vec3 const&, Vec3 const&, Vec3 const&,
                                  std::string const&, float, std::string const&, Color const&)
{}

// Draws one line of text in the world, centred on `position` and spread along `right` and `up`.
// Neither vector is normalised, so their lengths scale the text.
void GraphicsCanvas::RenderText3d(Region const* region, Camera const& camera, Vec3 const& position, Vec3 const& right,
                                  Vec3 const& up, std::wstring const& text, float size, std::string const& styleName,
                                  Color const& color)
{
    FontStyle* fontStyle = FindStyle(styleName);
    if (!fontStyle)
        return;
    GraphicsFont2 const* font = fontStyle->font;
    GraphicsFont2::Style const* style = font->GetStyle(unsigned(std::max(int(size), 0)), fontStyle->flags);
    // A zero size must stop here, since the scale below divides by it. Texture and shader are
    // needed by every glyph.
    if (!style || style->size == 0 || !font->GetTexture() || !font->GetShader())
        return;
    float const s = size * kWorldUnitsPerSize;
    // `s` is the text height in world units, `c` the units per glyph pixel vertically and `k` the
    // same horizontally. Dividing by the glyph set's own size keeps the height tied to the
    // requested one: size 20 gives s = 0.18, and a set of size 16 gives c = 0.01125.
    float const c = s / float(style->size);
    float const k = c * kWorldAspect;

    GraphicsPrimitiveDrawer drawer(*this);
    // A camera replaces the 2D mode used for flat shapes, so the vertices below are world
    // positions.
    drawer.SetCamera(region, camera, m_device->GetViewport());
    static Name const filtered = Name::Create("filtered");
    drawer.SetShader(font->GetShader(), filtered);
    drawer.SetColor(color);
    drawer.SetTexture0(font->GetTexture());
    drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_TRIANGLES);

    // The glyphs in order, newlines and characters without one left out.
    std::vector<GraphicsFont2::FNTMetric const*> glyphs;
    glyphs.reserve(text.size());
    float width = 0;
    for (wchar_t character : text) {
        if (character == L'\n')
            continue;
        GraphicsFont2::FNTMetric const* metric = font->GetMetric(style, uint32_t(character));
        // A character the font lacks falls back to the style's default character, and is dropped
        // if that is missing too.
        if (!metric)
            metric = font->GetMetric(style, style->defaultCharacter);
        if (!metric)
            continue;
        // The first glyph's left offset is left out here and again when drawing; if the two passes
        // differed, the text would sit off centre. With offset 1, width 10 and right spacing 2, a
        // first glyph adds 12 * k and a later one 13 * k.
        float const left = glyphs.empty() ? 0.0f : float(metric->leftOffset);
        width += (left + float(metric->width) + float(metric->rightSpacing)) * k;
        glyphs.push_back(metric);
    }
    // The whole width must be known by now: the pen starts half of it to the left of `position`
    // and half the height above, at the top of the line.
    Vec3 pen = position - right * (width * 0.5f) + up * (s * 0.5f);
    bool first = true;
    for (GraphicsFont2::FNTMetric const* metric : glyphs) {
        if (!first)
            pen = pen + right * (float(metric->leftOffset) * k);
        first = false;
        Vec3 const across = right * (float(metric->width) * k);
        // A glyph without width has nothing to draw, but its spacing still moves the pen below.
        if (metric->width != 0) {
            // The top edge is lowered by the glyph's own offset, while the bottom is always `s`
            // below the pen, so all quads end on one common line.
            Vec3 const topLeft = pen - up * (float(metric->top) * c);
            Vec3 const bottomLeft = pen - up * s;
            struct Corner
            {
                Vec3 position;
                float u, v;
            };
            // Two triangles that share the diagonal from top right to bottom left, each corner
            // paired with its place in the font texture.
            Corner const corners[6] = {
                {topLeft, metric->uLeft, metric->vTop},
                {topLeft + across, metric->uRight, metric->vTop},
                {bottomLeft, metric->uLeft, metric->vBottom},
                {topLeft + across, metric->uRight, metric->vTop},
                {bottomLeft + across, metric->uRight, metric->vBottom},
                {bottomLeft, metric->uLeft, metric->vBottom},
            };
            for (Corner const& corner : corners) {
                // The texture coordinate is set before the vertex that uses it.
                drawer.SetTexCoord(Vec2(corner.u, corner.v));
                drawer.SetVertex(corner.position);
            }
        }
        // The pen advances by the same terms that were summed into `width`, so the last glyph ends
        // half the width to the right of `position`.
        pen = pen + across;
        pen = pen + right * (float(metric->rightSpacing) * k);
    }
    drawer.Flush();
}

} // namespace GAME
