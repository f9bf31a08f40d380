/*
 * Exercises World through gtest fixtures, first as a plain list of regions and then with levels
 * inside them. The early tests fill an empty world with rows of regions and check that index, id,
 * connection and portal lookups stay in agreement as regions are added, removed and unloaded. The
 * later ones start from a west region with a level and an east region without one, so the same
 * call on the world can be followed into a level or seen to stop at a missing one. Effects are
 * read back from the level, the engine's log, the network doubles and the object manager's deleted
 * list. Tests that need a second level call LoadEast first.
 */
#include "engine/EngineAccess.h"
#include "world/World.h"

#include "core/ABBox.h"
#include "core/IntVec3.h"
#include "core/ObjectManager.h"
#include "core/WorldCoords.h"
#include "core/WorldVec3.h"
#include "effects/DecalSet.h"
#include "effects/DecalType.h"
#include "engine/Options.h"
#include "environment/Terrain.h"
#include "environment/Water.h"
#include "network/ConnectionManager.h"
#include "network/NetworkControllerBase.h"
#include "network/NetworkEntityList.h"
#include "resources/FileSystem.h"
#include "tests/support/LevelFileWriter.h"
#include "tests/support/LevelFixture.h"
#include "tests/support/SeamGuards.h"
#include "tests/support/TempDir.h"
#include "tests/support/RegionFixture.h"
#include "world/Level.h"
#include "world/Portal.h"
#include "world/Region.h"

#include <gtest/gtest.h>

#include <list>

