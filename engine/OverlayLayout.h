#pragma once

#include "core/Color.h"
#include "core/Rect.h"

#include <cstddef>
#include <string>
#include <vector>

namespace GAME {

class GraphicsCanvas;

// What one part of a debug overlay draws, in pixels of the canvas: solid
// bars in the render style "normal" and white text lines. The overlays
// build their layouts apart from drawing so that their arithmetic works
// without a device.
struct OverlayLayout
{
    struct Bar
    {
        Rect rect;
        Color color;
    };
    struct Text
    {
        float x = 0.0f;
        float y = 0.0f;
        std::string text;
        // In a (transparent) box, as a graph's caption.
        bool boxed = false;
    };

    std::vector<Bar> bars;
    std::vector<Text> texts;
};

// Draws `layout` clipped to `area` (the clipping stays set): the bars, then,
// when the font style of that record name has a font, the texts. Returns
// how many bars were drawn.
size_t DrawOverlayLayout(GraphicsCanvas& canvas, Rect const& area, OverlayLayout const& layout,
                         std::string const& fontStyleName);

} // namespace GAME
