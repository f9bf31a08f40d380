// The run-time terrain's ground, grass and clutter draws, read back from the
// headless device's draw log.

#include "environment/TerrainRenderInterfaceRT.h"

#include "core/BinaryReader.h"
#include "core/ObjectManager.h"
#include "environment/TerrainObject.h"
#include "environment/TerrainRT.h"
#include "graphics/GraphicsShader2.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderFlag.h"
#include "scene/RenderablePass.h"
#include "tests/environment/TerrainPassRunner.h"
#include "tests/scene/MeshFixture.h"
#include "tests/support/TerrainChunkWriter.h"
#include "tests/support/TerrainRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace GAME::Test {
namespace {

using Cells = std::set<std::pair<unsigned, unsigned>>;

// One logged draw, reduced to what the tests compare. The cells are filled for ground draws only,
// as grass and clutter indices do not address the terrain grid.
struct Draw
{
    std::string label;
    // The cells drawn, from the corner index of each cell's first triangle.
    Cells cells;
    int vertexCount = 0;
    // Set when the device found an index that lies outside the vertex range given to the draw.
    bool outside = false;
};

// Layers, bottom first: blades everywhere; dirt at cells (2, 2) and (3, 2);
// a type that cannot be made at (6, 6); opaque clutter (with an index
// buffer) over x 9..15; transparent clutter (without one) over z 9..15.
enum Layer : int
{
    // The values are indices into the list of type names passed to SlopedRunTime, so the two
    // orders must stay the same.
    BLADES = 0,
    DIRT = 1,
    MISSING = 2,
    CLUTTER = 3,
    SORTED_CLUTTER = 4,
};

// Samples are the grid's corners: 17 a side make 289 vertices and 16 by 16 cells.
constexpr unsigned kSamples = 17;

class TerrainRenderInterfaceRTTest : public MeshFixture
{
protected:
    void SetUp() override
    {
        MeshFixture::SetUp();
        // The draws' indices and vertices are read back.
        m_control.SetDrawRecording(m_device, true);
        ObjectManager::Destroy();
        WriteData("meshes/quad.msh", PlainMeshBytes(QuadVertices(), QuadFaces()));
        TerrainRecords::Field const blades = TerrainRecords::Text("BladeTextureFileName", "terrain/blades.tex");
        TerrainRecords::Field const quad = TerrainRecords::Text("clutterMesh", "meshes/quad.msh");
        // The two clutter types differ only in the transparent flag. Leaving it out makes "sorted"
        // transparent, which costs it the index buffer, as the asserts at the end of the set-up
        // confirm.
        m_records.AddType("records/terrain/blades.dbr", {blades})
            .AddType("records/terrain/quad.dbr", {blades, quad, TerrainRecords::Flag("transparent", false)})
            .AddType("records/terrain/sorted.dbr", {blades, quad})
            .Install(m_engine);
        for (char const* shader :
             {TerrainRenderInterfaceBase::kLowQualityShader, TerrainRenderInterfaceBase::kMediumQualityShader,
              TerrainRenderInterfaceBase::kHighQualityShader, TerrainRenderInterfaceBase::kGrassShader,
              TerrainRenderInterfaceBase::kClutterShader})
            WriteShader(shader, {});
        ASSERT_NE(Load("meshes/quad.msh"), nullptr);
        // Kept so that TearDown can restore it, since the graphics object's setting is changed for
        // the test.
        m_quality = m_graphics.GetTerrainQuality();
        m_graphics.SetTerrainQuality(1);

        RunTimeTerrainData data = TerrainChunkWriter::SlopedRunTime(
            kSamples, {"records/terrain/blades.dbr", "records/terrain/dirt.dbr", "records/terrain/missing.dbr",
                       "records/terrain/quad.dbr", "records/terrain/sorted.dbr"});
        // Clears the masks and opacities that the writer filled in, so that what is set below is
        // the whole content of every layer.
        std::fill(data.masks.begin(), data.masks.end(), 0);
        for (TerrainChunkLayer& layer : data.layers)
            std::fill(layer.opacity.begin(), layer.opacity.end(), 0);
        unsigned const cells = kSamples - 1;
        for (unsigned z = 0; z < kSamples; ++z) {
            for (unsigned x = 0; x < kSamples; ++x) {
                // Layer -1 stands for the visibility bit of the cell, separate from the bits of
                // the five layers.
                data.SetBit(-1, x, z);
                data.SetBit(BLADES, x, z);
                if (x >= 9)
                    data.SetBit(CLUTTER, x, z);
                if (z >= 9)
                    data.SetBit(SORTED_CLUTTER, x, z);
                // Masks are stored per sample, 17 to a row, but opacity per cell, 16 to a row.
                // Without the check, sample (16, 0) would write to index 16, which is cell (0, 1),
                // and the last row would run past the end.
                if (x < cells && z < cells) {
                    data.layers[CLUTTER].opacity[x + z * cells] = x >= 9 ? 255 : 0;
                    data.layers[SORTED_CLUTTER].opacity[x + z * cells] = z >= 9 ? 255 : 0;
                }
            }
        }
        // Only the mask bits are set here; the opacity stays 0. The layer must be drawn all the
        // same, which shows that the bits choose the cells.
        for (auto [x, z] : {std::pair{2u, 2u}, std::pair{3u, 2u}})
            data.SetBit(DIRT, x, z);
        data.SetBit(MISSING, 6, 6);
        // Clears the visibility bit of sample (5, 5), making a hole that no ground pass may draw.
        // The sample's number is 5 + 5 * 17 = 90, and each sample takes MaskLength bytes. It must
        // follow the loop, which sets the bit everywhere.
        data.masks[(5 + 5 * kSamples) * data.MaskLength()] &= 0xFE;
        std::vector<uint8_t> const bytes = TerrainChunkWriter::RunTime(data);
        m_terrain = std::make_unique<TerrainRT>(nullptr);
        BinaryReader reader(bytes.data(), bytes.size());
        ASSERT_TRUE(m_terrain->Load(reader, 15));
        ASSERT_TRUE(m_terrain->LoadRenderData());
        // The clutter tests rest on this difference: one layer has an index buffer and the other
        // has none.
        ASSERT_NE(m_terrain->GetIndexBufferForLayer(CLUTTER), nullptr);
        ASSERT_EQ(m_terrain->GetIndexBufferForLayer(SORTED_CLUTTER), nullptr);
        m_scene.SetRegionToSceneCoords(nullptr, Coords());
    }
    void TearDown() override
    {
        m_graphics.EnableGrass(false);
        m_graphics.SetTerrainQuality(m_quality);
        // The scene goes before the terrain, because its batches come from the terrain's renderer
        // and point at the terrain's blocks.
        m_scene.Release();
        m_terrain.reset();
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Destroy();
        MeshFixture::TearDown();
    }

