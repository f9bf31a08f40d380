// Billboards read from records, placed in a started engine's world and
// drawn on the headless device.

#include "effects/Billboard.h"

#include "core/IntVec3.h"
#include "core/Intersection.h"
#include "core/ObjectManager.h"
#include "core/Ray.h"
#include "core/WorldCoords.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/RenderDevice.h"
#include "physics/PhysicsSurface.h"
#include "resources/DatabaseArchive.h"
#include "resources/FileSystem.h"
#include "resources/LoadTable.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderablePass.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/EngineStart.h"
#include "tests/support/FileContents.h"
#include "tests/support/HeadlessControl.h"
#include "tests/support/RenderablePassDraw.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/SshWriter.h"
#include "tests/support/TempDir.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace GAME::Test {
namespace {

using BillboardFields = std::vector<std::pair<std::string, std::string>>;

// A started engine on the headless device with the default billboard shader
// (one style, "Default") and a second shader in its data folder, and one
// region with an empty level.
class BillboardTest : public ::testing::Test
{
protected:
    // The order matters: the shader files are written before the folder becomes a source and the
    // engine starts, and the world and the render device are only asked for once the engine is up.
    void SetUp() override
    {
        // This also makes the parent folder "shaders", which other.ssh needs.
        std::filesystem::create_directories(m_dir.File("shaders/particle"));
        std::vector<uint8_t> const shader = MakeEffectSsh({{"objectToScreenMatrix", SSH_FLOAT4X4, 1, false, 0},
                                                           {"invObjectToWorldMatrix", SSH_FLOAT4X4, 1, false, 0},
                                                           {"orientVertically", SSH_FLOAT, 1, false, 0},
                                                           {"baseTexture", SSH_TEXTURE_NAME, 1, false, 0}},
                                                          {"Default"}, 0);
        // Both files hold the same bytes, so the tests tell the two shaders apart by name alone.
        ASSERT_TRUE(WriteFileContents(m_dir.File("shaders/particle/particlecombine.ssh"), shader));
        ASSERT_TRUE(WriteFileContents(m_dir.File("shaders/other.ssh"), shader));
        m_fileSystem.AddSource(FileSystem::PARTITION_MAIN, m_dir.Path().string().c_str(), nullptr, false, false, false);
        SetEnginePaths(m_engine, m_dir.Path().string(), m_dir.Path().string());
        InitializeEngine(m_engine, &m_fileSystem);
        World* world = m_engine.GetWorld();
        ASSERT_NE(world, nullptr);
        ASSERT_NE(m_engine.GetGraphicsEngine(), nullptr);
        int const index = world->AddRegion("levels/billboards.lvl", IntVec3(0, 0, 0),
                                           ABBox(Vec3(), Vec3(512.0f, 512.0f, 512.0f)), RegionId());
        m_region = world->GetRegion(index);
        auto* level = new Level(m_region);
        level->NewTerrain(65, 65);
        m_region->SetLevel(level);
        m_device = m_engine.GetGraphicsEngine()->GetRenderDevice();
        // Recording has to be on before a test draws, or GetDraw would have no record to give
        // back.
        m_control.SetDrawRecording(m_device, true);
    }
    void TearDown() override
    {
        // The engine was given a plain pointer to an archive that m_records owns, so it lets go of
        // it first. The world is unloaded and pending objects are destroyed while the engine is
        // still running, and Shutdown comes last.
        m_engine.SetDatabaseArchive(nullptr);
        m_engine.GetWorld()->Unload();
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        m_engine.Shutdown();
    }

