/*
 * Holds a colour as four floats, with component-wise arithmetic and comparison that can run at
 * compile time.
 */
#pragma once

#include <type_traits>

namespace GAME {

// Colour with components nominally 0 to 1; white unless given. Plain value;
// any thread.
struct Color
{
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;

    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}

    // Alpha is scaled along with the rest and nothing is clamped: 0.5 times 3 gives 1.5.
    constexpr Color operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
    constexpr Color operator+(Color const& o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
    constexpr bool operator==(Color const& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    constexpr bool operator!=(Color const& o) const { return !(*this == o); }
};

// Fixes the layout at four packed floats that can be copied byte by byte.
static_assert(sizeof(Color) == 16 && std::is_standard_layout_v<Color> && std::is_trivially_copyable_v<Color>);

} // namespace GAME
