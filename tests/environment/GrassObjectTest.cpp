// Grass blades, clutter and the spring field on the headless device.

#include "environment/GrassObject.h"

#include "core/ObjectManager.h"
#include "environment/Terrain.h"
#include "environment/TerrainObject.h"
#include "environment/TerrainType.h"
#include "graphics/RenderBuffers.h"
#include "tests/environment/GrassVertices.h"
#include "tests/scene/MeshFixture.h"
#include "tests/support/TerrainRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace GAME::Test {
namespace {

using Field = TerrainRecords::Field;

// The editable terrain at a terrain quality the test chooses.
class QualityTerrain : public Terrain
{
public:
    // No region is attached. The quality is fixed for the terrain's whole life, so a test that
    // needs another quality makes another terrain.
    explicit QualityTerrain(int quality) : Terrain(nullptr), m_quality(quality) {}
    int GetQuality() const override { return m_quality; }

private:
    int m_quality;
};

// Holds one stand-alone grass object next to the terrain it grows on. Most tests go through
// MakeTerrain, Grow and Update in that order. The tests that use a terrain's own blocks leave
// m_grass empty and must give the blocks' grass back themselves.
class GrassObjectTest : public MeshFixture
{
protected:
    // The mesh files are written and the record types added before the records are installed, so a
    // layer added later finds both its record and its clutter mesh.
    void SetUp() override
    {
        MeshFixture::SetUp();
        ObjectManager::Destroy();
        WriteData("meshes/quad.msh", PlainMeshBytes(QuadVertices(), QuadFaces()));
        // 65536 / 300 = 218 copies: fewer than a block's 256 lattice points.
        std::vector<MeshFileVertex> many(300);
        // The positions only need to differ; it is the vertex count that matters. With 300
        // vertices a copy, copy 217 ends at index 217 * 300 + 299 = 65399, which still fits 16
        // bits, while copy 218 would end at 65699.
        for (size_t i = 0; i < many.size(); ++i)
            many[i].position = Vec3(static_cast<float>(i) * 0.001f, 0, 0);
        // The second face names the last three vertices, so a copy really uses its whole range of
        // 300 indices.
        WriteData("meshes/many.msh", PlainMeshBytes(many, {{0, 1, 2}, {297, 298, 299}}));
        // The one field that every record here shares. A layer without it gets no buffers at all,
        // as the first test shows with a record that is not in this list.
        Field const blades = TerrainRecords::Text("BladeTextureFileName", "terrain/blades.tex");
        // Tall enough to grow at quality 0, where the default height of blades.dbr is not. It is
        // also the height behind the golden vertices: ground 0.5 + 1.65 = 2.15.
        Field const tall = TerrainRecords::Floats("BladeHeight", {1.65f});
        Field const quad = TerrainRecords::Text("clutterMesh", "meshes/quad.msh");
        // Two variations split the texture into halves, so a golden blade has u running from 0 to
        // 0.5 or from 0.5 to 1.
        std::vector<Field> const golden = {blades, tall, TerrainRecords::Floats("BladeWidth", {0.5f}),
                                           TerrainRecords::Ints("BladeVariations", {2}),
                                           TerrainRecords::Ints("VariationProbability", {0, 5})};
        std::vector<Field> goldenThin = golden;
        // The two copies of the golden record differ in this percentage alone, so a different
        // blade count can only come from the opacity threshold.
        goldenThin.push_back(TerrainRecords::Ints("MinimumBladeOpacity", {90}));
        std::vector<Field> goldenFaint = golden;
        goldenFaint.push_back(TerrainRecords::Ints("MinimumBladeOpacity", {50}));
        // Apart from the golden ones, the records change one or two fields of the plain blade
        // record, so a failing case points at the field that caused it.
        m_records.AddType("records/terrain/blades.dbr", {blades})
            .AddType("records/terrain/tall.dbr", {blades, tall})
            .AddType("records/terrain/tallclutter.dbr", {blades, tall, quad})
            .AddType("records/terrain/sparse.dbr", {blades, TerrainRecords::Ints("BladeSpacing", {1})})
            .AddType("records/terrain/calm.dbr", {blades, TerrainRecords::Flag("affectedByWind", false)})
            .AddType("records/terrain/novariations.dbr", {blades, TerrainRecords::Ints("BladeVariations", {0})})
            .AddType("records/terrain/cancelled.dbr", {blades, TerrainRecords::Ints("BladeSpacing", {-1})})
            .AddType("records/terrain/golden.dbr", golden)
            .AddType("records/terrain/goldenthin.dbr", goldenThin)
            .AddType("records/terrain/goldenfaint.dbr", goldenFaint)
            .AddType("records/terrain/quad.dbr", {blades, quad, TerrainRecords::Flag("transparent", false)})
            .AddType("records/terrain/sorted.dbr", {blades, quad})
            .AddType("records/terrain/many.dbr", {blades, TerrainRecords::Text("clutterMesh", "meshes/many.msh")});
        m_records.Install(m_engine);
        // A mesh that fails to load would look like a fault in the clutter code. A fatal failure
        // here makes the test framework skip the test body.
        ASSERT_NE(Load("meshes/quad.msh"), nullptr);
        ASSERT_NE(Load("meshes/many.msh"), nullptr);
    }
    // The grass goes first because DestroyGrass hands its buffers to the terrain's cache, so the
    // terrain must still exist. Pending objects are then destroyed while the object manager is
    // alive, and the base fixture closes last.
    void TearDown() override
    {
        // The hash test makes no terrain. In the other tests the grass may be empty by now, so
        // DestroyGrass has to accept a grass that holds nothing.
        if (m_terrain) {
            m_grass.DestroyGrass(m_terrain.get());
            m_terrain.reset();
        }
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Destroy();
        MeshFixture::TearDown();
    }

