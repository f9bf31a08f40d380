#pragma once

// What the font fuzz targets share: a font made from the bytes on the
// headless device as the loader would make it, then measured.

#include "fuzz/FuzzGraphics.h"
#include "graphics/GraphicsFont2.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

namespace GAME::Fuzz {

// Every style, glyph and kerning table and the texture must come from inside
// the bytes; a few characters of three styles (made on demand for a plain
// font, rasterised and packed into its texture) are measured; a refused file
// leaves nothing to measure with.
inline void MakeAndMeasureFont(char const* name, uint8_t const* data, size_t size)
{
    GetGraphics();
    GraphicsFont2 font(nullptr, name);
    auto const result = font.Initialize(name, data, int(size));
    // Loaded as the loader leaves it, so the getters do not load again.
    font.SetInitResult(result);
    font.SetLoadedState(Resource::LOAD_STATE_LOADED);
    if (result != Resource::INIT_SUCCESS) {
        if (font.GetTexture() || font.GetStyle(12, FONT_STYLE_PLAIN))
            std::abort();
        return;
    }
    for (auto const& [fontSize, flags] :
         {std::pair{8u, FONT_STYLE_PLAIN}, std::pair{16u, FONT_STYLE_PLAIN}, std::pair{40u, FONT_STYLE_BOLD}}) {
        GraphicsFont2::Style const* style = font.GetStyle(fontSize, flags);
        if (!style)
            continue;
        for (uint32_t c : {uint32_t('A'), uint32_t(' '), uint32_t(0x4E2D), uint32_t(style->defaultCharacter)})
            font.GetMetric(style, c);
        font.GetKerningAmount(style, 'A', 'V');
        int width = 0;
        int height = 0;
        font.GetTextExtent(std::string("AV^r &b{x}\nq"), fontSize, flags, width, height, FONT_LAYOUT_GLYPH_BOX);
    }
    font.Destroy();
}

} // namespace GAME::Fuzz
