/*
 * Exercises a level through loading, preloading, spatial queries, ray hits, per-frame updates and
 * removal, judging the outcome by counters kept on the props placed in it. The fixture creates a
 * level and hands it to a region, and Populate gives that level a space and a row of props whose
 * positions the query tests rely on. Loading and unloading are tested both in one call and in
 * steps, where a false result means another call is needed. Several tests also look at the object,
 * navigation and network managers, because a level registers things there that have to go when it
 * is unloaded.
 */
#include "world/Level.h"

#include "core/Frustum.h"
#include "core/Intersection.h"
#include "core/ObjectManager.h"
#include "core/Ray.h"
#include "core/Singleton.h"
#include "core/Sphere.h"
#include "environment/Terrain.h"
#include "environment/Water.h"
#include "navigation/NavManager.h"
#include "network/ConnectionManager.h"
#include "network/NetworkControllerBase.h"
#include "network/NetworkEntityList.h"
#include "tests/support/GeometryMakers.h"
#include "tests/support/LevelFileWriter.h"
#include "tests/support/LevelFixture.h"
#include "world/Region.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace GAME {
namespace {

using GAME::Test::Prop;
using Test::At;
using Test::Everything;

// A water surface every ray meets at a fixed distance.
class FlatWater : public Water
{
public:
    FlatWater(Region* region, float distance) : Water(region), m_distance(distance) {}
    bool GetIntersection(Ray const&, Intersection& hit, PhysicsSurface, float maxDistance) override
    {
        // The comparison is strict, so water lying exactly at the limit still counts as a hit. On
        // a miss the caller's `hit` is left untouched.
        if (m_distance > maxDistance)
            return false;
        hit.distance = m_distance;
        hit.surface = 7;
        return true;
    }

private:
    float m_distance;
};

// Counts the frame times the level hands its water.
class TimedWater : public Water
{
public:
    explicit TimedWater(Region* region) : Water(region) {}
    // Records the duration without calling the base class, so the vector holds exactly what the
    // level passed, in the order it was passed.
    void Update(int milliseconds) override { updates.push_back(milliseconds); }

    std::vector<int> updates;
};

class LevelTest : public ::testing::Test
{
protected:
    LevelTest()
    {
        // The region receives this level through SetLevel and nothing here deletes it afterwards.
        // `level` is just a plain pointer for the tests to use.
        level = new Level(fixture.region);
        fixture.region->SetLevel(level);
    }
    ~LevelTest() override
    {
        // The client test points the engine at a connection manager and a controller on its own
        // stack. Both are gone when this destructor runs, so the engine must drop the pointers
        // before the fixture itself is torn down.
        fixture.engine.SetNetworkRole(nullptr, true);
        fixture.engine.SetNetworkController(nullptr);
    }

    // `count` rocks placed along x in a loaded level.
    std::vector<Prop*> Populate(int count)
    {
        // A space is made just for a level that is not loaded yet. Calling this on a loaded level
        // adds props to what is there, which the stepped unload test needs in order to keep its
        // navigation blob.
        if (!level->IsLoaded())
            level->NewSpace(Vec2(512.0f, 512.0f));
        std::vector<Prop*> props;
        for (int i = 0; i < count; ++i) {
            Prop* prop = fixture.NewProp();
            // Props stand 2 apart starting at x = -500, so index 1 is at -498 and index 2 at -496.
            // The sphere, box and ray tests depend on these positions.
            level->AddEntity(prop, At(-500.0f + 2.0f * static_cast<float>(i), 0.0f, 0.0f));
            props.push_back(prop);
        }
        return props;
    }

