/*
 * Draws a prepared layout inside a clipping area, bars first so that the texts lie over them. The
 * result is the bar count, whether or not the texts could be drawn. The clipping rectangle is
 * still set on return.
 */
#include "engine/OverlayLayout.h"

#include "core/Name.h"
#include "graphics/FontStyle.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsFont2.h"
#include "graphics/StyleManager.h"

#include <algorithm>

namespace GAME {

size_t DrawOverlayLayout(GraphicsCanvas& canvas, Rect const& area, OverlayLayout const& layout,
                         std::string const& fontStyleName)
{
    static Name const normalStyle = Name::Create("normal");
    Color const white(1, 1, 1, 1);
    canvas.SetClippingRect(area, true);
    for (OverlayLayout::Bar const& bar : layout.bars)
        canvas.RenderStyledRect(bar.rect, normalStyle, bar.color);
    FontStyle* style = StyleManager::GetStyle(fontStyleName);
    // Without a style or font the texts are skipped, but the bars are already drawn.
    if (style == nullptr || style->font == nullptr)
        return layout.bars.size();
    // Clamped first, because a negative size would wrap to a huge unsigned value.
    unsigned const fontSize = static_cast<unsigned>(std::max(style->size, 0));
    for (OverlayLayout::Text const& text : layout.texts) {
        if (text.boxed)
            canvas.RenderText2dBox(text.x, text.y, Color(0, 0, 0, 0), text.text, style->font, fontSize, false, &white,
                                   style->flags, FONT_LAYOUT_LINE_BOX);
        else
            canvas.RenderColoredText2d(text.x, text.y, text.text, fontStyleName, white, FONT_LAYOUT_LINE_BOX);
    }
    return layout.bars.size();
}

} // namespace GAME
