#pragma once

#include "graphics/GraphicsFont2.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace GAME::Test {

// One glyph of an FNTX style, as the file stores it.
using FntxGlyph = GraphicsFont2::FNTMetric;

struct FntxStyle
{
    uint32_t size = 16;
    uint32_t flags = 0;
    int32_t ascent = 12;
    int32_t lineHeight = 16;
    uint16_t defaultCharacter = 0;
    std::vector<FntxGlyph> glyphs;
    // Key (first << 16 | second) and amount.
    std::vector<std::pair<uint32_t, int32_t>> kerning;
    // Counts written in place of the real ones, for damaged files.
    int64_t glyphCountOverride = -1;
    int64_t kerningCountOverride = -1;
};

struct FntxFont
{
    char magic[4] = {'F', 'N', 'T', 'X'};
    uint32_t version = 2;
    uint32_t textureWidth = 16;
    uint32_t textureHeight = 16;
    uint32_t format = 1;
    std::vector<FntxStyle> styles;
    // Empty: as many zero bytes as the format needs.
    std::vector<uint8_t> pixels;
    int64_t styleCountOverride = -1;
};

// The 32-byte header, each style's record, glyphs and kerning pairs, then
// the texture's pixels.
std::vector<uint8_t> MakeFntx(FntxFont const& font);

// A style whose every character of `characters` is a glyph `width` wide and
// `height` high, its top `top` below the line's top, with the given side
// bearings; texture rectangles march across a 256-texel texture.
FntxStyle MakeFntxStyle(uint32_t size, std::u16string const& characters, uint16_t width, uint16_t height,
                        uint16_t top = 0, int16_t leftOffset = 0, int16_t rightSpacing = 1);

// A TrueType or OpenType table directory (`tag` first) whose one table is a
// "name" table (its tag written "NAME", as readers compare it ignoring case)
// holding a family-name record for each text: platform 3 in UTF-16BE when
// the flag says wide, else platform 1 in single bytes. The shifts damage the
// records' string offsets and the record count.
std::vector<uint8_t> MakeSfntWithNames(uint32_t tag, std::vector<std::pair<std::string, bool>> const& names,
                                       uint32_t nameOffsetShift = 0, uint16_t recordCountShift = 0);

// A TrueType font of the family whose glyph for each of the characters is the
// same box (500 by 700 of 1000 units, advance 600), with glyph 0 empty; its
// lines rise `ascender` units and fall 200.
std::vector<uint8_t> MakeBoxTrueType(std::string const& family, std::u16string characters, int16_t ascender = 800);

} // namespace GAME::Test