    GAME::Test::LevelFixture fixture;
    Level* level = nullptr;
};

TEST_F(LevelTest, NewLevelHasDefaultBoxesAndNothingLoaded)
{
    // This level shares the fixture's region but is not set as the region's level, so it shows the
    // state straight after construction.
    Level fresh(fixture.region);
    EXPECT_EQ(fresh.GetBoundingBox().center, Vec3(0, 0, 0));
    EXPECT_EQ(fresh.GetBoundingBox().half, Vec3(100, 100, 100));
    EXPECT_EQ(fresh.GetStaticBoundingBox().half, Vec3(128, 128, 128));
    EXPECT_FALSE(fresh.IsLoaded());
    EXPECT_EQ(fresh.GetGroundNormal(1, 1), Vec3(0, 0, 0));
    EXPECT_EQ(fresh.GetGroundHeight(1, 1), 0.0f);
    // With nothing loaded there is nothing to take apart, so even a stepped unload reports
    // completion on its first call.
    EXPECT_TRUE(fresh.Unload(true));
    EXPECT_EQ(fresh.PickEntity(Ray(Vec3(0, 0, 0), Vec3(1, 0, 0))), nullptr);
}

TEST_F(LevelTest, NewTerrainMakesAFlatGroundWithLayersOnePerQuad)
{
    level->NewTerrain(33, 17);
    ASSERT_NE(level->GetEditableTerrain(), nullptr);
    EXPECT_TRUE(level->IsLoaded());
    EXPECT_TRUE(level->GetPostLoadCalled());
    // Every cell of the ground has its sector cell, as after a resize.
    EXPECT_EQ(level->GetSectorLayers().GetWidth(), 33u);
    EXPECT_EQ(level->GetSectorLayers().GetHeight(), 17u);
    // The level's box reaches 20 above the ground's.
    ABBox const box = level->GetBoundingBox();
    // Centre plus half extent gives the top and centre minus half extent the bottom. A top of 20
    // and a bottom of 0 mean a centre of 10 and a half height of 10.
    EXPECT_FLOAT_EQ(box.center.y + box.half.y, 20.0f);
    EXPECT_FLOAT_EQ(box.center.y - box.half.y, 0.0f);
    // The terrain takes the sizes as cell counts; the water covers its cells.
    ASSERT_EQ(level->GetTerrain()->GetNumXSamples(), 34u);
    // 33 cells need 34 samples along x, one at each cell border. The water is compared with the
    // cell count, not with the sample count.
    Water* water = level->NewWater();
    EXPECT_EQ(water->GetCellsX(), 33u);
    EXPECT_EQ(water->GetCellsZ(), 17u);
}

// Follows an unload step by step: entities go in the first call, the navigation blob in the third
// and the loaded state in the fourth. A caller that stops at the first false leaves the level half
// taken apart.
TEST_F(LevelTest, SteppedUnloadTakesFourCalls)
{
    // A null buffer of size zero must be refused, and the refusal must leave the level able to
    // take the real load that follows.
    ASSERT_TRUE(level->Load(nullptr, 0, false, false) == false);
    std::vector<uint8_t> const bytes = GAME::Test::LevelFileWriter().Chunk(28, {1, 2, 3}).Build();
    ASSERT_TRUE(level->Load(bytes.data(), static_cast<int>(bytes.size()), false, false));
    // The manager is given the region and looks up its current level's blob, but it is asked about
    // the blob by address. The address is therefore kept for the check made after the level has
    // let go of it.
    Singleton<NavManager>::Get()->AddData(fixture.region);
    uint8_t const* blob = level->GetNavigationData();
    EXPECT_TRUE(Singleton<NavManager>::Get()->HasData(blob));
    // Five entities fit into a single step; the test with twenty below shows that one step takes
    // eight.
    std::vector<Prop*> const props = Populate(5);

    EXPECT_FALSE(level->Unload(true));
    EXPECT_EQ(level->GetNumEntities(), 0u);
    for (Prop* prop : props) {
        EXPECT_EQ(prop->removedFromWorld, 1);
        EXPECT_TRUE(ObjectManager::Get()->IsObjectOnDeletedList(prop));
    }
    EXPECT_FALSE(level->Unload(true));
    EXPECT_NE(level->GetNavigationData(), nullptr);
    EXPECT_FALSE(level->Unload(true));
    EXPECT_EQ(level->GetNavigationData(), nullptr);
    EXPECT_FALSE(Singleton<NavManager>::Get()->HasData(blob));
    // Entities and navigation data are gone by now, yet the level still counts as loaded until the
    // fourth call drops the space.
    EXPECT_TRUE(level->IsLoaded());
    EXPECT_TRUE(level->Unload(true));
    EXPECT_FALSE(level->IsLoaded());
    EXPECT_EQ(level->GetSpace(), nullptr);
    EXPECT_TRUE(level->Unload(true));
}

TEST_F(LevelTest, AnotherLevelOfTheRegionLeavesTheLiveBlobHeld)
{
    std::vector<uint8_t> const bytes = GAME::Test::LevelFileWriter().Chunk(28, {1, 2, 3}).Build();
    ASSERT_TRUE(level->Load(bytes.data(), static_cast<int>(bytes.size()), false, false));
    NavManager* const navigation = Singleton<NavManager>::Get();
    navigation->AddData(fixture.region);
    uint8_t const* const blob = level->GetNavigationData();

    // Both levels belong to one region, but the region's current level is still `level`. Unloading
    // the other one must not make the manager release the data registered for the region.
    Level copy(fixture.region);
    ASSERT_TRUE(copy.Load(bytes.data(), static_cast<int>(bytes.size()), false, false));
    EXPECT_TRUE(copy.Unload(false));
    EXPECT_TRUE(navigation->HasData(blob));
    EXPECT_TRUE(level->Unload(false));
    EXPECT_FALSE(navigation->HasData(blob));
}

TEST_F(LevelTest, UnloadWithoutStepsFinishesAStartedUnload)
{
    Populate(20);
    EXPECT_FALSE(level->Unload(true));
    // One step removed eight of the twenty entities, so the unload is now stopped in the middle of
    // its first stage. The unstepped call below has to carry on from there rather than start from
    // a full level.
    EXPECT_EQ(level->GetNumEntities(), 12u);
    EXPECT_TRUE(level->Unload(false));
    EXPECT_FALSE(level->IsLoaded());
}

TEST_F(LevelTest, SteppedPostLoadNotifiesTheLevelThenTheWorld)
{
    std::vector<uint8_t> const bytes = GAME::Test::LevelFileWriter()
                                           .Entity("records/level/rock.dbr", At(1, 0, 1))
                                           .Entity("records/level/tree.dbr", At(5, 0, 5))
                                           .Build();
    ASSERT_TRUE(level->Load(bytes.data(), static_cast<int>(bytes.size()), false, false));
    std::vector<Entity*> entities;
    level->GetEntities(entities, ENTITY_LIST_ALL);
    ASSERT_EQ(entities.size(), 2u);
    auto* first = RegistryCast<Prop>(entities[0]);
    // The first step notifies no entity, the second tells them they joined the level, and the
    // fourth reports completion. The further call below returns true at once and must not notify
    // again.
    EXPECT_FALSE(level->PostLoad(true));
    EXPECT_EQ(first->addedToLevel, 0);
    EXPECT_FALSE(level->PostLoad(true));
    EXPECT_EQ(first->addedToLevel, 1);
    EXPECT_FALSE(level->PostLoad(true));
    EXPECT_TRUE(level->PostLoad(true));
    EXPECT_TRUE(level->GetPostLoadCalled());
    EXPECT_TRUE(level->PostLoad(true));
    EXPECT_EQ(first->addedToLevel, 1);
    EXPECT_EQ(first->addedToWorld, 0);
    // Being added to the world is a separate notification that PostLoad leaves out.
    // PostLoadEntities sends it once, and a repeated call changes nothing.
    level->PostLoadEntities();
    EXPECT_EQ(first->addedToWorld, 1);
    level->PostLoadEntities();
    EXPECT_EQ(first->addedToWorld, 1);
}

// One preload frame: how many props there are, the counter before and after, and which props are
// expected to be preloaded. `preloaded` holds indices into the order the frustum query returns,
// not the order of creation.
struct PreloadCase
{
    int entities;
    uint32_t counter;
    std::vector<size_t> preloaded;
    uint32_t counterAfter;
};

TEST_F(LevelTest, FrustumPreloadIsStaggeredByTheCounter)
{
    // The expected indices start at the counter modulo the entity count and go on in strides of
    // 300. With 500 entities and counter 7 that gives 7 and 307; with 5 entities, 7 % 5 = 2. The
    // counter wraps after 299, so the last case picks 299 % 3 = 2 and ends at 0.
    PreloadCase const cases[] = {
        {500, 7, {7, 307}, 8},
        {5, 7, {2}, 8},
        {3, 299, {2}, 0},
    };
    Frustum const all = Everything();
    for (PreloadCase const& c : cases) {
        SCOPED_TRACE(c.entities);
        std::vector<Prop*> const props = Populate(c.entities);
        std::vector<Entity*> order;
        // Taken with the same frustum before preloading, because the expected indices make sense
        // only against this order.
        level->GetEntitiesInFrustum(order, &all, 1, false, ENTITY_LIST_ALL, false);
        ASSERT_EQ(order.size(), props.size());
        level->SetPreloadCounter(c.counter);
        level->PreLoadFrustums(&all, 1, false);
        EXPECT_EQ(level->GetPreloadCounter(), c.counterAfter);
        for (size_t i = 0; i < order.size(); ++i) {
            bool const expected = std::find(c.preloaded.begin(), c.preloaded.end(), i) != c.preloaded.end();
            auto const* prop = RegistryCast<Prop>(order[i]);
            EXPECT_EQ(prop->preloads, expected ? 1 : 0) << i;
            // Being marked as inside the preload frustum applies to each entity in view, including
            // those whose turn to preload has not come.
            EXPECT_TRUE(prop->InRenderPreLoadFrustum()) << i;
        }
        // The level is emptied and left unloaded so that the next case's Populate makes a new
        // space and its entity count starts from zero.
        level->Unload(false);
        fixture.DestroyAllObjects();
    }
}

TEST_F(LevelTest, FullPreloadAndPreloadOfAllReachEveryEntity)
{
    std::vector<Prop*> const props = Populate(4);
    // A staggered pass over 4 entities with counter 5 starts at 5 % 4 = 1 and finds no second
    // index 300 further on, so exactly one prop is preloaded and the counter moves to 6.
    level->SetPreloadCounter(5);
    level->PreLoad(false, false);
    EXPECT_EQ(level->GetPreloadCounter(), 6u);
    int preloaded = 0;
    for (Prop* prop : props)
        preloaded += prop->preloads;
    EXPECT_EQ(preloaded, 1);
    level->PreLoad(true, true);
    for (Prop* prop : props) {
        EXPECT_TRUE(prop->lastPreloadInView);
        // At least one rather than exactly one, since the prop chosen by the staggered pass may
        // have been preloaded twice. The full pass leaves the counter at 6.
        EXPECT_GE(prop->preloads, 1);
    }
    EXPECT_EQ(level->GetPreloadCounter(), 6u);
}

TEST_F(LevelTest, ListTypesFilterOnlyTheAppendedEntries)
{
    std::vector<Prop*> const props = Populate(3);
    // This one update is what lets props[0] pass the updated filter; the other two props are left
    // without one.
    props[0]->Update(0);
    Prop* outsider = fixture.NewProp();
    Frustum const all = Everything();
    for (EntityListType type : {ENTITY_LIST_UPDATED, ENTITY_LIST_PART_OF_LEVEL}) {
        SCOPED_TRACE(type);
        // The list starts with an entity the level does not hold and that would fail the filter
        // itself. It has to survive, because callers may gather the results of several levels in
        // one vector.
        std::vector<Entity*> list{outsider};
        level->GetEntities(list, type);
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list[0], outsider);
        // Props are never part of the level, so type 3 keeps none of them.
        EXPECT_EQ(list.size(), type == ENTITY_LIST_UPDATED ? 2u : 1u);

        std::vector<Entity*> sphere{outsider};
        // A radius of 10 around -500 takes in all three props, so it is the type and not the
        // distance that brings the result down to one or none.
        level->GetEntitiesInSphere(sphere, Sphere(Vec3(-500, 0, 0), 10.0f), false, type);
        EXPECT_EQ(sphere.size(), type == ENTITY_LIST_UPDATED ? 2u : 1u);

        std::vector<Entity*> frustum{outsider};
        level->GetEntitiesInFrustum(frustum, &all, 1, false, type, false);
        // The outsider plus all three props: with these arguments the frustum query returns the
        // same entities for both types.
        EXPECT_EQ(frustum.size(), 4u);
    }
    std::vector<Entity*> box;
    // The box spans x from -498.5 to -497.5. A prop's box reaches one unit from its centre, so the
    // neighbours at -500 and -496 stay outside.
    level->GetEntitiesInBox(box, ABBox(Vec3(-498, 0, 0), Vec3(0.5f, 0.5f, 0.5f)), false, ENTITY_LIST_ALL);
    ASSERT_EQ(box.size(), 1u);
    EXPECT_EQ(box[0], props[1]);
    EXPECT_TRUE(level->HasEntity(*props[2]));
    EXPECT_FALSE(level->HasEntity(*outsider));
}

