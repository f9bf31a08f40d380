/*
 * Measures and draws text that carries inline colour and style codes. Measuring and drawing both
 * walk the text through ProcessCharacter, which says whether to draw a character, swallow the next
 * or end the run, and both collect the characters to draw into runs. Measuring adds up run boxes
 * line by line; drawing sends each run to the canvas as textured quads and moves one pen along
 * through the whole call. Glyphs that a plain font still lacks are made before a batch begins,
 * because making them can change the shared texture.
 */
#include "graphics/GraphicsFont2.h"

#include "core/Name.h"
#include "core/Vec2.h"
#include "engine/EngineAccess.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsPrimitiveDrawer.h"
#include "graphics/RenderDevice.h"

#include <algorithm>
#include <climits>

namespace GAME {

namespace {

// Channels only, with no alpha: a colour code keeps the alpha of the top colour in force.
struct LetterColor
{
    // False for J, N, U and V, whose codes are swallowed without changing the colour or ending the
    // run.
    bool has;
    float r;
    float g;
    float b;
};

// The colours of caret codes, A to Z.
constexpr LetterColor kLetterColors[26] = {
    {true, 0.5f, 1.0f, 0.831f},     // A
    {true, 0.224f, 0.667f, 0.808f}, // B
    {true, 0.0f, 1.0f, 1.0f},       // C
    {true, 0.1f, 0.1f, 0.1f},       // D
    {true, 0.659f, 0.502f, 0.329f}, // E
    {true, 1.0f, 0.411f, 0.705f},   // F
    {true, 0.063f, 0.918f, 0.365f}, // G
    {true, 0.87f, 0.76f, 0.64f},    // H
    {true, 0.65f, 0.22f, 1.0f},     // I
    {false, 0, 0, 0},               // J
    {true, 0.941f, 0.901f, 0.549f}, // K
    {true, 0.57f, 0.797f, 0.0f},    // L
    {true, 0.5f, 0.0f, 0.0f},       // M
    {false, 0, 0, 0},               // N
    {true, 0.95f, 0.64f, 0.3f},     // O
    {true, 0.738f, 0.579f, 0.776f}, // P
    {true, 0.761f, 0.69f, 0.777f},  // Q
    {true, 1.0f, 0.258f, 0.0f},     // R
    {true, 0.6f, 0.6f, 0.6f},       // S
    {true, 0.0f, 1.0f, 0.82f},      // T
    {false, 0, 0, 0},               // U
    {false, 0, 0, 0},               // V
    {true, 1.0f, 1.0f, 1.0f},       // W
    {true, 0.216f, 0.369f, 0.161f}, // X
    {true, 1.0f, 0.96f, 0.17f},     // Y
    {true, 0.4f, 0.6f, 1.0f},       // Z
};

// Narrow text is ASCII here; a byte above 0x7F is widened as a signed value,
// so 0x80 to 0xFF look up the glyph codes 0xFF80 to 0xFFFF.
std::u32string Widen(std::string const& text)
{
    std::u32string wide;
    wide.reserve(text.size());
    // The step through uint16_t stops the sign from spreading over all 32 bits: byte 0xE9 is -23
    // as a signed value and becomes 0xFFE9, not 0xFFFFFFE9.
    for (char c : text)
        wide.push_back(char32_t(uint16_t(int16_t(static_cast<signed char>(c)))));
    return wide;
}

std::u32string Widen(std::wstring const& text)
{
    // Copies unit by unit without joining surrogate pairs, so where wchar_t has 16 bits such a
    // pair stays two characters.
    return std::u32string(text.begin(), text.end());
}

// Cuts towards zero, so 20.5 gives 20. Measuring and drawing both round through here, which gives
// a glyph the same whole-pixel width in each.
int Trunc(float value)
{
    return int(value);
}

} // namespace

// The pen of a drawing call: whole pixels, and the smallest glyph top met so
// far by the glyph-box layouts.
struct GraphicsFont2::Pen
{
    int x = 0;
    int y = 0;
    // Starts at the maximum so that the first run's top replaces it; it then lasts across all runs
    // of the call.
    int smallestTop = INT_MAX;
};

// The size of one run in whole pixels, with the scale already applied to glyph widths and heights.
struct GraphicsFont2::RunBox
{
    int width = 0;
    int height = 0;
    // Stays 0 in the line-box layout, where the pen needs no vertical shift.
    int top = 0;
};

// Looks at one character and its follower, and leaves skipping the follower to the caller. No
// result joins PROCESS_DRAW with PROCESS_END_RUN, so a caller may end the run without asking
// whether this character belongs to it.
unsigned GraphicsFont2::ProcessCharacter(uint32_t character, uint32_t next, Color& top, Color& bottom,
                                         FontStyleFlag& flags)
{
    // The codes then count as ordinary text, carets, ampersands and braces included.
    if (SkipsCharacterProcessing())
        return PROCESS_DRAW;
    if (character == '^') {
        // A caret at the end of the text vanishes. There is nothing to consume, so callers must
        // test next for 0 before they skip.
        if (next == 0)
            return PROCESS_CONSUME_NEXT;
        if (next == '^')
            return PROCESS_DRAW | PROCESS_CONSUME_NEXT;
        if (next == '-')
            return PROCESS_CONSUME_NEXT | PROCESS_END_RUN | PROCESS_RESTORE_COLORS;
        // Folds lower case to upper: 'r' is 0x72 and becomes 0x52, 'R'. Values above 'z' also drop
        // by 0x20 but still land above 'Z', so the range test rejects them.
        uint32_t const letter = next >= 0x61 ? next - 0x20 : next;
        if (letter >= 'A' && letter <= 'Z' && kLetterColors[letter - 'A'].has) {
            LetterColor const& color = kLetterColors[letter - 'A'];
            float const alpha = top.a;
            top = Color(color.r, color.g, color.b, alpha);
            // Both ends get the same colour, so a gradient turns flat until "^-" brings back the
            // caller's colours.
            bottom = top;
            return PROCESS_CONSUME_NEXT | PROCESS_END_RUN;
        }
        // An unknown caret code disappears together with its second character, even when that is a
        // line break.
        return PROCESS_CONSUME_NEXT;
    }
    if (character == '&') {
        switch (next) {
        case '&':
            return PROCESS_DRAW | PROCESS_CONSUME_NEXT;
        case 'b':
        case 'B':
            // Replaces the whole flag value rather than adding a bit, so "&b&i" ends up italic
            // only.
            flags = FONT_STYLE_BOLD;
            return PROCESS_CONSUME_NEXT | PROCESS_END_RUN;
        case 'i':
        case 'I':
            flags = FONT_STYLE_ITALIC;
            return PROCESS_CONSUME_NEXT | PROCESS_END_RUN;
        case 's':
        case 'S':
            flags = FONT_STYLE_PLAIN;
            return PROCESS_CONSUME_NEXT | PROCESS_END_RUN;
        default:
            // An ampersand before any other character, or at the end of the text, is drawn, and
            // the follower is then processed as usual.
            return PROCESS_DRAW;
        }
    }
    // Braces take no part in a run, so they have neither width nor picture.
    if (character == '{' || character == '}')
        return 0;
    return PROCESS_DRAW;
}

// ---------------------------------------------------------------------------
// Measuring

int GraphicsFont2::AdvanceWidth(Style const* style, float scale, char32_t const* begin, char32_t const* end) const
{
    // The pen is relative to the first glyph found, whose left offset is not counted. Only glyph
    // widths are scaled; offsets, spacing and kerning are added as they are.
    int pen = 0;
    FNTMetric const* previous = nullptr;
    char32_t previousCharacter = 0;
    for (char32_t const* p = begin; p != end; ++p) {
        FNTMetric const* metric = FindGlyph(style, *p);
        // A character without a glyph is passed over entirely: its neighbours are spaced and
        // kerned as if they were adjacent.
        if (!metric)
            continue;
        if (previous) {
            // A space right after a non-space does not get the previous glyph's right spacing.
            if (!(*p == ' ' && previousCharacter != ' '))
                pen += previous->rightSpacing;
            int const kerning = GetKerningAmount(style, previousCharacter, *p);
            // The clamp keeps the pen from going below 0: with pen 2, kerning -5 and left offset
            // 1, the larger of -3 and -1 is taken, and adding 1 gives 0.
            pen = std::max(pen + kerning, -int(metric->leftOffset)) + metric->leftOffset;
        }
        // Truncated after each glyph, not once at the end: pen 10 plus width 7 at scale 1.5 is
        // 20.5 and continues from 20.
        pen = Trunc(float(pen) + float(metric->width) * scale);
        previous = metric;
        previousCharacter = *p;
    }
    return previous ? pen + previous->rightSpacing : 0;
}

GraphicsFont2::RunBox GraphicsFont2::MeasureRun(Style const* style, float scale, std::u32string const& run,
                                                FontLayout layout) const
{
    RunBox box;
    int lines = 0;
    char32_t const* lineStart = run.data();
    char32_t const* const end = run.data() + run.size();
    for (char32_t const* p = run.data();; ++p) {
        // The end of the run closes a line just as a break does, so there is always at least one
        // line; the width is that of the widest.
        if (p == end || *p == '\n') {
            box.width = std::max(box.width, AdvanceWidth(style, scale, lineStart, p));
            ++lines;
            if (p == end)
                break;
            lineStart = p + 1;
        }
    }
    if (layout != FONT_LAYOUT_GLYPH_BOX && layout != FONT_LAYOUT_GLYPH_BOX_TO_BASELINE) {
        // The line height is truncated before it is multiplied: 15 at scale 1.5 gives 22, so two
        // lines are 44, not 45. DrawGlyphs steps by the same truncated height.
        box.height = Trunc(float(style->lineHeight) * scale) * lines;
        return box;
    }
    int top = 0;
    int bottom = 0;
    for (char32_t c : run) {
        if (c == '\n')
            continue;
        FNTMetric const* metric = FindGlyph(style, c);
        if (!metric)
            continue;
        int const glyphTop = Trunc(float(metric->top) * scale);
        if (metric->height != 0 && (top == 0 || glyphTop < top))
            top = glyphTop;
        bottom = std::max(bottom, Trunc(float(metric->top + metric->height) * scale));
    }
    // Cuts off what hangs below the baseline, such as the tail of a "g".
    if (layout == FONT_LAYOUT_GLYPH_BOX_TO_BASELINE)
        bottom = std::min(bottom, Trunc(float(style->ascent) * scale));
    box.top = top;
    box.height = bottom - top;
    return box;
}

void GraphicsFont2::MeasureText(std::u32string const& text, unsigned size, FontStyleFlag flags, int& width, int& height,
                                FontLayout layout) const
{
    EnsureAvailable();
    width = 0;
    height = 0;
    int lineWidth = 0;
    int lineHeight = 0;
    std::u32string run;
    run.reserve(kRunReserve);
    // These colours are only there for ProcessCharacter to write to; measuring ignores them.
    Color top;
    Color bottom;
    auto measureRun = [&](FontStyleFlag runFlags) {
        if (run.empty())
            return;
        // The style found may have another size than the one asked for, hence the scale. Without a
        // usable style the run is dropped and adds nothing.
        if (Style const* style = GetStyle(size, runFlags); style && style->size != 0) {
            RunBox const box = MeasureRun(style, float(size) / float(style->size), run, layout);
            lineWidth += box.width;
            lineHeight = std::max(lineHeight, box.height);
        }
        run.clear();
    };
    auto endLine = [&] {
        width = std::max(width, lineWidth);
        height += lineHeight;
        lineWidth = 0;
        lineHeight = 0;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t const c = text[i];
        char32_t const next = i + 1 < text.size() ? text[i + 1] : 0;
        // Taken before ProcessCharacter can change the flags, because the characters collected so
        // far belong to the old style.
        FontStyleFlag const runFlags = flags;
        unsigned const result = ProcessCharacter(c, next, top, bottom, flags);
        if (c == '\n' && (result & PROCESS_DRAW)) {
            measureRun(runFlags);
            endLine();
            continue;
        }
        if (result & PROCESS_DRAW)
            run.push_back(c);
        if ((result & PROCESS_CONSUME_NEXT) && next != 0)
            ++i;
        if (result & PROCESS_END_RUN)
            measureRun(runFlags);
    }
    // The last line has no break to close it, so it is closed here. Empty text comes out as 0 by
    // 0.
    measureRun(flags);
    endLine();
}

void GraphicsFont2::GetTextExtent(std::string const& text, unsigned size, FontStyleFlag flags, int& width, int& height,
                                  FontLayout layout) const
{
    MeasureText(Widen(text), size, flags, width, height, layout);
}

void GraphicsFont2::GetTextExtent(std::wstring const& text, unsigned size, FontStyleFlag flags, int& width, int& height,
                                  FontLayout layout) const
{
    MeasureText(Widen(text), size, flags, width, height, layout);
}

// ---------------------------------------------------------------------------
// Drawing

void GraphicsFont2::RenderString(std::string const& text, int x, int y, unsigned size, Color const& top,
                                 Color const& bottom, FontStyleFlag flags, FontLayout layout) const
{
    RenderText(Widen(text), x, y, size, top, bottom, flags, layout);
}

void GraphicsFont2::RenderString(std::wstring const& text, int x, int y, unsigned size, Color const& top,
                                 Color const& bottom, FontStyleFlag flags, FontLayout layout) const
{
    RenderText(Widen(text), x, y, size, top, bottom, flags, layout);
}

void GraphicsFont2::RenderText(std::u32string const& text, int x, int y, unsigned size, Color const& top,
                               Color const& bottom, FontStyleFlag flags, FontLayout layout) const
{
    EnsureAvailable();
    if (!m_texture)
        return;
    // Drawing keeps the call's style for the whole text: the "&" codes only
    // end runs here.
    Style const* style = GetStyle(size, flags);
    if (!style || style->size == 0)
        return;
    float const scale = float(size) / float(style->size);
    Color currentTop = top;
    Color currentBottom = bottom;
    // The run's colours are kept apart from the current ones, since ProcessCharacter has already
    // changed the current ones when the finished run is drawn. In "a^rb" the "a" still gets the
    // caller's colours and the "b" gets those of R.
    Color runTop = top;
    Color runBottom = bottom;
    Pen pen;
    pen.x = x;
    pen.y = y;
    std::u32string run;
    run.reserve(kRunReserve);
    FontStyleFlag codeFlags = flags;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t const c = text[i];
        char32_t const next = i + 1 < text.size() ? text[i + 1] : 0;
        unsigned const result = ProcessCharacter(c, next, currentTop, currentBottom, codeFlags);
        if (result & PROCESS_DRAW)
            run.push_back(c);
        if ((result & PROCESS_CONSUME_NEXT) && next != 0)
            ++i;
        if (!(result & PROCESS_END_RUN))
            continue;
        if (!run.empty()) {
            RenderRun(style, scale, run, runTop, runBottom, layout, pen);
            run.clear();
        }
        if (result & PROCESS_RESTORE_COLORS) {
            currentTop = runTop = top;
            currentBottom = runBottom = bottom;
        } else {
            runTop = currentTop;
            runBottom = currentBottom;
        }
    }
    if (!run.empty())
        RenderRun(style, scale, run, runTop, runBottom, layout, pen);
}

