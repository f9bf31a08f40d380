// Terrain patches over a placed actor's mesh: the map and geometry, the
// stored block, the layers following the terrain, the grass over the mesh,
// the passes, and the run-time form; with the ground shader both terrain
// forms answer.

#include "environment/TerrainPatch.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/IntVec3.h"
#include "core/ObjectManager.h"
#include "core/UniqueIdMap.h"
#include "environment/Terrain.h"
#include "environment/TerrainRT.h"
#include "environment/TerrainRenderInterfaceBase.h"
#include "graphics/RenderBuffers.h"
#include "scene/GraphicsMeshInstance.h"
#include "scene/GraphicsScene.h"
#include "tests/environment/GrassVertices.h"
#include "tests/environment/TerrainPassRunner.h"
#include "tests/scene/MeshFixture.h"
#include "tests/support/CollisionMeshWriter.h"
#include "tests/support/ObjectCleanup.h"
#include "tests/support/TerrainPatchBlock.h"
#include "tests/support/TerrainRecords.h"
#include "world/Actor.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace GAME::Test {
namespace {

// Tests terrain patches, pieces of painted ground and grass laid over a placed actor's mesh, from
// their geometry and stored block to their draw passes. The fixture builds a world of one region
// whose level has an editable terrain. A patch finds that terrain through SetCoords, takes its
// layers in InitialUpdate and builds vertices and grass in CreateGeometry; EditorPatch runs these
// steps in that order. Paint and Map write and read whole opacity maps, and DrawPass lists what
// one pass draws. Tests of the stored form feed Read directly and need no actor. Editor mode, map
// rendering and terrain quality belong to the shared engine, so TearDown puts them back.
constexpr char const* kPatchShaderFile = "shaders/terrain/terrainpatch.ssh";
constexpr char const* kPatchBladesType = "records/terrain/patchblades.dbr";
// A clutter type whose mesh the test writes.
constexpr char const* kPatchClutterType = "records/terrain/patchclutter.dbr";
constexpr char const* kPatchClutterMesh = "meshes/patchclutter.msh";

// Two quads at heights 1 and 2 with a gap between them: x 0 to 1.5 and 2.5
// to 4, z 0 to 2, drawn and collided alike; the box spans (0, 0, 0) to
// (4, 2, 2).
std::vector<uint8_t> PatchSteppedMesh()
{
    std::vector<MeshFileVertex> vertices(8);
    CollisionMeshLayout collision;
    // Left and right edge of the low quad, then of the high one; the gap runs from 1.5 to 2.5.
    float const xs[4] = {0.0f, 1.5f, 2.5f, 4.0f};
    for (int q = 0; q < 2; ++q) {
        float const y = q == 0 ? 1.0f : 2.0f;
        vertices[q * 4 + 0].position = Vec3(xs[q * 2], y, 0);
        vertices[q * 4 + 1].position = Vec3(xs[q * 2 + 1], y, 0);
        vertices[q * 4 + 2].position = Vec3(xs[q * 2], y, 2);
        vertices[q * 4 + 3].position = Vec3(xs[q * 2 + 1], y, 2);
        uint32_t const first = static_cast<uint32_t>(q * 4);
        // The strip's winding: (x0, z0), (x0, z1), (x1, z0).
        collision.faces.push_back({{first, first + 2, first + 1}, 5});
        collision.faces.push_back({{first + 2, first + 3, first + 1}, 5});
    }
    for (MeshFileVertex const& vertex : vertices)
        collision.vertices.push_back(vertex.position);
    // One node covers everything: centre (2, 1.5, 1) with half extents (2, 0.5, 1) spans x 0 to 4,
    // y 1 to 2 and z 0 to 2, and holds all four faces.
    collision.nodes.push_back({Vec3(2, 1.5f, 1), Vec3(2, 0.5f, 1), 0, 4, -1, -1});
    // These are the triangles of the collision mesh in the opposite winding: {0, 1, 2} here is {0,
    // 2, 1} there.
    std::vector<std::array<uint16_t, 3>> const faces = {{0, 1, 2}, {1, 3, 2}, {4, 5, 6}, {5, 7, 6}};
    // The box starts at y 0 although the lowest quad lies at 1, so heights above the box minimum
    // come out as 1 and 2, not 0 and 1.
    return MeshFileWriter()
        .Vertices(MeshFileLayout(false), vertices)
        .Faces(faces, {WholeFaceSet(4)})
        .Materials({{}})
        .BoundingBox(Vec3(0, 0, 0), Vec3(4, 2, 2))
        .CollisionMesh(MakeCollisionMesh(collision))
        .Bytes();
}

// The unit quad whose far corner leans: face {0, 1, 2} is level, face
// {1, 3, 2} has a normal of y 0.8 at vertex 3.
std::vector<uint8_t> PatchLeaningMesh()
{
    std::vector<MeshFileVertex> vertices = QuadVertices();
    // Still of unit length, but it brings the mean y of face {1, 3, 2} down to (1 + 0.8 + 1) / 3,
    // about 0.93, while face {0, 1, 2} stays at 1.
    vertices[3].normal = Vec3(0.6f, 0.8f, 0);
    return MeshFileWriter()
        .Vertices(MeshFileLayout(false), vertices)
        .Faces(QuadFaces(), {WholeFaceSet(2)})
        .Materials({{}})
        .BoundingBox(Vec3(0, 0, 0), Vec3(1, 1, 1))
        .Bytes();
}

// Owns the world and the one patch under test. The raw pointers to region, terrain and actor are
// borrowed from that world and are valid until TearDown unloads it.
class TerrainPatchTest : public MeshFixture
{
protected:
    void SetUp() override
    {
        MeshFixture::SetUp();
        // DrawPass reads the recorded draws, so recording has to be on before anything is drawn.
        m_control.SetDrawRecording(m_device, true);
        DestroyEveryObject();
        UniqueIdMap::Destroy();
        // Empty shader files are enough: the tests look at which shader is chosen and what is
        // drawn, not at pixels. Without them GetShader2 and GetLayerShader would have nothing to
        // answer with.
        for (char const* shader :
             {kPatchShaderFile, TerrainRenderInterfaceBase::kLowQualityShader,
              TerrainRenderInterfaceBase::kMediumQualityShader, TerrainRenderInterfaceBase::kHighQualityShader,
              TerrainRenderInterfaceBase::kGrassShader, TerrainRenderInterfaceBase::kClutterShader})
            WriteShader(shader, {});
        WriteData("meshes/stepped.msh", PatchSteppedMesh());
        WriteData("meshes/leaning.msh", PatchLeaningMesh());
        m_records
            .AddType(kPatchBladesType,
                     {TerrainRecords::Text("BladeTextureFileName", "terrain/blades.tex"),
                      TerrainRecords::Floats("BladeHeight", {2.0f}), TerrainRecords::Ints("MinimumBladeOpacity", {10})})
            .AddType(kPatchClutterType, {TerrainRecords::Text("BladeTextureFileName", "terrain/blades.tex"),
                                         TerrainRecords::Text("clutterMesh", kPatchClutterMesh)})
            .AddRecord("records/stepped.dbr", "Actor", {TerrainRecords::Text("mesh", "meshes/stepped.msh")})
            .AddRecord("records/leaning.dbr", "Actor", {TerrainRecords::Text("mesh", "meshes/leaning.msh")})
            .Install(m_engine);
        // Remembered for TearDown, since the quality outlives the test. The tests start at 2, the
        // setting that selects the high quality shader.
        m_quality = m_graphics.GetTerrainQuality();
        m_graphics.SetTerrainQuality(2);

        m_world = m_engine.MakeWorld();
        // A negative region offset: the ground coordinates keep the sign of
        // what they are taken from.
        int const index = m_world->AddRegion("levels/patch.lvl", IntVec3(-2048, 0, 0),
                                             ABBox(Vec3(), Vec3(512, 512, 512)), RegionId());
        m_region = m_world->GetRegion(index);
        auto* level = new Level(m_region);
        level->NewTerrain(32, 32);
        m_region->SetLevel(level);
        // Guards the cast below, which is unchecked and holds only for the editable form.
        ASSERT_EQ(level->GetTerrain()->GetTerainType(), TerrainBase::TERRAIN_EDITABLE);
        m_terrain = static_cast<Terrain*>(level->GetTerrain());
        m_scene.SetRegionToSceneCoords(m_region, Coords());
    }
    void TearDown() override
    {
        // The patch refers to the actor and the terrain, so it goes before the world that holds
        // them is unloaded.
        m_patch.reset();
        m_scene.Release();
        m_engine.SetEditorMode(false);
        m_engine.SetMapRendering(false);
        m_graphics.SetTerrainQuality(m_quality);
        m_world->Unload();
        DestroyEveryObject();
        UniqueIdMap::Destroy();
        MeshFixture::TearDown();
    }

