#include "world/World.h"

#include "core/ABBox.h"
#include "core/IntVec3.h"
#include "tests/support/RegionFixture.h"
#include "world/Portal.h"
#include "world/Region.h"
#include "world/WorldCoords.h"
#include "world/WorldVec3.h"

#include <gtest/gtest.h>

#include <list>

namespace GAME {
namespace {

class WorldTest : public testing::Test, protected GAME::Test::EngineWithWorld
{};

TEST_F(WorldTest, TheEnginesWorldFindsItsRegionsByIndexAndId)
{
    EXPECT_EQ(GetEngineWorld(), &world);
    EXPECT_EQ(world.GetRegion(0), nullptr);
    ASSERT_EQ(GAME::Test::AddRegionRow(world, 3), 0);
    EXPECT_EQ(world.GetNumRegions(), 3);
    for (int i = 0; i < 3; ++i) {
        Region* region = world.GetRegion(i);
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(region->GetWorldIndex(), i);
        EXPECT_EQ(region->GetName(), "region" + std::to_string(i));
        EXPECT_EQ(world.GetRegionIndex(region), i);
        EXPECT_EQ(world.GetRegionById(region->GetRegionId()), region);
        EXPECT_EQ(FindEngineRegion(region->GetRegionId()), region);
    }
    EXPECT_EQ(world.GetRegion(3), nullptr);
    EXPECT_EQ(world.GetRegion(-1), nullptr);
    EXPECT_EQ(world.GetRegionById(RegionId{0xDEAD, 0, 0, 0}), nullptr);
    EXPECT_EQ(world.GetRegionIndex(RegionId{0xDEAD, 0, 0, 0}), -1);
    EXPECT_EQ(FindEngineRegion(RegionId()), nullptr);
}

TEST_F(WorldTest, ARegionWithoutAnIdGetsAFreshOneRegisteredUnderItsIndex)
{
    int const index = world.AddRegion("unnamed", IntVec3(), ABBox(), RegionId());
    Region* region = world.GetRegion(index);
    ASSERT_NE(region, nullptr);
    EXPECT_FALSE(region->GetRegionId().IsInvalid());
    EXPECT_EQ(world.GetRegionIndex(region->GetRegionId()), index);
}

TEST_F(WorldTest, RegionContainingAPointIsFoundByItsInclusiveBox)
{
    GAME::Test::AddRegionRow(world, 2);
    Region* west = world.GetRegion(0);
    Region* east = world.GetRegion(1);
    struct Case
    {
        Region* start;
        Vec3 point;
        Region* expected;
    };
    Case const cases[] = {
        {west, Vec3(0, 0, 0), west},
        {west, Vec3(511, 0, 0), west},
        {west, Vec3(512, 0, 0), west}, // on the shared face: the first region
        {west, Vec3(513, 0, 0), east},
        {east, Vec3(-1023, 0, 0), west},
        {east, Vec3(1536, 512, -512), nullptr},
        {west, Vec3(1536, 512, -512), east}, // the far corner, inclusive
        {west, Vec3(0, 513, 0), nullptr},
    };
    for (Case const& c : cases)
        EXPECT_EQ(world.GetRegionContainingPoint(c.start, c.point), c.expected)
            << c.point.x << ", " << c.point.y << ", " << c.point.z;
}

TEST_F(WorldTest, UnloadForgetsRegionsAndTheirIds)
{
    GAME::Test::AddRegionRow(world, 2);
    RegionId const old = world.GetRegion(1)->GetRegionId();
    world.Unload();
    EXPECT_EQ(world.GetNumRegions(), 0);
    GAME::Test::AddRegionRow(world, 2, "next", 0, 0x900);
    EXPECT_EQ(world.GetRegionById(old), nullptr) << "a stale id must not find the region now at its index";
}

TEST_F(WorldTest, NothingIsPutOnTheFloorWithoutALoadedLevel)
{
    GAME::Test::AddRegionRow(world, 1);
    WorldVec3 position(world.GetRegion(0), Vec3(1, 2, 3));
    EXPECT_FALSE(world.GetRegion(0)->IsLevelLoaded());
    EXPECT_FALSE(world.PutOnFloor(position));
    EXPECT_EQ(position.GetRegionPosition(), Vec3(1, 2, 3));
}

TEST_F(WorldTest, RemovingARegionKeepsIdentifierLookupsInStep)
{
    GAME::Test::AddRegionRow(world, 3);
    Region* second = world.GetRegion(1);
    Region* third = world.GetRegion(2);
    RegionId const removed = world.GetRegion(0)->GetRegionId();
    world.BuildConnectivity();
    world.SetRegionLoaded(world.GetRegion(0), true);
    world.SetRegionLoaded(second, true);
    world.RemoveRegion(0);

    ASSERT_EQ(world.GetNumRegions(), 2);
    EXPECT_EQ(world.GetRegion(0), second);
    EXPECT_EQ(world.GetRegion(1), third);
    EXPECT_EQ(second->GetWorldIndex(), 0);
    EXPECT_EQ(third->GetWorldIndex(), 1);
    EXPECT_EQ(world.GetRegionIndex(second->GetRegionId()), 0);
    EXPECT_EQ(world.GetRegionIndex(third->GetRegionId()), 1);
    EXPECT_EQ(world.GetRegionById(third->GetRegionId()), third);
    EXPECT_EQ(world.GetRegionIndex(removed), -1);
    EXPECT_EQ(second->GetConnectedRegions(), (mem::vector<Region*>{third}));
    EXPECT_EQ(world.GetLoadedRegions(), (std::list<Region*>{second}));

    world.RemoveRegion(5);
    world.RemoveRegion(-1);
    EXPECT_EQ(world.GetNumRegions(), 2);
    // A region added now takes index 2 and no old identifier finds it.
    GAME::Test::AddRegionRow(world, 1, "late", 0, 0x500);
    EXPECT_EQ(world.GetRegionIndex(RegionId{0x500, 0, 0, 0}), 2);
    EXPECT_EQ(world.GetRegionIndex(removed), -1);
}

TEST_F(WorldTest, APortalIntoARemovedRegionLeadsNowhere)
{
    GAME::Test::AddRegionRow(world, 3);
    Region* second = world.GetRegion(1);
    Region* third = world.GetRegion(2);
    Portal* intoFirst = third->CreatePortal();
    intoFirst->SetConnectedRegionId(world.GetRegion(0)->GetRegionId());
    Portal* intoSecond = third->CreatePortal();
    intoSecond->SetConnectedRegionId(second->GetRegionId());
    ASSERT_EQ(intoFirst->GetConnectedRegion(), world.GetRegion(0));
    ASSERT_EQ(intoSecond->GetConnectedRegion(), second);

    world.RemoveRegion(0);
    EXPECT_EQ(intoFirst->GetConnectedRegion(), nullptr);
    EXPECT_EQ(intoSecond->GetConnectedRegion(), second) << "the moved region is still found";
    world.RemoveRegion(0);
    EXPECT_EQ(intoSecond->GetConnectedRegion(), nullptr);
    EXPECT_EQ(world.GetRegion(0), third);
}

TEST_F(WorldTest, SpawnPointsAreTakenModuloTheirCount)
{
    EXPECT_EQ(world.GetPlayerSpawnPoint(0).GetRegion(), nullptr);
    GAME::Test::AddRegionRow(world, 3);
    world.SetPlayerSpawnPoint(WorldCoords());
    EXPECT_EQ(world.GetNumPlayerSpawnPoints(), 0) << "coordinates without a region change nothing";
    world.SetPlayerSpawnPoint(WorldCoords(world.GetRegion(2), Coords(Vec3(1, 2, 3))));
    ASSERT_EQ(world.GetNumPlayerSpawnPoints(), 1);
    EXPECT_EQ(world.GetPlayerSpawnPoint(7).GetRegion(), world.GetRegion(2));
}

TEST_F(WorldTest, QuestFilesAndRegionNamesIgnoreIndicesOutOfRange)
{
    world.SetNumQuestFiles(2);
    world.SetQuestFile(1, "quests/b.qst");
    world.SetQuestFile(2, "quests/c.qst");
    EXPECT_EQ(world.GetNumQuestFiles(), 2);
    EXPECT_EQ(world.GetQuestFile(0), "");
    EXPECT_EQ(world.GetQuestFile(1), "quests/b.qst");
    EXPECT_EQ(world.GetQuestFile(-1), "");
    world.SetNumQuestFiles(-3);
    EXPECT_EQ(world.GetNumQuestFiles(), 0);

    GAME::Test::AddRegionRow(world, 1);
    world.SetRegionName(0, "renamed");
    world.SetRegionName(1, "nowhere");
    EXPECT_EQ(world.GetRegionName(0), "renamed");
    EXPECT_EQ(world.GetRegionName(1), "");
}

TEST_F(WorldTest, RegionStatesCountOnlyLoadedLevels)
{
    GAME::Test::AddRegionRow(world, 2);
    EXPECT_EQ(world.GetNumLevelsLoading(), 0);
    EXPECT_EQ(world.GetNumLevelsLoaded(), 0);
    engine.ClearMessages();
    world.LogRegionStates();
    EXPECT_TRUE(engine.Logged("--- Region States"));
    EXPECT_TRUE(engine.Logged("0/2 Regions Loaded"));
}

} // namespace
} // namespace GAME
