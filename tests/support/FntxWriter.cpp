#include "tests/support/FntxWriter.h"

#include "core/BinaryWriter.h"

#include <algorithm>

namespace GAME::Test {

std::vector<uint8_t> MakeFntx(FntxFont const& font)
{
    BinaryWriter writer(0);
    writer.WriteBytes(font.magic, 4);
    writer.WriteUInt32(font.version);
    writer.WriteUInt32(font.textureWidth);
    writer.WriteUInt32(font.textureHeight);
    writer.WriteUInt32(font.format);
    writer.WriteUInt32(0);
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
        writer.WriteUInt16(0);
        for (FntxGlyph const& glyph : style.glyphs) {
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
    style.ascent = int32_t(size * 3 / 4);
    style.lineHeight = int32_t(size);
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
        u = glyph.uRight + texel;
        style.glyphs.push_back(glyph);
    }
    return style;
}

namespace {

void PutBig(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(uint8_t(value >> (8 * i)));
}

} // namespace

std::vector<uint8_t> MakeSfntWithNames(uint32_t tag, std::vector<std::pair<std::string, bool>> const& names,
                                       uint32_t nameOffsetShift, uint16_t recordCountShift)
{
    std::vector<uint8_t> storage;
    std::vector<uint8_t> records;
    for (auto const& [text, wide] : names) {
        std::vector<uint8_t> encoded;
        for (char c : text) {
            if (wide)
                encoded.push_back(0);
            encoded.push_back(uint8_t(c));
        }
        PutBig(records, wide ? 3 : 1, 2);
        PutBig(records, 0, 2);
        PutBig(records, 0, 2);
        PutBig(records, 1, 2);
        PutBig(records, uint32_t(encoded.size()), 2);
        PutBig(records, uint32_t(storage.size()) + nameOffsetShift, 2);
        storage.insert(storage.end(), encoded.begin(), encoded.end());
    }
    std::vector<uint8_t> table;
    PutBig(table, 0, 2);
    PutBig(table, uint32_t(names.size()) + recordCountShift, 2);
    PutBig(table, uint32_t(6 + records.size()), 2);
    table.insert(table.end(), records.begin(), records.end());
    table.insert(table.end(), storage.begin(), storage.end());

    std::vector<uint8_t> font;
    PutBig(font, tag, 4);
    PutBig(font, 1, 2);
    PutBig(font, 0, 4);
    PutBig(font, 0, 2);
    font.insert(font.end(), {'N', 'A', 'M', 'E'});
    PutBig(font, 0, 4);
    PutBig(font, 28, 4);
    PutBig(font, uint32_t(table.size()), 4);
    font.insert(font.end(), table.begin(), table.end());
    return font;
}

} // namespace GAME::Test
