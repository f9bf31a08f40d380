/*
 * Runs tables of hand-placed shapes through the box-box, triangle-box and sphere-box overlap
 * functions and compares each answer with a known one. The shapes come from a shared box, a helper
 * that turns a box about its own center, and a frame that carries points from box space to world
 * space. Neighboring rows sit just on and just off contact, so together they pin down that
 * touching counts as overlap. The last test reads the starting values of an Intersection.
 */
#include "core/OverlapTests.h"

#include "core/ABBox.h"
#include "core/Coords.h"
#include "core/Intersection.h"
#include "core/OBBox.h"
#include "core/Sphere.h"
#include "tests/support/MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>

namespace GAME {
namespace {

using Test::kPi;
// Given as center and half extents, so the box spans -1 to 1 on each axis.
ABBox const kUnit({0, 0, 0}, {1, 1, 1});

// Turns the box about its own center: the extents are first placed around the origin, then the
// frame rotates them and moves them to the old center. The axis may have any length but zero, as
// it is normalized here.
OBBox Turned(ABBox const& box, Vec3 const& axis, float angle)
{
    Coords frame = Coords::Rotation(Normalize(axis), angle);
    frame.origin = box.center;
    return OBBox(ABBox({}, box.half), frame);
}

TEST(OverlapTests, DoBoxesOverlapTable)
{
    float const reach = 1 + std::sqrt(2.0f); // a unit box's half diagonal in XZ plus the other's half extent
    Vec3 const y(0, 1, 0);
    // Apart only along an edge-edge axis; every face axis sees them overlap.
    OBBox const skew = Turned(ABBox({3, -1.75f, 1}, {2, 3, 0.25f}), {1, -1, -1}, kPi / 4);
    OBBox shiftedSkew = skew;
    // Moves the turned box by the same offset as its partner in the last row. The relative
    // placement is unchanged, so the answer must be too; a test that mixed up world and relative
    // positions would differ.
    shiftedSkew.center += Vec3(10, 5, -3);
    // With the center at x = reach, the turned box's nearest edge lies at reach - sqrt(2) = 1,
    // right on the unit box's face. The row at (2.1, 0, 2.1) overlaps on world x, as 2.1 < 2.414,
    // but along the diagonal the centers are 2.97 apart against 1.414 + 1 = 2.414, so only the
    // turned box's own axis separates them.
    struct Case
    {
        char const* name;
        ABBox a;
        OBBox b;
        bool overlap;
    } const cases[] = {
        {"identical box turned 45 degrees", kUnit, Turned(kUnit, y, kPi / 4), true},
        {"touching along a face", kUnit, OBBox(ABBox({2, 0, 0}, {1, 1, 1})), true},
        {"a gap along a face", kUnit, OBBox(ABBox({2.01f, 0, 0}, {1, 1, 1})), false},
        {"turned, edge touching the face", kUnit, Turned(ABBox({reach, 0, 0}, {1, 1, 1}), y, kPi / 4), true},
        {"turned, edge into the face", kUnit, Turned(ABBox({reach - 0.01f, 0, 0}, {1, 1, 1}), y, kPi / 4), true},
        {"turned, edge short of the face", kUnit, Turned(ABBox({reach + 0.01f, 0, 0}, {1, 1, 1}), y, kPi / 4), false},
        {"turned, apart along its own axis", kUnit, Turned(ABBox({2.1f, 0, 2.1f}, {1, 1, 1}), y, kPi / 4), false},
        {"small inside large", kUnit, Turned(ABBox({0.2f, 0, 0}, {0.1f, 0.1f, 0.1f}), {1, 2, 3}, 0.5f), true},
        {"large around small", ABBox({0, 0, 0}, {0.1f, 0.1f, 0.1f}), Turned(kUnit, {1, 2, 3}, 0.5f), true},
        {"apart along an edge-edge axis", kUnit, skew, false},
        {"the same, both moved", ABBox({10, 5, -3}, {1, 1, 1}), shiftedSkew, false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(DoBoxesOverlap(c.a, c.b), c.overlap) << c.name;
}

TEST(OverlapTests, DoesTriangleIntersectOBBoxTable)
{
    Coords frame = Coords::Rotation(Normalize(Vec3(1, 1, 0.3f)), 0.9f);
    frame.origin = Vec3(5, -2, 1);
    // Half extents 1, 2 and 3 differ, so mixed-up axes would show. Points passed through
    // frame.TransformPoint are in box space, where x = 1 is a face.
    OBBox const turned(ABBox({}, {1, 2, 3}), frame);
    OBBox const unit(kUnit);
    // In the edge-box row the triangle overlaps the box on x, y and z. Along (1, 1, 0), though,
    // its corners project to 2.1, 2.1 and 6 while the box reaches only 2. The degenerate rows
    // repeat one point, so edges and normal are zero and the box's own axes must decide.
    struct Case
    {
        char const* name;
        // A reference, so the boxes must be declared before the table and outlive it.
        OBBox const& box;
        Vec3 p, q, s;
        bool intersects;
    } const cases[] = {
        {"lying in a face", unit, {-0.5f, 1, -0.5f}, {0.5f, 1, -0.5f}, {0, 1, 0.5f}, true},
        {"1e-3 outside a face, parallel",
         unit,
         {-0.5f, 1.001f, -0.5f},
         {0.5f, 1.001f, -0.5f},
         {0, 1.001f, 0.5f},
         false},
        {"slicing through, corners all outside", unit, {-10, -0.1f, -10}, {10, 0.1f, -10}, {0, 0, 10}, true},
        {"wholly inside", unit, {0.1f, 0.1f, 0.1f}, {0.2f, 0.1f, 0.1f}, {0.1f, 0.3f, 0.1f}, true},
        {"touching a corner", unit, {1, 1, 1}, {3, 1, 1}, {1, 3, 1}, true},
        {"just off a corner", unit, {1.001f, 1, 1}, {3, 1, 1}, {1.001f, 3, 1}, false},
        {"apart along an edge-box axis", unit, {2.2f, -0.1f, 0}, {-0.1f, 2.2f, 0}, {3, 3, 0.5f}, false},
        {"degenerate, inside", unit, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, true},
        {"degenerate, outside", unit, {1.5f, 0.5f, 0.5f}, {1.5f, 0.5f, 0.5f}, {1.5f, 0.5f, 0.5f}, false},
        {"in a turned box's face", turned, frame.TransformPoint({1, -1, -2}), frame.TransformPoint({1, 1.5f, 0}),
         frame.TransformPoint({1, -1, 2.5f}), true},
        {"1e-3 outside a turned box's face", turned, frame.TransformPoint({1.001f, -1, -2}),
         frame.TransformPoint({1.001f, 1.5f, 0}), frame.TransformPoint({1.001f, -1, 2.5f}), false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(DoesTriangleIntersectOBBox(c.box, c.p, c.q, c.s), c.intersects) << c.name;
}

TEST(OverlapTests, DoesSphereIntersectBoxTable)
{
    // The distance runs from the sphere's center to the nearest point of the box: for the face
    // rows y and z are within the box, leaving 3 - 1 = 2 on x. The last row's tiny sphere touches
    // no face, which shows that the box counts as solid.
    struct Case
    {
        char const* name;
        Sphere sphere;
        bool intersects;
    } const cases[] = {
        {"touching a corner", {{3, 4, 7}, 7}, true}, // (2, 3, 6) from the corner
        {"short of a corner", {{3, 4, 7}, 6.99f}, false},
        {"touching an edge", {{4, 5, 0}, 5}, true}, // (3, 4) from the edge
        {"short of an edge", {{4, 5, 0}, 4.99f}, false},
        {"touching a face", {{-3, 0.5f, 0}, 2}, true},
        {"short of a face", {{-3, 0.5f, 0}, 1.99f}, false},
        {"center inside", {{0.5f, -0.5f, 0}, 0.01f}, true},
    };
    for (Case const& c : cases)
        EXPECT_EQ(DoesSphereIntersectBox(kUnit, c.sphere), c.intersects) << c.name;
}

TEST(OverlapTests, AnUntouchedIntersectionReadsAsNoHit)
{
    // An infinite distance lets a finite hit compare as nearer without a special case for the
    // first one. The surface mark is 100, not 0, so code must compare with kNoSurface.
    Intersection const none;
    EXPECT_TRUE(std::isinf(none.distance));
    EXPECT_EQ(none.surface, Intersection::kNoSurface);
    EXPECT_EQ(Intersection::kNoSurface, 100u);
}

} // namespace
} // namespace GAME
