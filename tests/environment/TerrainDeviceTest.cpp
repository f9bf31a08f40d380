// The editable terrain's device resources on the headless device.

#include "environment/Terrain.h"

#include "core/ObjectManager.h"
#include "environment/TerrainType.h"
#include "graphics/RenderBuffers.h"
#include "graphics/RenderTexture.h"
#include "tests/scene/MeshFixture.h"
#include "tests/support/TerrainRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace GAME::Test {
namespace {

// Runs an editable Terrain on the headless device and checks the vertex buffers, index buffers,
// textures and declarations it makes, remakes and gives back. SetUp writes two small meshes and
// the terrain type records that name them; each test then calls New to size the ground, adds
// layers by record name, and looks at the result. Contents are read back through Lock, while
// lifetimes are judged by Counters. The counters cover the whole device, meshes included, so a
// test takes a baseline first and compares differences.
class TerrainDevice : public MeshFixture
{
protected:
    void SetUp() override
    {
        MeshFixture::SetUp();
        ObjectManager::Destroy();
        WriteData("meshes/quad.msh", PlainMeshBytes(QuadVertices(), QuadFaces()));
        // With 200 vertices a copy, 16-bit indices reach 327 whole copies (65536 / 200 = 327.68).
        // The two faces use the first and the last three vertices, so that both ends of a copy can
        // be checked.
        std::vector<MeshFileVertex> many(200);
        for (size_t i = 0; i < many.size(); ++i)
            many[i].position = Vec3(static_cast<float>(i), 0, 0);
        WriteData("meshes/many.msh", PlainMeshBytes(many, {{0, 1, 2}, {197, 198, 199}}));
        m_records.AddType("records/terrain/quad.dbr", {TerrainRecords::Text("clutterMesh", "meshes/quad.msh"),
                                                       TerrainRecords::Flag("transparent", false)});
        m_records.AddType("records/terrain/many.dbr", {TerrainRecords::Text("clutterMesh", "meshes/many.msh"),
                                                       TerrainRecords::Flag("transparent", false)});
        // The transparent flag is left out here, unlike in the two records above. A layer of this
        // type is expected to get no index buffer, so a missing flag must count as transparent.
        m_records.AddType("records/terrain/sorted.dbr", {TerrainRecords::Text("clutterMesh", "meshes/quad.msh")});
        m_records.AddType("records/terrain/bumpy.dbr",
                          {TerrainRecords::Text("TextureFileName1", "terrain/rock.tex"),
                           TerrainRecords::Text("BumpMapFileName1", "terrain/rockbump.tex"),
                           TerrainRecords::Text("BladeTextureFileName", "terrain/blades.tex")});
        m_records.Install(m_engine);
        m_terrain = std::make_unique<Terrain>(nullptr);
        // Loaded here, so that the meshes' own buffers are counted before
        // the terrain's.
        ASSERT_NE(Load("meshes/quad.msh"), nullptr);
        ASSERT_NE(Load("meshes/many.msh"), nullptr);
    }
    void TearDown() override
    {
        // The terrain goes first, while the object manager and the fixture's device, which its
        // resources depend on, are still there.
        m_terrain.reset();
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Destroy();
        MeshFixture::TearDown();
    }

    // The layer's clutter indices as the buffer holds them.
    std::vector<uint16_t> ClutterIndices(unsigned layer, size_t count) const
    {
        // The caller must not ask for more indices than the buffer holds, as count is copied
        // without a check. A layer without a buffer gives an empty vector, so that a size check or
        // comparison fails instead of the copy reading through null.
        RenderIndexBuffer* buffer = m_terrain->GetIndexBufferForLayer(layer);
        std::vector<uint16_t> indices(count);
        if (buffer == nullptr)
            return {};
        std::memcpy(indices.data(), buffer->Lock(), count * sizeof(uint16_t));
        buffer->Unlock();
        return indices;
    }

    std::vector<uint8_t> MapVertices() const
    {
        // The bytes are copied out because the buffer itself is gone after PreDeviceReset, while
        // the test still compares with its contents.
        RenderVertexBuffer* buffer = m_terrain->GetMapVertexBuffer();
        if (buffer == nullptr)
            return {};
        auto const* bytes = static_cast<uint8_t const*>(buffer->Lock());
        std::vector<uint8_t> copy(bytes, bytes + buffer->GetSize());
        buffer->Unlock();
        return copy;
    }

