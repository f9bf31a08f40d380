#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace GAME {

// The system's font rasteriser, over FreeType: a font file registered from
// memory (SystemFontFace) and one size and style of it (SystemFont), with the
// metrics and single-character drawing the glyph cache needs. A face and its
// fonts belong to one thread at a time; they share nothing with other faces.
class SystemFontFace
{
public:
    ~SystemFontFace();
    SystemFontFace(SystemFontFace const&) = delete;
    SystemFontFace& operator=(SystemFontFace const&) = delete;

    // Null when the rasteriser does not take the bytes as a font. The face
    // keeps its own copy: the rasteriser reads from it for as long as it lives.
    static std::unique_ptr<SystemFontFace> Create(void const* bytes, size_t length);

private:
    friend class SystemFont;
    SystemFontFace() = default;

    std::vector<uint8_t> m_bytes;
    void* m_library = nullptr;
};

// One size and style of a registered face.
class SystemFont
{
public:
    struct Style
    {
        bool bold = false;
        bool italic = false;
        bool underline = false;
        bool strikeout = false;
    };
    struct TextMetrics
    {
        int ascent = 0;
        int height = 0;
        int maxCharWidth = 0;
    };
    // Left bearing, black-box width and the rest of the advance.
    struct ABCWidths
    {
        int a = 0;
        int b = 0;
        int c = 0;
    };
    // Pixels written by a drawing, right and bottom excluded; empty when
    // nothing was.
    struct Bounds
    {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
    };

    ~SystemFont();
    SystemFont(SystemFont const&) = delete;
    SystemFont& operator=(SystemFont const&) = delete;

    // A character cell `pixelHeight` high (the em square); null when the
    // face cannot be set to that size. The face must outlive the font.
    static std::unique_ptr<SystemFont> Create(SystemFontFace& face, unsigned pixelHeight, Style const& style);

    TextMetrics const& GetTextMetrics() const { return m_metrics; }
    ABCWidths GetABCWidths(uint32_t character);
    // The advance of the character alone.
    int GetTextExtent(uint32_t character);
    // The face's kerning of one pair of characters, in whole pixels.
    int GetKerning(uint32_t first, uint32_t second);
    // Draws the character in white on the 32-bit area (rows of `width`
    // pixels, bytes b, g, r, x), its cell's top-left corner at (x, y): the
    // coverage goes into the three colour bytes, the fourth stays as it is.
    // Whatever falls outside the area is cut off.
    Bounds DrawCharacter(uint32_t character, uint8_t* pixels, int width, int height, int x, int y);

private:
    SystemFont() = default;
    // Loads the character's glyph outline with the style applied.
    bool LoadGlyph(uint32_t character);

    void* m_face = nullptr;
    // The character whose rendered glyph the face holds: drawing, widths and
    // extent of one character in a row render it once.
    int64_t m_loadedCharacter = -1;
    bool m_loadedOk = false;
    Style m_style;
    TextMetrics m_metrics;
};

} // namespace GAME
