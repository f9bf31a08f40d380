#pragma once

#include "core/Color.h"
#include "graphics/GraphicsFont2.h"

#include <cstdint>
#include <string>

namespace GAME {

// A named interface text style: font, pixel size, the colour pair of the
// glyphs' top and bottom edges, bold and italic. Made by StyleManager; main
// thread only.
struct FontStyle
{
    // The loaded font (a font-manager reference), or null.
    GraphicsFont2* font = nullptr;
    // After the language's font-folder substitution.
    std::string fontFile;
    Color color0 = Color(1, 1, 1, 1);
    Color color1 = Color(1, 1, 1, 1);
    int32_t size = 12;
    FontStyleFlag flags = FONT_STYLE_PLAIN;
    // Cached by the first GetLineHeight.
    int32_t lineHeight = -1;

    unsigned GetLineHeight()
    {
        if (lineHeight < 0)
            lineHeight = font ? int32_t(font->GetLineHeight(unsigned(size), flags)) : 0;
        return unsigned(lineHeight);
    }
};

} // namespace GAME