    // Replaces the terrain of an earlier call, so references to that one end here, and grass grown
    // on it must be destroyed first. Layers get their index from the order of the list. A layer
    // that fails is reported with EXPECT, since ASSERT cannot be used in a function that returns a
    // value.
    QualityTerrain& MakeTerrain(int quality, unsigned cells, std::vector<std::string> const& layers)
    {
        m_terrain = std::make_unique<QualityTerrain>(quality);
        m_terrain->New(cells, cells);
        for (std::string const& layer : layers)
            EXPECT_TRUE(m_terrain->AddLayer(layer)) << layer;
        return *m_terrain;
    }

    // The fixture's grass over the first block of `samples` samples a side.
    GrassObject& Grow(mem::vector<unsigned> const& layers, int samples = 10)
    {
        // Kept for Update, which must pass the same layers and sample count the grass was built
        // with.
        m_layers = layers;
        m_samples = samples;
        // Does nothing if the grass is already built, so a loop that wants a new build has to call
        // DestroyGrass between two calls.
        m_grass.CreateGrass(m_terrain.get(), layers, 0, 0, samples, samples, nullptr);
        return m_grass;
    }

    // Steps the field by one frame. It relies on the layers and sample count of the last Grow, so
    // it has to come after one.
    void Update(int milliseconds)
    {
        m_grass.UpdateOffsetField(m_terrain.get(), m_layers, milliseconds, m_samples, m_samples);
    }

    TerrainRecords m_records;
    std::unique_ptr<QualityTerrain> m_terrain;
    GrassObject m_grass;
    mem::vector<unsigned> m_layers;
    // Ten samples are nine cells, the full side of a terrain block.
    int m_samples = 10;
};

// A layer without blades still gets its record, so HasGrass is true and the block index matches
// the layer index. Without any buffers there is also no spring field, which is why the pushes find
// nothing to move and leave the timer at 0.
TEST_F(GrassObjectTest, WithoutABladeTextureThereAreNoBuffersAndPushesDoNothing)
{
    MakeTerrain(2, 9, {"records/terrain/grass.dbr"});
    // Taken as a baseline, since the count covers the whole device and not just this grass.
    int const live = Counters().liveDynamicVertexBuffers;
    GrassObject& grass = Grow({0});
    EXPECT_TRUE(grass.HasGrass());
    ASSERT_EQ(grass.GetNumGrassBlocks(), 1u);
    EXPECT_EQ(grass.GetGrassBlockByIndex(0)->geometry.vertexBuffer, nullptr);
    EXPECT_EQ(grass.GetGrassBlockByIndex(0)->bladeCount, 0);
    EXPECT_EQ(grass.GetGrassBlockByIndex(1), nullptr);
    EXPECT_EQ(grass.GetNumOffsetCells(), 0);
    EXPECT_EQ(Counters().liveDynamicVertexBuffers, live);

    // All three kinds of push are centred well inside the block's 9 by 9 units, so the stillness
    // comes from the missing field and not from the distance.
    grass.AddDisturbance(0, 0, 10, 10, Vec3(4, 0, 4), Vec3(1, 0, 0), 3.0f, 1.0f, false);
    grass.AddDisturbance(0, 0, 10, 10, Vec3(4, 0, 4), 3.0f, 1.0f, false);
    grass.AddWind(0, 0, 10, 10, Vec3(4, 0, 4), Vec3(1, 0, 0), 3.0f, 1.0f, false);
    EXPECT_FALSE(grass.IsMoving());
    EXPECT_EQ(grass.GetMovementTimer(), 0);
}

// At quality 0 only tall blades grow, and no clutter; the lattice is then
// half as dense. Blade spacing 0 fills every lattice point, a spacing equal
// to the variation count about half of them. A record whose variations and
// spacing leave nothing to choose from grows nothing (and divides by
// nothing).
TEST_F(GrassObjectTest, QualityAndSpacingDecideWhichLatticePointsGrow)
{
    // One terrain quality and record with the expected result. The blade count is a range because
    // a spacing above 0 leaves the choice of points to a hash.
    struct Case
    {
        int quality;
        char const* record;
        bool buffers;
        int minimum;
        int maximum;
    };
    // A full block has 16 * 16 = 256 lattice points, and at quality 0 only 8 * 8 = 64. The sparse
    // case expects half of 256 with a margin: 128 - 38 = 90 to 128 + 38 = 166. The last two cases
    // do get buffers, yet no blade is placed in them.
    Case const cases[] = {
        {0, "records/terrain/blades.dbr", false, 0, 0},         {0, "records/terrain/tall.dbr", true, 64, 64},
        {0, "records/terrain/tallclutter.dbr", false, 0, 0},    {1, "records/terrain/blades.dbr", true, 256, 256},
        {2, "records/terrain/tallclutter.dbr", true, 256, 256}, {2, "records/terrain/sparse.dbr", true, 90, 166},
        {2, "records/terrain/novariations.dbr", true, 0, 0},    {2, "records/terrain/cancelled.dbr", true, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.record) + " at quality " + std::to_string(c.quality));
        MakeTerrain(c.quality, 9, {c.record});
        GrassObject& grass = Grow({0});
        EXPECT_EQ(grass.GetQuality(), c.quality);
        GrassObject::GrassBlock const* block = grass.GetGrassBlockByIndex(0);
        ASSERT_NE(block, nullptr);
        EXPECT_GE(block->bladeCount, c.minimum);
        EXPECT_LE(block->bladeCount, c.maximum);
        EXPECT_EQ(block->geometry.vertexBuffer != nullptr, c.buffers);
        // The spring field depends on the buffers and not on the blades: the two cases with 0
        // blades have offset cells as well.
        EXPECT_EQ(grass.GetNumOffsetCells() > 0, c.buffers);
        // Needed before the next turn. CreateGrass leaves existing grass alone, and the buffers
        // must go back while their terrain is still there.
        m_grass.DestroyGrass(m_terrain.get());
    }
}

