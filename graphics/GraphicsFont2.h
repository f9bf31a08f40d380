#pragma once

#include "core/Color.h"
#include "graphics/GraphicsAlign.h"
#include "resources/Resource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace GAME {

class GraphicsEngine;
class GraphicsShader2;
class RenderTexture;
class SystemFont;
class SystemFontFace;

enum FontStyleFlag : uint32_t
{
    FONT_STYLE_PLAIN = 0,
    FONT_STYLE_BOLD = 1,
    FONT_STYLE_ITALIC = 2,
    FONT_STYLE_UNDERLINE = 4,
    FONT_STYLE_STRIKEOUT = 8,
    FONT_STYLE_RIGHT_TO_LEFT = 0x10,
};

// How text is measured and placed vertically.
enum FontLayout : int32_t
{
    // Line height times lines; the pen's y is the top of the line box.
    FONT_LAYOUT_LINE_BOX = 0,
    // From the highest glyph top to the lowest glyph bottom, which top is
    // placed at the pen's y.
    FONT_LAYOUT_GLYPH_BOX = 1,
    // As 1, the bottom no lower than the baseline.
    FONT_LAYOUT_GLYPH_BOX_TO_BASELINE = 2,
};

// The font resource: one or more styles (a pixel size with style flags), each
// with glyph metrics and kerning pairs, and one glyph texture. An "FNTX" file
// brings everything ready-made; a plain TrueType or OpenType file goes to the
// system rasteriser, and its styles and glyphs are made on request, the
// glyphs packed into a texture that grows as they come.
//
// Initialize runs on the resource loader's thread; styles, glyphs, measuring
// and drawing belong to the thread that draws (the main thread), after the
// font is available. The font has no lock of its own.
class GraphicsFont2 : public Resource
{
public:
    // Glyph-area growth stops here: a glyph that no longer fits is empty.
    static constexpr unsigned kMaxTextureSide = 4096;
    // Run buffers reserve this much so ordinary texts never reallocate.
    static constexpr size_t kRunReserve = 512;

    // One glyph. Offsets and sizes in texels of the style's nominal size.
    struct FNTMetric
    {
        uint16_t character = 0;
        int16_t leftOffset = 0;
        int16_t rightSpacing = 0;
        uint16_t width = 0;
        uint16_t height = 0;
        // Texels below the line's top.
        uint16_t top = 0;
        float uLeft = 0;
        float vTop = 0;
        float uRight = 0;
        float vBottom = 0;
    };

    struct Style
    {
        Style();
        ~Style();
        Style(Style const&) = delete;
        Style& operator=(Style const&) = delete;

        unsigned size = 0;
        FontStyleFlag flags = FONT_STYLE_PLAIN;
        int ascent = 0;
        int lineHeight = 0;
        uint16_t defaultCharacter = 0;
        // Plain fonts only.
        std::unique_ptr<SystemFont> systemFont;
        std::vector<std::unique_ptr<FNTMetric>> metrics;
        std::unordered_map<uint16_t, FNTMetric*> characters;
        std::unordered_map<uint32_t, int> kerning;
    };

    // Free-space bookkeeping of a square glyph texture: placed glyphs keep a
    // one-texel gap to their right and below.
    class RectanglePacker
    {
    public:
        struct FreeRect
        {
            unsigned x;
            unsigned y;
            unsigned width;
            unsigned height;
        };

        unsigned GetSide() const { return m_side; }
        std::vector<FreeRect> const& GetFreeRects() const { return m_free; }
        size_t GetPlacedCount() const { return m_placed.size(); }
        // Adds the space the larger side brings and rescales the texture
        // coordinates of every placed glyph.
        void Resize(unsigned side);
        // Places the metric's width by height; false when it does not fit.
        // An empty glyph takes no space and lands at (0, 0).
        bool Place(FNTMetric* metric, unsigned& x, unsigned& y);

    private:
        void AddFreeRect(FreeRect const& rect);

        unsigned m_side = 0;
        std::vector<FNTMetric*> m_placed;
        std::vector<FreeRect> m_free;
    };

    // The kind a plain font file is: 0 none, 1 TrueType, 2 OpenType, 3 a
    // collection (whose first font is read). `familyName` gets the first
    // family name of the "name" table, preferring a single-byte one.
    static int RecognizePlainFont(void const* bytes, size_t length, std::string& familyName);
    // Bytes of an FNTX texture by its format code; 0 for a code that is not
    // one.
    static uint64_t GetTextureByteCount(uint32_t format, uint64_t width, uint64_t height);

    GraphicsFont2(BaseResourceManager* manager, std::string const& fileName);
    ~GraphicsFont2() override;

