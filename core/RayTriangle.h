#pragma once

namespace GAME {

struct Plane;
struct Ray;
struct Vec3;

// Distances along rays to triangles and planes, in units of the ray
// direction's length; +infinity when there is no hit. Value code without
// state; any thread.

// The ray against triangle a, b, c, whichever its winding; points on an edge
// or a corner hit. `hitPoint` receives the plane hit whenever the plane is
// hit, inside the triangle or not. A degenerate triangle (collinear or
// coincident corners) has no plane and is never hit.
float IntersectRayTriangle(Ray const& ray, Vec3 const& a, Vec3 const& b, Vec3 const& c, Vec3& hitPoint);
// 0, with the hit point at the origin, when the origin lies on the plane
// within a relative tolerance; +infinity when the ray is parallel to the
// plane or points away from it.
float IntersectRayPlane(Vec3 const& origin, Vec3 const& direction, Plane const& plane, Vec3& hitPoint);
// For a point on the triangle's plane; `normal` is the plane's normal.
bool IsPointInTriangle(Vec3 const& a, Vec3 const& b, Vec3 const& c, Vec3 const& normal, Vec3 const& point);
// Like IntersectRayPlane without the on-plane tolerance and the hit point.
float RayPlaneDistance(Plane const& plane, Ray const& ray);

} // namespace GAME