    TerrainRenderInterfaceRT& Renderer() const { return *m_terrain->GetRenderer(); }

    TerrainRenderBatch const* Submit()
    {
        mem::vector<TerrainObject*> objects;
        m_terrain->GetAllObjects(objects);
        Renderer().AddToScene(m_scene, nullptr, objects);
        // The scene may still hold batches from earlier calls; the newest is at the back.
        if (m_scene.GetRenderables().empty())
            return nullptr;
        return static_cast<TerrainRenderBatch const*>(m_scene.GetRenderables().back().renderable);
    }

    // Draws one pass as the scene renderer does, with the shader's style
    // begun around it, and answers the draws it made.
    std::vector<Draw> DrawPass(TerrainRenderBatch const& batch, int passIndex)
    {
        // The log gathers draws until it is cleared, so this limits the answer to the one pass.
        m_control.ClearDrawLog(m_device);
        if (!GAME::Test::RunTerrainPass(batch, passIndex, m_graphics.GetCanvas(), m_scene))
            return {};
        // The renderer's working list of blocks must be empty after every pass, or the next pass
        // would draw this one's blocks again.
        EXPECT_EQ(Renderer().GetBlockListSize(), 0u);
        std::vector<Draw> draws;
        for (unsigned i = 0; i < m_control.GetDrawCount(m_device); ++i) {
            HeadlessDrawRecord const record = m_control.GetDraw(m_device, i);
            Draw draw;
            draw.label = record.objectName != nullptr ? record.objectName : "";
            draw.vertexCount = record.vertexCount;
            draw.outside = record.outsideVertexRange != 0;
            // A prefix test, which accepts both "TerrainGround" and "TerrainGroundSolid" but not
            // the grass and clutter labels.
            if (draw.label.rfind("TerrainGround", 0) == 0) {
                // A cell is two triangles, hence the step of six, and the third index is its
                // lowest corner, numbered x + z * 17. Index 37 is cell (3, 2): 37 % 17 = 3 and 37
                // / 17 = 2.
                for (uint32_t k = 0; k + 2 < record.indexCount; k += 6)
                    draw.cells.insert({record.indices[k + 2] % kSamples, record.indices[k + 2] / kSamples});
            }
            draws.push_back(std::move(draw));
        }
        return draws;
    }

