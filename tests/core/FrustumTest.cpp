/*
 * Checks visibility tests for points, spheres, boxes, quads and polygons against small frustums
 * built plane by plane. A plane holds a normal pointing into the frustum and an offset d, so a
 * point is on its inner side when normal·p + d is at least 0. The helpers build a wedge, a
 * 64-sided prism and a half-space whose borders can be worked out by hand. The cases then sit just
 * inside or just outside those borders, and the last tests move the planes themselves by inflating
 * or transforming them.
 */
#include "core/Frustum.h"

#include "core/ABBox.h"
#include "core/Coords.h"
#include "core/OBBox.h"
#include "core/PolygonClipping.h"
#include "core/Sphere.h"
#include "tests/support/MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace GAME {
namespace {

using Test::kPi;

// A 90-degree wedge opening along +x (x >= |z|), 20 deep and 20 high.
Frustum Wedge()
{
    // Makes the slanted normals unit length, so a plane's result is a true distance that can be
    // compared with a radius or an inflation amount.
    float const s = std::sqrt(0.5f);
    Frustum f;
    f.AddPlane(Plane({s, 0, s}, 0));
    f.AddPlane(Plane({s, 0, -s}, 0));
    f.AddPlane(Plane({0, 1, 0}, 10));
    f.AddPlane(Plane({0, -1, 0}, 10));
    f.AddPlane(Plane({-1, 0, 0}, 20));
    return f;
}

// 64 planes around the y axis at radius 10: an upright 64-sided prism.
float const kPrismRadius = 10;
// Fills the plane array to its limit and checks that one more plane is refused. Normals point at
// the axis, so a point at distance r in the direction of plane k is 10 - r from that plane.
Frustum Prism()
{
    Frustum f;
    for (uint32_t k = 0; k < Frustum::kMaxPlanes; ++k) {
        float const angle = 2 * kPi * k / Frustum::kMaxPlanes;
        EXPECT_TRUE(f.AddPlane(Plane({-std::cos(angle), 0, -std::sin(angle)}, kPrismRadius)));
    }
    EXPECT_FALSE(f.AddPlane(Plane({0, 1, 0}, 0)));
    return f;
}

// The point at `distance` from the axis in the direction of the prism's plane k.
Vec3 PrismPoint(uint32_t k, float distance)
{
    float const angle = 2 * kPi * k / Frustum::kMaxPlanes;
    return {std::cos(angle) * distance, 0, std::sin(angle) * distance};
}

Frustum Ground()
{
    Frustum f;
    f.AddPlane(Plane({0, 1, 0}, 0));
    return f;
}

// The border belongs to the frustum, with no tolerance: a y of -1e-6 is already outside. A sphere
// is rejected once its center is further behind a plane than its radius, so at distance -1 a
// radius of 1 passes and 0.999 does not.
TEST(Frustum, PointOnAPlaneIsInside)
{
    Frustum const ground = Ground();
    EXPECT_TRUE(IsPointInFrustum(ground, {3, 0, -2}));
    EXPECT_FALSE(IsPointInFrustum(ground, {3, -1e-6f, -2}));
    EXPECT_TRUE(IsSphereInFrustum(Sphere({0, -1, 0}, 1), ground)); // touching from outside
    EXPECT_FALSE(IsSphereInFrustum(Sphere({0, -1, 0}, 0.999f), ground));
}

// With no planes the conservative tests answer false, while the exact, quad and polygon tests
// answer true because nothing cuts the shape away. Callers that may hold an empty frustum get
// opposite answers depending on which kind they use.
TEST(Frustum, WithoutPlanesOnlyTheExactTestsReportVisible)
{
    Frustum const empty;
    ABBox const box({0, 0, 0}, {1, 1, 1});
    Vec3 const quad[4] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
    EXPECT_FALSE(IsPointInFrustum(empty, {0, 0, 0}));
    EXPECT_FALSE(IsSphereInFrustum(Sphere({0, 0, 0}, 5), empty));
    EXPECT_FALSE(IsBoxInFrustum(box, empty));
    EXPECT_FALSE(IsOBBoxInFrustum(OBBox(box), empty));
    EXPECT_TRUE(IsBoxInFrustumExact(box, empty));
    EXPECT_TRUE(IsOBBoxInFrustumExact(OBBox(box), empty));
    EXPECT_TRUE(IsQuadInFrustum(empty, quad));
    EXPECT_TRUE(IsPolygonInFrustum(empty, std::vector<Vec3>(quad, quad + 4)));
}

TEST(Frustum, ConservativeVersusExactNearAnEdge)
{
    Frustum const wedge = Wedge();
    Coords const turn = Coords::Rotation(Normalize(Vec3(0.3f, 1, 0.2f)), 0.4f);
    struct Case
    {
        char const* name;
        ABBox box;
        // Expected result when planes are tested one at a time. For the box at x = -1 with half
        // size 0.9, the center is 0.71 behind each side plane but the box reaches 1.27 towards it,
        // so neither plane rejects it.
        bool conservative;
        // Expected result for real overlap. The same box ends at x = -0.1, while the wedge starts
        // at x = 0, so they share no point; with half size 1 it ends at 0 and touches the edge.
        bool exact;
    } const cases[] = {
        {"inside", {{10, 0, 0}, {1, 1, 1}}, true, true},
        {"straddling a side plane", {{5, 0, 5}, {1, 1, 1}}, true, true},
        {"straddling the far plane", {{20, 0, 0}, {1, 1, 1}}, true, true},
        // Reaches over both side planes, but only where the other one cuts
        // it away: the conservative test passes it, the exact one does not.
        {"outside beside the edge", {{-1, 0, 0}, {0.9f, 0.9f, 0.9f}}, true, false},
        {"touching the edge", {{-1, 0, 0}, {1, 1, 1}}, true, true},
        {"behind one plane", {{-5, 0, 10}, {1, 1, 1}}, false, false},
        {"beyond the far plane", {{30, 0, 0}, {1, 1, 1}}, false, false},
        {"enclosing the whole frustum", {{5, 0, 0}, {100, 100, 100}}, true, true},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(IsBoxInFrustum(c.box, wedge), c.conservative) << c.name;
        EXPECT_EQ(IsBoxInFrustumExact(c.box, wedge), c.exact) << c.name;
        EXPECT_EQ(IsOBBoxInFrustum(OBBox(c.box), wedge), c.conservative) << c.name;
        EXPECT_EQ(IsOBBoxInFrustumExact(OBBox(c.box), wedge), c.exact) << c.name;
        if (!c.conservative)
        {
            // Puts the frame's origin at the box center and the box at the frame's origin, so it
            // turns about its own center. The rejected boxes are at least 10 behind some plane and
            // their half diagonal is about 1.73, so no rotation can bring them back in.
            Coords const turnedInPlace(turn.X, turn.Y, turn.Z, c.box.center);
            EXPECT_FALSE(IsOBBoxInFrustum(OBBox(ABBox({}, c.box.half), turnedInPlace), wedge)) << c.name;
        }
    }
}

// When the box swallows the frustum, none of its faces meets the frustum, so looking at the faces
// alone would report it as invisible.
TEST(Frustum, ExactTestsSeeAFrustumWithinTheBox)
{
    // A unit cube frustum, well away from the center of the boxes around it.
    Frustum cube;
    cube.AddPlane(Plane({1, 0, 0}, 0));
    cube.AddPlane(Plane({-1, 0, 0}, 1));
    cube.AddPlane(Plane({0, 1, 0}, 0));
    cube.AddPlane(Plane({0, -1, 0}, 1));
    cube.AddPlane(Plane({0, 0, 1}, 0));
    cube.AddPlane(Plane({0, 0, -1}, 1));
    // Spans x from -90 to 10, y from -40 to 60 and z from -47 to 53, which contains the cube
    // although the box center is 40 away from it.
    ABBox const around({-40, 10, 3}, {50, 50, 50});
    EXPECT_TRUE(IsBoxInFrustum(around, cube));
    EXPECT_TRUE(IsBoxInFrustumExact(around, cube));
    Coords const frame = Coords::Rotation(Normalize(Vec3(1, 2, 3)), 0.8f) * Coords(Vec3(0.5f, 0.5f, 0.5f));
    // The box's nearest face is 10 from the frame's origin and the whole cube lies within 2 of
    // that origin, so the cube is enclosed at this tilt too.
    EXPECT_TRUE(IsOBBoxInFrustumExact(OBBox(ABBox({20, -10, 0}, {30, 30, 30}), frame), cube));
    EXPECT_FALSE(IsBoxInFrustumExact(ABBox({-60, 0, 0}, {50, 50, 50}), cube));
    // A corner of the cube pokes into the box: a face does it, as before.
    EXPECT_TRUE(IsBoxInFrustumExact(ABBox({-50, 0, 0}, {50.5f, 50, 50}), cube));
}

TEST(Frustum, SixtyFourPlanesAreAllUsed)
{
    Frustum prism = Prism();
    // The array's final slot, where a loop that stops one short would go unnoticed by the other
    // tests.
    uint32_t const last = Frustum::kMaxPlanes - 1;
    // Just outside the last plane only; the neighbouring planes still hold it.
    Vec3 const outside = PrismPoint(last, kPrismRadius + 0.03f);
    // The offset of 0.03 exceeds the reach of the 0.01 shapes below, so they lie wholly on one
    // side of the last plane. The outer point is 0.03 behind that plane but still about 0.018
    // inside its neighbor, 5.6 degrees away.
    Vec3 const inside = PrismPoint(last, kPrismRadius - 0.03f);
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_FALSE(IsPointInFrustum(prism, outside));
        EXPECT_FALSE(IsSphereInFrustum(Sphere(outside, 0.01f), prism));
        EXPECT_FALSE(IsBoxInFrustum(ABBox(outside, {0.01f, 0.01f, 0.01f}), prism));
        EXPECT_FALSE(IsOBBoxInFrustum(OBBox(ABBox(outside, {0.01f, 0.01f, 0.01f})), prism));
        EXPECT_FALSE(IsBoxInFrustumExact(ABBox(outside, {0.01f, 0.01f, 0.01f}), prism));
        EXPECT_TRUE(IsPointInFrustum(prism, inside));
        EXPECT_TRUE(IsBoxInFrustumExact(ABBox(inside, {0.01f, 0.01f, 0.01f}), prism));
        // A count beyond the array is read as 64, never past the planes.
        prism.count = 1000;
    }
    // Dropping the last plane lets the same point in, which shows that this plane alone was
    // rejecting it.
    Frustum partial = Prism();
    partial.count = last;
    EXPECT_TRUE(IsPointInFrustum(partial, outside));
}

