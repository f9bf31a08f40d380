/*
 * Checks the two operations on volumes bounded by planes: finding their corners, and extruding
 * them against a light direction into a volume that also holds whatever can cast a shadow into
 * them. Both are fed a unit cube whose planes face inwards, so a point is inside when its distance
 * to every plane is not negative. Corner lists may hold repeats and rounding errors, so they are
 * reduced to sets of whole numbers before they are compared.
 */
#include "scene/ConvexVolume.h"

#include "core/Plane.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

namespace GAME {
namespace {

using GAME::Test::Near;

// The cube from -1 to 1 on every axis, inner sides positive.
Frustum UnitCube()
{
    Frustum cube;
    for (int axis = 0; axis < 3; ++axis) {
        for (float sign : {1.0f, -1.0f}) {
            Vec3 normal;
            (axis == 0 ? normal.x : axis == 1 ? normal.y : normal.z) = sign;
            // With an inward normal (1, 0, 0) and distance 1, a point's distance is x + 1, which
            // is zero on the face x = -1. The face with normal (0, 1, 0) is therefore the bottom
            // one.
            cube.AddPlane(Plane(normal, 1.0f));
        }
    }
    return cube;
}

std::set<std::tuple<int, int, int>> Rounded(Vec3 const* points, uint32_t count)
{
    // The set merges a corner reported more than once, and rounding lets 0.99999 and 1 count as
    // the same coordinate.
    std::set<std::tuple<int, int, int>> out;
    for (uint32_t i = 0; i < count; ++i)
        out.insert({static_cast<int>(std::lround(points[i].x)), static_cast<int>(std::lround(points[i].y)),
                    static_cast<int>(std::lround(points[i].z))});
    return out;
}

TEST(ConvexVolumeTest, CubeGivesItsEightCornersWithinTheLimit)
{
    Vec3 points[64];
    uint32_t const count = ComputeConvexVolumeCorners(points, 64, UnitCube());
    ASSERT_GE(count, 8u);
    auto const corners = Rounded(points, count);
    EXPECT_EQ(corners.size(), 8u);
    for (auto const& [x, y, z] : corners)
        EXPECT_TRUE(std::abs(x) == 1 && std::abs(y) == 1 && std::abs(z) == 1);
    // Rounding would hide errors of almost a half, so the raw coordinates are checked too: at a
    // corner their sizes add up to 3.
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_NEAR(std::fabs(points[i].x) + std::fabs(points[i].y) + std::fabs(points[i].z), 3.0f, 1e-5f);

    // A limit stops the walk; none past it is written.
    Vec3 limited[9];
    // A marker just past the limit of 8, which would change if the walk wrote one point too many.
    limited[8] = Vec3(42, 42, 42);
    EXPECT_EQ(ComputeConvexVolumeCorners(limited, 8, UnitCube()), 8u);
    EXPECT_EQ(limited[8], Vec3(42, 42, 42));
    EXPECT_EQ(ComputeConvexVolumeCorners(limited, 3, UnitCube()), 3u);
    EXPECT_EQ(ComputeConvexVolumeCorners(limited, 8, Frustum()), 0u);
}

TEST(ConvexVolumeTest, CornersJustOutsideAPlaneAreKeptWithinTheTolerance)
{
    struct Case
    {
        float outside;
        bool kept;
    };
    Case const cases[] = {{0.0f, true}, {0.0005f, true}, {0.002f, false}, {0.01f, false}};
    Vec3 const diagonal = Normalize(Vec3(1, 1, 1));
    for (Case const& c : cases) {
        // A plane across the (1, 1, 1) corner, which lies `outside` beyond it.
        Frustum volume = UnitCube();
        // The corner's distance to this plane comes out as exactly -outside, so the cases lie on
        // both sides of the tolerance, between 0.0005 and 0.002.
        volume.AddPlane(Plane(-diagonal, Dot(diagonal, Vec3(1, 1, 1)) - c.outside));
        Vec3 points[64];
        uint32_t const count = ComputeConvexVolumeCorners(points, 64, volume);
        bool found = false;
        // The cut makes new corners close by: at 0.002 they lie about 0.0035 away along the cube's
        // edges. The narrow 1e-5 keeps them from being taken for the original corner.
        for (uint32_t i = 0; i < count; ++i)
            found = found || Near(points[i], Vec3(1, 1, 1), 1e-5f);
        EXPECT_EQ(found, c.kept) << c.outside;
        EXPECT_TRUE(Rounded(points, count).count({-1, -1, -1})) << c.outside;
    }
}

TEST(ConvexVolumeTest, ExtrusionKeepsTheLitFacesAndSweepsTheSilhouette)
{
    Vec3 const down(0, -1, 0);
    Frustum extruded;
    ExtrudeConvexVolumeAlongLight(extruded, UnitCube(), down);
    // The bottom face, whose inner side faces the light, and the four sides
    // swept up towards the light: the cube and all that can shade it.
    ASSERT_EQ(extruded.count, 5u);
    // Its normal points against the light, so it is kept as it is and comes first. The top face
    // points along the light and is dropped, which leaves the volume open upwards.
    EXPECT_EQ(extruded.planes[0].normal, Vec3(0, 1, 0));
    for (uint32_t i = 1; i < 5; ++i) {
        EXPECT_NEAR(extruded.planes[i].normal.y, 0.0f, 1e-6f);
        EXPECT_NEAR(Length(extruded.planes[i].normal), 1.0f, 1e-6f);
        EXPECT_NEAR(extruded.planes[i].d, 1.0f, 1e-5f);
    }
    auto const contains = [&](Vec3 const& p) {
        for (uint32_t i = 0; i < extruded.count; ++i)
            if (extruded.planes[i].GetDistance(p) < 0.0f)
                return false;
        return true;
    };
    EXPECT_TRUE(contains(Vec3(0.5f, 50, -0.5f)));
    EXPECT_TRUE(contains(Vec3(0, 0, 0)));
    EXPECT_FALSE(contains(Vec3(0, -50, 0)));
    EXPECT_FALSE(contains(Vec3(2, 50, 0)));

    // Nothing faces the light: nothing is kept.
    Frustum away;
    away.AddPlane(Plane(Vec3(0, -1, 0), 0));
    away.AddPlane(Plane(Vec3(1, 0, 0), 0));
    Frustum empty;
    // A stale count, to show that the result is reset and not added to.
    empty.count = 3;
    EXPECT_EQ(ExtrudeConvexVolumeAlongLight(empty, away, down).count, 0u);
}

TEST(ConvexVolumeTest, ExtrusionStopsAtSixtyFourPlanes)
{
    // Many lit planes, each meeting many unlit ones.
    Frustum many;
    for (int i = 0; i < 40; ++i) {
        float const angle = 0.15f * static_cast<float>(i);
        // Even planes point down, along the light, and odd ones up, against it: 20 of each. That
        // allows up to 400 lit and unlit pairs, far more than the output can hold.
        many.AddPlane(Plane(Normalize(Vec3(std::cos(angle), i % 2 == 0 ? -1.0f : 1.0f, std::sin(angle))), 5.0f));
    }
    Frustum out;
    ExtrudeConvexVolumeAlongLight(out, many, Vec3(0, -1, 0));
    EXPECT_EQ(out.count, Frustum::kMaxPlanes);
}

} // namespace
} // namespace GAME
