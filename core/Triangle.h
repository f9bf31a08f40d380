#pragma once

#include "core/Vec3.h"

#include <type_traits>

namespace GAME {

// Three corners of a surface piece (portal openings, mesh portals). Plain
// value; any thread.
struct Triangle
{
    Vec3 a;
    Vec3 b;
    Vec3 c;
};

static_assert(sizeof(Triangle) == 36 && std::is_standard_layout_v<Triangle> && std::is_trivially_copyable_v<Triangle>);

} // namespace GAME
