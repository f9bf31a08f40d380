// The editable terrain's ground and grass draws, read back from the
// headless device's draw log.

#include "environment/TerrainRenderInterface.h"

#include "core/ObjectManager.h"
#include "environment/Terrain.h"
#include "environment/TerrainObject.h"
#include "graphics/GraphicsShader2.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderFlag.h"
#include "scene/RenderablePass.h"
#include "tests/environment/TerrainPassRunner.h"
#include "tests/scene/MeshFixture.h"
#include "tests/support/TerrainRecords.h"
#include "world/Region.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace GAME::Test {
namespace {

// One logged draw, reduced to what the tests compare. The values are copied out of the device's
// record, so they stay usable after the log is cleared for the next pass. Only the two tests of
// the ground passes look at the cells.
struct Drawn
{
    std::string label;
    // The cells drawn, from the first index of each cell's first triangle.
    std::set<std::pair<unsigned, unsigned>> cells;
    int vertexCount = 0;
    bool outside = false;
};

class TerrainRenderInterfaceTest : public MeshFixture
{
protected:
    void SetUp() override
    {
        MeshFixture::SetUp();
        // The draws' indices and vertices are read back.
        m_control.SetDrawRecording(m_device, true);
        // The object manager is global state, so whatever an earlier test left in it is dropped
        // before this test's records are installed.
        ObjectManager::Destroy();
        m_records
            .AddType("records/terrain/blades.dbr", {TerrainRecords::Text("BladeTextureFileName", "terrain/blades.tex")})
            .Install(m_engine);
        // The ground shaders bind "textureOffset" to pixel register 0 and
        // the base and opacity textures to slots 0 and 1, so that both show
        // in what the device records.
        for (char const* shader :
             {TerrainRenderInterfaceBase::kLowQualityShader, TerrainRenderInterfaceBase::kMediumQualityShader,
              TerrainRenderInterfaceBase::kHighQualityShader})
            WriteData(shader, MakeEffectSsh({{"textureOffset", SSH_FLOAT2, 1, false, 0},
                                             {"baseTexture", SSH_DEVICE_TEXTURE, 1, false, 0},
                                             {"opacityTexture", SSH_DEVICE_TEXTURE, 1, false, 0}},
                                            {"Default"}, 0));
        for (char const* shader :
             {TerrainRenderInterfaceBase::kGrassShader, TerrainRenderInterfaceBase::kClutterShader})
            WriteShader(shader, {});
        m_terrain = std::make_unique<Terrain>(nullptr);
        // 12 cells a side: blocks of 9 and 3 cells.
        m_terrain->New(12, 12);
        // The first layer added is the bottom one, index 0, and it alone has a blade texture,
        // which is why the grass test looks for blades under index 0. Dirt becomes index 1, the
        // layer painted below.
        ASSERT_TRUE(m_terrain->AddLayer("records/terrain/blades.dbr"));
        ASSERT_TRUE(m_terrain->AddLayer("records/terrain/dirt.dbr"));
        // The second layer over the cells x 2..4, z 2..3, half faint.
        for (unsigned z = 2; z <= 3; ++z)
            for (unsigned x = 2; x <= 4; ++x)
                m_terrain->SetLayerOpacity(1, x, z, x == 4 ? 128 : 255);
        // The fixture doesn't call Update, so the paint is processed by hand over the whole 12 by
        // 12 grid before the map geometry is built. The layered test relies on the classes being
        // current by then.
        m_terrain->UpdateLayerOpacity(1);
        m_terrain->AddOpacityDirtyRect(DirtyRect(0, 0, 12, 12));
        m_terrain->ProcessDirtyOpacityRects();
        m_terrain->CreateMapGeometry();
        ASSERT_NE(m_terrain->GetMapVertexBuffer(), nullptr);
        m_renderer = std::make_unique<TerrainRenderInterface>(m_terrain.get());
        m_scene.SetRegionToSceneCoords(nullptr, Coords());
    }
    void TearDown() override
    {
        // Only the grass test turns this on. Undoing it here also covers a failed ASSERT, which
        // leaves the test body early but still runs TearDown.
        m_graphics.EnableGrass(false);
        // The order follows who points at whom: the scene lists renderables that come from the
        // renderer, and the renderer was built on a raw pointer to the terrain. Objects awaiting
        // destruction need a living manager, so it is emptied before it is destroyed.
        m_scene.Release();
        m_renderer.reset();
        m_terrain.reset();
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Destroy();
        MeshFixture::TearDown();
    }