// Two layers over 2 by 2 cells at quality 0: four lattice points 1.16
// apart, the upper layer thinning the blade at (1.16, 1.16). The values
// were worked out apart from the engine, in single precision.
TEST_F(GrassObjectTest, BladeVerticesMatchTheGoldenList)
{
    QualityTerrain& terrain = MakeTerrain(0, 2, {"records/terrain/goldenfaint.dbr", "records/terrain/grass.dbr"});
    // Covers part of the lower layer around sample (1, 1). Of the four blades only the last stands
    // near enough to be affected.
    terrain.SetLayerOpacity(1, 1, 1, 100);
    // Raises all 3 by 3 samples, so the ground under each blade is flat at 0.5 and the lower
    // corners can be compared with that number directly.
    for (unsigned z = 0; z < 3; ++z) {
        for (unsigned x = 0; x < 3; ++x)
            terrain.SetBaseHeight(x, z, 0.5f);
    }
    // The rectangle starts at sample (0, 0) and is 3 samples wide and deep, which is the whole
    // terrain.
    terrain.AddDirtyRect(DirtyRect(0, 0, 3, 3));
    terrain.Update(nullptr, 0, 0);
    // Checked first, because a wrong ground height would shift every golden y and hide the real
    // cause.
    ASSERT_FLOAT_EQ(terrain.GetHeightInterpolated(1.16f, 1.16f), 0.5f);

    GrassObject& grass = Grow({0, 1}, 3);
    GrassObject::GrassBlock const* block = grass.GetGrassBlockByIndex(0);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->bladeCount, 4);
    EXPECT_EQ(block->bladeCapacity, GrassObject::kBlockBladeCapacity);
    EXPECT_EQ(block->geometry.verticesPerBlade, 4);
    EXPECT_EQ(block->geometry.facesPerBlade, 2);
    // The layer without blades has no buffers.
    EXPECT_EQ(grass.GetGrassBlockByIndex(1)->geometry.vertexBuffer, nullptr);
    // One entry per vertex, so a blade's cell number appears four times. Only the first 4 * 4 = 16
    // entries belong to blades that were placed.
    std::vector<int> const cells(block->vertexCells.begin(), block->vertexCells.begin() + 16);
    EXPECT_EQ(cells, (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}));
    // The field has more cells than the four the blades use, so the cell count must not be taken
    // for the blade count.
    EXPECT_EQ(grass.GetNumOffsetCells(), 6);

    // Position x, y, z and texture u, v of each corner.
    float const golden[16][5] = {
        {-0.123587675f, 2.1500001f, -0.484485388f, 0.0f, 0.0f}, {0.123587675f, 2.1500001f, 0.484485388f, 0.5f, 0.0f},
        {0.123587675f, 0.5f, 0.484485388f, 0.5f, 1.0f},         {-0.123587675f, 0.5f, -0.484485388f, 0.0f, 1.0f},
        {1.25811422f, 2.1500001f, -0.490279108f, 0.5f, 0.0f},   {1.06188571f, 2.1500001f, 0.490279108f, 1.0f, 0.0f},
        {1.06188571f, 0.5f, 0.490279108f, 1.0f, 1.0f},          {1.25811422f, 0.5f, -0.490279108f, 0.5f, 1.0f},
        {0.496865958f, 2.1500001f, 1.10410523f, 0.5f, 0.0f},    {-0.496865958f, 2.1500001f, 1.2158947f, 1.0f, 0.0f},
        {-0.496865958f, 0.5f, 1.2158947f, 1.0f, 1.0f},          {0.496865958f, 0.5f, 1.10410523f, 0.5f, 1.0f},
        {1.55748701f, 1.87176466f, 1.2816515f, 0.0f, 0.0f},     {0.762512863f, 1.87176466f, 1.03834844f, 0.5f, 0.0f},
        {0.762512863f, 0.5f, 1.03834844f, 0.5f, 1.0f},          {1.55748701f, 0.5f, 1.2816515f, 0.0f, 1.0f},
    };
    // The result is empty if there is no buffer or the lock fails, so the size is asserted before
    // anything is indexed.
    std::vector<GrassVertex> const vertices = ReadGrassVertices(*block);
    ASSERT_EQ(vertices.size(), 16u);
    for (size_t i = 0; i < vertices.size(); ++i) {
        SCOPED_TRACE(i);
        GrassVertex const& v = vertices[i];
        // Upper and lower corners lie on either side of the lattice point at the blade's width.
        // For the first blade, the root of 0.12359² + 0.48449² is 0.5, so BladeWidth is the
        // distance from the middle to one side.
        EXPECT_FLOAT_EQ(v.position[0], golden[i][0]);
        // The thinned blade shrinks with its opacity: 1.65 * 212 / 255 = 1.37176, and with the
        // ground at 0.5 its top is at 1.87176. Its width shrinks by the same factor, to about
        // 0.4157.
        EXPECT_FLOAT_EQ(v.position[1], golden[i][1]);
        EXPECT_FLOAT_EQ(v.position[2], golden[i][2]);
        // An exact comparison works here, since 0, 0.5 and 1 have exact float values.
        EXPECT_EQ(v.uv[0], golden[i][3]);
        EXPECT_EQ(v.uv[1], golden[i][4]);
        EXPECT_EQ(v.normal[0], 0.0f);
        EXPECT_EQ(v.normal[1], 1.0f);
        EXPECT_EQ(v.normal[2], 0.0f);
    }
}