TEST_F(LevelTest, WaterNearerThanEverythingHidesTheEntity)
{
    Populate(1);
    Ray const ray(Vec3(-520, 0, 0), Vec3(1, 0, 0));
    struct Case
    {
        float waterDistance;
        float expectedDistance;
        bool entityHit;
    };
    // The rock's box starts 19 along the ray.
    Case const cases[] = {{5.0f, 5.0f, false}, {50.0f, 19.0f, true}, {-1.0f, 19.0f, true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.waterDistance);
        // A negative distance stands for no water at all. Each pass replaces the water of the pass
        // before, and the last one leaves the level dry for the pick below.
        level->SetWater(c.waterDistance >= 0.0f ? new FlatWater(fixture.region, c.waterDistance) : nullptr);
        Intersection hit;
        // A non-null value that is no entity. If GetIntersection left the pointer alone when the
        // water is nearer, the check for null would fail.
        Entity* entity = reinterpret_cast<Entity*>(&hit);
        level->GetIntersection(ray, hit, PHYSICS_SURFACE_NONE, &entity, 1000.0f, nullptr, false);
        EXPECT_FLOAT_EQ(hit.distance, c.expectedDistance);
        EXPECT_EQ(entity != nullptr, c.entityHit);
    }
    EXPECT_NE(level->PickEntity(ray), nullptr);
}