TEST(Frustum, QuadsOutgrowingTheWorkArraysTakeTheGrowablePath)
{
    Frustum const prism = Prism();
    // A square much larger than the prism is clipped to its 64-sided section.
    Vec3 const big[4] = {{-30, 0, -30}, {30, 0, -30}, {30, 0, 30}, {-30, 0, 30}};
    std::vector<Vec3> outline(big, big + 4);
    for (uint32_t i = 0; i < prism.count; ++i)
        ClipPolygonByPlane(outline, prism.planes[i]);
    // Guards the premise of the test: if the clipped outline stayed small, the calls below would
    // pass without exercising the larger case.
    ASSERT_GT(outline.size(), 16u);
    EXPECT_TRUE(IsQuadInFrustum(prism, big));
    EXPECT_TRUE(IsBoxInFrustumExact(ABBox({0, 0, 0}, {30, 1, 30}), prism));

    // Starts at x = 11, so all four corners are behind plane 0, which faces -x at x = 10.
    Vec3 const beside[4] = {{11, 0, -30}, {30, 0, -30}, {30, 0, 30}, {11, 0, 30}};
    EXPECT_FALSE(IsQuadInFrustum(prism, beside));
    EXPECT_FALSE(IsPolygonInFrustum(prism, std::vector<Vec3>(beside, beside + 4)));
}