// The thinned blade's visible opacity is 212: a threshold of 50 percent
// (127) keeps it, 90 percent (229) drops it.
TEST_F(GrassObjectTest, FaintPointsBelowTheMinimumOpacityGrowNothing)
{
    struct Case
    {
        char const* record;
        int blades;
    };
    // Three of the four points are fully visible at 255 and pass both thresholds. Only the point
    // at 212 lies between 127 and 229, hence 4 blades against 3.
    for (Case const& c : {Case{"records/terrain/goldenfaint.dbr", 4}, Case{"records/terrain/goldenthin.dbr", 3}}) {
        SCOPED_TRACE(c.record);
        QualityTerrain& terrain = MakeTerrain(0, 2, {c.record, "records/terrain/grass.dbr"});
        // No dirty rectangle or terrain update follows: the grass reads the opacity as it was set.
        terrain.SetLayerOpacity(1, 1, 1, 100);
        GrassObject& grass = Grow({0, 1}, 3);
        EXPECT_EQ(grass.GetGrassBlockByIndex(0)->bladeCount, c.blades);
        m_grass.DestroyGrass(m_terrain.get());
    }
}

// Checks the size of clutter geometry for three meshes, then the placement of a single copy. How
// many copies a block can hold depends on the mesh's vertex count, because the indices of all
// copies must fit 16 bits.
TEST_F(GrassObjectTest, ClutterIsTurnedJitteredAndLimitedToTheIndexedCopies)
{
    // Vertices and faces are counted for one copy. Capacity is what the buffers can hold, and
    // blades is what the lattice actually placed.
    struct Case
    {
        char const* record;
        int vertices;
        int faces;
        int capacity;
        int blades;
    };
    // With transparent switched off the face count stays 0; otherwise it is the quad's 2. The
    // small quad is held at 350 copies, so all 256 lattice points fit. The large mesh allows 65536
    // / 300 = 218, so the last 38 points stay empty.
    Case const cases[] = {
        {"records/terrain/quad.dbr", 4, 0, 350, 256},
        {"records/terrain/sorted.dbr", 4, 2, 350, 256},
        {"records/terrain/many.dbr", 300, 2, 218, 218},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.record);
        MakeTerrain(2, 9, {c.record});
        GrassObject& grass = Grow({0});
        GrassObject::GrassBlock const* block = grass.GetGrassBlockByIndex(0);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->geometry.verticesPerBlade, c.vertices);
        EXPECT_EQ(block->geometry.facesPerBlade, c.faces);
        EXPECT_EQ(block->bladeCapacity, c.capacity);
        EXPECT_EQ(block->bladeCount, c.blades);
        m_grass.DestroyGrass(m_terrain.get());
    }

    // The first copy stands at the block's origin, moved by its jitter and
    // turned by its angle: the quad's corner (1, 0, 0) lands at
    // (cos t + j, 0, sin t + j).
    MakeTerrain(2, 9, {"records/terrain/quad.dbr"});
    // Reads a fresh build, since the loop destroyed its last one.
    std::vector<GrassVertex> const vertices = ReadGrassVertices(*Grow({0}).GetGrassBlockByIndex(0));
    ASSERT_GE(vertices.size(), 2u);
    // The quad's first corner is its origin, so turning does not move it and its position is the
    // bare jitter j = -0.13092, the same along x and z.
    EXPECT_FLOAT_EQ(vertices[0].position[0], -0.130921915f);
    EXPECT_FLOAT_EQ(vertices[0].position[2], -0.130921915f);
    // Taking the jitter off gives cos t = 0.11625 + 0.13092 = 0.24718, and below sin t = 0.83805 +
    // 0.13092 = 0.96897. The squares add up to 1, so the copy is turned but not scaled.
    EXPECT_FLOAT_EQ(vertices[1].position[0], 0.116253436f);
    EXPECT_FLOAT_EQ(vertices[1].position[1], 0.0f);
    EXPECT_FLOAT_EQ(vertices[1].position[2], 0.838048875f);
}

