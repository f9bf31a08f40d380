#pragma once

namespace GAME {

struct Rect;
struct Vec2;

enum GraphicsXAlign
{
    GRAPHICS_X_ALIGN_LEFT = 0,
    GRAPHICS_X_ALIGN_RIGHT = 1,
    GRAPHICS_X_ALIGN_CENTER = 2,
};

enum GraphicsYAlign
{
    GRAPHICS_Y_ALIGN_TOP = 0,
    GRAPHICS_Y_ALIGN_BOTTOM = 1,
    GRAPHICS_Y_ALIGN_CENTER = 2,
};

// Placing things in 2D screen space as offsets from an area's left, right or
// centre and top, bottom or centre, so that they follow the area when it
// changes size. Offsets from the right and bottom point inwards. Pure
// functions, any thread.

// The aligned point. An alignment outside 0 to 2 takes the offset from the
// area's left or top edge.
Vec2 GraphicsAlign(Vec2 const& offset, Rect const& area, GraphicsXAlign xa, GraphicsYAlign ya);
// The rectangle whose anchor point lands on the aligned point of its own
// corner; its size stays. An alignment outside 0 to 2 puts that axis at 0.
Rect GraphicsAlign(Rect const& rect, GraphicsXAlign xAnchor, GraphicsYAlign yAnchor, Rect const& area,
                   GraphicsXAlign xa, GraphicsYAlign ya);
// In place, inside an area of the given size at the origin.
void GraphicsAlign(unsigned width, unsigned height, GraphicsXAlign xa, GraphicsYAlign ya, float& x, float& y);

} // namespace GAME
