#include "graphics/GraphicsSceneHooks.h"

#include "core/ObjectManager.h"
#include "environment/Terrain.h"
#include "environment/TerrainType.h"
#include "tests/graphics/GraphicsResourceFixture.h"
#include "tests/support/RegionFixture.h"
#include "tests/support/TerrainRecords.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

namespace GAME::Test {
namespace {

// A world of one region whose level has a terrain with a bump-mapped layer,
// on the fixture's graphics engine.
class SceneGraphicsHooksWorld : public GraphicsResourceFixture
{
protected:
    void SetUp() override
    {
        GraphicsResourceFixture::SetUp();
        ObjectManager::Destroy();
        m_records.AddType("records/terrain/bumpy.dbr",
                          {TerrainRecords::Text("TextureFileName1", "terrain/rock.tex"),
                           TerrainRecords::Text("BumpMapFileName1", "terrain/rockbump.tex")});
        m_records.Install(m_engine);
    }
    void TearDown() override
    {
        // The terrain gives its textures back while the graphics engine is lent.
        m_engine.UnloadWorld();
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Destroy();
        GraphicsResourceFixture::TearDown();
    }

    TerrainRecords m_records;
};

// Bump maps are drawn from generation GeForce5 on: a generation change that
// reaches the world gives the terrains of its levels theirs.
TEST_F(SceneGraphicsHooksWorld, AGenerationChangeReloadsTheBumpMapsOfTheWorldsTerrains)
{
    m_graphics.SetGeneration(RGI_GEFORCE4);
    World* world = m_engine.MakeWorld();
    Region* region = world->GetRegion(AddRegionRow(*world, 1));
    auto* level = new Level(region);
    level->NewTerrain(4, 4);
    region->SetLevel(level);
    Terrain* terrain = level->GetEditableTerrain();
    ASSERT_NE(terrain, nullptr);
    ASSERT_TRUE(terrain->AddLayer("records/terrain/bumpy.dbr"));
    TerrainType const* type = terrain->GetLayerTerrainType(0);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->GetNumBumpMaps(), 0u);

    m_graphics.SetGeneration(RGI_GEFORCE5);
    EXPECT_EQ(type->GetNumBumpMaps(), 1u);
    m_graphics.SetGeneration(RGI_GEFORCE3);
    EXPECT_EQ(type->GetNumBumpMaps(), 0u);
}

} // namespace
} // namespace GAME::Test
