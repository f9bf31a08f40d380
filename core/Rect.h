#pragma once

#include <type_traits>

namespace GAME {

// 2D rectangle: right edge x + width, far edge y + height (downwards on the
// screen in 2D drawing). Plain value; any thread.
struct Rect
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    constexpr Rect() = default;
    constexpr Rect(float x_, float y_, float width_, float height_) : x(x_), y(y_), width(width_), height(height_) {}

    constexpr float GetRight() const { return x + width; }
    constexpr float GetBottom() const { return y + height; }
    // Left and top edges inside, right and far edges outside.
    constexpr bool Contains(float px, float py) const
    {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
    constexpr bool operator==(Rect const& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
    constexpr bool operator!=(Rect const& o) const { return !(*this == o); }
};

static_assert(sizeof(Rect) == 16 && std::is_standard_layout_v<Rect> && std::is_trivially_copyable_v<Rect>);

} // namespace GAME