    // Blocks of the batch whose grass of the layer has blades.
    static int BlocksWithBlades(TerrainRenderBatch const& batch, unsigned layer)
    {
        int count = 0;
        for (TerrainBlock* block : batch.GetBlocks()) {
            // Null while the block has not built its grass, which counts as having no blades.
            GrassObject::GrassBlock const* grass = block->GetGrassLayer(layer);
            count += grass != nullptr && grass->bladeCount > 0 ? 1 : 0;
        }
        return count;
    }

    TerrainRecords m_records;
    std::unique_ptr<TerrainRT> m_terrain;
    GraphicsScene m_scene{nullptr};
    int m_quality = 0;
};

TEST_F(TerrainRenderInterfaceRTTest, SolidPassDrawsEveryVisibleCell)
{
    TerrainRenderBatch const* batch = Submit();
    ASSERT_NE(batch, nullptr);
    std::vector<Draw> const draws = DrawPass(*batch, TerrainRenderBatch::PASS_GROUND_SOLID);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].label, "TerrainGroundSolid");
    EXPECT_EQ(draws[0].vertexCount, static_cast<int>(kSamples * kSamples));
    EXPECT_FALSE(draws[0].outside);
    // All 256 cells but the hole at (5, 5), so 255, in a single draw over the full vertex range.
    EXPECT_EQ(draws[0].cells.size(), 16u * 16u - 1u);
    EXPECT_EQ(draws[0].cells.count({5, 5}), 0u);
    EXPECT_TRUE(batch->IsFree());
}

TEST_F(TerrainRenderInterfaceRTTest, LayeredPassDrawsEachTypedLayersCellsFromTheMaskBits)
{
    TerrainRenderBatch const* batch = Submit();
    ASSERT_NE(batch, nullptr);
    std::vector<Draw> const draws = DrawPass(*batch, TerrainRenderBatch::PASS_GROUND);
    // The typeless layer is absent: four draws for five layers.
    ASSERT_EQ(draws.size(), 4u);
    // Collected first and searched afterwards, so the test does not depend on the order in which
    // the layers are drawn.
    std::vector<Cells> drawn;
    for (Draw const& draw : draws) {
        EXPECT_EQ(draw.label, "TerrainGround");
        EXPECT_FALSE(draw.outside);
        EXPECT_EQ(draw.cells.count({5, 5}), 0u);
        drawn.push_back(draw.cells);
    }
    Cells const dirt{{2, 2}, {3, 2}};
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), dirt), drawn.end());
    // Whole sets are compared. The blades layer also covers (6, 6), so only a draw of that cell
    // alone would betray the layer without a type.
    EXPECT_EQ(std::find(drawn.begin(), drawn.end(), Cells{{6, 6}}), drawn.end());
}

