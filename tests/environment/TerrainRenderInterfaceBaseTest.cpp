// The terrain batch: its passes, sort orders and styles, the pool, and how
// passes reach the renderer.

#include "environment/TerrainRenderInterfaceBase.h"

#include "core/ObjectManager.h"
#include "core/Sphere.h"
#include "environment/Terrain.h"
#include "environment/TerrainObject.h"
#include "scene/GraphicsLight.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderablePass.h"
#include "tests/scene/MeshFixture.h"
#include "tests/support/TerrainRecords.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace GAME::Test {
namespace {

// Records which pass operation each drawn pass reached.
class RecordingTerrainRenderer final : public TerrainRenderInterfaceBase
{
public:
    // One entry per override that ran, in call order, so a test can check both which operation a
    // pass reached and how many operations ran in all.
    struct Call
    {
        std::string what;
        // Only RenderGround is told a direction. Entries from the other two overrides keep the
        // default false, so the value says something for "ground" alone.
        bool descending = false;
    };

    void RenderGround(TerrainRenderBatch const*, Name const&, GraphicsCanvas&, GraphicsScene const&,
                      RenderablePass const&, bool descending) const override
    {
        calls.push_back({"ground", descending});
    }
    void RenderGroundSolid(TerrainRenderBatch const*, Name const&, GraphicsCanvas&, GraphicsScene const&,
                           RenderablePass const&) const override
    {
        calls.push_back({"solid"});
    }
    void RenderGrass(TerrainRenderBatch const*, Name const&, GraphicsCanvas&, GraphicsScene const&,
                     RenderablePass const&) const override
    {
        calls.push_back({"grass"});
    }

    // The overrides are const, so the log has to be mutable for them to append to it.
    mutable std::vector<Call> calls;
};

// Puts a small real terrain in front of the recording renderer. Tests submit its blocks through
// AddToScene, query the batch that the scene receives, and draw passes by hand, because no scene
// renderer runs here.
class TerrainRenderInterfaceBaseTest : public MeshFixture
{
protected:
    void SetUp() override
    {
        MeshFixture::SetUp();
        // Dropped before the records are installed, so that objects made for an earlier test
        // cannot stand in for this one's. The shader files are likewise written before the terrain
        // and the renderer exist, whichever of them asks for a shader first.
        ObjectManager::Destroy();
        m_records.Install(m_engine);
        // Sort order 100 for the style "Default".
        for (char const* shader :
             {TerrainRenderInterfaceBase::kLowQualityShader, TerrainRenderInterfaceBase::kMediumQualityShader,
              TerrainRenderInterfaceBase::kHighQualityShader, TerrainRenderInterfaceBase::kGrassShader,
              TerrainRenderInterfaceBase::kClutterShader})
            WriteShader(shader, {});
        m_terrain = std::make_unique<Terrain>(nullptr);
        // 3 by 3 blocks; the first layer covers all, the second nothing.
        m_terrain->New(20, 20);
        ASSERT_TRUE(m_terrain->AddLayer("records/terrain/grass.dbr"));
        ASSERT_TRUE(m_terrain->AddLayer("records/terrain/dirt.dbr"));
        m_renderer = std::make_unique<RecordingTerrainRenderer>();
        // The blocks are submitted under the null region, so the scene needs coordinates for it.
        // Tests that release the scene make this call again before they submit.
        m_scene.SetRegionToSceneCoords(nullptr, Coords());
    }
    void TearDown() override
    {
        // The order matters: the scene lists batches from the renderer's pool, and those batches
        // point at the terrain's blocks. Each holder of pointers goes before what it points to,
        // and the object manager goes after the terrain.
        m_scene.Release();
        m_renderer.reset();
        m_terrain.reset();
        m_graphics.SetTerrainQuality(1);
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Destroy();
        MeshFixture::TearDown();
    }

    mem::vector<TerrainObject*> AllBlocks() const
    {
        mem::vector<TerrainObject*> objects;
        m_terrain->GetAllObjects(objects);
        return objects;
    }