    // A billboard loaded from a database record of the fields (the text
    // form cannot hold a comma in a name) and placed at `position` of the
    // region. Values that read as numbers are written as floats.
    Billboard* Make(BillboardFields const& fields, Vec3 const& position = Vec3(10, 0, 10))
    {
        // The number of records made so far keeps the names apart (billboard0.dbr,
        // billboard1.dbr), so a second Make in one test cannot pick up the first one's record.
        std::string const recordName = "records/editor/billboard" + std::to_string(m_records.size()) + ".dbr";
        ArzWriter writer(true);
        ArzRecord& record = writer.AddRecord(recordName);
        for (auto const& [name, value] : fields) {
            char* end = nullptr;
            float const number = std::strtof(value.c_str(), &end);
            // strtof leaves end at the first character it could not use, so a value is a number
            // only if that is the terminator: "0.5" becomes a float, "textures/missing.tex" a
            // string. An empty value also ends at the terminator, hence the extra test that keeps
            // it a string.
            if (!value.empty() && *end == '\0')
                record.Float(name, {number});
            else
                record.String(name, {value});
        }
        // Each archive sits on the heap with its bytes, so the pointer given to the engine stays
        // valid when m_records grows and moves its elements.
        auto& stored = m_records.emplace_back(std::make_unique<BillboardRecordArchive>());
        stored->bytes = writer.Build();
        // A failure here or below gives null, which every caller checks before using the
        // billboard.
        if (!stored->archive.Load(stored->bytes.data(), static_cast<uint32_t>(stored->bytes.size())))
            return nullptr;
        // The new record exists in this archive only, so the engine must be switched to it before
        // the table is loaded.
        m_engine.SetDatabaseArchive(&stored->archive);
        LoadTable const* table = ObjectManager::Get()->LoadTableFile(recordName);
        auto* billboard = RegistryCast<Billboard>(ObjectManager::Get()->CreateObject("Billboard"));
        if (table == nullptr || billboard == nullptr)
            return nullptr;
        // The object name set here is the one DrawsOneQuadAtItsCentre expects to find in the draw
        // record.
        billboard->SetObjectName(recordName.c_str());
        billboard->Load(*table);
        // EXPECT rather than ASSERT, because a gtest ASSERT can only stand in a function that
        // returns void.
        EXPECT_TRUE(
            m_engine.GetWorld()->AddEntity(billboard, WorldCoords(m_region, Coords::Translation(position)), false));
        return billboard;
    }

    // Answers the number of draws. "Default" is the one style the fixture's shaders have, so both
    // shaders can be drawn this way.
    unsigned Draw(Billboard const& billboard)
    {
        return DrawFirstPass(billboard, "Default", m_engine.GetGraphicsEngine()->GetCanvas(), m_control, m_device);
    }

    // The archive is loaded from a pointer into bytes. Keeping the two together, with bytes
    // declared first, means that the buffer outlives the archive.
    struct BillboardRecordArchive
    {
        std::vector<uint8_t> bytes;
        DatabaseArchive archive;
    };