namespace GAME {
namespace {

// The world and engine used below come from the protected base. gtest builds a new fixture object
// for each test, so regions added in one test are not seen by the next.
class WorldTest : public testing::Test, protected GAME::Test::EngineWithWorld
{};

TEST_F(WorldTest, TheEnginesWorldFindsItsRegionsByIndexAndId)
{
    EXPECT_EQ(CurrentWorld(), &world);
    EXPECT_EQ(world.GetRegion(0), nullptr);
    // The loop below relies on this result: a row starting at index 0 occupies indices 0 to 2.
    ASSERT_EQ(GAME::Test::AddRegionRow(world, 3), 0);
    EXPECT_EQ(world.GetNumRegions(), 3);
    for (int i = 0; i < 3; ++i) {
        Region* region = world.GetRegion(i);
        ASSERT_NE(region, nullptr);
        // Index, pointer and id must lead to one another in both directions, and the engine's own
        // lookup must agree with the world's.
        EXPECT_EQ(region->GetWorldIndex(), i);
        EXPECT_EQ(region->GetName(), "region" + std::to_string(i));
        EXPECT_EQ(world.GetRegionIndex(region), i);
        EXPECT_EQ(world.GetRegionById(region->GetRegionId()), region);
        EXPECT_EQ(FindEngineRegion(region->GetRegionId()), region);
    }
    // With three regions, 3 is one past the end and -1 lies before the start; both give null.
    EXPECT_EQ(world.GetRegion(3), nullptr);
    EXPECT_EQ(world.GetRegion(-1), nullptr);
    // A failed lookup by id has two forms: null where a region is returned, -1 where an index is.
    EXPECT_EQ(world.GetRegionById(RegionId{0xDEAD, 0, 0, 0}), nullptr);
    EXPECT_EQ(world.GetRegionIndex(RegionId{0xDEAD, 0, 0, 0}), -1);
    EXPECT_EQ(FindEngineRegion(RegionId()), nullptr);
}

TEST_F(WorldTest, ARegionWithoutAnIdGetsAFreshOneRegisteredUnderItsIndex)
{
    // Passing a default id asks the world to make one. The returned index must already be
    // reachable through that new id.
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
    // The point is relative to the start region's origin, not to the world. The regions lie 1024
    // apart with half extent 512, so (east, -1023) is 1 in west's coordinates and is found in
    // west.
    struct Case
    {
        Region* start;
        Vec3 point;
        Region* expected;
    };
    // East spans 512 to 1536 seen from west. The same numbers taken from east mean 1024 + 1536 =
    // 2560, outside both boxes, which is why one point appears twice with different answers.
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
    // Copied by value before Unload, since the region it came from is not to be used afterwards.
    RegionId const old = world.GetRegion(1)->GetRegionId();
    world.Unload();
    EXPECT_EQ(world.GetNumRegions(), 0);
    // The new row starts its ids at 0x900, so index 1 is occupied again but under a different id.
    // A lookup that kept the old id-to-index entry would return the wrong region here.
    GAME::Test::AddRegionRow(world, 2, "next", 0, 0x900);
    EXPECT_EQ(world.GetRegionById(old), nullptr) << "a stale id must not find the region now at its index";
}

TEST_F(WorldTest, NothingIsPutOnTheFloorWithoutALoadedLevel)
{
    GAME::Test::AddRegionRow(world, 1);
    // Three different components, so a change to one of them would show in the comparison after
    // the refused call.
    WorldVec3 position(world.GetRegion(0), Vec3(1, 2, 3));
    EXPECT_FALSE(world.GetRegion(0)->IsLevelLoaded());
    EXPECT_FALSE(world.PutOnFloor(position));
    EXPECT_EQ(position.GetRegionPosition(), Vec3(1, 2, 3));
}

// Removal shifts the later regions down by one. The stored indices, the id table, the connections
// and the loaded list all have to follow, and region pointers held by callers stay valid for the
// regions that remain.
TEST_F(WorldTest, RemovingARegionKeepsIdentifierLookupsInStep)
{
    GAME::Test::AddRegionRow(world, 3);
    Region* second = world.GetRegion(1);
    Region* third = world.GetRegion(2);
    // The id has to be saved now, because it is looked up after its region is gone.
    RegionId const removed = world.GetRegion(0)->GetRegionId();
    // Connectivity is built while the first region exists, so the second starts with a neighbour
    // on each side and the removal has a link to take out.
    world.BuildConnectivity();
    // Both the region to be removed and one that stays are put on the loaded list, so the test can
    // tell dropping one entry from clearing the list.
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
    // The third region is the remaining neighbour; the link to the removed one must not survive as
    // a dangling pointer.
    EXPECT_EQ(second->GetConnectedRegions(), (mem::vector<Region*>{third}));
    EXPECT_EQ(world.GetLoadedRegions(), (std::list<Region*>{second}));

    // Two regions are left at indices 0 and 1, so both calls are out of range and must change
    // nothing.
    world.RemoveRegion(5);
    world.RemoveRegion(-1);
    EXPECT_EQ(world.GetNumRegions(), 2);
    // A region added now takes index 2 and no old identifier finds it.
    GAME::Test::AddRegionRow(world, 1, "late", 0, 0x500);
    // The row's last argument is the first word of the new region's id, which lets the test look
    // it up without holding the region.
    EXPECT_EQ(world.GetRegionIndex(RegionId{0x500, 0, 0, 0}), 2);
    EXPECT_EQ(world.GetRegionIndex(removed), -1);
}

TEST_F(WorldTest, APortalIntoARemovedRegionLeadsNowhere)
{
    GAME::Test::AddRegionRow(world, 3);
    Region* second = world.GetRegion(1);
    Region* third = world.GetRegion(2);
    // Both portals belong to the third region because it outlives the two removals; portals in a
    // removed region could not be examined.
    Portal* intoFirst = third->CreatePortal();
    intoFirst->SetConnectedRegionId(world.GetRegion(0)->GetRegionId());
    Portal* intoSecond = third->CreatePortal();
    intoSecond->SetConnectedRegionId(second->GetRegionId());
    // Resolving the links before the removal means the checks below also cover portals that have
    // already found their region once.
    ASSERT_EQ(intoFirst->GetConnectedRegion(), world.GetRegion(0));
    ASSERT_EQ(intoSecond->GetConnectedRegion(), second);

    // The second region moves from index 1 to 0. A portal that held on to an index instead of the
    // id would now lead to the wrong region.
    world.RemoveRegion(0);
    EXPECT_EQ(intoFirst->GetConnectedRegion(), nullptr);
    EXPECT_EQ(intoSecond->GetConnectedRegion(), second) << "the moved region is still found";
    // Index 0 now names the second region, so this call removes the target of the other portal.
    world.RemoveRegion(0);
    EXPECT_EQ(intoSecond->GetConnectedRegion(), nullptr);
    EXPECT_EQ(world.GetRegion(0), third);
}

TEST_F(WorldTest, SpawnPointsAreTakenModuloTheirCount)
{
    // With no spawn points there is nothing to take a modulo by; the answer is coordinates without
    // a region.
    EXPECT_EQ(world.GetPlayerSpawnPoint(0).GetRegion(), nullptr);
    GAME::Test::AddRegionRow(world, 3);
    world.SetPlayerSpawnPoint(WorldCoords());
    EXPECT_EQ(world.GetNumPlayerSpawnPoints(), 0) << "coordinates without a region change nothing";
    world.SetPlayerSpawnPoint(WorldCoords(world.GetRegion(2), Coords(Vec3(1, 2, 3))));
    ASSERT_EQ(world.GetNumPlayerSpawnPoints(), 1);
    // One point is stored, so 7 modulo 1 gives entry 0.
    EXPECT_EQ(world.GetPlayerSpawnPoint(7).GetRegion(), world.GetRegion(2));
}

TEST_F(WorldTest, QuestFilesAndRegionNamesIgnoreIndicesOutOfRange)
{
    // Two slots make 0 and 1 the valid indices. Writing to 2 is dropped and does not lengthen the
    // list.
    world.SetNumQuestFiles(2);
    world.SetQuestFile(1, "quests/b.qst");
    world.SetQuestFile(2, "quests/c.qst");
    EXPECT_EQ(world.GetNumQuestFiles(), 2);
    EXPECT_EQ(world.GetQuestFile(0), "");
    EXPECT_EQ(world.GetQuestFile(1), "quests/b.qst");
    EXPECT_EQ(world.GetQuestFile(-1), "");
    // A negative count is taken as zero, which also discards the stored names.
    world.SetNumQuestFiles(-3);
    EXPECT_EQ(world.GetNumQuestFiles(), 0);

    GAME::Test::AddRegionRow(world, 1);
    world.SetRegionName(0, "renamed");
    // Only index 0 exists, so this name is stored nowhere and reading it back at 193 finds
    // nothing.
    world.SetRegionName(1, "nowhere");
    EXPECT_EQ(world.GetRegionName(0), "renamed");
    EXPECT_EQ(world.GetRegionName(1), "");
}

TEST_F(WorldTest, RegionStatesCountOnlyLoadedLevels)
{
    GAME::Test::AddRegionRow(world, 2);
    // These regions have no level at all, so they count neither as loading nor as loaded.
    EXPECT_EQ(world.GetNumLevelsLoading(), 0);
    EXPECT_EQ(world.GetNumLevelsLoaded(), 0);
    // Clearing the log first ensures that the matches below come from LogRegionStates and not from
    // earlier setup.
    engine.ClearMessages();
    world.LogRegionStates();
    EXPECT_TRUE(engine.Logged("--- Region States"));
    EXPECT_TRUE(engine.Logged("0/2 Regions Loaded"));
}

// ---- Levels and entities ----

namespace {

// Water whose answer to a ripple request is fixed at construction. Requests are counted whether or
// not they are accepted, so the count shows which waters were asked.
class CountingWater : public Water
{
public:
    CountingWater(Region* region, bool accepts) : Water(region), m_accepts(accepts) {}
    bool CreateRipple(WorldVec3 const&, float, float, SplashType) override
    {
        ++ripples;
        return m_accepts;
    }
    int ripples = 0;

private:
    bool m_accepts;
};

// Builds an unrotated frame; x, y and z are relative to the region's origin.
WorldCoords CoordsIn(Region* region, float x, float y, float z)
{
    Coords frame = Coords::Identity();
    frame.origin = Vec3(x, y, z);
    return WorldCoords(region, frame);
}

} // namespace

// The fixture's region ("west", offset 0) has a loaded, post-loaded level;
// "east" at offset 1024 has none.
class WorldLevelTest : public testing::Test
{
protected:
    // Runs after the fixture member is built, so its world already holds west. The terrain is
    // created before the level is given to the region, and east is added with a default id and no
    // level.
    WorldLevelTest()
    {
        west = fixture.region;
        westLevel = new Level(west);
        westLevel->NewTerrain(257, 257);
        west->SetLevel(westLevel);
        // An offset of 1024 less a half extent of 512 puts east's near face at 512 in west's
        // coordinates, the shared face used by the water test.
        int const index = fixture.world.AddRegion("levels/east.lvl", IntVec3(1024, 0, 0),
                                                  ABBox(Vec3(0, 0, 0), Vec3(512, 512, 512)), RegionId());
        east = fixture.world.GetRegion(index);
    }
    // Tests give the engine pointers to network objects that are locals of the test body and are
    // gone by now. Clearing them here comes before the fixture member is torn down, so its
    // teardown does not reach them.
    ~WorldLevelTest() override
    {
        fixture.engine.SetNetworkRole(nullptr, true);
        fixture.engine.SetNetworkController(nullptr);
    }