    Actor* PlaceActor(char const* record, Vec3 const& position)
    {
        // EXPECT is used with an early return because ASSERT cannot be used in a function that
        // returns a value. Callers that use the actor directly have to check for null.
        Actor* actor = ObjectManager::Get()->CreateObjectFromFile<Actor>(record);
        EXPECT_NE(actor, nullptr);
        if (actor == nullptr)
            return nullptr;
        // The mesh must be loaded by now, as the patches build their geometry from it straight
        // after the actor is placed.
        if (GraphicsMesh const* mesh = actor->GetMeshInstance()->GetMesh())
            mesh->EnsureAvailable();
        EXPECT_TRUE(m_world->AddEntity(actor, WorldCoords(m_region, Coords::Translation(position)), false));
        return actor;
    }

    // An editor patch over the stepped actor, its layers named after the
    // terrain's, of (2 x size) texels: the host names the layers first, so
    // that the geometry grows their grass.
    template <class Patch = TerrainPatch>
    Patch& EditorPatch(Vec3 const& size, float angle = 1.0f, Vec3 const& at = Vec3(10, 0, 20))
    {
        m_engine.SetEditorMode(true);
        m_actor = PlaceActor("records/stepped.dbr", at);
        auto patch = std::make_unique<Patch>(m_actor, angle);
        // m_patch holds the base type, so the reference keeps the type asked for and stays valid
        // once the pointer has moved.
        Patch& made = *patch;
        m_patch = std::move(patch);
        // The terrain is looked up from the coordinates, so this has to come before InitialUpdate,
        // which names the layers after that terrain.
        made.SetCoords(m_actor->GetCoords());
        EXPECT_EQ(made.GetTerrain(), m_terrain);
        made.InitialUpdate();
        EXPECT_TRUE(made.CreateGeometry(size, m_actor->GetMeshInstance(), Vec3(1, 1, 1), false));
        return made;
    }

    void Paint(TerrainPatch& patch, int layer, uint8_t value)
    {
        std::vector<uint8_t> const bytes(static_cast<size_t>(patch.GetWidth() * patch.GetDepth()), value);
        // The upper bounds are exclusive, so width and depth cover the whole map. The bytes are
        // packed row by row, x first.
        patch.SetOpacity(layer, 0, 0, patch.GetWidth(), patch.GetDepth(), bytes.data());
    }

    std::vector<uint8_t> Map(TerrainPatch const& patch, int layer) const
    {
        // GetOpacity leaves the output alone when it refuses, so a layer without a map shows up as
        // 0xEE and cannot pass for one that is all zero.
        std::vector<uint8_t> out(static_cast<size_t>(patch.GetWidth() * patch.GetDepth()), 0xEE);
        patch.GetOpacity(layer, 0, 0, patch.GetWidth(), patch.GetDepth(), out.data());
        return out;
    }

    static std::vector<uint8_t> Written(TerrainPatch const& patch)
    {
        BinaryWriter writer(size_t{64});
        patch.Write(writer);
        return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
    }

