#pragma once

#include <cstdint>

namespace GAME {

// An integer rectangle of changed pixels or cells: x, y, width, height. Plain
// data; any thread may use its own copies.
struct DirtyRect
{
    DirtyRect() = default;
    DirtyRect(int32_t x, int32_t y, int32_t width, int32_t height) : x(x), y(y), width(width), height(height) {}

    // Rectangles that merely touch along an edge count as overlapping, so that
    // a set keeps neighbours apart by splitting along the shared edge.
    static bool Overlap(DirtyRect const& a, DirtyRect const& b)
    {
        return a.x + a.width >= b.x && b.x + b.width >= a.x && a.y + a.height >= b.y && b.y + b.height >= a.y;
    }

    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

} // namespace GAME
