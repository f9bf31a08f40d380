/*
 * Runs a navigation manager through its life: building mesh data, loading and unloading it,
 * driving a crowd, placing obstacles and drawing debug text. Calls that reach the core only queue
 * work, so tests pump the queue before they look at tiles, sections or shapes, while the manager's
 * own bookkeeping (HasData, GetObstacleEntity) answers at once. Crowd agents advance in Update
 * instead. The manager is one shared singleton, so each test has to leave none behind that it made
 * itself.
 */
#include "navigation/NavManager.h"

#include "core/ArrayAllocate.h"
#include "core/OBBox.h"
#include "core/Singleton.h"
#include "core/WorldCoords.h"
#include "navigation/AgentHandler.h"
#include "navigation/CrowdManager.h"
#include "navigation/NavManagerImpl.h"
#include "navigation/NavTileBuilder.h"
#include "navigation/PathingData.h"
#include "tests/support/CrowdFixture.h"
#include "tests/support/LevelFileWriter.h"
#include "tests/support/LevelFixture.h"
#include "tests/support/NavCoreFixture.h"
#include "tests/support/PathingWriters.h"
#include "tests/support/RegionFixture.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"
#include "core/Coords.h"

#include <gtest/gtest.h>

#include <vector>

namespace GAME {
namespace {

TEST(NavManager, CreateNavigationDataBuildsWithTheDefaultSettings)
{
    // Remembered so that the end of the test destroys the manager only if this test created it;
    // the fixture's SetUp below fails when one is still alive.
    bool const existed = Singleton<NavManager>::HasInstantiated();
    NavManager* const manager = Singleton<NavManager>::Get();
    EXPECT_EQ(manager->GetConfig().tileSize, 32);
    EXPECT_FLOAT_EQ(manager->GetConfig().detailSampleMaxError, 1.0f);

    std::vector<NavMesh> meshes;
    meshes.push_back(GAME::Test::MakeNavQuad(Vec3(0, 0, 0), 32, 32, NavMesh::FACE_WALKABLE));
    void* data = nullptr;
    unsigned size = 0;
    // The bounds span 32 by 32 and the default tile size is 32, so exactly one tile comes out.
    manager->CreateNavigationData(Vec3(0, 0, 0), Vec3(32, 0, 32), meshes, {}, {}, {}, data, size);
    ASSERT_NE(data, nullptr);
    // One tile of one 128 x 128 layer: header, tile size, layer size, layer.
    EXPECT_EQ(size, PathingData::kHeaderSize + 4 + 4 + PathingData::kLayerHeaderSize + 3 * 128 * 128);
    // The blob is read back with the same origin and tile size it was built for, and the callback
    // accepts each tile it is handed.
    EXPECT_TRUE(PathingDataReader::Read(
        data, size, IntVec3(), 32, "nav", [](uint8_t const*, uint32_t) { return true; }, nullptr));
    // The caller owns the built buffer. It must be released here, before data is pointed at a
    // stack variable that must never be released.
    ArrayRelease(data);

    // Nothing to build: the outputs stay as they were.
    int sentinel = 0;
    data = &sentinel;
    size = 5;
    manager->CreateNavigationData(Vec3(0, 0, 0), Vec3(32, 0, 32), {}, {}, {}, {}, data, size);
    EXPECT_EQ(data, &sentinel);
    EXPECT_EQ(size, 5u);
    if (!existed)
        Singleton<NavManager>::Destroy();
}

// The manager made for one test and destroyed after it, with its threads.
class NavManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, so tests can use nav without a null check.
        ASSERT_FALSE(Singleton<NavManager>::HasInstantiated());
        nav = Singleton<NavManager>::Get();
    }
    // Runs after the test body's locals are gone, so the manager outlives the level fixtures,
    // props and agents declared in the tests.
    void TearDown() override { Singleton<NavManager>::Destroy(); }

    NavManager* nav = nullptr;
};