    TerrainRecords m_records;
    std::unique_ptr<Terrain> m_terrain;
};

TEST_F(TerrainDevice, MapVerticesHoldPositionsAndNormalsAndSurviveAReset)
{
    m_terrain->New(8, 4);
    m_terrain->SetBaseHeight(3, 2, 2.0f);
    // The rectangle of an edit reaches the neighbours whose normals change.
    m_terrain->AddDirtyRect(m_terrain->GetRectForBox(ABBox(Vec3(3, 0, 2), Vec3(0.5f, 1, 0.5f))));
    m_terrain->Update(nullptr, 0, 0);
    ASSERT_NE(m_terrain->GetVertexDeclaration(), nullptr);
    std::vector<uint8_t> const before = MapVertices();
    // 8 x 4 cells have 9 x 5 corners, and each vertex takes 24 bytes: three floats of position,
    // then three of normal.
    ASSERT_EQ(before.size(), 9u * 5u * 24u);
    float vertex[6];
    // Vertices run along x first, 9 to a row, so corner (3, 2) is vertex 3 + 2 * 9 = 21, at byte
    // 504.
    std::memcpy(vertex, before.data() + (3 + 2 * 9) * 24, sizeof(vertex));
    EXPECT_EQ(Vec3(vertex[0], vertex[1], vertex[2]), Vec3(3, 2, 2));
    EXPECT_EQ(Vec3(vertex[3], vertex[4], vertex[5]), m_terrain->GetFastNormal(3, 2));

    int const live = Counters().liveVertexBuffers;
    m_terrain->PreDeviceReset();
    EXPECT_EQ(m_terrain->GetMapVertexBuffer(), nullptr);
    EXPECT_EQ(Counters().liveVertexBuffers, live - 1);
    m_terrain->PostDeviceReset();
    // The new buffer must match byte for byte, the raised corner included, so the edit has to live
    // in the terrain and not just in the buffer that was dropped.
    EXPECT_EQ(MapVertices(), before);
}

TEST_F(TerrainDevice, ClutterIndicesRepeatTheMeshOffsetPerCopy)
{
    m_terrain->New(8, 8);
    ASSERT_TRUE(m_terrain->AddLayer("records/terrain/quad.dbr"));
    Terrain::TerrainLayer const* layer = m_terrain->GetTerrainLayer(0);
    ASSERT_NE(layer->clutterIndexBuffer, nullptr);
    // 350 copies of 4 vertices need 1400 index values, well inside 16 bits, so every copy is
    // usable. At 6 indices a copy the buffer holds 2100.
    EXPECT_EQ(layer->clutterCopies, 350u);
    std::vector<uint16_t> const indices = ClutterIndices(0, 2100);
    ASSERT_EQ(indices.size(), 2100u);
    std::vector<uint16_t> const first(indices.begin(), indices.begin() + 6);
    EXPECT_EQ(first, (std::vector<uint16_t>{0, 1, 2, 1, 3, 2}));
    std::vector<uint16_t> const last(indices.end() - 6, indices.end());
    // The last copy is number 349 and starts at vertex 349 * 4 = 1396; the mesh's own indices are
    // added to that.
    EXPECT_EQ(last, (std::vector<uint16_t>{1396, 1397, 1398, 1397, 1399, 1398}));
}

TEST_F(TerrainDevice, LargeClutterMeshesWrapAndCountTheUsableCopies)
{
    m_terrain->New(8, 8);
    ASSERT_TRUE(m_terrain->AddLayer("records/terrain/many.dbr"));
    Terrain::TerrainLayer const* layer = m_terrain->GetTerrainLayer(0);
    // 65536 / 200: copy 327 would be the first to wrap.
    EXPECT_EQ(layer->clutterCopies, 327u);
    // The buffer still holds the indices of 350 copies; clutterCopies is what tells how many of
    // them can be drawn.
    std::vector<uint16_t> const indices = ClutterIndices(0, 2100);
    ASSERT_EQ(indices.size(), 2100u);
    EXPECT_EQ(indices[326 * 6 + 5], 326 * 200 + 199);
    // Copy 327 starts at 65400, which still fits, but its last vertex would be 65599 and wraps to
    // 63. Copy 349 ends at 69999, stored as 4463.
    EXPECT_EQ(indices[327 * 6 + 0], (327 * 200) % 65536);
    EXPECT_EQ(indices[349 * 6 + 5], (349 * 200 + 199) % 65536);
}

TEST_F(TerrainDevice, TransparentClutterAndPlainLayersHaveNoIndexBuffer)
{
    m_terrain->New(8, 8);
    ASSERT_TRUE(m_terrain->AddLayer("records/terrain/grass.dbr"));
    ASSERT_TRUE(m_terrain->AddLayer("records/terrain/sorted.dbr"));
    EXPECT_EQ(m_terrain->GetIndexBufferForLayer(0), nullptr);
    EXPECT_EQ(m_terrain->GetIndexBufferForLayer(1), nullptr);
    // Each layer has its opacity texture, one texel a cell.
    RenderTexture const* texture = m_terrain->GetLayerOpacityTexture(1);
    ASSERT_NE(texture, nullptr);
    // 8 is the number of cells, not the 9 corners that the map's vertices have.
    EXPECT_EQ(texture->GetWidth(), 8);
    EXPECT_EQ(texture->GetFormat(), RTF_A8);
}

// Changing a layer's type must give it the new type's clutter at once, not
// only after the next device reset.
TEST_F(TerrainDevice, ChangingALayersTypeRebuildsItsClutter)
{
    m_terrain->New(8, 8);
    ASSERT_TRUE(m_terrain->AddLayer("records/terrain/grass.dbr"));
    EXPECT_EQ(m_terrain->GetIndexBufferForLayer(0), nullptr);
    m_terrain->SetLayerTerrainType(0, "records/terrain/quad.dbr");
    ASSERT_NE(m_terrain->GetIndexBufferForLayer(0), nullptr);
    EXPECT_EQ(ClutterIndices(0, 6), (std::vector<uint16_t>{0, 1, 2, 1, 3, 2}));
    int const live = Counters().liveIndexBuffers;
    m_terrain->SetLayerTerrainType(0, "records/terrain/many.dbr");
    // The count stays level because the old type's buffer is released as the new one is made; a
    // leak would show as one more.
    EXPECT_EQ(Counters().liveIndexBuffers, live);
    // Both meshes begin with face {0, 1, 2}, so these indices alone cannot tell them apart. The
    // copy count can: 327 for this mesh, 350 for the quad.
    EXPECT_EQ(ClutterIndices(0, 3), (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(m_terrain->GetTerrainLayer(0)->clutterCopies, 327u);
    m_terrain->SetLayerTerrainType(0, "records/terrain/grass.dbr");
    EXPECT_EQ(m_terrain->GetIndexBufferForLayer(0), nullptr);
    EXPECT_EQ(Counters().liveIndexBuffers, live - 1);
}

TEST_F(TerrainDevice, GrassGeometryCacheKeepsSixteen)
{
    m_terrain->New(8, 8);
    int const live = Counters().liveDynamicVertexBuffers;
    std::vector<GrassObject::GrassGeometry> made;
    for (int i = 0; i < 17; ++i)
        made.push_back(m_terrain->CreateGrassGeometry(350, 4, 2));
    // Each geometry owns two dynamic vertex buffers, so 17 of them make 34.
    EXPECT_EQ(Counters().liveDynamicVertexBuffers, live + 34);
    // Kept for comparing addresses only; the buffer is deleted once the cache overflows.
    RenderDynamicVertexBuffer* const firstReleased = made[0].vertexBuffer;
    for (GrassObject::GrassGeometry& geometry : made)
        m_terrain->DestroyGrassGeometry(geometry);
    // Releasing the 17th pushes the oldest record out, which leaves 16 records with 32 buffers.
    EXPECT_EQ(m_terrain->GetNumCachedGrassGeometries(), 16u);
    EXPECT_EQ(Counters().liveDynamicVertexBuffers, live + 32);
    // Releasing a geometry also clears the caller's record, so that it cannot go on using buffers
    // the cache now owns.
    EXPECT_EQ(made[0].vertexBuffer, nullptr);
    // A matching request takes the oldest cached record; the released first
    // one is gone, so the second comes back.
    GrassObject::GrassGeometry again = m_terrain->CreateGrassGeometry(1, 4, 2);
    EXPECT_NE(again.vertexBuffer, firstReleased);
    EXPECT_EQ(m_terrain->GetNumCachedGrassGeometries(), 15u);
    // 6 in place of 4 matches no cached record, so two new buffers are made: 15 cached and 2 in
    // use give 34.
    GrassObject::GrassGeometry other = m_terrain->CreateGrassGeometry(350, 6, 2);
    EXPECT_EQ(m_terrain->GetNumCachedGrassGeometries(), 15u);
    EXPECT_EQ(Counters().liveDynamicVertexBuffers, live + 34);
    m_terrain->DestroyGrassGeometry(again);
    m_terrain->DestroyGrassGeometry(other);
    // Both geometries went back to the cache first, since emptying it would not reach buffers
    // still held by a caller.
    m_terrain->DestroyMapGeometry();
    EXPECT_EQ(m_terrain->GetNumCachedGrassGeometries(), 0u);
    EXPECT_EQ(Counters().liveDynamicVertexBuffers, live);
}

// Bump maps exist only from pixel shader version 5 on, and a reload asks
// for them again only on the generations that draw them.
TEST_F(TerrainDevice, BumpMapsFollowTheRenderGeneration)
{
    struct Case
    {
        RenderGenerationId generation;
        // Bump maps expected after the layer is added, and in the next field after the reload.
        unsigned loaded;
        unsigned reloaded;
    };
    Case const cases[] = {
        {RGI_R200, 0, 0},     {RGI_GEFORCE4, 0, 0},  {RGI_GEFORCE5, 1, 1},
        {RGI_GEFORCE6, 1, 1}, {RGI_DIRECTX11, 1, 1}, {RGI_GEFORCE3, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.generation));
        // Set before the layer is added, because loading the type is what decides whether the bump
        // map is read.
        m_graphics.SetGeneration(c.generation);
        m_terrain->New(4, 4);
        ASSERT_TRUE(m_terrain->AddLayer("records/terrain/bumpy.dbr"));
        TerrainType const* type = m_terrain->GetLayerTerrainType(0);
        EXPECT_EQ(type->GetNumTextures(), 1u);
        EXPECT_NE(type->GetBladeTexture(), nullptr);
        EXPECT_EQ(type->GetNumBumpMaps(), c.loaded);
        m_terrain->ReloadGenerationDependentData();
        EXPECT_EQ(type->GetNumBumpMaps(), c.reloaded);
        EXPECT_EQ(type->GetBumpMapTexture(0) != nullptr, c.reloaded == 1);
        // Unloaded so that the next case loads the type afresh under its own generation.
        m_terrain->Unload();
    }
}

TEST_F(TerrainDevice, UnloadGivesEveryResourceBack)
{
    HeadlessCounters const before = Counters();
    m_terrain->New(16, 16);
    ASSERT_TRUE(m_terrain->AddLayer("records/terrain/quad.dbr"));
    ASSERT_TRUE(m_terrain->AddLayer("records/terrain/grass.dbr"));
    GrassObject::GrassGeometry geometry = m_terrain->CreateGrassGeometry(10, 4, 2);
    // The released geometry waits in the cache, so Unload has to empty that as well for the
    // dynamic buffers to balance.
    m_terrain->DestroyGrassGeometry(geometry);
    // A full reset comes before the unload, so that the remade resources are counted too and not
    // just the first set.
    m_terrain->PreDeviceReset();
    m_terrain->PostDeviceReset();
    EXPECT_NE(m_terrain->GetIndexBufferForLayer(0), nullptr);
    EXPECT_NE(m_terrain->GetLayerOpacityTexture(1), nullptr);
    m_terrain->Unload();
    HeadlessCounters const after = Counters();
    EXPECT_EQ(after.liveVertexBuffers, before.liveVertexBuffers);
    EXPECT_EQ(after.liveIndexBuffers, before.liveIndexBuffers);
    EXPECT_EQ(after.liveTextures, before.liveTextures);
    EXPECT_EQ(after.liveDeclarations, before.liveDeclarations);
    EXPECT_EQ(after.liveDynamicVertexBuffers, before.liveDynamicVertexBuffers);
}

} // namespace
} // namespace GAME::Test
