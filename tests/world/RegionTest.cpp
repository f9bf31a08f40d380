#include "world/Region.h"

#include "core/Ray.h"
#include "tests/support/RegionFixture.h"
#include "world/Portal.h"
#include "world/World.h"
#include "world/WorldVec3.h"

#include <gtest/gtest.h>

#include <climits>

namespace GAME {
namespace {

class RegionTest : public testing::Test, protected GAME::Test::EngineWithWorld
{};

TEST_F(RegionTest, RelativePositionsAddTheOffsetDifference)
{
    world.AddRegion("east", IntVec3(100, 0, 0), ABBox(), RegionId{1, 0, 0, 0});
    world.AddRegion("south", IntVec3(0, 0, 200), ABBox(), RegionId{2, 0, 0, 0});
    Region* east = world.GetRegion(0);
    Region* south = world.GetRegion(1);
    EXPECT_EQ(south->GetRelativePosition(WorldVec3(east, Vec3(1, 2, 3))), Vec3(101, 2, -197));
    EXPECT_EQ(south->GetRelativePosition(WorldVec3(nullptr, Vec3(1, 2, 3))), Vec3());
    EXPECT_EQ(east->GetRelativeTransformation(south).origin, Vec3(100, 0, -200));
    EXPECT_EQ(east->GetRelativeTransformation(nullptr).origin, Vec3());
}

TEST_F(RegionTest, OffsetDifferencesAreExactIntegersConvertedOnce)
{
    struct Case
    {
        IntVec3 from;
        IntVec3 to;
        float expected;
    };
    // Converting each offset to float first would give 4, 0 and overflow.
    Case const cases[] = {
        {IntVec3(16777219, 0, 0), IntVec3(16777216, 0, 0), 3.0f},
        {IntVec3(16777217, 0, 0), IntVec3(16777216, 0, 0), 1.0f},
        {IntVec3(INT_MAX, 0, 0), IntVec3(INT_MIN, 0, 0), 4294967295.0f},
    };
    for (Case const& c : cases) {
        world.Unload();
        world.AddRegion("from", c.from, ABBox(), RegionId{1, 0, 0, 0});
        world.AddRegion("to", c.to, ABBox(), RegionId{2, 0, 0, 0});
        EXPECT_EQ(GetOffsetDifference(world.GetRegion(0), world.GetRegion(1)).x, c.expected) << c.from.x;
        EXPECT_EQ(GetOffsetDifference(world.GetRegion(1), world.GetRegion(0)).x, -c.expected) << c.from.x;
    }
}

TEST_F(RegionTest, SegmentTraceFindsTheNearestOpenPortalWithinTheLength)
{
    GAME::Test::AddRegionRow(world, 1);
    Region* region = world.GetRegion(0);
    // Openings facing +z at z = 0, -2 and -4 on the segment's line.
    Portal* near = GAME::Test::AddPortal(*region, Coords(Vec3(0, 0, 0)));
    Portal* middle = GAME::Test::AddPortal(*region, Coords(Vec3(0, 0, -2)));
    GAME::Test::AddPortal(*region, Coords(Vec3(0, 0, -4)));
    Ray const segment(Vec3(0, 0, 1), Vec3(0, 0, -10));

    float distance = 1.0f;
    EXPECT_EQ(region->TraceSegmentAgainstPortals(segment, distance, false), near);
    EXPECT_FLOAT_EQ(distance, 0.1f);

    near->SetIsOpen(false);
    distance = 1.0f;
    EXPECT_EQ(region->TraceSegmentAgainstPortals(segment, distance, false), middle);
    EXPECT_FLOAT_EQ(distance, 0.3f);

    distance = 0.2f;
    EXPECT_EQ(region->TraceSegmentAgainstPortals(segment, distance, false), nullptr);
    EXPECT_EQ(distance, 0.2f);
}

TEST_F(RegionTest, PortalsAreFoundByIndexAndIdAndDestroyed)
{
    GAME::Test::AddRegionRow(world, 2);
    Region* region = world.GetRegion(0);
    Portal* first = region->CreatePortal();
    Portal* second = region->CreatePortal();
    EXPECT_NE(first->GetId(), second->GetId());
    EXPECT_EQ(region->GetNumPortals(), 2);
    EXPECT_EQ(region->GetPortal(1), second);
    EXPECT_EQ(region->GetPortal(2), nullptr);
    EXPECT_EQ(region->GetPortal(second->GetId()), second);
    UniqueId const firstId = first->GetId();
    world.GetRegion(1)->DestroyPortal(first); // another region's: nothing
    EXPECT_EQ(region->GetNumPortals(), 2);
    region->DestroyPortal(first);
    EXPECT_EQ(region->GetNumPortals(), 1);
    EXPECT_EQ(region->GetPortal(firstId), nullptr);
    EXPECT_EQ(region->GetPortal(0), second);
}

} // namespace
} // namespace GAME
