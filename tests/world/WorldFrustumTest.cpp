/*
 * Checks that a frustum stored with one region can be handed out in another region's coordinates.
 * The tests give a region and its planes to a WorldFrustum and read them back through
 * GetRelativeFrustum. West and east lie 1024 units apart in x, so rebasing keeps a plane's normal
 * and shifts its d by the normal's part along that offset.
 */
#include "core/WorldFrustum.h"

#include "tests/support/RegionFixture.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

class WorldFrustumTest : public testing::Test, protected GAME::Test::TwoRegionWorld
{};

TEST_F(WorldFrustumTest, RebasedPlanesKeepTheSamePointsInside)
{
    Frustum frustum;
    frustum.AddPlane(Plane::FromPointAndNormal(Vec3(500, 0, 0), Vec3(1, 0, 0)));
    frustum.AddPlane(Plane::FromPointAndNormal(Vec3(0, 3, 0), Vec3(0, -1, 0)));
    WorldFrustum const view(west, frustum);
    EXPECT_EQ(view.GetRegion(), west);

    Frustum rebased;
    view.GetRelativeFrustum(east, rebased);
    ASSERT_EQ(rebased.count, 2u);
    EXPECT_EQ(rebased.planes[0].normal, Vec3(1, 0, 0));
    EXPECT_EQ(rebased.planes[0].d, -500.0f + 1024.0f);
    // The offset has no y part, so a plane facing along y keeps its d.
    EXPECT_EQ(rebased.planes[1].d, 3.0f);
    // West's (600, 0, 0) is east's (-424, 0, 0).
    EXPECT_EQ(IsPointInFrustum(rebased, Vec3(-424, 0, 0)), IsPointInFrustum(frustum, Vec3(600, 0, 0)));
    // The rebased d is 524, and -525 + 524 = -1 puts the point one unit behind the first plane.
    EXPECT_FALSE(IsPointInFrustum(rebased, Vec3(-525, 0, 0)));

    Frustum same;
    view.GetRelativeFrustum(west, same);
    ASSERT_EQ(same.count, 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(same.planes[i].normal, frustum.planes[i].normal);
        EXPECT_EQ(same.planes[i].d, frustum.planes[i].d);
    }
}

TEST_F(WorldFrustumTest, NullTargetLeavesTheOutputAlone)
{
    Frustum frustum;
    frustum.AddPlane(Plane(Vec3(1, 0, 0), 1.0f));
    WorldFrustum view;
    view.Initialize(west, frustum);
    Frustum untouched;
    // A plane already in the output shows up a call that clears or refills it.
    untouched.AddPlane(Plane(Vec3(0, 0, 1), 42.0f));
    view.GetRelativeFrustum(nullptr, untouched);
    ASSERT_EQ(untouched.count, 1u);
    EXPECT_EQ(untouched.planes[0].d, 42.0f);
    EXPECT_EQ(WorldFrustum().GetFrustum().count, 0u);
    EXPECT_EQ(WorldFrustum().GetRegion(), nullptr);
}

TEST_F(WorldFrustumTest, AllSixtyFourPlanesAreCarried)
{
    Frustum frustum;
    // Each plane has its own d, so a lost or swapped one shows; rebased they run from -1024 to
    // -961.
    for (uint32_t i = 0; i < Frustum::kMaxPlanes; ++i)
        ASSERT_TRUE(frustum.AddPlane(Plane(Vec3(1, 0, 0), float(i))));
    Frustum rebased;
    WorldFrustum(east, frustum).GetRelativeFrustum(west, rebased);
    ASSERT_EQ(rebased.count, 64u);
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ(rebased.planes[i].d, float(i) - 1024.0f) << i;
}

} // namespace
} // namespace GAME