    // Adds the terrain's objects to the scene and answers the batch that results, or null when the
    // scene stayed empty. The pointer is borrowed from the scene's list, so callers stop using it
    // once they release the scene.
    TerrainRenderBatch const* Submit(Region* region = nullptr)
    {
        mem::vector<TerrainObject*> objects;
        m_terrain->GetAllObjects(objects);
        m_renderer->AddToScene(m_scene, region, objects);
        if (m_scene.GetRenderables().empty())
            return nullptr;
        // The cast holds because these tests put nothing but terrain in the scene. Taking the last
        // entry matters in the lock test, which submits twice before it releases.
        return static_cast<TerrainRenderBatch const*>(m_scene.GetRenderables().back().renderable);
    }

    // Draws one pass as the scene renderer does, with the shader's style
    // begun around it, and answers the draws it made.
    std::vector<Drawn> DrawPass(TerrainRenderBatch const& batch, int passIndex)
    {
        // Without this, draws of an earlier pass would be counted again, since the loop below
        // reads the log from its start.
        m_control.ClearDrawLog(m_device);
        // A pass that was not run and a pass that drew nothing both come back as an empty list.
        if (!GAME::Test::RunTerrainPass(batch, passIndex, m_graphics.GetCanvas(), m_scene))
            return {};
        std::vector<Drawn> draws;
        // Samples per row, one more than the cells: 13 here. A corner index is split by it, so
        // index 70 gives 70 % 13 = 5 and 70 / 13 = 5, the cell (5, 5). The step of 6 below is two
        // triangles per cell.
        unsigned const w = m_terrain->GetNumXSamples();
        for (unsigned i = 0; i < m_control.GetDrawCount(m_device); ++i) {
            HeadlessDrawRecord const record = m_control.GetDraw(m_device, i);
            Drawn drawn;
            drawn.label = record.objectName != nullptr ? record.objectName : "";
            drawn.vertexCount = record.vertexCount;
            drawn.outside = record.outsideVertexRange != 0;
            // The third index of a cell's first triangle is its corner.
            for (uint32_t k = 0; k + 2 < record.indexCount; k += 6)
                drawn.cells.insert({record.indices[k + 2] % w, record.indices[k + 2] / w});
            draws.push_back(std::move(drawn));
        }
        return draws;
    }

    // The last value uploaded to pixel register 0 ("textureOffset"): two
    // floats, or none.
    std::vector<float> TextureOffsetUpload() const
    {
        std::vector<float> value;
        for (HeadlessConstantUpload const& upload : m_control.GetConstantUploads(m_device)) {
            // Stage 1 is the pixel stage. An upload of a single word can't hold both floats and is
            // passed over; later matches overwrite earlier ones, which leaves the last.
            if (upload.stage != 1 || upload.registerIndex != 0 || upload.wordCount < 2)
                continue;
            value.assign(2, 0.0f);
            // The words hold raw bits, so they are copied and not converted, which would turn a
            // float's bit pattern into a large number.
            std::memcpy(value.data(), upload.words, 2 * sizeof(float));
        }
        return value;
    }

    TerrainRecords m_records;
    std::unique_ptr<Terrain> m_terrain;
    std::unique_ptr<TerrainRenderInterface> m_renderer;
    GraphicsScene m_scene{nullptr};
};

TEST_F(TerrainRenderInterfaceTest, SolidPassDrawsEveryVisibleCellOnce)
{
    // Visibility is stored per sample, and a cell goes by its corner sample: hiding sample (5, 5)
    // removes that one cell, not the four that touch the sample.
    m_terrain->SetInvisible(5, 5, true);
    TerrainRenderBatch const* batch = Submit();
    ASSERT_NE(batch, nullptr);
    std::vector<Drawn> const draws = DrawPass(*batch, TerrainRenderBatch::PASS_GROUND_SOLID);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].label, "TerrainGroundSolid");
    // The vertex range spans the whole map, 169 samples, even with a hole in it. Only the indices
    // leave the hidden cell out.
    EXPECT_EQ(draws[0].vertexCount, 13 * 13);
    EXPECT_FALSE(draws[0].outside);
    EXPECT_EQ(draws[0].cells.size(), 12u * 12u - 1u);
    EXPECT_EQ(draws[0].cells.count({5, 5}), 0u);
    // The batch already reports itself free after this single pass, so that answer doesn't wait
    // for the other passes.
    EXPECT_TRUE(batch->IsFree());
}