void GraphicsFont2::RenderRun(Style const* style, float scale, std::u32string const& run, Color const& top,
                              Color const& bottom, FontLayout layout, Pen& pen) const
{
    if (layout != FONT_LAYOUT_GLYPH_BOX && layout != FONT_LAYOUT_GLYPH_BOX_TO_BASELINE) {
        PrepareGlyphs(style, run);
        DrawGlyphs(style, scale, run, top, bottom, pen);
        return;
    }
    RunBox const box = MeasureRun(style, scale, run, layout);
    // With pen y 100 and a top of 4, the run is drawn from 96 and its highest glyph lands at 100.
    // A later run whose top is 6 keeps the shift of 4, so both share one line.
    pen.smallestTop = std::min(pen.smallestTop, box.top);
    // The highest glyph top met so far sits at the pen's y; the lines the
    // run breaks stay broken.
    int const shift = pen.smallestTop;
    pen.y -= shift;
    DrawGlyphs(style, scale, run, top, bottom, pen);
    // Undoes only the shift, so line steps made while drawing remain in the pen.
    pen.y += shift;
}

void GraphicsFont2::PrepareGlyphs(Style const* style, std::u32string const& run) const
{
    // Glyphs made now go into the texture before the drawer takes it.
    if (!style->systemFont)
        return;
    for (char32_t c : run) {
        if (c != '\n')
            FindGlyph(style, c);
    }
}

