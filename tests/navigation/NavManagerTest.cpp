#include "navigation/NavManager.h"

#include "core/ArrayAllocate.h"
#include "core/OBBox.h"
#include "core/Singleton.h"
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
#include "world/Level.h"
#include "world/Region.h"

#include <gtest/gtest.h>

#include <vector>

namespace GAME {
namespace {

TEST(NavManager, CreateNavigationDataBuildsWithTheDefaultSettings)
{
    bool const existed = Singleton<NavManager>::HasInstantiated();
    NavManager* const manager = Singleton<NavManager>::Get();
    EXPECT_EQ(manager->GetConfig().tileSize, 32);
    EXPECT_FLOAT_EQ(manager->GetConfig().detailSampleMaxError, 1.0f);

    std::vector<NavMesh> meshes;
    meshes.push_back(GAME::Test::MakeNavQuad(Vec3(0, 0, 0), 32, 32, NavMesh::FACE_WALKABLE));
    void* data = nullptr;
    unsigned size = 0;
    manager->CreateNavigationData(Vec3(0, 0, 0), Vec3(32, 0, 32), meshes, {}, {}, {}, data, size);
    ASSERT_NE(data, nullptr);
    // One tile of one 128 x 128 layer: header, tile size, layer size, layer.
    EXPECT_EQ(size, PathingData::kHeaderSize + 4 + 4 + PathingData::kLayerHeaderSize + 3 * 128 * 128);
    EXPECT_TRUE(PathingDataReader::Read(
        data, size, IntVec3(), 32, "nav", [](uint8_t const*, uint32_t) { return true; }, nullptr));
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
        ASSERT_FALSE(Singleton<NavManager>::HasInstantiated());
        nav = Singleton<NavManager>::Get();
    }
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
    void const* const key = level->GetNavigationData();
    ASSERT_NE(key, nullptr);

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
    nav->Update(16);
    EXPECT_EQ(agent.errors, (std::vector<CROWD::CrowdError>{CROWD::CROWD_ERROR_OFF_MESH}));
    crowd.RemoveAgent(&agent);
}

} // namespace
} // namespace GAME