    // Gives east a loaded level too.
    Level* LoadEast()
    {
        // The level receives its space and its post-load step before the region gets it. Callers
        // use the returned pointer without deleting it.
        auto* level = new Level(east);
        level->NewSpace(Vec2(512, 512));
        level->PostLoad(false);
        east->SetLevel(level);
        return level;
    }

    // Declared first, so it is built before and destroyed after the pointers below, which refer to
    // objects reached through it.
    GAME::Test::LevelFixture fixture;
    Region* west = nullptr;
    Region* east = nullptr;
    Level* westLevel = nullptr;
};

TEST_F(WorldLevelTest, AddingAndRemovingGoesThroughTheRegionsLevel)
{
    GAME::Test::RecordingController controller;
    fixture.engine.SetNetworkController(&controller);
    GAME::Test::Prop* prop = fixture.NewProp();
    // Asserted, since the removal below needs an entity that is in the world. The prop's own
    // counters and the controller then show that each was told once.
    ASSERT_TRUE(fixture.world.AddEntity(prop, CoordsIn(west, 10, 0, 10), false));
    EXPECT_EQ(prop->addedToWorld, 1);
    EXPECT_EQ(prop->addedToLevel, 1);
    EXPECT_EQ(westLevel->GetNumEntities(), 1u);
    EXPECT_EQ(controller.added, std::vector<bool>{true});
    // Already placed: refused.
    EXPECT_FALSE(fixture.world.AddEntity(prop, CoordsIn(west, 20, 0, 20), false));
    // The two lookups are inverses: region index to level, and level to region index.
    EXPECT_EQ(fixture.world.GetRegionLevel(west->GetWorldIndex()), westLevel);
    EXPECT_EQ(fixture.world.GetLevelRegion(westLevel), west->GetWorldIndex());

    // Removal also clears the prop's region, not just the level's list.
    fixture.world.RemoveEntity(prop, true);
    EXPECT_EQ(prop->removedFromWorld, 1);
    EXPECT_EQ(prop->GetRegion(), nullptr);
    EXPECT_EQ(westLevel->GetNumEntities(), 0u);

    // A region without a level destroys what it cannot place.
    GAME::Test::Prop* lost = fixture.NewProp();
    // This failure differs from the refusal above: an entity that is already placed survives the
    // call, while one sent to a region without a level is put on the deleted list. A caller must
    // not go on using it.
    EXPECT_FALSE(fixture.world.AddEntity(lost, CoordsIn(east, 0, 0, 0), false));
    EXPECT_TRUE(ObjectManager::Get()->IsObjectOnDeletedList(lost));
    EXPECT_TRUE(fixture.engine.Logged("could not be added to the world because it's level is not loaded."));
}

// The entity is not left behind in its old level. It leaves the level, the client's list and the
// controller, and is then destroyed.
TEST_F(WorldLevelTest, MovingIntoAnUnloadedLevelLogsAndDestroys)
{
    GAME::Test::HostConnectionManager client(1);
    GAME::Test::RecordingController controller;
    fixture.engine.SetNetworkRole(&client, true);
    fixture.engine.SetNetworkController(&controller);
    GAME::Test::Prop* prop = fixture.NewProp();
    ASSERT_TRUE(fixture.world.AddEntity(prop, CoordsIn(west, 10, 0, 10), true));
    // The top four bits of the object id serve as the host number; an id of 0x10000005 would give
    // host 1.
    int const host = static_cast<int>(prop->GetObjectId() >> 28);
    // The client is created and the entity listed under it first, so the later check sees an entry
    // disappear and not one that was never there.
    client.list.CreateNewClient(host);
    client.list.AddEntity(host, prop, -1);

    // LoadEast has not been called in this test, so the destination has no level.
    fixture.world.SetCoords(prop, CoordsIn(east, 0, 0, 0));
    EXPECT_TRUE(fixture.engine.Logged("Entity 'records/level/rock.dbr' tried to move into an unloaded level."));
    EXPECT_EQ(westLevel->GetNumEntities(), 0u);
    EXPECT_EQ(prop->removedFromWorld, 1);
    EXPECT_FALSE(client.list.IsEntityExistOnClient(host, prop));
    // The id can still be read, since a destroyed object waits on the deleted list at this point.
    EXPECT_EQ(controller.dropped, std::vector<unsigned>{prop->GetObjectId()});
    EXPECT_TRUE(ObjectManager::Get()->IsObjectOnDeletedList(prop));
}

TEST_F(WorldLevelTest, MovingBetweenLoadedLevelsKeepsTheNetworkListing)
{
    Level* eastLevel = LoadEast();
    GAME::Test::Prop* prop = fixture.NewProp();
    ASSERT_TRUE(fixture.world.AddEntity(prop, CoordsIn(west, 10, 0, 10), true));
    // This puts the prop on the list of its current level, west; the world call names no level.
    fixture.world.AddEntityToNetworkList(prop);
    // A move within one region changes the coordinates but must not add the entity to the level a
    // second time.
    fixture.world.SetCoords(prop, CoordsIn(west, 30, 0, 30));
    EXPECT_EQ(prop->GetCoords().GetRegionCoords().origin, Vec3(30, 0, 30));
    EXPECT_EQ(westLevel->GetNumEntities(), 1u);

    // Crossing regions means leaving one level and entering another. The network listing has to be
    // carried along, or the entity would drop out of it on crossing.
    fixture.world.SetCoords(prop, CoordsIn(east, 5, 0, 5));
    EXPECT_EQ(prop->GetRegion(), east);
    EXPECT_EQ(westLevel->GetNumEntities(), 0u);
    EXPECT_EQ(eastLevel->GetNumEntities(), 1u);
    EXPECT_FALSE(westLevel->IsInNetworkList(prop));
    EXPECT_TRUE(eastLevel->IsInNetworkList(prop));
    EXPECT_TRUE(eastLevel->HasEntity(*prop));
    // The world finds the list through the entity's current level, which is now east.
    fixture.world.RemoveEntityFromNetworkList(prop);
    EXPECT_FALSE(eastLevel->IsInNetworkList(prop));
}

TEST_F(WorldLevelTest, GeometryBusGathersTheRegionsGround)
{
    mem::vector<GeometryBusAdvanced::Vertex> vertices;
    mem::vector<GeometryBusAdvanced::Face> faces;
    // Centre 10.5 with half extent 0.4 covers 10.1 to 10.9 in x and z, inside a single ground
    // cell, so two triangles are expected.
    ABBox const box(Vec3(10.5f, 0, 10.5f), Vec3(0.4f, 1, 0.4f));
    fixture.world.GeometryBusStop(west, box, vertices, faces, false, 0.0f);
    ASSERT_EQ(faces.size(), 2u);
    // Two faces with three vertices each; the triangles do not share corners.
    ASSERT_EQ(vertices.size(), 6u);
    // The ground here is at height 0, and the gathered vertices lie 0.01 above it.
    EXPECT_EQ(vertices[0].position, Vec3(10, 0.01f, 10));
    EXPECT_EQ(vertices[0].flag, 0);
    // No level, no ground.
    fixture.world.GeometryBusStop(east, box, vertices, faces, false, 0.0f);
    fixture.world.GeometryBusStop(nullptr, box, vertices, faces, false, 0.0f);
    // Calls that find no ground leave the faces gathered earlier in place; they do not clear the
    // caller's vector.
    EXPECT_EQ(faces.size(), 2u);
}

// The number of disturbances is the whole part of the distance: 3.5 gives 3 and 0.9 gives none. At
// exactly 3.0 the result is 3 and not 4, so the two ends are not both counted.
TEST_F(WorldLevelTest, LineDisturbancesFallOneUnitApart)
{
    struct Case
    {
        float distance;
        uint32_t disturbances;
    };
    Case const cases[] = {{3.5f, 3}, {3.0f, 3}, {0.9f, 0}, {10.0f, 10}};
    Terrain* terrain = westLevel->GetEditableTerrain();
    ASSERT_NE(terrain, nullptr);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.distance);
        // The terrain keeps its disturbances from one case to the next, so each case compares the
        // increase and not the total.
        uint32_t const before = terrain->GetNumDisturbances();
        fixture.world.CreateLineDisturbance(WorldVec3(west, Vec3(10, 0, 10)),
                                            WorldVec3(west, Vec3(10 + c.distance, 0, 10)), 1.0f, SPLASH_TYPE_NONE);
        EXPECT_EQ(terrain->GetNumDisturbances() - before, c.disturbances);
    }
}