TEST_F(NavManagerTest, EntitiesJoinAndLeaveTheCrowd)
{
    GAME::Test::LevelFixture fixture;
    GAME::Test::Prop* const prop = fixture.NewProp();
    ASSERT_NE(prop, nullptr);
    EXPECT_FALSE(nav->HasObject(prop));
    nav->AddObject(prop);
    EXPECT_TRUE(nav->HasObject(prop));
    EXPECT_EQ(nav->GetAgentHandler().GetCrowdManager().GetAgentCount(), 1u);
    nav->ResetObject(prop);
    // No mesh is loaded, so there is nowhere to go.
    EXPECT_FALSE(nav->MoveObject(prop, Vec3(5, 0, 5)));
    nav->StopObject(prop);
    nav->Update(16);
    nav->RemoveObject(prop);
    EXPECT_FALSE(nav->HasObject(prop));
    // HasObject is already false at this point; the crowd's agent count is checked only after this
    // further Update.
    nav->Update(16);
    EXPECT_EQ(nav->GetAgentHandler().GetCrowdManager().GetAgentCount(), 0u);
}

TEST_F(NavManagerTest, LevelBlobsBecomeSectionsOfTheCore)
{
    GAME::Test::LevelFixture fixture;
    std::vector<uint8_t> const blob = GAME::Test::BuildCorridorTile();
    ASSERT_FALSE(blob.empty());
    Level* const level = new Level(fixture.region);
    fixture.region->SetLevel(level);
    std::vector<uint8_t> const bytes = GAME::Test::LevelFileWriter().Chunk(28, blob).Build();
    ASSERT_TRUE(level->Load(bytes.data(), static_cast<int>(bytes.size()), false, false));
    // The address of the level's navigation data serves as the section's key, both in the manager
    // and in the core.
    void const* const key = level->GetNavigationData();
    ASSERT_NE(key, nullptr);

    // HasData turns true as soon as the region is added, but the tiles exist only once the queue
    // has been pumped.
    nav->AddData(fixture.region);
    EXPECT_TRUE(nav->HasData(key));
    ASSERT_TRUE(GAME::Test::PumpNavCore(nav->GetImpl()));
    EXPECT_TRUE(nav->GetImpl().IsNavDataLoaded(key));
    EXPECT_FALSE(nav->GetImpl().IsSectionRejected(key));
    EXPECT_GT(nav->GetImpl().GetTileCount(), 0u);

    // Update steps the crowd with the frame's milliseconds; a moving agent
    // hears of each step, and of the mesh going from under it.
    GAME::Test::RecordingCrowdAgent agent(Vec3(4, 0, 4), GAME::Test::CrowdTestParams());
    CROWD::CrowdManager& crowd = nav->GetAgentHandler().GetCrowdManager();
    ASSERT_NE(crowd.AddAgent(&agent), nullptr);
    // The move is accepted because the mesh is loaded by now; without one, MoveObject in the test
    // above returns false.
    ASSERT_TRUE(crowd.MoveAgent(&agent, Vec3(8, 0, 4)));
    EXPECT_TRUE(nav->Initialize());
    nav->Update(16);
    nav->Update(33);
    EXPECT_EQ(agent.updates, (std::vector<int>{16, 33}));
    EXPECT_TRUE(agent.errors.empty());
    EXPECT_GE(nav->GetUpdateTime(), 0);

    nav->RemoveData(fixture.region);
    EXPECT_FALSE(nav->HasData(key));
    ASSERT_TRUE(GAME::Test::PumpNavCore(nav->GetImpl()));
    EXPECT_FALSE(nav->GetImpl().IsNavDataLoaded(key));
    EXPECT_EQ(nav->GetImpl().GetTileCount(), 0u);
    // Unloading alone is not what the test relies on to reach the agent: this Update comes after
    // the pump, and exactly one off-mesh error is expected by then.
    nav->Update(16);
    EXPECT_EQ(agent.errors, (std::vector<CROWD::CrowdError>{CROWD::CROWD_ERROR_OFF_MESH}));
    // The agent lives on this function's stack while the crowd holds its address, so it has to
    // leave before the scope ends.
    crowd.RemoveAgent(&agent);
}

