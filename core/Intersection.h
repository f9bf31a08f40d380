#pragma once

#include "core/Vec3.h"

#include <cstdint>
#include <limits>
#include <type_traits>

namespace GAME {

// Result of a ray query: the distance along the ray in units of its
// direction's length (+infinity when nothing was hit), the hit point and the
// surface kind (a `PhysicsSurface` value; kNoSurface when what was hit has
// none, such as an entity's bounding box). Plain value; any thread.
struct Intersection
{
    static constexpr uint32_t kNoSurface = 100;

    // Queries fill distance and surface themselves; the defaults only make a
    // record that no query touched read as "nothing hit".
    float distance = std::numeric_limits<float>::infinity();
    Vec3 point;
    uint32_t surface = kNoSurface;
};

static_assert(sizeof(Intersection) == 20 && std::is_standard_layout_v<Intersection> &&
              std::is_trivially_copyable_v<Intersection>);

} // namespace GAME