TEST_F(WorldLevelTest, OnlyTheFirstAcceptingWaterRipples)
{
    Level* eastLevel = LoadEast();
    // Both waters accept, so a second ripple could come only from the search going on after the
    // first acceptance.
    auto* westWater = new CountingWater(west, true);
    auto* eastWater = new CountingWater(east, true);
    westLevel->SetWater(westWater);
    eastLevel->SetWater(eastWater);
    // On the shared face, within reach of both regions.
    fixture.world.CreatePointDisturbance(WorldVec3(west, Vec3(512, 0, 0)), 2.0f, 1.0f, true, SPLASH_TYPE_NONE);
    // The sum is checked because either region may be asked first for a point on the shared face.
    EXPECT_EQ(westWater->ripples + eastWater->ripples, 1);
    // Far from east: only west is asked.
    int const eastBefore = eastWater->ripples;
    fixture.world.CreatePointDisturbance(WorldVec3(west, Vec3(0, 0, 0)), 2.0f, 1.0f, true, SPLASH_TYPE_NONE);
    // The point is 512 units from the shared face with a radius of 2, so east is out of reach.
    EXPECT_EQ(eastWater->ripples, eastBefore);
    EXPECT_EQ(westWater->ripples + eastWater->ripples, 2);
}

TEST_F(WorldLevelTest, DecalsAreRaisedAndFollowTheDetailOption)
{
    auto* type = RegistryCast<DecalType>(ObjectManager::Get()->CreateObject("DecalType"));
    ASSERT_NE(type, nullptr);
    // A frame tipped on its side: its y axis points along world z. This separates raising along
    // the decal's own axis from raising along world y.
    Coords frame(Vec3(1, 0, 0), Vec3(0, 0, 1), Vec3(0, -1, 0), Vec3(5, 6, 7));
    // The low bits are set to 3 so that a value passed straight through would show in the flags
    // check.
    fixture.world.PlaceDecal(WorldCoords(west, frame), type, DecalSet::kFadeIn | 3);
    ASSERT_EQ(westLevel->GetDecalSet().GetNumDecals(), 1u);
    DecalSet::DecalInstance const& decal = westLevel->GetDecalSet().GetDecal(0);
    // Along the frame's own y axis, here world z.
    EXPECT_FLOAT_EQ(decal.origin.z, 7.01f);
    // Raising by 0.01 along the frame's y axis turns z from 7 into 7.01 and leaves y at 6; raising
    // along world y would have given 6.01.
    EXPECT_FLOAT_EQ(decal.origin.y, 6.0f);
    // The caller's low bits are not kept.
    EXPECT_EQ(decal.flags, DecalSet::kFadeIn | 1u);

    // Three separate reasons to place nothing: a region without a level, no region, and no decal
    // type.
    fixture.world.PlaceDecal(WorldCoords(east, frame), type, 0);
    fixture.world.PlaceDecal(WorldCoords(nullptr, frame), type, 0);
    fixture.world.PlaceDecal(WorldCoords(west, frame), nullptr, 0);
    EXPECT_EQ(westLevel->GetDecalSet().GetNumDecals(), 1u);

    // With detail objects off, a request that succeeded before is ignored. Turning the option on
    // again lets the ground variant add the second decal.
    fixture.engine.GetOptions()->SetBool(Options::detailObjects, false);
    fixture.world.PlaceDecal(WorldCoords(west, frame), type, 0);
    EXPECT_EQ(westLevel->GetDecalSet().GetNumDecals(), 1u);
    fixture.engine.GetOptions()->SetBool(Options::detailObjects, true);
    fixture.world.PlaceDecalOnGround(WorldCoords(west, frame), type, 0);
    EXPECT_EQ(westLevel->GetDecalSet().GetNumDecals(), 2u);
    // The decals go before their type is destroyed, so the set keeps none that were placed with
    // it.
    westLevel->GetDecalSet().RemoveAllDecals();
    ObjectManager::Get()->DestroyObjectEx(type, nullptr, 0);
}