    InitResult Initialize(std::string const& fileName, void const* bytes, int length) override;
    void Destroy() override;
    unsigned GetSystemMemoryUsage() const override;
    unsigned GetVideoMemoryUsage() const override;

    // Null when the font has no style that could serve.
    Style const* GetStyle(unsigned size, FontStyleFlag flags) const;
    // A plain font draws a missing glyph first; null when there is none.
    FNTMetric const* GetMetric(Style const* style, uint32_t character) const;
    // The style entered under the key of (size, flags), without making or
    // choosing one; null when there is none.
    Style const* FindCachedStyle(unsigned size, FontStyleFlag flags) const;
    int GetKerningAmount(Style const* style, uint32_t first, uint32_t second) const;
    unsigned GetLineHeight(unsigned size, FontStyleFlag flags) const;
    RenderTexture const* GetTexture() const;
    GraphicsShader2 const* GetShader() const;
    std::string const& GetFamilyName() const { return m_familyName; }
    bool IsPlainFont() const { return m_face != nullptr; }
    RectanglePacker const* GetPacker() const { return m_packer.get(); }

    // The inline text codes of one character and the one after it (0 at the
    // end): the result bits below; colour codes change both colours, the
    // "&" codes the style flag.
    enum ProcessResult : unsigned
    {
        PROCESS_DRAW = 1,
        PROCESS_CONSUME_NEXT = 2,
        PROCESS_END_RUN = 4,
        PROCESS_RESTORE_COLORS = 8,
    };
    static unsigned ProcessCharacter(uint32_t character, uint32_t next, Color& top, Color& bottom,
                                     FontStyleFlag& flags);

    // Measuring and drawing; narrow text is widened byte by byte as signed
    // values. The pen starts at whole pixels.
    void GetTextExtent(std::string const& text, unsigned size, FontStyleFlag flags, int& width, int& height,
                       FontLayout layout) const;
    void GetTextExtent(std::wstring const& text, unsigned size, FontStyleFlag flags, int& width, int& height,
                       FontLayout layout) const;
    void RenderString(std::string const& text, int x, int y, unsigned size, Color const& top, Color const& bottom,
                      FontStyleFlag flags, FontLayout layout) const;
    void RenderString(std::wstring const& text, int x, int y, unsigned size, Color const& top, Color const& bottom,
                      FontStyleFlag flags, FontLayout layout) const;

    // The pieces the canvas's world text needs.
    float GetTexelOffset() const { return m_texelOffset; }

private:
    struct RunBox;
    struct Pen;

    InitResult InitializeFntx(uint8_t const* bytes, size_t length);
    InitResult InitializePlain(uint8_t const* bytes, size_t length);
    void LogInvalidFormat() const;
    Style* CreatePlainStyle(unsigned size, FontStyleFlag flags) const;
    FNTMetric* DrawGlyph(Style& style, uint16_t character) const;
    bool GrowTexture() const;
    // The glyph of a character, else of the default character, else null.
    FNTMetric const* FindGlyph(Style const* style, uint32_t character) const;

    void MeasureText(std::u32string const& text, unsigned size, FontStyleFlag flags, int& width, int& height,
                     FontLayout layout) const;
    void RenderText(std::u32string const& text, int x, int y, unsigned size, Color const& top, Color const& bottom,
                    FontStyleFlag flags, FontLayout layout) const;
    RunBox MeasureRun(Style const* style, float scale, std::u32string const& run, FontLayout layout) const;
    int AdvanceWidth(Style const* style, float scale, char32_t const* begin, char32_t const* end) const;
    void RenderRun(Style const* style, float scale, std::u32string const& run, Color const& top, Color const& bottom,
                   FontLayout layout, Pen& pen) const;
    void PrepareGlyphs(Style const* style, std::u32string const& run) const;
    void DrawGlyphs(Style const* style, float scale, std::u32string const& run, Color const& top, Color const& bottom,
                    Pen& pen) const;

    GraphicsEngine* m_graphicsEngine = nullptr;
    mutable RenderTexture* m_texture = nullptr;
    GraphicsShader2 const* m_shader = nullptr;
    mutable std::vector<std::unique_ptr<Style>> m_styles;
    mutable std::unordered_map<uint32_t, Style*> m_styleMap;
    std::string m_familyName;
    std::unique_ptr<SystemFontFace> m_face;
    mutable std::unique_ptr<RectanglePacker> m_packer;
    mutable unsigned m_glyphWidth = 0;
    mutable unsigned m_glyphHeight = 0;
    mutable std::vector<uint8_t> m_glyphPixels;
    // What the last glyph drawing wrote into the glyph area, cleared before
    // the next: {left, top, right, bottom}.
    mutable int m_dirty[4] = {0, 0, 0, 0};
    float m_texelOffset = 0.0f;
};

} // namespace GAME