TEST_F(TerrainRenderInterfaceRTTest, GrassAndClutterNeedTheGrassFlagAndTheirBuffers)
{
    // Grass off: no block builds its grass, and every block is skipped.
    m_graphics.EnableGrass(false);
    TerrainRenderBatch const* batch = Submit();
    ASSERT_NE(batch, nullptr);
    for (int pass : {TerrainRenderBatch::PASS_GRASS, TerrainRenderBatch::PASS_CLUTTER})
        EXPECT_TRUE(DrawPass(*batch, pass).empty()) << pass;
    EXPECT_EQ(BlocksWithBlades(*batch, BLADES), 0);

    m_graphics.EnableGrass(true);
    // A new submission is made after grass is enabled, and its ground pass must run before blades
    // are counted or grass is drawn, since that pass builds them.
    batch = Submit();
    ASSERT_NE(batch, nullptr);
    // The ground pass builds the blocks' grass.
    EXPECT_FALSE(DrawPass(*batch, TerrainRenderBatch::PASS_GROUND).empty());
    int const grassBlocks = BlocksWithBlades(*batch, BLADES);
    int const clutterBlocks = BlocksWithBlades(*batch, CLUTTER);
    ASSERT_GT(grassBlocks, 0);
    ASSERT_GT(clutterBlocks, 0);
    // The transparent clutter has blades too, but no index buffer to draw
    // them with.
    ASSERT_GT(BlocksWithBlades(*batch, SORTED_CLUTTER), 0);
    struct Case
    {
        uint32_t flags;
        int pass;
        char const* label;
        int draws;
    };
    // The default flags with only the terrain detail bit removed.
    uint32_t const noGrass = RENDER_FLAG_DEFAULT & ~static_cast<uint32_t>(RENDER_FLAG_TERRAIN_DETAIL);
    // Each block with blades makes one draw. The clutter figure counts the opaque layer alone, so
    // a draw for the transparent layer would exceed it. Both clutter passes use the same label,
    // while the grass base pass has its own.
    Case const cases[] = {
        {RENDER_FLAG_DEFAULT, TerrainRenderBatch::PASS_GRASS, "TerrainGrass", grassBlocks},
        {RENDER_FLAG_DEFAULT, TerrainRenderBatch::PASS_GRASS_BASE, "TerrainGrass (Base)", grassBlocks},
        {RENDER_FLAG_DEFAULT, TerrainRenderBatch::PASS_CLUTTER, "TerrainClutter", clutterBlocks},
        {RENDER_FLAG_DEFAULT, TerrainRenderBatch::PASS_CLUTTER_BASE, "TerrainClutter", clutterBlocks},
        {noGrass, TerrainRenderBatch::PASS_GRASS, "", 0},
        {noGrass, TerrainRenderBatch::PASS_CLUTTER, "", 0},
    };
    for (Case const& c : cases) {
        // The flags are read from the scene when a pass is drawn, so one batch serves every case
        // without a new submission.
        m_scene.SetRenderFlags(c.flags);
        std::vector<Draw> const draws = DrawPass(*batch, c.pass);
        EXPECT_EQ(static_cast<int>(draws.size()), c.draws) << c.pass << " " << c.flags;
        // The cases that expect no draws skip this loop, so their empty label is not compared with
        // anything.
        for (Draw const& draw : draws) {
            EXPECT_EQ(draw.label, c.label);
            EXPECT_FALSE(draw.outside);
        }
    }
    // Without the grass flag the ground still draws.
    m_scene.SetRenderFlags(noGrass);
    // The same counts as with the default flags: one solid draw, and one for each of the four
    // layers that have a type.
    EXPECT_EQ(DrawPass(*batch, TerrainRenderBatch::PASS_GROUND_SOLID).size(), 1u);
    EXPECT_EQ(DrawPass(*batch, TerrainRenderBatch::PASS_GROUND).size(), 4u);
}

} // namespace
} // namespace GAME::Test