TEST_F(WorldLevelTest, SectorLayersLoseMappingsOfRecordsThatAreGone)
{
    SectorLayers& layers = westLevel->GetSectorLayers();
    // The id belongs to no existing record, and the non-zero result shows that a layer value was
    // mapped to it.
    ASSERT_NE(layers.PrimeForEdit(0, UniqueId{7, 7, 7, 7}), 0);
    // Fills the layer with the value just primed, so the check after validation sees a painted
    // cell return to 0.
    layers.Fill();
    EXPECT_EQ(layers.GetNumMappings(0), 1u);
    fixture.world.ValidateSectorLayers();
    EXPECT_EQ(layers.GetNumMappings(0), 0u);
    EXPECT_EQ(layers.GetCellValue(0, 3, 3), 0);
}

TEST_F(WorldLevelTest, DeviceResetsReachTheLevels)
{
    GAME::Test::Prop* prop = fixture.NewProp();
    ASSERT_TRUE(fixture.world.AddEntity(prop, CoordsIn(west, 10, 0, 10), true));
    // The two calls form a pair around a device reset. Entities must keep their place and region
    // through it.
    fixture.world.PreDeviceReset();
    fixture.world.PostDeviceReset();
    EXPECT_EQ(prop->GetCoords().GetRegionCoords().origin, Vec3(10, 0, 10));
    EXPECT_EQ(prop->GetRegion(), west);
    fixture.world.UnloadAllRegions();
    // Unloading leaves the level object itself readable while its entities are already on the
    // deleted list.
    EXPECT_FALSE(westLevel->IsLoaded());
    EXPECT_TRUE(ObjectManager::Get()->IsObjectOnDeletedList(prop));
}