TEST_F(LevelTest, RemovingAnEntityTheLevelDoesNotHoldNeverWrapsTheCount)
{
    level->NewSpace(Vec2(100, 100));
    Prop* stranger = fixture.NewProp();
    level->RemoveEntity(stranger, true);
    // The count is unsigned, so taking one from zero would give a huge number. The stranger is
    // still told that it was removed.
    EXPECT_EQ(level->GetNumEntities(), 0u);
    EXPECT_EQ(stranger->removedFromLevel, 1);
    EXPECT_EQ(stranger->removedFromWorld, 1);
    std::vector<Prop*> const props = Populate(2);
    // With false as the second argument the prop leaves the level and loses its region but is not
    // told that it left the world.
    level->RemoveEntity(props[0], false);
    EXPECT_EQ(level->GetNumEntities(), 1u);
    EXPECT_EQ(props[0]->GetRegion(), nullptr);
    EXPECT_EQ(props[0]->removedFromWorld, 0);
    level->MoveEntity(props[1], At(10, 0, 10));
    EXPECT_EQ(props[1]->GetCoords().GetRegionCoords().origin, Vec3(10, 0, 10));
    std::vector<Entity*> near;
    // The query checks that the move also reached the level's space. Updating the prop's own
    // coordinates alone would leave it to be found at its old place.
    level->GetEntitiesInSphere(near, Sphere(Vec3(10, 0, 10), 2.0f), false, ENTITY_LIST_ALL);
    EXPECT_EQ(near.size(), 1u);
}

