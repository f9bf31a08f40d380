#pragma once

#include "core/Vec3.h"

#include <cstdint>
#include <vector>

namespace GAME {

struct Frustum;
struct Plane;

// Sutherland-Hodgman clipping of convex polygons (vertices in order around
// the polygon) against planes, keeping the positive side. A vertex on the
// plane counts as inside; where the polygon enters the inner side at a vertex
// on the plane that vertex appears twice. A result of fewer than 3 vertices is
// empty. Value code; any thread.

void ClipPolygonByPlane(std::vector<Vec3>& polygon, Plane const& plane);
// The same from `input` into `output`. `count` holds the output's capacity on
// entry and the result's vertex count on return. False, with the output
// unfinished, when the result would not fit.
bool ClipPolygonByPlaneFixed(Plane const& plane, Vec3 const* input, uint32_t inputCount, Vec3* output, uint32_t& count);
// True when some part of the polygon lies inside the frustum (always for a
// frustum without planes and a non-empty polygon).
bool IsPolygonInFrustum(Frustum const& frustum, std::vector<Vec3> const& polygon);

} // namespace GAME