TEST_F(NavManagerTest, AnEntityObstacleIsACylinderOfAtLeastHalfAUnitAtItsAbsolutePosition)
{
    GAME::Test::LevelFixture fixture;
    Region* const east = fixture.world.GetRegion(GAME::Test::AddRegionRow(fixture.world, 1, "east", 1024));
    GAME::Test::Prop* const prop = fixture.NewProp();
    ASSERT_NE(prop, nullptr);
    Level* const level = new Level(east);
    east->SetLevel(level);
    ASSERT_TRUE(level->AddEntity(prop, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(10, 2, 20))));
    ASSERT_EQ(prop->GetCoords().GetOrigin().GetWorldPosition(), Vec3(1034, 2, 20));
    // Zero extents make the half-unit minimum decide the radius in both cases below.
    ASSERT_EQ(prop->GetExtents(), 0.0f);

    struct Case
    {
        float margin;
        float radius;
    };
    // Radius max(0, 0.5) + margin, height 1, which the core raises to h = 3:
    // a base 1.5 lower and 4.5 high.
    Case const cases[] = {{0.0f, 0.5f}, {0.25f, 0.75f}};
    std::vector<uint32_t> ids;
    for (Case const& c : cases) {
        // One prop may carry several obstacles at once, each with its own id.
        ids.push_back(nav->AddDynamicObstacle(prop, c.margin));
        ASSERT_NE(ids.back(), 0u);
        EXPECT_EQ(nav->GetObstacleEntity(ids.back()), prop);
    }
    ASSERT_TRUE(GAME::Test::PumpNavCore(nav->GetImpl()));
    auto const shapes = nav->GetImpl().GetObstacleShapes();
    ASSERT_EQ(shapes.size(), std::size(cases));
    for (size_t i = 0; i < shapes.size(); ++i) {
        EXPECT_FLOAT_EQ(shapes[i].radius, cases[i].radius) << cases[i].margin;
        EXPECT_FLOAT_EQ(shapes[i].height, 4.5f);
        // East starts at x 1024, so local x 10 becomes 1034; the base drops from y 2 to 2 - 1.5 =
        // 0.5.
        EXPECT_EQ(shapes[i].position, Vec3(1034, 0.5f, 20));
    }
    size_t const before = nav->GetNumDynamicObstacles();
    for (uint32_t const id : ids) {
        nav->RemoveDynamicObstacle(id);
        // The entity is forgotten at once, without waiting for the core to carry out the removal.
        EXPECT_EQ(nav->GetObstacleEntity(id), nullptr);
    }
    // An unknown id queues nothing.
    uint32_t const queued = nav->GetImpl().GetQueueNumber();
    nav->RemoveDynamicObstacle(ids.back());
    EXPECT_EQ(nav->GetImpl().GetQueueNumber(), queued);
    EXPECT_EQ(nav->GetNumDynamicObstacles(), before - ids.size());
    // The cast gives the null pointer a type for overload resolution. The result 0 is the value
    // that marks no obstacle.
    EXPECT_EQ(nav->AddDynamicObstacle(static_cast<Entity*>(nullptr), 0.0f), 0u);
}

TEST_F(NavManagerTest, CleanupDrainsTheQueueExceptInEditorMode)
{
    GAME::Test::LevelFixture fixture;
    int const key = 0;
    // No section was ever added under this key, yet the removal still queues one command, which is
    // all the test needs.
    nav->GetImpl().RemoveSection(&key);
    fixture.engine.SetEditorMode(true);
    nav->Cleanup();
    EXPECT_EQ(nav->GetImpl().GetQueuedCommandCount(), 1u);
    EXPECT_FALSE(nav->GetImpl().IsQueueDrained());
    fixture.engine.SetEditorMode(false);
    // No pump is called here: outside editor mode Cleanup itself must bring the executed number up
    // to the queue number.
    nav->Cleanup();
    EXPECT_TRUE(nav->GetImpl().IsQueueDrained());
    EXPECT_EQ(nav->GetImpl().GetExecutedNumber(), nav->GetImpl().GetQueueNumber());
}

TEST_F(NavManagerTest, TheDebugReasonIsShownAsItStands)
{
    GAME::Test::LevelFixture fixture;
    nav->DebugRender(nullptr);
    size_t const before = fixture.engine.StatisticLines().size();
    // As a printf format this text would read a string argument and write through a pointer,
    // neither of which is supplied. Getting it back unchanged shows that it is handled as plain
    // data.
    nav->SetDebugReason("%s%n");
    nav->DebugRender(nullptr);
    std::vector<std::string> const lines = fixture.engine.StatisticLines();
    // Being larger than an unsigned count also proves the list is not empty, which back() below
    // requires.
    ASSERT_GT(lines.size(), before);
    EXPECT_EQ(lines.back(), "%s%n");
    nav->SetDebugReason(nullptr);
}

} // namespace
} // namespace GAME