// Pushes from the block's origin with radius 2s along +x: cell 0 is the
// centre, cell 1 lies s away, cell 2 exactly on the edge.
TEST_F(GrassObjectTest, PushesFallOffToNothingAtTheirEdge)
{
    // Selects the call under test: a push along a given direction, a push away from the centre, or
    // wind, which has its own velocity in the cell.
    enum Kind
    {
        DIRECTIONAL,
        RADIAL,
        WIND,
    };
    // The three velocities are the expected x components of cells 0, 1 and 2.
    struct Case
    {
        Kind kind;
        bool fallOff;
        float strength;
        float velocity[3];
    };
    // With fall-off, cell 1 at half the radius gets half the strength. Disturbances are limited to
    // a speed of 2, so strength 5 gives 2 and -3 gives -2; wind is limited to 0.3. A radial push
    // gives the centre cell nothing, as no direction leads away from it.
    Case const cases[] = {
        {DIRECTIONAL, true, 1.0f, {1.0f, 0.5f, 0.0f}},  {DIRECTIONAL, false, 1.0f, {1.0f, 1.0f, 0.0f}},
        {DIRECTIONAL, false, 5.0f, {2.0f, 2.0f, 0.0f}}, {RADIAL, true, 1.0f, {0.0f, 0.5f, 0.0f}},
        {RADIAL, false, -3.0f, {0.0f, -2.0f, 0.0f}},    {WIND, true, 0.2f, {0.2f, 0.1f, 0.0f}},
        {WIND, false, 1.0f, {0.3f, 0.3f, 0.0f}},
    };
    float const s = GrassObject::kGrassHighQualitySpacing;
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " fall-off " << c.fallOff << " strength "
                                        << c.strength);
        MakeTerrain(2, 9, {"records/terrain/blades.dbr"});
        GrassObject& grass = Grow({0});
        // Cells 0 to 2 are read below without a null check.
        ASSERT_GT(grass.GetNumOffsetCells(), 2);
        if (c.kind == DIRECTIONAL)
            grass.AddDisturbance(0, 0, 10, 10, Vec3(0, 0, 0), Vec3(1, 0, 0), 2.0f * s, c.strength, c.fallOff);
        else if (c.kind == RADIAL)
            grass.AddDisturbance(0, 0, 10, 10, Vec3(0, 0, 0), 2.0f * s, c.strength, c.fallOff);
        else
            grass.AddWind(0, 0, 10, 10, Vec3(0, 0, 0), Vec3(1, 0, 0), 2.0f * s, c.strength, c.fallOff);
        EXPECT_TRUE(grass.IsMoving());
        EXPECT_EQ(grass.GetMovementTimer(), GrassObject::kGrassMovementPeriod);
        for (int cell = 0; cell < 3; ++cell) {
            GrassObject::OffsetCell const& pushed = *grass.GetOffsetCell(cell);
            // Wind and disturbance are kept apart in a cell, so the velocity to check depends on
            // the kind of push.
            float const* velocity = c.kind == WIND ? pushed.windVelocity : pushed.disturbanceVelocity;
            EXPECT_FLOAT_EQ(velocity[0], c.velocity[cell]) << "cell " << cell;
            // The three cells lie on the x axis through the centre, so even a radial push has no z
            // part here.
            EXPECT_EQ(velocity[1], 0.0f) << "cell " << cell;
            // Only wind sets a hold, and only in cells it reaches. Cell 2 on the edge gets neither
            // velocity nor hold, even without fall-off.
            EXPECT_EQ(pushed.windHold, c.kind == WIND && cell < 2 ? 0.1f : 0.0f) << "cell " << cell;
        }
        m_grass.DestroyGrass(m_terrain.get());
    }
}

