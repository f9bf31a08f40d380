// Bytes of any kind as a font file (FNTX or a plain font for the system
// rasteriser): every style, glyph and kerning table and the texture must come
// from inside the bytes, and measuring a few characters of what was made must
// stay inside the tables.

#include "fuzz/FuzzGraphics.h"
#include "graphics/GraphicsFont2.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    GAME::Fuzz::GetGraphics();
    GAME::GraphicsFont2 font(nullptr, "fonts/fuzz.fnt");
    auto const result = font.Initialize("fonts/fuzz.fnt", data, int(size));
    // Loaded as the loader leaves it, so the getters do not load again.
    font.SetInitResult(result);
    font.SetLoadedState(GAME::Resource::LOAD_STATE_LOADED);
    if (result != GAME::Resource::INIT_SUCCESS) {
        if (font.GetTexture() || font.GetStyle(12, GAME::FONT_STYLE_PLAIN))
            std::abort();
        return 0;
    }
    for (unsigned fontSize : {8u, 16u}) {
        GAME::GraphicsFont2::Style const* style = font.GetStyle(fontSize, GAME::FONT_STYLE_PLAIN);
        if (!style)
            continue;
        for (uint32_t c : {uint32_t('A'), uint32_t(' '), uint32_t(style->defaultCharacter)})
            font.GetMetric(style, c);
        font.GetKerningAmount(style, 'A', 'V');
        int width = 0;
        int height = 0;
        font.GetTextExtent(std::string("AV^r &b{x}\nq"), fontSize, GAME::FONT_STYLE_PLAIN, width, height,
                           GAME::FONT_LAYOUT_GLYPH_BOX);
    }
    font.Destroy();
    return 0;
}