    // The labels of the draws one pass makes.
    std::vector<std::string> DrawPass(TerrainPatch const& patch, int passIndex)
    {
        // Cleared so that the log holds the draws of this pass and none from earlier ones.
        m_control.ClearDrawLog(m_device);
        // The marker keeps a missing shader apart from a pass that rightly draws nothing, which
        // gives an empty list.
        if (!RunTerrainPass(patch, passIndex, m_graphics.GetCanvas(), m_scene))
            return {"no shader"};
        std::vector<std::string> labels;
        for (unsigned i = 0; i < m_control.GetDrawCount(m_device); ++i) {
            HeadlessDrawRecord const record = m_control.GetDraw(m_device, i);
            labels.push_back(record.objectName != nullptr ? record.objectName : "");
        }
        return labels;
    }

    TerrainRecords m_records;
    int m_quality = 0;
    World* m_world = nullptr;
    Region* m_region = nullptr;
    Terrain* m_terrain = nullptr;
    // Set by EditorPatch; tests that place their own actor leave it null.
    Actor* m_actor = nullptr;
    std::unique_ptr<TerrainPatch> m_patch;
    GraphicsScene m_scene{nullptr};
};

TEST_F(TerrainPatchTest, MapIsTwoTexelsAUnitAndGrowsAroundItsCentre)
{
    ASSERT_TRUE(m_terrain->AddLayer(kPatchBladesType));
    // Two texels a unit: 2.3 gives 4.6 and so 5 columns, 1.0 gives 2 rows. The height of 9 has no
    // part in the map's size.
    TerrainPatch& patch = EditorPatch(Vec3(2.3f, 9.0f, 1.0f));
    EXPECT_EQ(patch.GetWidth(), 5);
    EXPECT_EQ(patch.GetDepth(), 2);
    ASSERT_EQ(patch.GetNumLayers(), 1u);
    std::vector<uint8_t> const old = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    patch.SetOpacity(0, 0, 0, 5, 2, old.data());

    ASSERT_TRUE(patch.CreateGeometry(Vec3(3.5f, 0, 2.0f), m_actor->GetMeshInstance(), Vec3(1, 1, 1), false));
    ASSERT_EQ(patch.GetWidth(), 7);
    ASSERT_EQ(patch.GetDepth(), 4);
    // The map grows by two each way, so the old texels move in by (7 - 5) / 2 = 1 column and (4 -
    // 2) / 2 = 1 row. Old texel 0 lands at index 8, and the new border is zero.
    std::vector<uint8_t> expected(28, 0);
    for (int z = 0; z < 2; ++z)
        for (int x = 0; x < 5; ++x)
            expected[static_cast<size_t>((z + 1) * 7 + x + 1)] = old[static_cast<size_t>(z * 5 + x)];
    EXPECT_EQ(Map(patch, 0), expected);
    EXPECT_TRUE(patch.GetLayer(0)->painted);
    EXPECT_NE(patch.GetLayer(0)->texture, nullptr);
}

TEST_F(TerrainPatchTest, KeepsFacesUpToTheSlopeAndLiftsTheVertices)
{
    ASSERT_TRUE(m_terrain->AddLayer(kPatchBladesType));
    m_engine.SetEditorMode(true);
    // Rounded to (10, 0, 21): ground offsets ((10 - 2048) mod 10) x 0.1 =
    // -0.8 and (21 mod 10) x 0.1.
    Actor* actor = PlaceActor("records/leaning.dbr", Vec3(10.4f, 0, 20.6f));
    ASSERT_NE(actor, nullptr);
    // A slope of 0: a face passes only when its normals' mean y is exactly
    // 1, the equal case.
    m_patch = std::make_unique<TerrainPatch>(actor, 0.0f);
    m_patch->SetCoords(actor->GetCoords());
    // The scale of (2, 1, 2) makes the unit quad two units wide and deep, which the positions and
    // normals below must reflect.
    ASSERT_TRUE(m_patch->CreateGeometry(Vec3(2, 0, 1), actor->GetMeshInstance(), Vec3(2, 1, 2), false));
    // All four vertices stay although one face is dropped, so vertex 3 can still be checked below
    // without a face that uses it.
    ASSERT_EQ(m_patch->GetNumVertices(), 4);
    ASSERT_EQ(m_patch->GetNumTriangles(), 1);
    // The second index tells the two faces apart: 1 in the level face {0, 1, 2}, 3 in the dropped
    // {1, 3, 2}.
    EXPECT_EQ(m_patch->GetFaces()[0].index[1], 1);
    EXPECT_NE(m_patch->GetVertexBuffer(), nullptr);

    struct Case
    {
        int vertex;
        Vec3 position;
        Vec3 normal;
    };
    // Vertex 3 lies at 10.4 + 1 * 2 = 12.4 and 20.6 + 1 * 2 = 22.6. Its normal x of 0.6 is doubled
    // to 1.2 by the scale, and both vertices are lifted by 0.01.
    Case const cases[] = {
        {0, Vec3(10.4f, 0.01f, 20.6f), Vec3(0, 1, 0)},
        {3, Vec3(12.4f, 0.01f, 22.6f), Vec3(1.2f, 0.8f, 0)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.vertex);
        TerrainPatch::Vertex const& v = m_patch->GetVertices()[static_cast<size_t>(c.vertex)];
        EXPECT_NEAR(v.position.x, c.position.x, 1e-5f);
        EXPECT_NEAR(v.position.y, c.position.y, 1e-6f);
        EXPECT_NEAR(v.position.z, c.position.z, 1e-5f);
        // Scaled and not normalised.
        EXPECT_NEAR(v.normal.x, c.normal.x, 1e-6f);
        EXPECT_NEAR(v.normal.y, c.normal.y, 1e-6f);
        // Texture coordinates are measured from the rounded position (10, 21), not from the
        // actor's own. Vertex 0 has s 0.4 and t -0.4, giving ground (-0.76, 0.06) and opacity
        // (0.6, 0.3).
        float const s = c.position.x - 10.0f;
        float const t = c.position.z - 21.0f;
        EXPECT_NEAR(v.ground[0], s * 0.1f - 0.8f, 1e-5f);
        EXPECT_NEAR(v.ground[1], t * 0.1f + 0.1f, 1e-5f);
        EXPECT_NEAR(v.opacity[0], s / 4.0f + 0.5f, 1e-5f);
        EXPECT_NEAR(v.opacity[1], t / 2.0f + 0.5f, 1e-5f);
    }
}

TEST_F(TerrainPatchTest, BlockComesBackAsWrittenAndFollowsTheModeRules)
{
    ASSERT_TRUE(m_terrain->AddLayer(kPatchBladesType));
    ASSERT_TRUE(m_terrain->AddLayer("records/terrain/dirt.dbr"));
    ASSERT_TRUE(m_terrain->AddLayer("records/terrain/stone.dbr"));
    TerrainPatch& patch = EditorPatch(Vec3(2.0f, 0, 1.5f));
    ASSERT_EQ(patch.GetNumLayers(), 3u);
    // 4 x 3 texels. Two different values at scattered places would show a swapped axis or shifted
    // row, which an even coat of paint would hide. Layer 1 stays unpainted on purpose.
    std::vector<uint8_t> painted(12, 0);
    painted[5] = 200;
    painted[11] = 17;
    patch.SetOpacity(0, 0, 0, 4, 3, painted.data());
    Paint(patch, 2, 99);
    std::vector<uint8_t> const block = Written(patch);

    for (bool editor : {false, true}) {
        SCOPED_TRACE(editor);
        m_engine.SetEditorMode(editor);
        // Reading needs neither an actor nor a terrain; the size and the layers come from the
        // block alone.
        TerrainPatch copy(nullptr, 1.0f);
        BinaryReader reader(block.data(), block.size());
        ASSERT_TRUE(copy.Read(reader));
        // Nothing may be left over, as data that follows the block in a larger stream would
        // otherwise be read from the wrong place.
        EXPECT_EQ(reader.GetRemaining(), 0u);
        EXPECT_EQ(copy.GetWidth(), 4);
        EXPECT_EQ(copy.GetDepth(), 3);
        ASSERT_EQ(copy.GetNumLayers(), 3u);
        EXPECT_EQ(Map(copy, 0), painted);
        EXPECT_EQ(Map(copy, 2), std::vector<uint8_t>(12, 99));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(copy.GetLayer(i)->painted, i != 1) << i;
            // Names are not part of the block. They are given later, when the patch meets its
            // terrain.
            EXPECT_TRUE(copy.GetLayer(i)->name.empty());
        }
        // The unpainted record of version 2: a zeroed map in the editor,
        // none in the game.
        EXPECT_EQ(copy.GetLayer(1)->opacity != nullptr, editor);
        if (editor) {
            EXPECT_EQ(Map(copy, 1), std::vector<uint8_t>(12, 0));
        }
    }