    // The order of these members is also their lifetime: the folder, the file system and the
    // records are destroyed after m_engine, which was given pointers into them.
    TempDir m_dir;
    FileSystem m_fileSystem;
    std::vector<std::unique_ptr<BillboardRecordArchive>> m_records;
    RecordingEngine m_engine;
    HeadlessControl m_control{"headless"};
    // The device and the region are borrowed from the engine and its world; they are set in SetUp
    // and must not be used once TearDown has begun.
    RenderDevice* m_device = nullptr;
    Region* m_region = nullptr;
};

TEST_F(BillboardTest, SizesSetTheBoundsAndTheRecordSpellsTheSecondWithAComma)
{
    struct Case
    {
        char const* what;
        BillboardFields fields;
        float sizeX;
        float sizeY;
    };
    // The second row shows that the dotted "size.y" is not read: the height stays at its default
    // of 1.
    Case const cases[] = {
        {"both sizes", {{"size.x", "2"}, {"size,y", "5"}}, 2.0f, 5.0f},
        {"a dotted second key", {{"size.x", "2"}, {"size.y", "5"}}, 2.0f, 1.0f},
        {"no sizes", {}, 1.0f, 1.0f},
        {"wider than tall", {{"size.x", "3"}, {"size,y", "0.5"}}, 3.0f, 0.5f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Billboard* billboard = Make(c.fields);
        ASSERT_NE(billboard, nullptr);
        EXPECT_EQ(billboard->GetSizeX(), c.sizeX);
        EXPECT_EQ(billboard->GetSizeY(), c.sizeY);
        billboard->SetOffsetFromOrigin(Vec3(0, 1.5f, 0));
        // The box is centred on position plus offset, (10, 0, 10) + (0, 1.5, 0), and reaches the
        // larger of the two sizes along all three axes. For 2 by 5 that is 5 each way, so the box
        // is a cube even where the billboard is narrow.
        float const h = std::max(c.sizeX, c.sizeY);
        ABBox const expected(Vec3(10, 1.5f, 10), Vec3(h, h, h));
        EXPECT_EQ(billboard->GetRenderPassBoundingBox(), expected);
        EXPECT_EQ(billboard->GetRegionBoundingBox(false), expected);
        // The flag makes no difference to the region box.
        EXPECT_EQ(billboard->GetRegionBoundingBox(true), expected);
    }
}

TEST_F(BillboardTest, PickingSkipsSurfaceZero)
{
    Billboard* billboard = Make({{"size.x", "2"}, {"size,y", "5"}});
    ASSERT_NE(billboard, nullptr);
    // From 20 in front of the centre (10, 0, 10); the box reaches 5 toward it.
    Ray const toward{Vec3(10, 0, -10), Vec3(0, 0, 1)};
    Ray const away{Vec3(10, 0, -10), Vec3(0, 0, -1)};
    struct Case
    {
        Ray ray;
        PhysicsSurface surface;
        float distance;
    };
    // Infinity stands for no hit. The near face lies at z = 10 - 5 = 5 and the ray starts at z =
    // -10, so a hit is 15 away. The first row sends the same ray with the unwalkable surface and
    // must miss.
    float const none = std::numeric_limits<float>::infinity();
    Case const cases[] = {{toward, PHYSICS_SURFACE_UNWALKABLE, none},
                          {toward, PHYSICS_SURFACE_GRASS, 15.0f},
                          {toward, static_cast<PhysicsSurface>(8), 15.0f},
                          {away, PHYSICS_SURFACE_GRASS, none}};
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "surface " << c.surface << " toward " << (c.ray.direction.z > 0));
        Intersection hit;
        // A marker that a hit has to overwrite: the billboard reports surface 0, not the surface
        // it was asked with.
        hit.surface = 77;
        billboard->GetIntersection(c.ray, hit, c.surface, true);
        EXPECT_EQ(hit.distance, c.distance);
        // After a miss only the distance is checked, since there is no point to compare.
        if (std::isfinite(c.distance)) {
            EXPECT_EQ(hit.surface, 0u);
            EXPECT_FLOAT_EQ(hit.point.z, 5.0f);
        }
    }
}