// A step is at most 0.05 s; the wind keeps its velocity while its hold
// lasts, then both springs pull back with their dampings.
TEST_F(GrassObjectTest, SpringsStepAtMostFiftyMilliseconds)
{
    MakeTerrain(2, 9, {"records/terrain/blades.dbr"});
    GrassObject& grass = Grow({0});
    // A radius of 0.1 is far below the distance between cells, so only cell 0 is pushed.
    grass.AddDisturbance(0, 0, 10, 10, Vec3(0, 0, 0), Vec3(1, 0, 0), 0.1f, 1.0f, false);
    grass.AddWind(0, 0, 10, 10, Vec3(0, 0, 0), Vec3(1, 0, 0), 0.1f, 0.2f, false);
    // A reference into the live field, so the checks after each update see the new values.
    GrassObject::OffsetCell const& cell = *grass.GetOffsetCell(0);
    // A whole second in one call, yet the springs advance by only 0.05 s.
    Update(1000);
    // The offset is still 0, so there is no pull and only the damping acts: 1 * 0.95.
    EXPECT_FLOAT_EQ(cell.disturbanceVelocity[0], 0.95f);
    // The velocity is updated before the offset, so the damped 0.95 is used and not the original
    // 1.
    EXPECT_FLOAT_EQ(cell.disturbanceOffset[0], 0.95f * 0.05f);
    EXPECT_FLOAT_EQ(cell.windVelocity[0], 0.2f);
    EXPECT_FLOAT_EQ(cell.windOffset[0], 0.01f);
    Update(50);
    // The wind's spring pulls with 50 * 0.01 * 0.05 = 0.025, and the damping follows: (0.2 -
    // 0.025) * 0.91 = 0.15925, the number used for the offset below.
    EXPECT_FLOAT_EQ(cell.windVelocity[0], (0.2f - 50.0f * 0.01f * 0.05f) * 0.91f);
    EXPECT_FLOAT_EQ(cell.windOffset[0], 0.01f + 0.15925f * 0.05f);
    // The timer counts the full time passed, 1000 + 50, although the springs took two steps of
    // 0.05 s.
    EXPECT_EQ(grass.GetMovementTimer(), GrassObject::kGrassMovementPeriod - 1050);
    // A neighbour the push did not reach stays at rest.
    EXPECT_EQ(grass.GetOffsetCell(5)->disturbanceOffset[0], 0.0f);
}

// Every frame while the field moves, each vertex gets its cell's offsets,
// the wind's only where the type sways with it; the springs step after.
TEST_F(GrassObjectTest, OffsetsFollowTheCellsAndTheWindWhereItBlows)
{
    for (char const* record : {"records/terrain/blades.dbr", "records/terrain/calm.dbr"}) {
        SCOPED_TRACE(record);
        MakeTerrain(2, 9, {record});
        GrassObject& grass = Grow({0});
        GrassObject::GrassBlock const* block = grass.GetGrassBlockByIndex(0);
        ASSERT_EQ(block->bladeCount, 256);
        // Read from the terrain type, so the expected sums below follow the record under test.
        bool const wind = m_terrain->GetLayerTerrainType(0)->GetAffectedByWind();
        // Both pushes cover the same cells, so a wind offset wrongly added to the calm record, or
        // left out of the other, changes the sums.
        grass.AddDisturbance(0, 0, 10, 10, Vec3(3, 0, 3), 2.0f, 1.0f, true);
        grass.AddWind(0, 0, 10, 10, Vec3(3, 0, 3), Vec3(0.6f, 0, 0.8f), 2.0f, 1.0f, true);
        // The pushes set velocities only. This first step turns them into offsets, so there is
        // something to write in the next frame.
        Update(50);
        // Copies the cells before the second update. That update writes the offsets first and
        // steps the springs afterwards, so the buffer matches this copy and no longer the live
        // cells.
        std::vector<GrassObject::OffsetCell> cells;
        for (int cell = 0; cell < grass.GetNumOffsetCells(); ++cell)
            cells.push_back(*grass.GetOffsetCell(cell));
        Update(50);
        // Twice the bytes of a frame's offsets overrun the buffer, so each
        // lock starts again at its beginning, where the last one wrote.
        RenderDynamicVertexBuffer* buffer = block->geometry.offsetBuffer;
        // 256 blades with 4 vertices and two floats of 4 bytes each: 8192 bytes a frame.
        unsigned const bytes = 256u * 4u * 8u;
        ASSERT_GT(2 * bytes, buffer->GetSize());
        auto const* offsets = static_cast<float const*>(buffer->Lock(bytes));
        ASSERT_NE(offsets, nullptr);
        int moved = 0;
        for (size_t v = 0; v < 256u * 4u; ++v) {
            GrassObject::OffsetCell const& cell = cells[static_cast<size_t>(block->vertexCells[v])];
            float const x = cell.disturbanceOffset[0] + (wind ? cell.windOffset[0] : 0.0f);
            float const z = cell.disturbanceOffset[1] + (wind ? cell.windOffset[1] : 0.0f);
            ASSERT_EQ(offsets[2 * v], x) << v;
            ASSERT_EQ(offsets[2 * v + 1], z) << v;
            // Counts vertices that really moved, because a field that stayed at rest would pass
            // all the comparisons above.
            moved += x != 0.0f ? 1 : 0;
        }
        buffer->Unlock();
        EXPECT_GT(moved, 0);
        m_grass.DestroyGrass(m_terrain.get());
    }
}