    // Submits every block and answers the batch the scene received.
    TerrainRenderBatch const* Submit()
    {
        // The count before the call tells a new batch from those the scene already holds. Anything
        // but exactly one addition answers null, so callers can assert on the pointer alone. The
        // caller does not own the batch.
        size_t const before = m_scene.GetRenderables().size();
        m_renderer->AddToScene(m_scene, nullptr, AllBlocks());
        if (m_scene.GetRenderables().size() != before + 1)
            return nullptr;
        return static_cast<TerrainRenderBatch const*>(m_scene.GetRenderables().back().renderable);
    }

    // Drives one pass directly. Drawing also gives the batch back to the pool, even when the pass
    // draws nothing, but its contents remain usable until a later submission fills it again. Tests
    // therefore draw several passes from one batch without submitting between them.
    void Draw(TerrainRenderBatch const& batch, int passIndex, char const* style = "Default")
    {
        RenderablePass pass;
        pass.renderable = &batch;
        pass.passIndex = passIndex;
        batch.RenderPass(pass, Name::Create(style), m_graphics.GetCanvas(), m_scene);
    }

    TerrainRecords m_records;
    std::unique_ptr<Terrain> m_terrain;
    std::unique_ptr<RecordingTerrainRenderer> m_renderer;
    GraphicsScene m_scene{nullptr};
};

TEST_F(TerrainRenderInterfaceBaseTest, BatchHoldsTheBlocksAndTheirBoundsAndTheRendererTakesTheShaders)
{
    ASSERT_NE(m_renderer->GetGrassShader(), nullptr);
    ASSERT_NE(m_renderer->GetClutterShader(), nullptr);
    ASSERT_NE(m_renderer->GetGrassVertexDeclaration(), nullptr);
    std::vector<GraphicsShader2 const*> byQuality;
    // The layer shader is chosen from the quality in force at the call, so the setting must come
    // before the question. Quality 7 is out of range and falls back to the shader of quality 0,
    // which is why entry 3 is compared with entry 0.
    for (int quality : {0, 1, 2, 7}) {
        m_graphics.SetTerrainQuality(quality);
        byQuality.push_back(m_renderer->GetLayerShader());
    }
    EXPECT_NE(byQuality[0], byQuality[1]);
    EXPECT_NE(byQuality[1], byQuality[2]);
    EXPECT_EQ(byQuality[3], byQuality[0]);

    m_graphics.SetTerrainQuality(2);
    TerrainRenderBatch const* batch = Submit();
    ASSERT_NE(batch, nullptr);
    // Every block arrives in a single batch: 3 times 3 makes 9.
    EXPECT_EQ(batch->GetBlocks().size(), 9u);
    EXPECT_EQ(batch->GetQuality(), 2);
    ABBox const terrainBox = m_terrain->GetBoundingBox();
    ABBox const& bounds = batch->GetRenderPassBoundingBox();
    EXPECT_NEAR(bounds.GetMin().x, terrainBox.GetMin().x, 1e-4f);
    EXPECT_NEAR(bounds.GetMax().z, terrainBox.GetMax().z, 1e-4f);
    // Every submitted block is loaded.
    EXPECT_EQ(m_terrain->GetNumLoadedObjects(), 9u);
}

TEST_F(TerrainRenderInterfaceBaseTest, ListsWithoutABlockSubmitNothing)
{
    // An object that was never given a block. Together with the null entry it makes a list that is
    // not empty yet holds nothing to draw.
    TerrainObject bare;
    for (mem::vector<TerrainObject*> const& objects :
         {mem::vector<TerrainObject*>{}, mem::vector<TerrainObject*>{nullptr, &bare}}) {
        m_renderer->AddToScene(m_scene, nullptr, objects);
        EXPECT_TRUE(m_scene.GetRenderables().empty());
        // The pool must stay empty too: a batch taken before the first block is found would remain
        // in use, as no pass would ever be drawn to free it.
        EXPECT_EQ(m_renderer->GetNumPooledBatches(), 0u);
    }
}

TEST_F(TerrainRenderInterfaceBaseTest, PassCountsAndShadersFollowTheStyle)
{
    TerrainRenderBatch const* batch = Submit();
    ASSERT_NE(batch, nullptr);
    struct Case
    {
        char const* style;
        int passes;
    };
    // A style with 0 passes keeps the terrain out of that kind of rendering altogether. Other
    // styles get all six, even where a pass later resolves to the shader style "None".
    for (Case const& c : {Case{"stencilStyle", 0}, Case{"outlineStyle", 0}, Case{"Default", 6}, Case{"fogStyle", 6}}) {
        EXPECT_EQ(batch->GetNumRenderPasses(Name::Create(c.style), RenderGenerationId{}), c.passes) << c.style;
    }
    Name const style = Name::Create("Default");
    // Passes 0 and 1 are the solid and the layered ground and share the layer shader. Clutter and
    // grass then alternate, first as the base pair 2 and 3, then as the pair 4 and 5.
    EXPECT_EQ(batch->GetShader2(0, style), m_renderer->GetLayerShader());
    EXPECT_EQ(batch->GetShader2(1, style), m_renderer->GetLayerShader());
    EXPECT_EQ(batch->GetShader2(2, style), m_renderer->GetClutterShader());
    EXPECT_EQ(batch->GetShader2(3, style), m_renderer->GetGrassShader());
    EXPECT_EQ(batch->GetShader2(4, style), m_renderer->GetClutterShader());
    EXPECT_EQ(batch->GetShader2(5, style), m_renderer->GetGrassShader());
    EXPECT_EQ(batch->GetTexture(0, style), nullptr);
}

TEST_F(TerrainRenderInterfaceBaseTest, SortOrdersPutEachLightsSolidGroundJustBeforeItsLayers)
{
    TerrainRenderBatch const* batch = Submit();
    ASSERT_NE(batch, nullptr);
    // The largest unsigned value means no light. In the sort order it counts as light -1, which
    // places those passes ahead of light 0: 100 - 10 = 90.
    unsigned const noLight = std::numeric_limits<unsigned>::max();
    struct Case
    {
        int pass;
        char const* style;
        unsigned light;
        int order;
    };
    // "Default" sorts 100 in every fixture shader; the others are unknown, 0.
    Case const cases[] = {
        {1, "Default", 0, 100},     {0, "Default", 0, 99},        {1, "Default", 2, 120},
        {0, "Default", 2, 119},     {1, "Default", noLight, 90},  {0, "Default", noLight, 89},
        {3, "Default", 5, 100},     {5, "Default", noLight, 100}, {1, "fogStyle", 3, 0},
        {0, "depthMapStyle", 3, 0}, {0, "depthMapFStyle", 3, 0},  {1, "other", 1, 10},
    };
    // A ground pass starts from the shader's order for the style and adds 10 for each light index;
    // the solid pass takes 1 off. Light 2 gives 100 + 2 * 10 = 120 for the layers and 119 for the
    // solid ground. Grass passes ignore the light, so pass 3 with light 5 stays at 100. The fog
    // and depth map cases take neither the light's step nor the solid pass's 1.
    for (Case const& c : cases) {
        EXPECT_EQ(batch->GetRenderPassSortOrder(c.pass, Name::Create(c.style), c.light, RenderGenerationId{}), c.order)
            << c.pass << " " << c.style << " " << c.light;
    }
}

TEST_F(TerrainRenderInterfaceBaseTest, ShaderStylesFollowTheBatchsStoredQuality)
{
    struct Case
    {
        int quality;
        int pass;
        char const* style;
        // 0 no light, 1 a shadowing light, 2 a light without shadows.
        int light;
        char const* expected;
    };
    // For the solid pass, quality decides which light styles can have shadows: the ambient light
    // styles at quality 0, the diffuse ones at quality 2. A light without shadows then gives
    // "alphaStyle", while a null light is treated as a shadowing one. The first letter of the
    // style picks the directional or point filter. In passes 2 and 3 "Base" goes before a trailing
    // "Style", or at the end when there is none, as in "deferredBase".
    Case const cases[] = {
        {0, 0, "ambientLightStyle", 2, "depthStyle"},
        {0, 0, "dLightDiffuseStyle", 1, "alphaStyle"},
        {0, 0, "dLightDiffuseAmbientStyle", 2, "alphaStyle"},
        {0, 0, "dLightDiffuseAmbientStyle", 0, "dShadowFilterStyle"},
        {0, 0, "pLightSimpleAmbientStyle", 1, "pShadowFilterStyle"},
        {0, 0, "fogStyle", 0, "fogStyle"},
        {0, 0, "other", 1, "depthStyle"},
        {1, 0, "dLightDiffuseAmbientStyle", 2, "depthStyle"},
        {2, 0, "pLightSimpleStyle", 1, "alphaStyle"},
        {2, 0, "dLightDiffuseStyle", 2, "alphaStyle"},
        {2, 0, "dLightDiffuseStyle", 1, "dShadowFilterStyle"},
        {2, 0, "pLightDiffuseStyle", 0, "pShadowFilterStyle"},
        {2, 0, "depthMapStyle", 1, "depthMapStyle"},
        {2, 0, "other", 0, "depthStyle"},
        {2, 1, "fogStyle", 0, "None"},
        {2, 1, "reflectionStyle", 0, "reflectionStyle"},
        {2, 2, "dLightDiffuseAmbientStyle", 0, "dLightDiffuseAmbientBaseStyle"},
        {2, 3, "deferred", 0, "deferredBase"},
        {2, 3, "other", 0, "None"},
        {2, 5, "deferred", 0, "deferred"},
    };
    GraphicsLight shadowing;
    shadowing.SetCastsShadows(true);
    GraphicsLight plain;
    plain.SetCastsShadows(false);
    // The order must match the numbers used in Case::light.
    GraphicsLight const* lights[] = {nullptr, &shadowing, &plain};
    for (Case const& c : cases) {
        m_scene.Release();
        m_scene.SetRegionToSceneCoords(nullptr, Coords());
        // Set before Submit, because the batch copies the quality while it is being filled.
        m_graphics.SetTerrainQuality(c.quality);
        TerrainRenderBatch const* batch = Submit();
        ASSERT_NE(batch, nullptr);
        // The current quality changes nothing once the batch is filled.
        m_graphics.SetTerrainQuality(c.quality == 0 ? 2 : 0);
        EXPECT_EQ(batch->GetShaderStyle(c.pass, Name::Create(c.style), RenderGenerationId{}, lights[c.light]),
                  Name::Create(c.expected))
            << c.quality << " " << c.pass << " " << c.style << " " << c.light;
        // Frees the batch so the next case can fill it again. A quality left over from the
        // previous case would then show up as a wrong style.
        Draw(*batch, 0);
    }
}

TEST_F(TerrainRenderInterfaceBaseTest, PassesReachTheRendererAndFreeTheBatch)
{
    TerrainRenderBatch const* batch = Submit();
    ASSERT_NE(batch, nullptr);
    for (int pass = 0; pass < TerrainRenderBatch::NUM_PASSES; ++pass)
        Draw(*batch, pass);
    // The layered ground runs once more, this time as a reflection, which turns the order from
    // descending to ascending. It is the seventh call, after one for each of the six passes.
    Draw(*batch, 1, "reflectionStyle");
    ASSERT_EQ(m_renderer->calls.size(), 7u);
    EXPECT_EQ(m_renderer->calls[0].what, "solid");
    EXPECT_EQ(m_renderer->calls[1].what, "ground");
    EXPECT_TRUE(m_renderer->calls[1].descending);
    for (int i = 2; i < 6; ++i)
        EXPECT_EQ(m_renderer->calls[i].what, "grass");
    EXPECT_FALSE(m_renderer->calls[6].descending);
    EXPECT_TRUE(batch->IsFree());

    // While the map is drawn the grass passes draw nothing, yet free the
    // batch.
    m_renderer->calls.clear();
    m_scene.Release();
    m_scene.SetRegionToSceneCoords(nullptr, Coords());
    batch = Submit();
    ASSERT_NE(batch, nullptr);
    // A submitted batch stays taken until one of its passes is drawn.
    EXPECT_FALSE(batch->IsFree());
    // The flag belongs to the engine, not the batch, so it has to be set around the draw and
    // cleared again before anything else is drawn.
    m_engine.SetMapRendering(true);
    Draw(*batch, 3);
    m_engine.SetMapRendering(false);
    EXPECT_TRUE(m_renderer->calls.empty());
    EXPECT_TRUE(batch->IsFree());
}

TEST_F(TerrainRenderInterfaceBaseTest, ThousandFramesKeepThePoolAtItsFirstSize)
{
    // Each pass takes its turn as the only one drawn in a frame, so each must free the batch
    // without help from the others.
    for (int frame = 0; frame < 1000; ++frame) {
        m_scene.Release();
        m_scene.SetRegionToSceneCoords(nullptr, Coords());
        TerrainRenderBatch const* batch = Submit();
        ASSERT_NE(batch, nullptr);
        // One pass of another style draws: a shadow scene, say.
        Draw(*batch, frame % TerrainRenderBatch::NUM_PASSES);
        // A submission the scene renderer never draws, such as a batch of a
        // scene it drops.
        if (frame == 500) {
            ASSERT_NE(Submit(), nullptr);
        }
    }
    // The extra submission of frame 500 is left undrawn and may hold its batch, so frame 501 may
    // need a second one. Two is therefore the limit; a batch lost in every frame would bring the
    // count near 1000.
    EXPECT_LE(m_renderer->GetNumPooledBatches(), 2u);
}

TEST_F(TerrainRenderInterfaceBaseTest, BlocksInLayerFollowTheSphereAndTheLayerList)
{
    TerrainRenderBatch const* batch = Submit();
    ASSERT_NE(batch, nullptr);
    TerrainBlock const* first = m_terrain->GetBlock(0, 0);
    Vec3 const corner = first->GetBoundingBox().GetMin();
    struct Case
    {
        int layer;
        Sphere sphere;
        size_t count;
    };
    // A default sphere does not restrict the search, so only the layer decides: 9 blocks or none.
    // The third centre lies about 0.71 from the corner of block (0, 0), within the radius of 1,
    // and reaches that block alone. The fourth lies about 7.07 away and reaches nothing.
    Case const cases[] = {
        {0, Sphere(), 9},
        {1, Sphere(), 0},
        {0, Sphere(corner - Vec3(0.5f, 0, 0.5f), 1.0f), 1},
        {0, Sphere(corner - Vec3(5, 0, 5), 1.0f), 0},
    };
    for (Case const& c : cases) {
        // Starts with one null entry, so a call that cleared the list would give the wrong size.
        // The first block found is therefore at index 1.
        mem::vector<TerrainBlock*> out(1, nullptr);
        m_renderer->GetBlocksInLayer(batch, c.layer, out, c.sphere);
        // The list is appended to, not emptied.
        ASSERT_EQ(out.size(), c.count + 1) << c.layer;
        if (c.count == 1) {
            EXPECT_EQ(out[1], first);
        }
    }
}

TEST(TerrainRenderInterfaceBaseTextureOffset, RemainderKeepsTheDividendsSign)
{
    struct Case
    {
        int32_t offset;
        float expected;
    };
    // The offset is taken modulo 10 and divided by 10. Integer remainder truncates toward zero, so
    // -13 leaves -3 and gives -0.3, where a floored remainder would give 0.7. A full step such as
    // -10 gives 0.
    for (Case const& c : {Case{-13, -0.3f}, Case{13, 0.3f}, Case{-10, 0.0f}, Case{7, 0.7f}, Case{0, 0.0f}}) {
        EXPECT_NEAR(TerrainRenderInterfaceBase::TextureOffset(c.offset), c.expected, 1e-6f) << c.offset;
    }
}

} // namespace
} // namespace GAME::Test