TEST_F(BillboardTest, DrawsOneQuadAtItsCentre)
{
    Billboard* billboard = Make({{"size.x", "2"}, {"size,y", "5"}});
    ASSERT_NE(billboard, nullptr);
    billboard->SetOffsetFromOrigin(Vec3(0, 1.5f, 0));
    ASSERT_EQ(Draw(*billboard), 1u);
    HeadlessDrawRecord const draw = m_control.GetDraw(m_device, 0);
    EXPECT_STREQ(draw.objectName, billboard->GetObjectName());
    EXPECT_EQ(draw.primitiveCount, 2);
    EXPECT_EQ(draw.vertexCount, 4);
    ASSERT_EQ(draw.indexCount, 6u);
    ASSERT_EQ(draw.stride, Billboard::kVertexBytes);
    EXPECT_EQ(draw.outsideVertexRange, 0);
    uint32_t const expectedIndices[6] = {0, 1, 2, 2, 3, 0};
    // Listed by vertex, not by index. The triangles 0, 1, 2 and 2, 3, 0 share the diagonal from
    // (0, 0) to (1, 1).
    float const corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (uint32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // Compared relative to the lowest index of the draw, so it does not matter where in the
        // vertex buffer the quad begins.
        EXPECT_EQ(draw.indices[i] - static_cast<uint32_t>(draw.minIndex), expectedIndices[i]);
        Billboard::BillboardVertex vertex;
        // The record holds one vertex for each index, six in all, so entry i is already the vertex
        // that index i names. Copying it out avoids reading a struct in place from raw bytes.
        std::memcpy(&vertex, draw.vertices + i * draw.stride, sizeof(vertex));
        // All four vertices sit at the centre, position plus offset, and share the same first,
        // second and color values. Only the texture coordinates tell the corners apart, so the
        // size of 2 by 5 does not show in the positions.
        EXPECT_EQ(Vec3(vertex.position[0], vertex.position[1], vertex.position[2]), Vec3(10, 1.5f, 10));
        EXPECT_EQ(vertex.texCoord[0], corners[expectedIndices[i]][0]);
        EXPECT_EQ(vertex.texCoord[1], corners[expectedIndices[i]][1]);
        EXPECT_EQ(std::vector<float>(vertex.first, vertex.first + 4), (std::vector<float>{0, 1, 0, 0}));
        EXPECT_EQ(std::vector<float>(vertex.second, vertex.second + 4), (std::vector<float>{0, 2, 0, 0}));
        EXPECT_EQ(vertex.color, 0xFFFFFFFFu);
    }
}

TEST_F(BillboardTest, ARecordWithoutAShaderKeepsTheDefault)
{
    struct Case
    {
        char const* what;
        BillboardFields fields;
        std::string shader;
    };
    // A missing key and an empty one must end in the same default. Make stores the empty value as
    // a string, so the second record really has the key.
    Case const cases[] = {
        {"no key", {{"textureFileName", "textures/missing.tex"}}, Billboard::kDefaultShader},
        {"an empty key", {{"shaderFileName", ""}}, Billboard::kDefaultShader},
        {"its own shader", {{"shaderFileName", "shaders/other.ssh"}}, "shaders/other.ssh"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Billboard* billboard = Make(c.fields);
        ASSERT_NE(billboard, nullptr);
        EXPECT_EQ(billboard->GetShaderName(), c.shader);
        ASSERT_NE(billboard->GetShader(), nullptr);
        // Drawing shows that the shader was not just named but can be used.
        EXPECT_EQ(Draw(*billboard), 1u);
    }
}

TEST_F(BillboardTest, PassQueries)
{
    Billboard* billboard = Make({{"textureFileName", "textures/missing.tex"}});
    ASSERT_NE(billboard, nullptr);
    Name const style = Name::Create("Default");
    EXPECT_EQ(billboard->GetNumRenderPasses(style, RGI_UNKNOWN), 1);
    // The fixture's shaders have no such style, yet the pass count stays at one.
    EXPECT_EQ(billboard->GetNumRenderPasses(Name::Create("stencilStyle"), RGI_UNKNOWN), 1);
    EXPECT_EQ(billboard->GetShaderStyle(0, style, RGI_UNKNOWN, nullptr), style);
    EXPECT_EQ(billboard->GetTexture(0, style), billboard->GetTexture());
    // The fixture never writes this texture file, and the billboard must still have a texture to
    // give.
    EXPECT_NE(billboard->GetTexture(), nullptr);
    EXPECT_EQ(billboard->GetOpacity(0, style), 1.0f);
    EXPECT_FALSE(billboard->GetCastsShadows(0));
    // An unknown style gives the sort order 0 rather than a failure.
    EXPECT_EQ(billboard->GetRenderPassSortOrder(0, Name::Create("noSuchStyle"), 0, RGI_UNKNOWN), 0);
    GraphicsScene scene(nullptr);
    // The scene is told where the region lies before anything from that region is added to it.
    scene.SetRegionToSceneCoords(m_region, Coords());
    billboard->AddToScene(scene, nullptr);
    ASSERT_EQ(scene.GetRenderables().size(), 1u);
    EXPECT_EQ(scene.GetRenderables()[0].renderable, billboard);
}

} // namespace
} // namespace GAME::Test