// Pushes computed from a failed simulation reach no cell and do not start
// the field.
TEST_F(GrassObjectTest, PushesThatAreNotNumbersAreIgnored)
{
    MakeTerrain(2, 9, {"records/terrain/blades.dbr"});
    GrassObject& grass = Grow({0});
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const infinity = std::numeric_limits<float>::infinity();
    // The four calls put the bad number in different places: the centre's x, the radius, the
    // strength and the centre's z. One bad value in a cell would stay there, since each step
    // computes from the last.
    grass.AddDisturbance(0, 0, 10, 10, Vec3(nan, 0, 2), 1.0f, 1.0f, true);
    grass.AddDisturbance(0, 0, 10, 10, Vec3(2, 0, 2), Vec3(1, 0, 0), infinity, 1.0f, false);
    grass.AddWind(0, 0, 10, 10, Vec3(2, 0, 2), Vec3(1, 0, 0), 1.0f, nan, false);
    grass.AddDisturbance(0, 0, 10, 10, Vec3(2, 0, -infinity), 1.0f, 1.0f, true);
    EXPECT_FALSE(grass.IsMoving());
    for (int cell = 0; cell < grass.GetNumOffsetCells(); ++cell)
        ASSERT_EQ(grass.GetOffsetCell(cell)->disturbanceVelocity[0], 0.0f) << cell;
    // One far outside the block starts the timer but reaches no cell.
    grass.AddDisturbance(0, 0, 10, 10, Vec3(500, 0, 500), 2.0f, 1.0f, true);
    EXPECT_FALSE(grass.IsMoving());
}

// The field stops when the timer runs out, whether or not the springs have come to rest. The
// blades stay bent as they are until a new push starts the steps again.
TEST_F(GrassObjectTest, TheFieldStopsFiveSecondsAfterTheLastPush)
{
    MakeTerrain(2, 9, {"records/terrain/calm.dbr"});
    GrassObject& grass = Grow({0});
    grass.AddDisturbance(0, 0, 10, 10, Vec3(2, 0, 2), Vec3(0, 0, 1), 1.5f, 2.0f, true);
    // Rows of this field are 17 cells long, so this is column 3 in row 3. It lies within the
    // push's radius of 1.5 around (2, 2).
    int const centre = 3 * 17 + 3;
    // With a period of 5000 ms this makes 49 updates, up to 4900 ms, and the one after the loop
    // uses up the rest.
    for (int elapsed = 100; elapsed < GrassObject::kGrassMovementPeriod; elapsed += 100) {
        Update(100);
        ASSERT_TRUE(grass.IsMoving()) << elapsed;
    }
    Update(100);
    EXPECT_FALSE(grass.IsMoving());
    EXPECT_EQ(grass.GetMovementTimer(), 0);
    // A copy and not a reference, since it is compared with the live cell after more updates.
    GrassObject::OffsetCell const rested = *grass.GetOffsetCell(centre);
    EXPECT_NE(rested.disturbanceOffset[1], 0.0f);
    for (int i = 0; i < 10; ++i)
        Update(100);
    EXPECT_EQ(grass.GetOffsetCell(centre)->disturbanceOffset[1], rested.disturbanceOffset[1]);
    EXPECT_EQ(grass.GetOffsetCell(centre)->disturbanceVelocity[1], rested.disturbanceVelocity[1]);
    // A new push starts it again.
    grass.AddDisturbance(0, 0, 10, 10, Vec3(2, 0, 2), 1.5f, 1.0f, true);
    Update(100);
    EXPECT_TRUE(grass.IsMoving());
    EXPECT_NE(grass.GetOffsetCell(centre)->disturbanceOffset[1], rested.disturbanceOffset[1]);
}

// The terrain hands its pushes to the blocks in reach; each block's update
// moves its own field.
TEST_F(GrassObjectTest, TerrainPushesReachOnlyTheBlocksInReach)
{
    // 32 cells give 4 by 4 blocks of up to 9 cells, so the far block starts at (27, 27), well away
    // from the push at (4, 4).
    QualityTerrain& terrain = MakeTerrain(2, 32, {"records/terrain/blades.dbr"});
    TerrainBlock* near = terrain.GetBlock(0, 0);
    TerrainBlock* far = terrain.GetBlock(3, 3);
    for (TerrainBlock* block : {near, far})
        block->GetGrass().CreateGrass(&terrain, block->GetLayers(), block->GetBlockX(), block->GetBlockZ(),
                                      block->GetNumXSamples(), block->GetNumZSamples(), nullptr);
    ASSERT_GT(near->GetGrassLayer(0)->bladeCount, 0);

    terrain.CreateGrassDisturbance(4.0f, 0.0f, 4.0f, 2.0f, 1.0f, true);
    EXPECT_TRUE(near->GetGrass().IsMoving());
    EXPECT_FALSE(far->GetGrass().IsMoving());
    terrain.CreateGrassWind(Vec3(30, 0, 30), Vec3(1, 0, 0), 1.0f, 1.0f, false);
    EXPECT_TRUE(far->GetGrass().IsMoving());
    terrain.CreateGrassDisturbance(Vec3(30, 0, 30), Vec3(0, 0, 1), 1.0f, 1.0f, false);
    // The terrain counts one for each call, no matter which blocks the push reached.
    EXPECT_EQ(terrain.GetNumDisturbances(), 3u);

    // Updates one block only: its timer falls by 1000 while the other keeps the full period.
    near->Update(&terrain, 1000);
    EXPECT_EQ(near->GetGrass().GetMovementTimer(), GrassObject::kGrassMovementPeriod - 1000);
    EXPECT_EQ(far->GetGrass().GetMovementTimer(), GrassObject::kGrassMovementPeriod);
    // TearDown only clears the fixture's own grass, so the blocks' grass is given back here.
    for (TerrainBlock* block : {near, far})
        block->GetGrass().DestroyGrass(&terrain);
}