void GraphicsFont2::DrawGlyphs(Style const* style, float scale, std::u32string const& run, Color const& top,
                               Color const& bottom, Pen& pen) const
{
    if (!m_graphicsEngine || !m_graphicsEngine->HasCanvas())
        return;
    GraphicsCanvas& canvas = m_graphicsEngine->GetCanvas();
    RenderDevice* device = canvas.GetRenderDevice();
    if (!device)
        return;
    // Must come before the drawer is given the texture: a growing texture rescales the coordinates
    // of placed glyphs, which would no longer match quads already queued.
    PrepareGlyphs(style, run);
    GraphicsPrimitiveDrawer drawer(canvas);
    drawer.Enable2DMode(device->GetViewport(), 0.0f);
    drawer.SetShader(m_shader, GraphicsPrimitiveDrawer::NormalStyle());
    drawer.SetTexture0(m_texture);
    drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_TRIANGLES);

    float const t = m_texelOffset;
    auto quad = [&](int left, FNTMetric const& metric, int y) {
        float const l = float(left) - t;
        float const r = float(left + Trunc(float(metric.width) * scale)) - t;
        float const tp = float(y + Trunc(float(metric.top) * scale)) - t;
        // Truncated from the line's top, as in MeasureRun: top 3 and height 7 at scale 1.5 give
        // edges 4 and 15, 11 pixels apart, where the height alone would give 10.
        float const b = float(y + Trunc(float(metric.top + metric.height) * scale)) - t;
        struct Corner
        {
            float x, y, u, v;
            bool top;
        };
        // Two triangles with the same winding, sharing the diagonal from top right to bottom left.
        Corner const corners[6] = {
            {l, tp, metric.uLeft, metric.vTop, true},     {r, tp, metric.uRight, metric.vTop, true},
            {l, b, metric.uLeft, metric.vBottom, false},  {r, tp, metric.uRight, metric.vTop, true},
            {r, b, metric.uRight, metric.vBottom, false}, {l, b, metric.uLeft, metric.vBottom, false},
        };
        for (Corner const& corner : corners) {
            drawer.SetColor(corner.top ? top : bottom);
            drawer.SetTexCoord(Vec2(corner.u, corner.v));
            drawer.SetVertex(Vec2(corner.x, corner.y));
        }
    };

    int const lineHeight = Trunc(float(style->lineHeight) * scale);
    // Lines after a break return to the x at which this run began.
    int const runStart = pen.x;
    bool const rightToLeft = (style->flags & FONT_STYLE_RIGHT_TO_LEFT) != 0;
    char32_t const* lineStart = run.data();
    char32_t const* const end = run.data() + run.size();
    for (char32_t const* p = run.data();; ++p) {
        if (p != end && *p != '\n')
            continue;
        if (rightToLeft) {
            int const width = AdvanceWidth(style, scale, lineStart, p);
            if (width != 0) {
                // Starts at the right edge and places the line's last character first, moving
                // left, so the measured width must be known beforehand.
                int x = pen.x + width;
                char32_t rightNeighbour = 0;
                for (char32_t const* q = p; q != lineStart;) {
                    --q;
                    FNTMetric const* metric = FindGlyph(style, *q);
                    if (!metric)
                        continue;
                    // The spacing rule of AdvanceWidth seen from the other side: right spacing is
                    // left out where a space follows a non-space.
                    if (!(rightNeighbour == ' ' && *q != ' '))
                        x -= metric->rightSpacing;
                    x -= Trunc(float(metric->width) * scale);
                    if (metric->width != 0)
                        quad(x, *metric, pen.y);
                    x -= metric->leftOffset;
                    if (q != lineStart)
                        x -= GetKerningAmount(style, *(q - 1), *q);
                    rightNeighbour = *q;
                }
                pen.x += width;
            }
        } else {
            int offset = 0;
            FNTMetric const* previous = nullptr;
            char32_t previousCharacter = 0;
            for (char32_t const* q = lineStart; q != p; ++q) {
                FNTMetric const* metric = FindGlyph(style, *q);
                if (!metric)
                    continue;
                if (previous) {
                    if (!(*q == ' ' && previousCharacter != ' '))
                        offset += previous->rightSpacing;
                    offset += GetKerningAmount(style, previousCharacter, *q) + metric->leftOffset;
                }
                // A glyph without width, as a space may be, draws no quad but still takes part in
                // spacing and kerning.
                if (metric->width != 0)
                    quad(pen.x + offset, *metric, pen.y);
                // With widths 5 and 6 at scale 1, right spacing 1, kerning -1 and left offset 1,
                // the second glyph starts at 5 + 1 - 1 + 1 = 6 and the offset ends at 12.
                offset = Trunc(float(offset) + float(metric->width) * scale);
                previous = metric;
                previousCharacter = *q;
            }
            pen.x += offset;
        }
        // Leaves before the line step, so the next run carries on where this one stopped.
        if (p == end)
            break;
        pen.x = runStart;
        pen.y += lineHeight;
        lineStart = p + 1;
    }
    drawer.Flush();
}

} // namespace GAME
