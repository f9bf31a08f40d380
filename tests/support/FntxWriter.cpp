/*
 * Builds font files in memory: a FNTX bitmap font written field by field through BinaryWriter, and
 * TrueType fonts put together from big-endian tables. MakeFntxStyle prepares a style that a caller
 * places in the font given to MakeFntx. For TrueType, PutBig appends each number, NameTable makes
 * the names, and Sfnt puts the directory in front of the finished tables. Count overrides and
 * shifts let a caller make headers that disagree with the data behind them.
 */
#include "tests/support/FntxWriter.h"

#include "core/BinaryWriter.h"

#include <algorithm>

namespace GAME::Test {

std::vector<uint8_t> MakeFntx(FntxFont const& font)
{
    // The file is a 32-byte header, then each style followed by its glyphs and kerning pairs, then
    // the pixels.
    BinaryWriter writer(0);
    writer.WriteBytes(font.magic, 4);
    writer.WriteUInt32(font.version);
    writer.WriteUInt32(font.textureWidth);
    writer.WriteUInt32(font.textureHeight);
    writer.WriteUInt32(font.format);
    writer.WriteUInt32(0);
    // A negative override means the true count. An override of 5 on two styles writes 5, while two
    // styles still follow.
    writer.WriteUInt32(font.styleCountOverride >= 0 ? uint32_t(font.styleCountOverride) : uint32_t(font.styles.size()));
    writer.WriteUInt32(0);
    for (FntxStyle const& style : font.styles) {
        writer.WriteUInt32(style.size);
        writer.WriteUInt32(style.flags);
        writer.WriteInt32(style.ascent);
        writer.WriteInt32(style.lineHeight);
        writer.WriteUInt32(style.glyphCountOverride >= 0 ? uint32_t(style.glyphCountOverride)
                                                         : uint32_t(style.glyphs.size()));
        writer.WriteUInt32(style.kerningCountOverride >= 0 ? uint32_t(style.kerningCountOverride)
                                                           : uint32_t(style.kerning.size()));
        writer.WriteUInt16(style.defaultCharacter);
        // Fills the style header up to 28 bytes, which keeps the records after it on four bytes.
        writer.WriteUInt16(0);
        for (FntxGlyph const& glyph : style.glyphs) {
            // A glyph record is 28 bytes as well: six 16-bit fields and four floats.
            writer.WriteUInt16(glyph.character);
            writer.WriteInt16(glyph.leftOffset);
            writer.WriteInt16(glyph.rightSpacing);
            writer.WriteUInt16(glyph.width);
            writer.WriteUInt16(glyph.height);
            writer.WriteUInt16(glyph.top);
            writer.WriteFloat(glyph.uLeft);
            writer.WriteFloat(glyph.vTop);
            writer.WriteFloat(glyph.uRight);
            writer.WriteFloat(glyph.vBottom);
        }
        for (auto const& [key, amount] : style.kerning) {
            writer.WriteUInt32(key);
            writer.WriteInt32(amount);
        }
    }
    // Without pixels the texture is zeros of the size its format and dimensions call for. Given
    // pixels go out as they are, whatever their length.
    if (font.pixels.empty()) {
        std::vector<uint8_t> const zeros(
            GraphicsFont2::GetTextureByteCount(font.format, font.textureWidth, font.textureHeight), 0);
        writer.WriteBytes(zeros.data(), zeros.size());
    } else {
        writer.WriteBytes(font.pixels.data(), font.pixels.size());
    }
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

FntxStyle MakeFntxStyle(uint32_t size, std::u16string const& characters, uint16_t width, uint16_t height, uint16_t top,
                        int16_t leftOffset, int16_t rightSpacing)
{
    FntxStyle style;
    style.size = size;
    // Whole-number division: size 16 gives an ascent of 12, and size 10 gives 7.
    style.ascent = int32_t(size * 3 / 4);
    style.lineHeight = int32_t(size);
    // Texture coordinates are in steps of 1/256, which fits a texture 256 texels wide and high.
    float const texel = 1.0f / 256.0f;
    float u = 0;
    for (char16_t c : characters) {
        FntxGlyph glyph;
        glyph.character = c;
        glyph.leftOffset = leftOffset;
        glyph.rightSpacing = rightSpacing;
        glyph.width = width;
        glyph.height = height;
        glyph.top = top;
        glyph.uLeft = u;
        glyph.vTop = 0;
        glyph.uRight = u + float(width) * texel;
        glyph.vBottom = float(height) * texel;
        // Leaves one texel between neighbours: at width 8 the first glyph spans 0 to 8/256 and the
        // second starts at 9/256. All the glyphs lie on one row.
        u = glyph.uRight + texel;
        style.glyphs.push_back(glyph);
    }
    return style;
}

namespace {

// Writes the low `bytes` bytes, highest first: 1000 in two bytes gives 03 E8. Higher bits are
// dropped.
void PutBig(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(uint8_t(value >> (8 * i)));
}

std::vector<uint8_t> NameTable(std::vector<std::pair<std::string, bool>> const& names, uint32_t nameOffsetShift,
                               uint16_t recordCountShift)
{
    std::vector<uint8_t> storage;
    std::vector<uint8_t> records;
    // The flag beside each text picks its form: platform 3 with two bytes a character, or platform
    // 1 with one.
    for (auto const& [text, wide] : names) {
        std::vector<uint8_t> encoded;
        for (char c : text) {
            // A zero before each byte makes ASCII text big-endian UTF-16.
            if (wide)
                encoded.push_back(0);
            encoded.push_back(uint8_t(c));
        }
        PutBig(records, wide ? 3 : 1, 2);
        PutBig(records, 0, 2);
        PutBig(records, 0, 2);
        // Name ID 1 is the font family.
        PutBig(records, 1, 2);
        PutBig(records, uint32_t(encoded.size()), 2);
        // Offsets count from the start of the string storage, so this one is taken before the text
        // is added. The shift moves the offset and leaves the text in place.
        PutBig(records, uint32_t(storage.size()) + nameOffsetShift, 2);
        storage.insert(storage.end(), encoded.begin(), encoded.end());
    }
    std::vector<uint8_t> table;
    PutBig(table, 0, 2);
    PutBig(table, uint32_t(names.size()) + recordCountShift, 2);
    // Strings start after the 6-byte header and 12 bytes for each record really written, 30 for
    // two names; the count shift has no part in it.
    PutBig(table, uint32_t(6 + records.size()), 2);
    table.insert(table.end(), records.begin(), records.end());
    table.insert(table.end(), storage.begin(), storage.end());
    return table;
}

struct SfntTable
{
    // Room for a four-letter literal and its closing zero; the four letters alone are written.
    char tag[5];
    std::vector<uint8_t> bytes;
};

// The table directory (tables in the order given, which readers expect
// sorted by tag) and the tables, each starting on four bytes.
std::vector<uint8_t> Sfnt(uint32_t tag, std::vector<SfntTable> const& tables)
{
    std::vector<uint8_t> font;
    PutBig(font, tag, 4);
    PutBig(font, uint32_t(tables.size()), 2);
    PutBig(font, 0, 4);
    PutBig(font, 0, 2);
    // The first table follows the 12-byte header and a 16-byte record for each table, so nine
    // tables put it at 156.
    uint32_t offset = 12 + 16 * uint32_t(tables.size());
    for (SfntTable const& table : tables) {
        font.insert(font.end(), table.tag, table.tag + 4);
        PutBig(font, 0, 4);
        PutBig(font, offset, 4);
        PutBig(font, uint32_t(table.bytes.size()), 4);
        // Must agree with the padding below. A table of 54 bytes moves the next offset by 56,
        // while its record keeps the length 54.
        offset += (uint32_t(table.bytes.size()) + 3) & ~3u;
    }
    for (SfntTable const& table : tables) {
        font.resize((font.size() + 3) & ~size_t(3), 0);
        font.insert(font.end(), table.bytes.begin(), table.bytes.end());
    }
    return font;
}

} // namespace

std::vector<uint8_t> MakeSfntWithNames(uint32_t tag, std::vector<std::pair<std::string, bool>> const& names,
                                       uint32_t nameOffsetShift, uint16_t recordCountShift)
{
    return Sfnt(tag, {{"NAME", NameTable(names, nameOffsetShift, recordCountShift)}});
}

std::vector<uint8_t> MakeBoxTrueType(std::string const& family, std::u16string characters, int16_t ascender)
{
    // The character map needs rising codes without repeats, and glyph numbers follow this order:
    // "baa" gives 'a' glyph 1 and 'b' glyph 2.
    std::sort(characters.begin(), characters.end());
    characters.erase(std::unique(characters.begin(), characters.end()), characters.end());
    uint32_t const glyphs = uint32_t(characters.size()) + 1;

    // Glyph 0 is empty; every other glyph one box of four points.
    std::vector<uint8_t> glyf;
    std::vector<uint8_t> loca;
    // Entries are byte offsets halved, one more than there are glyphs. Two zeros make glyph 0
    // empty, and each box adds 17 for its 34 bytes: 0, 0, 17, 34.
    PutBig(loca, 0, 2);
    PutBig(loca, 0, 2);
    for (uint32_t g = 1; g < glyphs; ++g) {
        // One outline, bounds from (100, 0) to (500, 700), last point 3, no instructions.
        for (uint32_t value : {1u, 100u, 0u, 500u, 700u, 3u, 0u})
            PutBig(glyf, value, 2);
        // Each point is on the curve, with no short-form bits set, so each coordinate below takes
        // two bytes.
        glyf.insert(glyf.end(), {0x01, 0x01, 0x01, 0x01});
        // Coordinates are steps from the point before. With the y steps below they give (100, 0),
        // (100, 700), (500, 700) and (500, 0).
        for (int16_t x : {100, 0, 400, 0})
            PutBig(glyf, uint16_t(x), 2);
        for (int16_t y : {0, 700, 0, -700})
            PutBig(glyf, uint16_t(y), 2);
        PutBig(loca, uint32_t(glyf.size() / 2), 2);
    }

    std::vector<uint8_t> head;
    PutBig(head, 0x00010000, 4);
    PutBig(head, 0x00010000, 4);
    PutBig(head, 0, 4);
    // The magic number the format requires in this table.
    PutBig(head, 0x5F0F3CF5, 4);
    PutBig(head, 0x000B, 2);
    PutBig(head, 1000, 2);
    head.resize(head.size() + 16, 0);
    // The zero before the last selects halved two-byte offsets, so it has to change if `loca`
    // does.
    for (int16_t value : {0, 0, 500, 700, 0, 8, 2, 0, 0})
        PutBig(head, uint16_t(value), 2);

    std::vector<uint8_t> hhea;
    PutBig(hhea, 0x00010000, 4);
    for (int16_t value : {ascender, int16_t(-200), int16_t(0), int16_t(600), int16_t(0), int16_t(0), int16_t(500),
                          int16_t(1), int16_t(0), int16_t(0), int16_t(0), int16_t(0), int16_t(0), int16_t(0), int16_t(0)})
        PutBig(hhea, uint16_t(value), 2);
    // The number of full width records; equal to the glyph count, so `hmtx` holds a pair for each
    // glyph.
    PutBig(hhea, glyphs, 2);

    std::vector<uint8_t> maxp;
    PutBig(maxp, 0x00010000, 4);
    // The 4 and the 1 are the most points and outlines in a glyph, and have to grow if the box
    // does.
    for (uint32_t value : {glyphs, 4u, 1u, 0u, 0u, 2u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u})
        PutBig(maxp, value, 2);

    std::vector<uint8_t> hmtx;
    for (uint32_t g = 0; g < glyphs; ++g) {
        PutBig(hmtx, 600, 2);
        // The left bearing matches the box's left edge at 100.
        PutBig(hmtx, g == 0 ? 0 : 100, 2);
    }

    // Format 4: a segment for each character, then the closing one.
    uint32_t const segments = uint32_t(characters.size()) + 1;
    uint32_t range = 1;
    uint32_t selector = 0;
    // Finds the largest power of two within the segment count: 5 segments give range 4 and
    // selector 2, and the fields below become 8, 2 and 2.
    while (range * 2 <= segments) {
        range *= 2;
        ++selector;
    }
    std::vector<uint8_t> subtable;
    PutBig(subtable, 4, 2);
    // 14 bytes of header, 2 of padding and four arrays of two bytes a segment: 40 for three
    // segments.
    PutBig(subtable, 16 + 8 * segments, 2);
    PutBig(subtable, 0, 2);
    PutBig(subtable, 2 * segments, 2);
    PutBig(subtable, 2 * range, 2);
    PutBig(subtable, selector, 2);
    PutBig(subtable, 2 * segments - 2 * range, 2);
    for (char16_t c : characters)
        PutBig(subtable, c, 2);
    PutBig(subtable, 0xFFFF, 2);
    PutBig(subtable, 0, 2);
    // The start codes repeat the end codes, since each segment covers a single character.
    for (char16_t c : characters)
        PutBig(subtable, c, 2);
    PutBig(subtable, 0xFFFF, 2);
    // A reader adds this to the code, modulo 65536, to get the glyph. For 'A' (65) as the first
    // character it is 0xFFC0, and the sum wraps to 1.
    for (uint32_t i = 0; i < characters.size(); ++i)
        PutBig(subtable, uint32_t(i + 1 - characters[i]) & 0xFFFF, 2);
    // Takes the closing code 0xFFFF round to glyph 0.
    PutBig(subtable, 1, 2);
    // Zero offsets tell the reader to use the deltas above.
    for (uint32_t i = 0; i < segments; ++i)
        PutBig(subtable, 0, 2);
    std::vector<uint8_t> cmap;
    for (uint32_t value : {0u, 1u, 3u, 1u})
        PutBig(cmap, value, 2);
    // The subtable begins after the 4-byte header and this one 8-byte record.
    PutBig(cmap, 12, 4);
    cmap.insert(cmap.end(), subtable.begin(), subtable.end());

    std::vector<uint8_t> post;
    // Version 3 carries no glyph names, so the 32-byte header is the whole table.
    PutBig(post, 0x00030000, 4);
    post.resize(32, 0);

    // Listed in tag order, because Sfnt does not sort.
    return Sfnt(0x00010000, {{"cmap", cmap},
                             {"glyf", glyf},
                             {"head", head},
                             {"hhea", hhea},
                             {"hmtx", hmtx},
                             {"loca", loca},
                             {"maxp", maxp},
                             {"name", NameTable({{family, false}}, 0, 0)},
                             {"post", post}});
}

} // namespace GAME::Test