// A last block of 3 samples: its blades take the cells of their own
// place in the block, so a push over them moves them. (Measured from
// x index times (x count - 1) they would all share the clamped last cell,
// far from the push.)
TEST_F(GrassObjectTest, APushOverANarrowLastBlockMovesItsBlades)
{
    // 11 cells split into 9 and 2, so the last block covers samples 9 to 11.
    QualityTerrain& terrain = MakeTerrain(2, 11, {"records/terrain/blades.dbr"});
    TerrainBlock* block = terrain.GetBlock(1, 1);
    ASSERT_EQ(block->GetNumXSamples(), 3);
    block->GetGrass().CreateGrass(&terrain, block->GetLayers(), 1, 1, 3, 3, nullptr);
    GrassObject::GrassBlock const* blades = block->GetGrassLayer(0);
    ASSERT_NE(blades, nullptr);
    ASSERT_EQ(blades->bladeCount, 16);
    // 16 blades with 4 vertices each fill the first 64 entries; the set keeps the distinct cells.
    std::set<int> const cells(blades->vertexCells.begin(), blades->vertexCells.begin() + 64);
    EXPECT_GT(cells.size(), 1u);
    EXPECT_EQ(blades->vertexCells[0], 0);

    // Aims at the last block's origin, 1 * 9 = 9 along both axes, where its first blade stands.
    terrain.CreateGrassDisturbance(Vec3(9, 0, 9), Vec3(1, 0, 0), 1.0f, 1.0f, false);
    // The push alone leaves the offset at 0; it takes one update to move the blade.
    block->Update(&terrain, 16);
    GrassObject::OffsetCell const* first = block->GetGrass().GetOffsetCell(blades->vertexCells[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_GT(first->disturbanceOffset[0], 0.0f);
    block->GetGrass().DestroyGrass(&terrain);
}

// Follows the buffers through both ways of destroying. With a terrain they wait in its cache and
// the next build takes them back out; without one they are released on the device.
TEST_F(GrassObjectTest, DestroyingGivesTheBuffersBackAndAllowsARebuild)
{
    MakeTerrain(2, 9, {"records/terrain/blades.dbr"});
    int const live = Counters().liveDynamicVertexBuffers;
    GrassObject& grass = Grow({0});
    // One buffer holds the vertices and one the offsets that change every frame.
    EXPECT_EQ(Counters().liveDynamicVertexBuffers, live + 2);
    // Built once: a second call changes nothing.
    Grow({0});
    EXPECT_EQ(Counters().liveDynamicVertexBuffers, live + 2);
    // Sets the timer, so the checks below can tell a field that is kept from one that a new build
    // resets.
    grass.AddWind(0, 0, 10, 10, Vec3(1, 0, 1), Vec3(1, 0, 0), 1.0f, 1.0f, false);

    // To the terrain's cache, which the next build takes from; the field
    // keeps its extent until the build.
    grass.DestroyGrass(m_terrain.get());
    EXPECT_FALSE(grass.HasGrass());
    EXPECT_EQ(m_terrain->GetNumCachedGrassGeometries(), 1u);
    EXPECT_EQ(grass.GetMovementTimer(), GrassObject::kGrassMovementPeriod);
    Grow({0});
    EXPECT_EQ(m_terrain->GetNumCachedGrassGeometries(), 0u);
    // Reused buffers do not bring the old motion along: the new build starts at rest.
    EXPECT_FALSE(grass.IsMoving());
    EXPECT_EQ(grass.GetGrassBlockByIndex(0)->bladeCount, 256);

    // Without a terrain: to the device.
    grass.DestroyGrass();
    // Back at the baseline, so the two buffers were released and not put in a cache.
    EXPECT_EQ(Counters().liveDynamicVertexBuffers, live);
    EXPECT_EQ(grass.GetNumGrassBlocks(), 0u);

    // A build without a terrain chooses no quality; the next one still has
    // one record per layer.
    grass.CreateGrass(nullptr, {0}, 0, 0, 10, 10, nullptr);
    EXPECT_FALSE(grass.HasGrass());
    Grow({0});
    // A record left over from the build without a terrain would make this 2 and shift the layer
    // indices.
    EXPECT_EQ(grass.GetNumGrassBlocks(), 1u);
    EXPECT_EQ(grass.GetGrassBlockByIndex(0)->bladeCount, 256);
}

// The hash must work on unsigned 32-bit words, where overflow wraps modulo 2^32. In signed
// arithmetic the large keys would overflow, which C++ leaves undefined.
TEST_F(GrassObjectTest, HashIsWangsOnUnsignedWords)
{
    struct Case
    {
        uint32_t key;
        uint32_t hash;
    };
    // Worked out apart from the engine; the large keys wrap.
    Case const cases[] = {
        {0, 1177991625u},           {3734, 4286287088u},        {26812, 2182867255u},
        {0x80000000u, 2736512228u}, {0xFFFFFFFFu, 3700097946u},
    };
    for (Case const& c : cases)
        EXPECT_EQ(GrassObject::Hash(c.key), c.hash) << c.key;
}

} // namespace
} // namespace GAME::Test