    // An older record keeps its bytes in the editor, unpainted or not, and
    // drops the unpainted ones in the game.
    std::vector<uint8_t> const older = MakeTerrainPatchBlock(1, 2, 2, {{0, {9, 8, 7, 6}}, {1, {0, 0, 0, 1}}});
    for (bool editor : {false, true}) {
        SCOPED_TRACE(editor);
        m_engine.SetEditorMode(editor);
        TerrainPatch copy(nullptr, 1.0f);
        BinaryReader reader(older.data(), older.size());
        ASSERT_TRUE(copy.Read(reader));
        ASSERT_EQ(copy.GetNumLayers(), 2u);
        // Layer 0 is marked unpainted yet carries 9, 8, 7, 6, so the flag and not the bytes
        // decides what the game drops.
        EXPECT_EQ(copy.GetLayer(0)->opacity != nullptr, editor);
        if (editor) {
            EXPECT_EQ(Map(copy, 0), (std::vector<uint8_t>{9, 8, 7, 6}));
        }
        EXPECT_EQ(Map(copy, 1), (std::vector<uint8_t>{0, 0, 0, 1}));
    }
}

TEST_F(TerrainPatchTest, ShortOrOversizedBlocksAreRefusedWithoutChange)
{
    std::vector<uint8_t> const whole =
        MakeTerrainPatchBlock(2, 3, 2, {{1, {1, 2, 3, 4, 5, 6}}, {0, {}}, {1, {6, 5, 4, 3, 2, 1}}});
    std::vector<uint8_t> const older = MakeTerrainPatchBlock(7, 3, 2, {{0, {1, 2, 3, 4, 5, 6}}});
    struct Case
    {
        char const* what;
        std::vector<uint8_t> bytes;
    };
    // Each block claims more than it holds. 4000 x 4000 asks for 16,000,000 bytes where 3 are
    // present, and 1000 layers are claimed with one written. -2 x -3 multiplies to 6, exactly the
    // bytes given, so the sign itself has to be checked. 65536 x 65536 is 2^32, which becomes 0
    // when counted in 32 bits.
    std::vector<Case> cases = {
        {"map past the data", MakeTerrainPatchBlock(2, 4000, 4000, {{1, {1, 2, 3}}})},
        {"more layers than words", MakeTerrainPatchBlock(2, 1, 1, {{0, {}}}, 1000)},
        {"negative width", MakeTerrainPatchBlock(1, -2, -3, {{0, {1, 2, 3, 4, 5, 6}}})},
        {"maps too large for the editor", MakeTerrainPatchBlock(2, 65536, 65536, {{0, {}}, {0, {}}})},
    };
    // Every length short of the whole block is tried, the empty one included, so that each field
    // and map is cut at each of its bytes.
    for (size_t cut = 0; cut < whole.size(); ++cut)
        cases.push_back({"cut", std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut))});
    for (size_t cut = 0; cut < older.size(); ++cut)
        cases.push_back({"older cut", std::vector<uint8_t>(older.begin(), older.begin() + static_cast<long>(cut))});
    for (bool editor : {false, true}) {
        m_engine.SetEditorMode(editor);
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(std::string(cases[i].what) + " " + std::to_string(i) + (editor ? " editor" : " game"));
            TerrainPatch patch(nullptr, 1.0f);
            // Held in a buffer of its own size, so that a read past it is
            // caught.
            auto const copy = std::make_unique<uint8_t[]>(cases[i].bytes.size());
            std::copy(cases[i].bytes.begin(), cases[i].bytes.end(), copy.get());
            BinaryReader reader(copy.get(), cases[i].bytes.size());
            EXPECT_FALSE(patch.Read(reader));
            EXPECT_EQ(patch.GetNumLayers(), 0u);
            EXPECT_EQ(patch.GetWidth(), 0);
            // A refused read also puts the reader back where it started, and the patch keeps no
            // layers or size from the part that was read.
            EXPECT_EQ(reader.GetPosition(), 0u);
        }
    }
    // The uncut block is accepted, which shows that the refusals above come from the cuts and not
    // from the block's contents.
    TerrainPatch patch(nullptr, 1.0f);
    BinaryReader reader(whole.data(), whole.size());
    EXPECT_TRUE(patch.Read(reader));
}

