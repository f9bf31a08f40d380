#pragma once

#include "core/Rect.h"
#include "core/Vec2.h"

#include <cstdint>
#include <type_traits>

namespace GAME {

// The pixel rectangle an image fills: the device viewport, and the view a
// camera renders into. Four 32-bit integers in this order, as the render
// device plug-in takes them. Plain value; any thread.
struct Viewport
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    float GetAspectRatio() const { return static_cast<float>(width) / static_cast<float>(height); }
    Rect GetRect() const
    {
        return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(width), static_cast<float>(height)};
    }
    // A pixel position as -1 .. 1 across the viewport.
    Vec2 ConvertFromDeviceCoords(Vec2 const& p) const
    {
        return {(p.x - static_cast<float>(x)) * 2.0f / static_cast<float>(width) - 1.0f,
                (p.y - static_cast<float>(y)) * 2.0f / static_cast<float>(height) - 1.0f};
    }
    bool operator==(Viewport const&) const = default;
};

static_assert(sizeof(Viewport) == 16 && std::is_standard_layout_v<Viewport> && std::is_trivially_copyable_v<Viewport>);

} // namespace GAME