TEST_F(LevelTest, NetworkListKeepsEachEntityOnceAndLogsPlayers)
{
    level->NewSpace(Vec2(100, 100));
    auto* player = RegistryCast<Prop>(ObjectManager::Get()->CreateObject("Prop"));
    // Both objects are props, so the record name is what can mark this one as a player.
    player->SetObjectName("records/creatures/pc/malepc01.dbr");
    Prop* rock = fixture.NewProp();
    level->AddEntityToNetworkList(player);
    level->AddEntityToNetworkList(rock);
    // The repeated add is logged but not stored: the list stays at two, and the single removal
    // below is enough to take the player out.
    level->AddEntityToNetworkList(player);
    EXPECT_EQ(level->GetNetworkListSize(), 2u);
    EXPECT_TRUE(fixture.engine.Logged("added to NetworkUpdateList."));
    EXPECT_TRUE(fixture.engine.Logged("added to NetworkUpdateList more than once!."));
    level->RemoveEntityFromNetworkList(player);
    EXPECT_FALSE(level->IsInNetworkList(player));
    EXPECT_TRUE(level->IsInNetworkList(rock));
}

TEST_F(LevelTest, UpdateRunsEntitiesInViewOnlyWithElapsedTime)
{
    std::vector<Prop*> const props = Populate(2);
    Frustum nothing;
    // One plane far along the y axis keeps the props, which stand at y = 0, out of view.
    nothing.AddPlane(Plane(Vec3(0, 1, 0), -5000.0f));
    Frustum const all = Everything();
    level->Update(0, &all, 1);
    EXPECT_EQ(props[0]->updates, 0);
    level->Update(16, &nothing, 1);
    EXPECT_EQ(props[0]->updates, 0);
    level->Update(16, &all, 1);
    EXPECT_EQ(props[0]->updates, 1);
    EXPECT_EQ(props[1]->updates, 1);
}

TEST_F(LevelTest, UpdateAdvancesTheWaterForAMillisecondOrMore)
{
    auto* water = new TimedWater(fixture.region);
    level->SetWater(water);
    Frustum const all = Everything();
    // Of the four values, 0 and -5 must not reach the water, while 1 and 16 must arrive unchanged
    // and in this order.
    for (int elapsed : {0, -5, 1, 16})
        level->Update(elapsed, &all, 1);
    EXPECT_EQ(water->updates, (std::vector<int>{1, 16}));
}