TEST_F(TerrainPatchTest, OpacityOutsideALayersMapChangesNothing)
{
    // In the game an unpainted layer gets no map, which the first case below depends on.
    m_engine.SetEditorMode(false);
    std::vector<uint8_t> const block = MakeTerrainPatchBlock(2, 3, 2, {{0, {}}, {1, {1, 2, 3, 4, 5, 6}}});
    TerrainPatch patch(nullptr, 1.0f);
    BinaryReader reader(block.data(), block.size());
    ASSERT_TRUE(patch.Read(reader));
    ASSERT_EQ(patch.GetLayer(0)->opacity, nullptr);
    // 64 bytes are more than the largest rectangle tried, 3 x 3, so a call that wrongly goes ahead
    // stays inside the test's buffers and shows up as a changed value.
    std::vector<uint8_t> const ones(64, 1);
    struct Case
    {
        int layer, x0, z0, x1, z1;
    };
    Case const cases[] = {
        {0, 0, 0, 3, 2},  // the layer has no map
        {2, 0, 0, 3, 2},  // no such layer
        {-1, 0, 0, 3, 2}, // no such layer
        {1, 0, 0, 4, 2},  // wider than the map
        {1, 0, 0, 3, 3},  // deeper than the map
        {1, -1, 0, 2, 2}, // left of it
        {1, 2, 1, 1, 2},  // turned inside out
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.layer * 100 + c.x0 * 10 + c.x1);
        // The same rectangle is written and then read: the write must leave the patch as it was,
        // and the read must leave the output at its filler.
        patch.SetOpacity(c.layer, c.x0, c.z0, c.x1, c.z1, ones.data());
        std::vector<uint8_t> out(64, 0xEE);
        patch.GetOpacity(c.layer, c.x0, c.z0, c.x1, c.z1, out.data());
        EXPECT_EQ(out, std::vector<uint8_t>(64, 0xEE));
    }
    // The refused write must not create a map for the layer or mark it painted either.
    EXPECT_EQ(patch.GetLayer(0)->opacity, nullptr);
    EXPECT_FALSE(patch.GetLayer(0)->painted);
    EXPECT_EQ(Map(patch, 1), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(TerrainPatchTest, LayersFollowTheTerrainByName)
{
    ASSERT_TRUE(m_terrain->AddLayer(kPatchBladesType));
    ASSERT_TRUE(m_terrain->AddLayer("records/terrain/dirt.dbr"));
    TerrainPatch& patch = EditorPatch(Vec3(1, 0, 1));
    ASSERT_EQ(patch.GetNumLayers(), 2u);
    EXPECT_EQ(patch.GetLayer(0)->name, kPatchBladesType);
    EXPECT_EQ(patch.GetLayer(1)->name, "records/terrain/dirt.dbr");
    Paint(patch, 0, 10);
    Paint(patch, 1, 20);

    // Stored layers take the terrain's names on the first update.
    ASSERT_TRUE(m_terrain->AddLayer("records/terrain/stone.dbr"));
    // Each stored layer has its own value, so that the value tells later which map was kept.
    std::vector<uint8_t> const block =
        MakeTerrainPatchBlock(2, 2, 2, {{1, {1, 1, 1, 1}}, {1, {2, 2, 2, 2}}, {1, {3, 3, 3, 3}}});
    TerrainPatch twins(m_actor, 1.0f);
    BinaryReader reader(block.data(), block.size());
    ASSERT_TRUE(twins.Read(reader));
    // Read comes first, then the coordinates that find the terrain, then InitialUpdate, which
    // names the stored layers in the terrain's order.
    twins.SetCoords(m_actor->GetCoords());
    ASSERT_EQ(twins.GetTerrain(), m_terrain);
    twins.InitialUpdate();
    ASSERT_EQ(twins.GetNumLayers(), 3u);
    EXPECT_EQ(twins.GetLayer(2)->name, "records/terrain/stone.dbr");
    // The terrain's first layer turns to stone too: two patch layers are
    // named alike...
    m_terrain->SetLayerTerrainType(0, "records/terrain/stone.dbr");
    twins.Update(10);
    EXPECT_EQ(twins.GetLayer(0)->name, "records/terrain/stone.dbr");
    EXPECT_EQ(twins.GetLayer(2)->name, "records/terrain/stone.dbr");
    // ...and when the terrain keeps one stone layer, it takes over the
    // first of them.
    m_terrain->DeleteLayer(2);
    m_terrain->DeleteLayer(1);
    twins.Update(10);
    ASSERT_EQ(twins.GetNumLayers(), 1u);
    // All ones is the first stone layer's map; the other stone layer held 3.
    EXPECT_EQ(Map(twins, 0), std::vector<uint8_t>(4, 1));
    // A layer the patch does not have comes in unpainted, in the terrain's
    // order.
    ASSERT_TRUE(m_terrain->AddLayer("records/terrain/sand.dbr"));
    twins.Update(10);
    ASSERT_EQ(twins.GetNumLayers(), 2u);
    EXPECT_EQ(twins.GetLayer(0)->name, "records/terrain/stone.dbr");
    EXPECT_EQ(Map(twins, 0), std::vector<uint8_t>(4, 1));
    EXPECT_EQ(twins.GetLayer(1)->name, "records/terrain/sand.dbr");
    EXPECT_EQ(Map(twins, 1), std::vector<uint8_t>(4, 0));
    EXPECT_FALSE(twins.GetLayer(1)->painted);
}

TEST_F(TerrainPatchTest, InterpolationLeavesTheLastColumnAndHolesHaveNoHeight)
{
    // Rows run against z: row 1 is z 0, blended toward row 0 as z grows
    // from its fraction... and read whole from row 0 at a whole z.
    std::vector<uint8_t> const map = {0, 0, 100, 255, 80, 0, 100, 255};
    std::vector<uint8_t> const block = MakeTerrainPatchBlock(2, 4, 2, {{1, map}});
    TerrainPatch patch(nullptr, 1.0f);
    BinaryReader reader(block.data(), block.size());
    ASSERT_TRUE(patch.Read(reader));
    struct Case
    {
        float x, z, expected;
    };
    // At x 2.5, blending with the last column would give 177.5 and not 100. In column 0 the result
    // is 80 times the fraction of z: 40 at 0.5 and 20 at 0.25.
    Case const cases[] = {
        {2.0f, 0.0f, 100.0f}, // on the texel
        {2.5f, 0.0f, 100.0f}, // x = width - 2: the last column is not blended
        {1.5f, 0.0f, 50.0f},  // halfway to column 2
        {0.0f, 0.5f, 40.0f},  // halfway between the rows
        {0.0f, 0.25f, 20.0f}, // a quarter of the way
    };
    for (Case const& c : cases)
        EXPECT_FLOAT_EQ(patch.GetLayerOpacityInterpolated(0, c.x, c.z), c.expected) << c.x << " " << c.z;

    ASSERT_TRUE(m_terrain->AddLayer(kPatchBladesType));
    TerrainPatch& over = EditorPatch(Vec3(4, 0, 2));
    // Box minimum (10, 0, 20): x 1 is on the low quad, 2 over the gap, 3 on
    // the high one, 5 past the mesh.
    EXPECT_FLOAT_EQ(over.GetHeight(1.0f, 1.0f), 1.0f);
    // Infinity stands for no ground, so that a hole cannot be taken for ground at height 0.
    EXPECT_TRUE(std::isinf(over.GetHeight(2.0f, 1.0f)));
    EXPECT_FLOAT_EQ(over.GetHeight(3.0f, 1.0f), 2.0f);
    EXPECT_TRUE(std::isinf(over.GetHeight(5.0f, 1.0f)));
}

TEST_F(TerrainPatchTest, GrassStandsOnTheMeshAndNotOverItsHoles)
{
    ASSERT_TRUE(m_terrain->AddLayer(kPatchBladesType));
    TerrainPatch& patch = EditorPatch(Vec3(4, 0, 2));
    ASSERT_EQ(patch.GetWidth(), 8);
    ASSERT_EQ(patch.GetDepth(), 4);
    ASSERT_EQ(patch.GetNumGrassBlocks(), 1u);
    // The block exists as soon as the geometry does, but a map of zeros grows no blades.
    EXPECT_EQ(patch.GetGrassBlockByIndex(0)->bladeCount, 0);
    Paint(patch, 0, 255);
    // Fetched again after painting, which grows the grass without a further call from the host.
    GrassObject::GrassBlock const* block = patch.GetGrassBlockByIndex(0);
    ASSERT_NE(block, nullptr);
    ASSERT_GT(block->bladeCount, 0);
    EXPECT_LE(block->bladeCapacity, TerrainPatch::maxNumGrassPlanes);
    std::vector<GrassVertex> const vertices = ReadGrassVertices(*block);
    ASSERT_EQ(vertices.size(), static_cast<size_t>(block->bladeCount) * 4u);
    Vec3 const offset = patch.GetGrassOffset();
    // 12 is the middle of the box along x, 10 + 4 / 2.
    EXPECT_FLOAT_EQ(offset.x, 12.0f - 4.0f);
    // Counted so that the loop cannot pass with one of the quads left bare.
    int low = 0;
    int high = 0;
    for (size_t b = 0; b < vertices.size(); b += 4) {
        // The base corners' midpoint is the lattice point moved by the
        // offset; its height is the mesh's under the box minimum plus x.
        float const bx = (vertices[b + 2].position[0] + vertices[b + 3].position[0]) * 0.5f;
        float const y = vertices[b + 2].position[1];
        float const x = bx - offset.x;
        SCOPED_TRACE(x);
        if (x <= 1.5f) {
            EXPECT_FLOAT_EQ(y, 1.0f);
            ++low;
        } else {
            // A blade with x between 1.5 and 2.5 would stand over the gap and fails here.
            EXPECT_GE(x, 2.5f);
            EXPECT_LE(x, 4.0f);
            EXPECT_FLOAT_EQ(y, 2.0f);
            ++high;
        }
    }
    EXPECT_GT(low, 0);
    EXPECT_GT(high, 0);
}

// A patch holds 3,000 copies of its layers' clutter: of a mesh of 44,740
// vertices, 4,295,040,000 bytes of vertices, past the 32 bits a device
// buffer's size has (counted in 32, a buffer of 72,704 bytes that the first
// copy would overrun). That layer is left without grass, logged, and the
// device is asked for nothing; the blades of the layer beside it grow.
TEST_F(TerrainPatchTest, ClutterTooLargeForADeviceBufferLeavesItsLayerWithoutGrass)
{
    // At 32 bytes a vertex, one vertex less would give 4,294,944,000 bytes and still fit below
    // 2^32, so this is the smallest mesh that goes over.
    std::vector<MeshFileVertex> clutter(44740);
    for (size_t i = 0; i < clutter.size(); ++i)
        clutter[i].position = Vec3(static_cast<float>(i % 100) * 0.01f, 0, 0);
    // Written before the layer is added, because the layer's type names this mesh.
    WriteData(kPatchClutterMesh, PlainMeshBytes(clutter, {{0, 1, 2}}));
    ASSERT_TRUE(m_terrain->AddLayer(kPatchBladesType));
    ASSERT_TRUE(m_terrain->AddLayer(kPatchClutterType));
    // Cleared after the layers are added, so that the count below covers what the patch logs.
    m_engine.ClearMessages();
    HeadlessCounters const before = Counters();
    TerrainPatch& patch = EditorPatch(Vec3(16, 0, 16));
    EXPECT_EQ(Counters().invalidCalls, before.invalidCalls);
    // The two buffers are the blades' vertex buffer and offset buffer; the clutter adds none.
    EXPECT_EQ(Counters().liveDynamicVertexBuffers, before.liveDynamicVertexBuffers + 2);
    // The skipped layer keeps an empty block, so that the grass blocks still match the layers by
    // index.
    ASSERT_EQ(patch.GetNumGrassBlocks(), 2u);
    GrassObject::GrassBlock const* blades = patch.GetGrassBlockByIndex(0);
    GrassObject::GrassBlock const* skipped = patch.GetGrassBlockByIndex(1);
    EXPECT_EQ(blades->bladeCapacity, TerrainPatch::maxNumGrassPlanes);
    EXPECT_NE(blades->geometry.vertexBuffer, nullptr);
    EXPECT_EQ(skipped->bladeCapacity, 0);
    EXPECT_EQ(skipped->geometry.vertexBuffer, nullptr);
    EXPECT_EQ(skipped->geometry.offsetBuffer, nullptr);
    std::vector<std::string> logged;
    // Filtered by the type's record name, which the message must contain; other messages do not
    // count.
    for (RecordingEngine::Message const& message : m_engine.Messages()) {
        if (message.text.find(kPatchClutterType) != std::string::npos)
            logged.push_back(message.text);
    }
    EXPECT_EQ(logged.size(), 1u);

    // Painted, the blades grow and the clutter stays away.
    Paint(patch, 0, 255);
    // Painting regrows the grass, which must not make the skipped layer try for its buffers again.
    EXPECT_GT(patch.GetGrassBlockByIndex(0)->bladeCount, 0);
    EXPECT_EQ(patch.GetGrassBlockByIndex(1)->bladeCount, 0);
    EXPECT_EQ(Counters().invalidCalls, before.invalidCalls);
}

TEST_F(TerrainPatchTest, PassesDrawPaintedLayersAndGrassOnlyWhenAsked)
{
    ASSERT_TRUE(m_terrain->AddLayer(kPatchBladesType));
    ASSERT_TRUE(m_terrain->AddLayer("records/terrain/dirt.dbr"));
    TerrainPatch& patch = EditorPatch(Vec3(4, 0, 2));
    Paint(patch, 0, 255);
    // The stencil and outline styles get no passes at all, so a patch does not show up in either.
    EXPECT_EQ(patch.GetNumRenderPasses(Name::Create("stencilStyle"), RenderGenerationId{}), 0);
    EXPECT_EQ(patch.GetNumRenderPasses(Name::Create("outlineStyle"), RenderGenerationId{}), 0);
    EXPECT_EQ(patch.GetNumRenderPasses(Name::Create("Default"), RenderGenerationId{}), 6);
    Name const style = Name::Create("Default");
    // For the same third argument, pass 1 sorts one after pass 0, and grass pass 3 sorts ahead of
    // both.
    EXPECT_EQ(patch.GetRenderPassSortOrder(1, style, 2, RenderGenerationId{}), 120);
    EXPECT_EQ(patch.GetRenderPassSortOrder(0, style, 2, RenderGenerationId{}), 119);
    EXPECT_EQ(patch.GetRenderPassSortOrder(3, style, 2, RenderGenerationId{}), 100);

    using Labels = std::vector<std::string>;
    m_scene.SetRenderFlags(TerrainRenderInterfaceBase::kGroundRenderFlag |
                           TerrainRenderInterfaceBase::kGrassRenderFlag);
    EXPECT_EQ(DrawPass(patch, 0), Labels{"TerrainPatch"});
    // Only the painted one of the two layers.
    EXPECT_EQ(DrawPass(patch, 1), Labels{"TerrainPatch"});
    // An opacity as low as 3 is enough to count as painted, and the layer then gets a draw of its
    // own.
    Paint(patch, 1, 3);
    EXPECT_EQ(DrawPass(patch, 1), (Labels{"TerrainPatch", "TerrainPatch"}));
    EXPECT_EQ(DrawPass(patch, 3), Labels{"TerrainPatchGrass"});
    EXPECT_EQ(DrawPass(patch, 5), Labels{"TerrainPatchGrass"});
    EXPECT_EQ(DrawPass(patch, 2), Labels{});
    EXPECT_EQ(DrawPass(patch, 4), Labels{});
    // Rendering a map leaves out the grass although the scene's flags still ask for it. It is
    // switched off again so that the last two checks depend on the flags alone.
    m_engine.SetMapRendering(true);
    EXPECT_EQ(DrawPass(patch, 5), Labels{});
    m_engine.SetMapRendering(false);
    m_scene.SetRenderFlags(TerrainRenderInterfaceBase::kGroundRenderFlag);
    EXPECT_EQ(DrawPass(patch, 3), Labels{});
    EXPECT_EQ(DrawPass(patch, 5), Labels{});
}

TEST_F(TerrainPatchTest, DeviceResetKeepsTheOpacityAndRemakesTheRest)
{
    ASSERT_TRUE(m_terrain->AddLayer(kPatchBladesType));
    TerrainPatch& patch = EditorPatch(Vec3(4, 0, 2));
    Paint(patch, 0, 255);
    patch.PreDeviceReset();
    EXPECT_EQ(patch.GetVertexBuffer(), nullptr);
    EXPECT_EQ(patch.GetLayer(0)->texture, nullptr);
    EXPECT_EQ(patch.GetNumGrassBlocks(), 0u);
    // The opacity is kept in memory apart from the texture, so it can still be read between the
    // two halves of a reset. 8 x 4 texels make 32.
    EXPECT_EQ(Map(patch, 0), std::vector<uint8_t>(32, 255));
    // The size, mesh and scale are handed in again and must be those the geometry was first built
    // with for the same patch to come back.
    patch.PostDeviceReset(Vec3(4, 0, 2), m_actor->GetMeshInstance(), Vec3(1, 1, 1));
    EXPECT_NE(patch.GetVertexBuffer(), nullptr);
    EXPECT_NE(patch.GetLayer(0)->texture, nullptr);
    ASSERT_EQ(patch.GetNumGrassBlocks(), 1u);
    EXPECT_GT(patch.GetGrassBlockByIndex(0)->bladeCount, 0);
}

TEST_F(TerrainPatchTest, RunTimePatchFixesItsGrassLayersAndRebuildsOnAQualityChange)
{
    ASSERT_TRUE(m_terrain->AddLayer(kPatchBladesType));
    ASSERT_TRUE(m_terrain->AddLayer("records/terrain/dirt.dbr"));
    // Placed by hand, because EditorPatch would switch to editor mode and this test is about the
    // game's form.
    Actor* actor = PlaceActor("records/stepped.dbr", Vec3(10, 0, 20));
    ASSERT_NE(actor, nullptr);
    struct Case
    {
        std::vector<TerrainPatchRecord> records;
        std::vector<unsigned> grassLayers;
    };
    std::vector<uint8_t> const full(32, 255);
    // The first block has nothing painted and so no grass layers; in the second, layer 0 is the
    // one that grows grass.
    Case const cases[] = {
        {{{0, {}}, {0, {}}}, {}},
        {{{1, full}, {0, {}}}, {0}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.grassLayers.size());
        m_engine.SetEditorMode(false);
        m_graphics.SetTerrainQuality(2);
        std::vector<uint8_t> const block = MakeTerrainPatchBlock(2, 8, 4, c.records);
        TerrainPatchRT patch(actor, 1.0f);
        BinaryReader reader(block.data(), block.size());
        ASSERT_TRUE(patch.Read(reader));
        patch.SetCoords(actor->GetCoords());
        ASSERT_EQ(patch.GetTerrain(), m_terrain);
        patch.InitialUpdate();
        // Stored layers stay as stored, unnamed.
        EXPECT_TRUE(patch.GetLayer(0)->name.empty());
        // The grass layers and their blocks are checked after the first Update, not straight after
        // InitialUpdate.
        patch.Update(10);
        EXPECT_EQ(std::vector<unsigned>(patch.GetGrassLayers().begin(), patch.GetGrassLayers().end()), c.grassLayers);
        ASSERT_EQ(patch.GetNumGrassBlocks(), c.grassLayers.size());
        EXPECT_EQ(patch.GetQuality(), 2);
        if (c.grassLayers.empty())
            continue;
        int const highBlades = patch.GetGrassBlockByIndex(0)->bladeCount;
        EXPECT_GT(highBlades, 0);
        // Painted later: not in the list.
        std::vector<uint8_t> const some(32, 9);
        patch.SetOpacity(1, 0, 0, 8, 4, some.data());
        m_graphics.SetTerrainQuality(0);
        // A change of quality is taken up by the next Update, so the patch still reports the old
        // one here.
        EXPECT_EQ(patch.GetQuality(), 2);
        patch.Update(10);
        EXPECT_EQ(patch.GetQuality(), 0);
        EXPECT_EQ(patch.GetGrassLayers().size(), 1u);
        int const lowBlades = patch.GetGrassBlockByIndex(0)->bladeCount;
        // The lower quality grows fewer blades from the same map, which shows that the grass was
        // really rebuilt.
        EXPECT_LT(lowBlades, highBlades);
        GrassObject::GrassBlock const* before = patch.GetGrassBlockByIndex(0);
        // Compared by address: an Update with the quality unchanged must keep this very buffer.
        RenderDynamicVertexBuffer const* buffer = before->geometry.vertexBuffer;
        patch.Update(10);
        EXPECT_EQ(patch.GetGrassBlockByIndex(0)->geometry.vertexBuffer, buffer) << "rebuilt only once";
    }
}

TEST_F(TerrainPatchTest, BothTerrainFormsAnswerTheGroundShaderOfTheQuality)
{
    TerrainRT runTime(nullptr);
    Terrain editable(nullptr);
    struct Case
    {
        int quality;
        char const* shader;
    };
    // The last case is out of range: a quality of 5 falls back to the low shader, not the high
    // one.
    Case const cases[] = {
        {2, TerrainRenderInterfaceBase::kHighQualityShader},
        {1, TerrainRenderInterfaceBase::kMediumQualityShader},
        {0, TerrainRenderInterfaceBase::kLowQualityShader},
        {5, TerrainRenderInterfaceBase::kLowQualityShader},
    };
    // Both forms are asked through the base class, so that one loop holds them to the same
    // answers.
    for (TerrainBase const* terrain :
         {static_cast<TerrainBase const*>(&runTime), static_cast<TerrainBase const*>(&editable)}) {
        for (Case const& c : cases) {
            SCOPED_TRACE(c.quality);
            m_graphics.SetTerrainQuality(c.quality);
            GraphicsShader2 const* shader = terrain->GetLayerShader();
            ASSERT_NE(shader, nullptr);
            EXPECT_STREQ(shader->GetFileName(), c.shader);
        }
    }
    EXPECT_NE(editable.GetRenderer(), nullptr);
}

} // namespace
} // namespace GAME::Test
