#pragma once

#include "core/Frustum.h"

#include <cstdint>

namespace GAME {

struct Vec3;

// Geometry over convex volumes given as frustums (inner sides positive). Plain
// value code; any thread.

// The volume that holds `in` and everything in its shadow along `lightDirection`
// (the way the light travels): the planes facing the light, and for each of
// them with each plane facing away the plane through their common line that
// is parallel to the light. Planes beyond 64 are dropped. Returns `out`.
Frustum& ExtrudeConvexVolumeAlongLight(Frustum& out, Frustum const& in, Vec3 const& lightDirection);

// Writes up to `largest` corner points of the volume and returns how many.
// A corner is where three planes meet and lies within 0.001 of every plane's
// inner side; a corner shared by more planes is listed once per triple.
uint32_t ComputeConvexVolumeCorners(Vec3* points, uint32_t largest, Frustum const& volume);

} // namespace GAME