TEST_F(TerrainRenderInterfaceTest, LayeredPassDrawsEachLayersCoveredCellsTopFirst)
{
    // This cell lies inside the painted patch, so both layers would draw it if it were visible.
    m_terrain->SetInvisible(3, 2, true);
    TerrainRenderBatch const* batch = Submit();
    ASSERT_NE(batch, nullptr);
    std::vector<Drawn> const draws = DrawPass(*batch, TerrainRenderBatch::PASS_GROUND);
    ASSERT_EQ(draws.size(), 2u);
    for (Drawn const& drawn : draws) {
        EXPECT_EQ(drawn.label, "TerrainGround");
        EXPECT_FALSE(drawn.outside);
        EXPECT_EQ(drawn.cells.count({3, 2}), 0u);
    }
    // Descending: the second layer first, only its class 2 and 3 cells.
    std::set<std::pair<unsigned, unsigned>> second;
    // The expectation is built from the terrain's own classes, so the draw is held to the same
    // coverage rule that the terrain applies.
    for (unsigned z = 0; z < 12; ++z) {
        for (unsigned x = 0; x < 12; ++x) {
            int const cls = m_terrain->GetLayerClass(1, x, z);
            if ((cls == Terrain::COVERAGE_PARTIAL || cls == Terrain::COVERAGE_OPAQUE) && !(x == 3 && z == 2))
                second.insert({x, z});
        }
    }
    EXPECT_EQ(draws[0].cells, second);
    // Fixed points keep the comparison above from passing on two equally wrong sets: a painted
    // cell must be in, two far from the paint must be out.
    EXPECT_TRUE(draws[0].cells.count({2, 2}) == 1 && draws[0].cells.count({0, 0}) == 0 &&
                draws[0].cells.count({10, 10}) == 0);
    // The patch is two cells deep, so its cells all border unpainted ground and none covers the
    // bottom layer completely. That layer draws 144 cells less the invisible one.
    EXPECT_EQ(draws[1].cells.size(), 12u * 12u - 1u);
}

TEST_F(TerrainRenderInterfaceTest, TerrainFlagGatesEveryPass)
{
    TerrainRenderBatch const* batch = Submit();
    ASSERT_NE(batch, nullptr);
    m_scene.SetRenderFlags(RENDER_FLAG_DEFAULT & ~static_cast<uint32_t>(RENDER_FLAG_TERRAIN));
    for (int pass = 0; pass < TerrainRenderBatch::NUM_PASSES; ++pass)
        EXPECT_TRUE(DrawPass(*batch, pass).empty()) << pass;
}

TEST_F(TerrainRenderInterfaceTest, GrassDrawsPerBlockWithTheTerrainFlagAlone)
{
    m_graphics.EnableGrass(true);
    TerrainRenderBatch const* batch = Submit();
    ASSERT_NE(batch, nullptr);
    int blocksWithBlades = 0;
    // A block may have no grass for layer 0, or an entry without blades; neither counts. With four
    // blocks on this ground, at most four draws can be expected.
    for (TerrainBlock* block : batch->GetBlocks()) {
        GrassObject::GrassBlock* grass = block->GetGrass().GetGrassBlockByIndex(0);
        blocksWithBlades += grass != nullptr && grass->bladeCount > 0 ? 1 : 0;
    }
    // With no blades anywhere, the grass cases below would expect zero draws and prove nothing.
    ASSERT_GT(blocksWithBlades, 0);
    struct Case
    {
        uint32_t flags;
        int pass;
        char const* label;
        int draws;
    };
    // Clearing the detail flag must not change the number of grass draws.
    uint32_t const noDetail = RENDER_FLAG_DEFAULT & ~static_cast<uint32_t>(RENDER_FLAG_TERRAIN_DETAIL);
    Case const cases[] = {
        {RENDER_FLAG_DEFAULT, TerrainRenderBatch::PASS_GRASS, "TerrainGrass", blocksWithBlades},
        {noDetail, TerrainRenderBatch::PASS_GRASS, "TerrainGrass", blocksWithBlades},
        {noDetail, TerrainRenderBatch::PASS_GRASS_BASE, "TerrainGrass (Base)", blocksWithBlades},
        // No layer of the fixture has clutter.
        {RENDER_FLAG_DEFAULT, TerrainRenderBatch::PASS_CLUTTER, "", 0},
    };
    for (Case const& c : cases) {
        m_scene.SetRenderFlags(c.flags);
        std::vector<Drawn> const draws = DrawPass(*batch, c.pass);
        EXPECT_EQ(static_cast<int>(draws.size()), c.draws) << c.pass;
        for (Drawn const& drawn : draws) {
            EXPECT_EQ(drawn.label, c.label);
            EXPECT_FALSE(drawn.outside);
        }
    }
}

