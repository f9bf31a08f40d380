/*
 * Turns a font file held in memory into character metrics and white coverage pixels through
 * FreeType. SystemFontFace owns one FreeType library and the font's bytes; a SystemFont opens its
 * own FT_Face over those same bytes, so it has to be destroyed before the face. Size and style are
 * fixed at creation. Widths, extents and drawing go through LoadGlyph, which leaves one rendered
 * glyph in the FT_Face's slot for them to read, while kerning is looked up without touching that
 * slot.
 */
#include "platform/FontRasterizer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cstring>

namespace GAME {

namespace {

FT_Library AsLibrary(void* library)
{
    return static_cast<FT_Library>(library);
}

FT_Face AsFace(void* face)
{
    return static_cast<FT_Face>(face);
}

// 26.6 fixed point to whole pixels, rounded up and down.
int CeilPixels(FT_Pos value)
{
    // Adding 63 carries any fraction into the next pixel: 65 gives 128 >> 6 = 2, while an exact 64
    // stays 1.
    return int((value + 63) >> 6);
}

int FloorPixels(FT_Pos value)
{
    // The shift rounds towards minus infinity, not zero: -65 gives -2.
    return int(value >> 6);
}

int RoundPixels(FT_Pos value)
{
    return int((value + 32) >> 6);
}

// Coverage of a horizontal bar of the cell, as the underline and strikeout
// of the system's fonts are drawn.
void FillRows(uint8_t* pixels, int width, int height, int left, int right, int top, int rows)
{
    // The loop limits do the clipping, so a bar partly or wholly outside the area writes no stray
    // pixel.
    for (int row = std::max(top, 0); row < std::min(top + rows, height); ++row) {
        for (int column = std::max(left, 0); column < std::min(right, width); ++column) {
            uint8_t* pixel = pixels + (size_t(row) * size_t(width) + size_t(column)) * 4;
            pixel[0] = pixel[1] = pixel[2] = 0xFF;
        }
    }
}

} // namespace

SystemFontFace::~SystemFontFace()
{
    if (m_library)
        FT_Done_FreeType(AsLibrary(m_library));
}

std::unique_ptr<SystemFontFace> SystemFontFace::Create(void const* bytes, size_t length)
{
    if (!bytes || length == 0)
        return nullptr;
    std::unique_ptr<SystemFontFace> face(new SystemFontFace);
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return nullptr;
    // The face owns the library from here, so the destructor releases it on every early return
    // below.
    face->m_library = library;
    auto const* data = static_cast<uint8_t const*>(bytes);
    // FreeType reads a memory font in place and does not copy it, so these bytes must neither move
    // nor change while a font is open.
    face->m_bytes.assign(data, data + length);
    // A trial opening, so that a file the rasteriser refuses fails here.
    FT_Face trial = nullptr;
    if (FT_New_Memory_Face(library, face->m_bytes.data(), FT_Long(face->m_bytes.size()), 0, &trial) != 0)
        return nullptr;
    // Fonts holding only bitmaps are refused, because LoadGlyph works on outlines alone.
    bool const scalable = FT_IS_SCALABLE(trial);
    FT_Done_Face(trial);
    if (!scalable)
        return nullptr;
    return face;
}

SystemFont::~SystemFont()
{
    // This needs the library to be alive: FT_Done_FreeType would already have freed the FT_Face.
    if (m_face)
        FT_Done_Face(AsFace(m_face));
}

std::unique_ptr<SystemFont> SystemFont::Create(SystemFontFace& face, unsigned pixelHeight, Style const& style)
{
    if (pixelHeight == 0 || pixelHeight > 0xFFFF)
        return nullptr;
    FT_Face ftFace = nullptr;
    if (FT_New_Memory_Face(AsLibrary(face.m_library), face.m_bytes.data(), FT_Long(face.m_bytes.size()), 0, &ftFace) !=
        0)
        return nullptr;
    std::unique_ptr<SystemFont> font(new SystemFont);
    // Ownership passes before the size is set, so a refused size still closes the FT_Face.
    font->m_face = ftFace;
    font->m_style = style;
    // A width of 0 tells FreeType to use the height for both directions.
    if (FT_Set_Pixel_Sizes(ftFace, 0, pixelHeight) != 0)
        return nullptr;
    FT_Size_Metrics const& metrics = ftFace->size->metrics;
    // Both distances round away from the baseline, so the cell is not too small. An ascender of
    // 900 gives 15 and a descender of -210 gives 4, for a height of 19.
    int const ascent = CeilPixels(metrics.ascender);
    int const descent = -FloorPixels(metrics.descender);
    font->m_metrics.ascent = ascent;
    font->m_metrics.height = std::max(ascent + descent, 1);
    // Emboldening widens every glyph by about a 24th of the em.
    int const boldExtra = style.bold ? int(pixelHeight / 24 + 1) : 0;
    font->m_metrics.maxCharWidth = CeilPixels(metrics.max_advance) + boldExtra;
    return font;
}

// Renders into the FT_Face's single glyph slot, replacing the glyph there. A repeated request
// returns the remembered result, including a failure.
bool SystemFont::LoadGlyph(uint32_t character)
{
    if (m_loadedCharacter == int64_t(character))
        return m_loadedOk;
    // Recorded as failed before loading, because the slot's old glyph is lost from here on and
    // each early return must leave that state behind.
    m_loadedCharacter = character;
    m_loadedOk = false;
    FT_Face face = AsFace(m_face);
    // Embedded bitmaps are skipped to get an outline that can be styled. A character the font
    // lacks usually loads its missing-glyph shape and so does not fail.
    if (FT_Load_Char(face, character, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0)
        return false;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;
    // Styling has to precede rendering, which turns the outline into a bitmap. Emboldening also
    // widens the advance that the measuring methods read.
    if (m_style.bold)
        FT_GlyphSlot_Embolden(face->glyph);
    if (m_style.italic)
        FT_GlyphSlot_Oblique(face->glyph);
    m_loadedOk = FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0;
    return m_loadedOk;
}

SystemFont::ABCWidths SystemFont::GetABCWidths(uint32_t character)
{
    ABCWidths widths;
    if (!LoadGlyph(character))
        return widths;
    FT_GlyphSlot slot = AsFace(m_face)->glyph;
    int const advance = RoundPixels(slot->advance.x);
    widths.b = int(slot->bitmap.width);
    // A blank glyph such as a space has no box, so its whole advance ends up in c.
    widths.a = widths.b > 0 ? slot->bitmap_left : 0;
    // The three parts add up to the advance: 10 with a = 1 and b = 7 leaves c = 2. A glyph
    // reaching past its advance makes c negative.
    widths.c = advance - widths.a - widths.b;
    return widths;
}

int SystemFont::GetTextExtent(uint32_t character)
{
    if (!LoadGlyph(character))
        return 0;
    return RoundPixels(AsFace(m_face)->glyph->advance.x);
}

int SystemFont::GetKerning(uint32_t first, uint32_t second)
{
    FT_Face face = AsFace(m_face);
    if (!FT_HAS_KERNING(face))
        return 0;
    FT_UInt const left = FT_Get_Char_Index(face, first);
    FT_UInt const right = FT_Get_Char_Index(face, second);
    FT_Vector kerning{};
    // Index 0 means the font has no glyph for the character, so there is no pair to look up.
    if (left == 0 || right == 0 || FT_Get_Kerning(face, left, right, FT_KERNING_DEFAULT, &kerning) != 0)
        return 0;
    return RoundPixels(kerning.x);
}

SystemFont::Bounds SystemFont::DrawCharacter(uint32_t character, uint8_t* pixels, int width, int height, int x, int y)
{
    Bounds bounds;
    if (!pixels || width <= 0 || height <= 0 || !LoadGlyph(character))
        return bounds;
    FT_Face face = AsFace(m_face);
    FT_GlyphSlot slot = face->glyph;
    FT_Bitmap const& bitmap = slot->bitmap;
    int const originX = x + slot->bitmap_left;
    // bitmap_top counts upwards from the baseline: with y = 0, an ascent of 15 and a bitmap_top of
    // 11, the first row lands on 4.
    int const originY = y + m_metrics.ascent - slot->bitmap_top;
    auto grow = [&bounds](int left, int top, int right, int bottom) {
        if (left >= right || top >= bottom)
            return;
        // The first non-empty box replaces the zero one; merging with it would stretch the bounds
        // to the area's corner.
        if (bounds.left >= bounds.right) {
            bounds = {left, top, right, bottom};
            return;
        }
        bounds.left = std::min(bounds.left, left);
        bounds.top = std::min(bounds.top, top);
        bounds.right = std::max(bounds.right, right);
        bounds.bottom = std::max(bounds.bottom, bottom);
    };
    grow(std::max(originX, 0), std::max(originY, 0), std::min(originX + int(bitmap.width), width),
         std::min(originY + int(bitmap.rows), height));
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        int const targetY = originY + int(row);
        if (targetY < 0 || targetY >= height)
            continue;
        // With a negative pitch the rows are read from the buffer's end backwards: of 5 rows, row
        // 0 is stored row 4.
        uint8_t const* source = bitmap.pitch >= 0
                                    ? bitmap.buffer + size_t(row) * size_t(bitmap.pitch)
                                    : bitmap.buffer + (size_t(bitmap.rows) - 1 - row) * size_t(-bitmap.pitch);
        for (unsigned column = 0; column < bitmap.width; ++column) {
            int const targetX = originX + int(column);
            if (targetX < 0 || targetX >= width)
                continue;
            uint8_t const coverage = source[column];
            uint8_t* pixel = pixels + (size_t(targetY) * size_t(width) + size_t(targetX)) * 4;
            // Taking the larger value keeps an overlapping neighbour's pixels, which a plain copy
            // would erase with zero coverage.
            pixel[0] = std::max(pixel[0], coverage);
            pixel[1] = std::max(pixel[1], coverage);
            pixel[2] = std::max(pixel[2], coverage);
        }
    }
    if (!m_style.underline && !m_style.strikeout)
        return bounds;
    int const advance = RoundPixels(slot->advance.x);
    int const scale = int(face->size->metrics.y_scale);
    // FT_MulFix scales font units to 26.6 pixels; the minimum of 1 keeps the bar visible at small
    // sizes.
    int const thickness = std::max(RoundPixels(FT_MulFix(face->underline_thickness, scale)), 1);
    int const baseline = y + m_metrics.ascent;
    // A bar spans the full advance, so bars of characters placed one advance apart join up.
    auto bar = [&](int top) {
        FillRows(pixels, width, height, x, x + advance, top, thickness);
        grow(std::max(x, 0), std::max(top, 0), std::min(x + advance, width), std::min(top + thickness, height));
    };
    // The position is negative below the baseline, so subtracting it moves the bar down.
    if (m_style.underline)
        bar(baseline - RoundPixels(FT_MulFix(face->underline_position, scale)));
    if (m_style.strikeout)
        bar(baseline - m_metrics.ascent / 3);
    return bounds;
}

} // namespace GAME
