#pragma once

namespace GAME {

struct ABBox;
struct OBBox;
struct Sphere;
struct Vec3;

// Separating-axis and distance tests between bounding volumes. Value code
// without allocation; any thread. Touching counts as overlapping in all of
// them.

// Axis-aligned box against oriented box over the 15 separating axes, with
// 1e-4 added to every |rotation| element against near-parallel edge axes.
bool DoBoxesOverlap(ABBox const& a, OBBox const& b);
// Triangle P, Q, S against an oriented box over the 13 separating axes.
bool DoesTriangleIntersectOBBox(OBBox const& box, Vec3 const& p, Vec3 const& q, Vec3 const& s);
bool DoesSphereIntersectBox(ABBox const& box, Sphere const& sphere);

} // namespace GAME