TEST_F(TerrainRenderInterfaceTest, TextureOffsetIsTheRegionOffsetModTenKeepingItsSign)
{
    // The remainder keeps the dividend's sign and goes through the single
    // precision tenth.
    struct Case
    {
        IntVec3 offset;
        float x;
        float z;
    };
    // Expected values are written as a product because the comparison is exact: 9 * 0.1f rounds to
    // about 0.90000004, one step above the literal 0.9f. For the offset (27, 5, -40), x leaves 7,
    // z leaves 0, and y plays no part.
    Case const cases[] = {
        {IntVec3(-13, 0, 0), -3 * 0.1f, 0.0f},
        {IntVec3(27, 5, -40), 7 * 0.1f, 0.0f},
        {IntVec3(0, 0, -1029), 0.0f, -9 * 0.1f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset.x << ", " << c.offset.z);
        Region region(nullptr, 0, "ground", ABBox(Vec3(), Vec3(512, 512, 512)), c.offset, RegionId(), 0, 0);
        m_scene.SetRegionToSceneCoords(&region, Coords());
        TerrainRenderBatch const* batch = Submit(&region);
        ASSERT_NE(batch, nullptr);
        // The batch keeps the offset whole; the remainder appears only in what is uploaded.
        EXPECT_EQ(batch->GetRegionOffset(), c.offset);
        ASSERT_FALSE(DrawPass(*batch, TerrainRenderBatch::PASS_GROUND).empty());
        std::vector<float> const uploaded = TextureOffsetUpload();
        ASSERT_EQ(uploaded.size(), 2u);
        EXPECT_EQ(uploaded[0], c.x);
        EXPECT_EQ(uploaded[1], c.z);
        // The region is local to this iteration, so the scene lets go of it before it is
        // destroyed. The null region's mapping is then set again as SetUp had it.
        m_scene.Release();
        m_scene.SetRegionToSceneCoords(nullptr, Coords());
    }
}

TEST_F(TerrainRenderInterfaceTest, AFailedIndexLockIsLoggedAndDrawsNothing)
{
    struct Case
    {
        int pass;
        // One lock per layer drawn.
        int locks;
    };
    Case const cases[] = {
        {TerrainRenderBatch::PASS_GROUND_SOLID, 1},
        {TerrainRenderBatch::PASS_GROUND, 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.pass);
        TerrainRenderBatch const* batch = Submit();
        ASSERT_NE(batch, nullptr);
        m_engine.ClearMessages();
        int const locks = c.locks;
        // The knobs are read, changed and written back so that the device's other settings
        // survive.
        HeadlessKnobs knobs = m_control.GetKnobs(m_device);
        knobs.failDynamicIndexLocks = locks;
        m_control.SetKnobs(m_device, knobs);
        EXPECT_TRUE(DrawPass(*batch, c.pass).empty());
        int logged = 0;
        for (RecordingEngine::Message const& message : m_engine.Messages()) {
            if (message.text == "Couldn't lock index buffer for rendering") {
                EXPECT_EQ(message.priority, LOG_WARNING);
                ++logged;
            }
        }
        // Two warnings for the layered pass mean that a failed lock skips one layer and the loop
        // still tries the next.
        EXPECT_EQ(logged, locks);
        // The counter ran down to zero, so the pass made at least as many lock attempts as were
        // set to fail.
        EXPECT_EQ(m_control.GetKnobs(m_device).failDynamicIndexLocks, 0);
        // Nothing was left locked: the next frame draws again.
        TerrainRenderBatch const* next = Submit();
        ASSERT_NE(next, nullptr);
        EXPECT_FALSE(DrawPass(*next, c.pass).empty());
        m_scene.Release();
        m_scene.SetRegionToSceneCoords(nullptr, Coords());
    }
}

} // namespace
} // namespace GAME::Test
