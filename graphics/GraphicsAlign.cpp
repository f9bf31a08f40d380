/*
 * Turns an offset and an alignment into a position, one axis at a time. The point and rectangle
 * forms share AlignAxis; the rectangle form then moves back by the distance of its anchor from its
 * own left or top edge.
 */
#include "graphics/GraphicsAlign.h"

#include "core/Rect.h"
#include "core/Vec2.h"

namespace GAME {

namespace {

// One axis of the point forms; `outside` is what an alignment value other
// than 0, 1 or 2 gives.
float AlignAxis(float offset, float start, float size, int alignment, float outside)
{
    switch (alignment) {
    case 0:
        return start + offset;
    case 1:
        // The offset is subtracted so that it points inwards: start 100, size 800 and offset 10
        // give 890.
        return start + size - offset;
    case 2:
        return start + size * 0.5f + offset;
    default:
        return outside;
    }
}

float AnchorShift(float size, int anchor)
{
    if (anchor == 1)
        return size;
    if (anchor == 2)
        return size * 0.5f;
    return 0.0f;
}

} // namespace

Vec2 GraphicsAlign(Vec2 const& offset, Rect const& area, GraphicsXAlign xa, GraphicsYAlign ya)
{
    return Vec2(AlignAxis(offset.x, area.x, area.width, xa, area.x + offset.x),
                AlignAxis(offset.y, area.y, area.height, ya, area.y + offset.y));
}

Rect GraphicsAlign(Rect const& rect, GraphicsXAlign xAnchor, GraphicsYAlign yAnchor, Rect const& area,
                   GraphicsXAlign xa, GraphicsYAlign ya)
{
    float const x = AlignAxis(rect.x, area.x, area.width, xa, 0.0f) - AnchorShift(rect.width, xAnchor);
    float const y = AlignAxis(rect.y, area.y, area.height, ya, 0.0f) - AnchorShift(rect.height, yAnchor);
    return Rect(x, y, rect.width, rect.height);
}

// x and y hold offsets on entry and positions on return. An alignment other than 1 or 2 leaves
// them unchanged, which is the left or top case.
void GraphicsAlign(unsigned width, unsigned height, GraphicsXAlign xa, GraphicsYAlign ya, float& x, float& y)
{
    float const w = float(width);
    float const h = float(height);
    if (xa == 1)
        x = w - x;
    else if (xa == 2)
        x = w * 0.5f + x;
    if (ya == 1)
        y = h - y;
    else if (ya == 2)
        y = h * 0.5f + y;
}

} // namespace GAME