TEST(Frustum, InflateMovesEveryPlaneOutwards)
{
    Frustum const wedge = Wedge();
    Frustum copy;
    Frustum::Inflate(wedge, 0, copy);
    ASSERT_EQ(copy.count, wedge.count);
    for (uint32_t i = 0; i < wedge.count; ++i) {
        EXPECT_EQ(copy.planes[i].normal, wedge.planes[i].normal);
        EXPECT_EQ(copy.planes[i].d, wedge.planes[i].d);
    }
    Frustum grown;
    // Growing by 1 moves the far plane from x = 20 to 21, so 20.5 comes inside and 21.5 stays out.
    Frustum::Inflate(wedge, 1, grown);
    EXPECT_FALSE(IsPointInFrustum(wedge, {20.5f, 0, 0}));
    EXPECT_TRUE(IsPointInFrustum(grown, {20.5f, 0, 0}));
    EXPECT_FALSE(IsPointInFrustum(grown, {21.5f, 0, 0}));
}

// An identity transform must leave the planes exactly as they were. For a rigid frame, a
// parent-space point must be as far from a moved plane as its local counterpart is from the
// original plane, within rounding.
TEST(Frustum, TransformCarriesPlanesIntoTheParent)
{
    Frustum same = Wedge();
    same.Transform(Coords::Identity());
    Frustum const wedge = Wedge();
    for (uint32_t i = 0; i < wedge.count; ++i) {
        EXPECT_EQ(same.planes[i].normal, wedge.planes[i].normal);
        EXPECT_EQ(same.planes[i].d, wedge.planes[i].d);
    }

    Coords const frame = Coords::Rotation(Normalize(Vec3(-1, 2, 0.5f)), 1.3f) * Coords(Vec3(4, -2, 7));
    Frustum moved = Wedge();
    moved.Transform(frame);
    Vec3 const points[] = {{0, 0, 0}, {10, 3, -2}, {-4, 8, 15}, {25, 0, 1}};
    for (Vec3 const& p : points) {
        Vec3 const local = frame.InverseTransformPoint(p);
        for (uint32_t i = 0; i < wedge.count; ++i)
            EXPECT_NEAR(moved.planes[i].GetDistance(p), wedge.planes[i].GetDistance(local), 1e-4f);
    }
    Vec3 const inLocal(10, 1, 2);
    EXPECT_TRUE(IsPointInFrustum(moved, frame.TransformPoint(inLocal)));
    EXPECT_FALSE(IsPointInFrustum(moved, frame.TransformPoint({-3, 0, 0})));
}

} // namespace
} // namespace GAME
