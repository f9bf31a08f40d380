/*
 * Checks a box placed in one region against points and rays given in another. The same place has
 * an x 1024 smaller in east than in west, so west 514 is east -510.
 */
#include "core/WorldABBox.h"

#include "core/WorldRay.h"
#include "tests/support/RegionFixture.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <limits>

namespace GAME {
namespace {

class WorldABBoxTest : public testing::Test, protected GAME::Test::TwoRegionWorld
{};

TEST_F(WorldABBoxTest, ContainsIsInclusiveAcrossRegions)
{
    // The second vector holds half extents, so x runs from 506 to 514 in west.
    WorldABBox const box(WorldVec3(west, Vec3(510, 0, 0)), Vec3(4, 1, 1));
    EXPECT_TRUE(box.Contains(WorldVec3(west, Vec3(514, 1, -1))));
    EXPECT_TRUE(box.Contains(WorldVec3(east, Vec3(-510, 0, 0))));
    // This is 514.5 in west, half a unit past the face.
    EXPECT_FALSE(box.Contains(WorldVec3(east, Vec3(-509.5f, 0, 0))));
    EXPECT_FALSE(box.Contains(WorldVec3(nullptr, Vec3(510, 0, 0))));
    EXPECT_EQ(box.GetRegionBox(), ABBox(Vec3(510, 0, 0), Vec3(4, 1, 1)));
    EXPECT_EQ(box.GetMin(), WorldVec3(west, Vec3(506, -1, -1)));
    // The upper corner is past west's edge, so it comes back in east's coordinates.
    EXPECT_EQ(box.GetMax(), WorldVec3(east, Vec3(-510, 1, 1)));
}

TEST_F(WorldABBoxTest, RayDistanceIsMeasuredFromTheRebasedOrigin)
{
    WorldABBox const box(WorldVec3(east, Vec3(-500, 0, 0)), Vec3(1, 1, 1));
    WorldRay const toward{WorldVec3(west, Vec3(500, 0, 0)), Vec3(2, 0, 0)};
    EXPECT_FLOAT_EQ(box.GetIntersection(toward), 11.5f); // 23 units at 2 a step
    // Starting within the box gives 0, whatever the direction.
    WorldRay const inside{WorldVec3(east, Vec3(-500.5f, 0, 0)), Vec3(0, 1, 0)};
    EXPECT_EQ(box.GetIntersection(inside), 0.0f);
    WorldRay const away{WorldVec3(west, Vec3(500, 0, 0)), Vec3(-1, 0, 0)};
    EXPECT_EQ(box.GetIntersection(away), std::numeric_limits<float>::infinity());
}

} // namespace
} // namespace GAME