TEST_F(LevelTest, ClientUpdatesServerSpawnedEntitiesThroughTheNetworkList)
{
    GAME::Test::HostConnectionManager client(1);
    GAME::Test::RecordingController controller;
    fixture.engine.SetNetworkRole(&client, true);
    fixture.engine.SetNetworkController(&controller);
    level->NewSpace(Vec2(100, 100));
    auto* spawned = ObjectManager::Get()->CreateObjectFromFile<Prop>("records/level/spawned.dbr");
    level->AddEntity(spawned, At(1, 0, 1));
    Frustum const all = Everything();
    // The entity is in view and time has passed, but on a client that is not enough: it is not on
    // the network list yet.
    level->Update(16, &all, 1);
    EXPECT_EQ(spawned->updates, 0);
    level->AddEntityToNetworkList(spawned);
    level->Update(16, &all, 1);
    EXPECT_EQ(spawned->updates, 1);

    // A new generation clears, after this frame's update, the marks of
    // listed entities not in view.
    Frustum nothing;
    nothing.AddPlane(Plane(Vec3(0, 1, 0), -5000.0f));
    controller.generation = 1;
    level->Update(16, &nothing, 1);
    // The entity is out of view and still updated, since its mark is cleared after the update. The
    // next frame finds no mark, and the count stays at 2.
    EXPECT_EQ(spawned->updates, 2);
    level->Update(16, &nothing, 1);
    EXPECT_EQ(spawned->updates, 2);

    // Destroying a client's entities takes them out of the entity list.
    client.list.CreateNewClient(0);
    client.list.AddEntity(0, spawned, -1);
    EXPECT_TRUE(level->DestroyAllEntities(-1));
    EXPECT_FALSE(client.list.DoesEntityExistOnAnyClient(spawned));
}

TEST_F(LevelTest, DeletingALoadedLevelUnloadsIt)
{
    // This level is not given to the region, so the test is free to delete it. The destructor has
    // to log the missing unload and do it, or the entity would stay behind without a level.
    auto* loose = new Level(fixture.region);
    loose->NewSpace(Vec2(10, 10));
    Prop* prop = fixture.NewProp();
    loose->AddEntity(prop, At(0, 0, 0));
    delete loose;
    EXPECT_TRUE(fixture.engine.Logged("deleted without being unloaded"));
    EXPECT_TRUE(ObjectManager::Get()->IsObjectOnDeletedList(prop));
}

TEST_F(LevelTest, TerrainAnswersHeightsAndRaysAfterItsUpdate)
{
    level->NewTerrain(16, 16);
    Terrain* terrain = level->GetEditableTerrain();
    ASSERT_NE(terrain, nullptr);
    terrain->SetBaseHeight(4, 4, 3.0f);
    // Setting a height does not by itself change what queries answer. The changed area is marked
    // dirty here, and the level's update then brings the terrain up to date.
    terrain->AddDirtyRect(terrain->GetRectForBox(ABBox(Vec3(4, 0, 4), Vec3(0.5f, 1, 0.5f))));
    Frustum const all = Everything();
    level->Update(16, &all, 1);
    EXPECT_FLOAT_EQ(level->GetGroundHeight(4, 4), 3.0f);
    // Halfway between the raised sample of 3 at x = 4 and its neighbour of 0 at x = 5, so
    // interpolation gives 1.5.
    EXPECT_FLOAT_EQ(level->GetGroundHeight(4.5f, 4), 1.5f);
    Intersection hit;
    level->GetIntersection(Ray(Vec3(4, 10, 4), Vec3(0, -1, 0)), hit, PHYSICS_SURFACE_NONE, nullptr, 100.0f, nullptr,
                           false);
    EXPECT_FLOAT_EQ(hit.distance, 7.0f);
    // A ray from below passes through the ground. `hit` still holds the 7 of the previous ray, so
    // infinity also shows that the call resets the distance on a miss.
    level->GetIntersection(Ray(Vec3(4, -10, 4), Vec3(0, 1, 0)), hit, PHYSICS_SURFACE_NONE, nullptr, 100.0f, nullptr,
                           false);
    EXPECT_EQ(hit.distance, std::numeric_limits<float>::infinity());
}

} // namespace
} // namespace GAME