TEST_F(WorldLevelTest, EditorRegionsComeAroundALevelOrFromALevelFile)
{
    GAME::Test::TempDir dir;
    FileSystem files;
    // Adding the temporary directory as a source lets the level be named simply "a.lvl" below.
    files.AddSource(FileSystem::PARTITION_MAIN, dir.Path().c_str(), nullptr, false, false, false);
    // Declared after the directory and the file system, so it is destroyed before them.
    GAME::Test::EngineFileSystem const engineFiles(fixture.engine, &files);
    Coords at = Coords::Identity();
    at.origin = Vec3(4, 0, 4);
    // The file holds one entity, the count expected once it has been loaded.
    ASSERT_TRUE(GAME::Test::LevelFileWriter().Entity("records/level/tree.dbr", at).WriteFile(dir.File("a.lvl")));
    // The indices below are compared with this count, so the test does not depend on how many
    // regions the fixture sets up.
    int const count = fixture.world.GetNumRegions();

    int const loaded = fixture.world.AddRegion(std::string("a.lvl"), IntVec3(0, 4096, 0));
    ASSERT_EQ(loaded, count);
    Region* region = fixture.world.GetRegion(loaded);
    ASSERT_NE(region->GetLevelPtr(), nullptr);
    EXPECT_EQ(region->GetLevelPtr()->GetNumEntities(), 1u);
    EXPECT_TRUE(region->IsLevelLoaded());

    // A failed load returns -1, logs the name and leaves no empty region behind; the count
    // includes only the region added before.
    EXPECT_EQ(fixture.world.AddRegion(std::string("missing.lvl"), IntVec3(0, 8192, 0)), -1);
    EXPECT_TRUE(fixture.engine.Logged("Couldn't load missing.lvl"));
    EXPECT_EQ(fixture.world.GetNumRegions(), count + 1);

    // The level starts without a region and AddRegion builds one around it. With no file to name
    // it after, the region is called "Unnamed".
    auto* level = new Level(nullptr);
    level->NewSpace(Vec2(30, 30));
    int const around = fixture.world.AddRegion(level, IntVec3(0, -4096, 0));
    EXPECT_EQ(fixture.world.GetRegionName(around), "Unnamed");
    EXPECT_EQ(fixture.world.GetRegion(around)->GetLevelPtr(), level);
    EXPECT_EQ(fixture.world.GetRegion(around)->GetOffsetFromWorld(), IntVec3(0, -4096, 0));
    // Unloads while the local file system is still installed; the world belongs to the fixture and
    // outlives it.
    fixture.world.Unload();
}

} // namespace
} // namespace GAME
