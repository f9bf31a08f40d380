// Decals placed in a world on flat ground, gathering, mapping, drawing and
// surviving a device reset on the headless device.

#include "effects/Decal.h"

#include "core/IntVec3.h"
#include "core/ObjectManager.h"
#include "core/Rand.h"
#include "core/Singleton.h"
#include "core/WorldCoords.h"
#include "engine/Options.h"
#include "engine/WinWindow.h"
#include "graphics/Camera.h"
#include "graphics/DebugRenderManager.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsEngineSettings.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/RenderDevice.h"
#include "platform/WindowSystem.h"
#include "resources/FileSystem.h"
#include "resources/ResourceLoader.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderFlag.h"
#include "scene/RenderablePass.h"
#include "tests/support/FileContents.h"
#include "tests/support/HeadlessControl.h"
#include "tests/support/RenderablePassDraw.h"
#include "tests/support/LevelFixture.h"
#include "tests/support/SshWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/TextRecordTable.h"
#include "world/GridBase.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace GAME::Test {
namespace {

using DecalFields = std::vector<std::pair<std::string, std::string>>;

// Path inside the data folder: SetUp writes the file under data/, and Make names it in each
// record.
constexpr char const* kDecalShader = "shaders/decal.ssh";
// The shader's styles sort at this order.
constexpr uint32_t kStyleSortOrder = 40;

// Ground of a level made of one wall: a 4 by 4 quad in the plane x = 0 of its
// region, centred on the origin and facing +x, given as mesh vertices.
class WallGrid final : public GridBase
{
public:
    using GridBase::GridBase;
    // Appends the wall without looking at the box it is asked for, so a decal anywhere in the
    // region would be given all four corners.
    void GeometryBusStop(ABBox const&, mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                         mem::vector<GeometryBusAdvanced::Face>& faces, IntVec3 const&, float) override
    {
        // The faces index the whole list, so they count from the vertices already in it. With 10
        // there, the two faces are 10, 11, 12 and 10, 12, 13.
        uint16_t const first = static_cast<uint16_t>(vertices.size());
        for (Vec3 const corner : {Vec3(0, -2, -2), Vec3(0, 2, -2), Vec3(0, 2, 2), Vec3(0, -2, 2)}) {
            GeometryBusAdvanced::Vertex vertex;
            vertex.position = corner;
            vertex.normal = Vec3(1, 0, 0);
            vertex.flag = 1;
            vertices.push_back(vertex);
        }
        faces.push_back({{first, static_cast<uint16_t>(first + 1), static_cast<uint16_t>(first + 2)}});
        faces.push_back({{first, static_cast<uint16_t>(first + 2), static_cast<uint16_t>(first + 3)}});
    }
};

// The level fixture's world with flat ground in its region ("west", 257 by
// 257 samples at height 0) and a graphics engine on a headless device lent
// to its engine, with the decal shader (styles "Default", "stencilStyle" and
// "ambientLightStyle",
// float parameters opacity, directionalFade and shadowBias in pixel
// registers 0 to 2) in its data folder.
class DecalWorldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_fixture.engine.SetDefaultSettingsPath(m_dir.File("default.txt"));
        m_fixture.engine.SetNormalSettingsPath(m_dir.File("settings/options.txt"));
        WindowSystem::SetMonitors({});
        ASSERT_TRUE(m_window.Initialize("Decals", 10, 20, 640, 480, nullptr, EWindow::StyleFixed, nullptr));
        GraphicsEngineSettings settings;
        settings.deviceName = "headless";
        settings.width = 320;
        settings.height = 200;
        m_graphics = std::make_unique<GraphicsEngine>();
        m_fixture.engine.LendGraphicsEngine(m_graphics.get());
        m_fixture.engine.GetOptions()->SetInt2(Options::resolution, {320, 200});
        ASSERT_TRUE(m_graphics->CreateDevice(&m_window, settings));
        ASSERT_TRUE(m_graphics->Initialize(&m_window, settings, &m_loader));
        m_loader.PurgeAllResources();
        m_device = m_graphics->GetRenderDevice();

        std::filesystem::create_directories(m_dir.File("data/shaders"));
        // The section carries the name of the device's own generation, so the shader file can be
        // written only once the device exists. The float parameters are the ones LastPixelFloat
        // reads back by register.
        SshSection section = MakeEffectSshSection(RenderDevice::GetNameForGeneration(m_graphics->GetGenerationId()),
                                                  {{"opacity", SSH_FLOAT, 1, false, 0},
                                                   {"directionalFade", SSH_FLOAT, 1, false, 0},
                                                   {"shadowBias", SSH_FLOAT, 1, false, 0}},
                                                  {"Default", "stencilStyle", "ambientLightStyle"}, 0);
        // One order for every style lets ScenesAndPasses see what the decal itself adds to it.
        for (SshStyle& style : section.styles)
            style.sortOrder = kStyleSortOrder;
        ASSERT_TRUE(WriteFileContents(m_dir.File(std::string("data/") + kDecalShader), MakeSsh({section})));
        m_fileSystem.AddSource(FileSystem::PARTITION_MAIN, m_dir.File("data").c_str(), nullptr, false, false, false);
        m_fixture.engine.SetFileSystem(&m_fileSystem);

        m_west = m_fixture.region;
        auto* level = new Level(m_west);
        level->NewTerrain(257, 257);
        m_west->SetLevel(level);
        // Recording starts last and the log is cleared, so the tests count no draw made during
        // set-up.
        m_control.SetDrawRecording(m_device, true);
        m_control.ClearDrawLog(m_device);
    }
    void TearDown() override
    {
        m_fixture.engine.SetEditorMode(false);
        // The entities go while the device still exists. The loader's threads stop next, and the
        // graphics engine is destroyed after the fixture's engine has let go of it, so no pointer
        // to it is left behind.
        m_fixture.world.Unload();
        m_fixture.DestroyAllObjects();
        m_loader.StopThreads();
        m_fixture.engine.SetFileSystem(nullptr);
        m_fixture.engine.LendGraphicsEngine(nullptr);
        m_graphics.reset();
        WindowSystem::SetMonitors({});
    }

    // A decal loaded from the fields (drawn with the test shader) and, with
    // a region, placed in it at the frame without a turn.
    Decal* Make(DecalFields fields, Region* region = nullptr, Coords const& frame = Coords())
    {
        auto* decal = RegistryCast<Decal>(ObjectManager::Get()->CreateObject("Decal"));
        if (decal == nullptr)
            return nullptr;
        // Draw records carry this name, which lets a test tell the decal's draws from others.
        decal->SetObjectName("records/fx/decals/test.dbr");
        fields.insert(fields.begin(), {"shader", kDecalShader});
        TextRecordWriter writer;
        for (auto const& [name, value] : fields)
            writer.Field(name, value);
        TextRecordTable const table(writer);
        decal->Load(table.Table());
        // AddEntity keeps the frame as given, while AddToWorld may turn it. Without a region the
        // caller can still call SetDynamic before placing the decal, which matters because the
        // mesh is gathered on entry.
        if (region != nullptr) {
            EXPECT_TRUE(m_fixture.world.AddEntity(decal, WorldCoords(region, frame), true));
        }
        return decal;
    }

    // A region at x offset 1024 whose level's only ground is the wall.
    Region* WalledRegion()
    {
        int const index = m_fixture.world.AddRegion("levels/wall.lvl", IntVec3(1024, 0, 0),
                                                    ABBox(Vec3(), Vec3(512, 512, 512)), RegionId());
        Region* region = m_fixture.world.GetRegion(index);
        auto* level = new Level(region);
        level->NewSpace(Vec2(512, 512));
        level->SetGrid(new WallGrid(region));
        level->PostLoad(false);
        region->SetLevel(level);
        return region;
    }

    // The mesh vertex at the position (ground vertices are lifted by 0.01);
    // null when there is none.
    static Decal::DecalVertex const* VertexAt(Decal const& decal, Vec3 const& position)
    {
        // The tolerance is far below the 0.01 lift, so a ground vertex is found only when the lift
        // is part of the position. The pointer goes into the decal's own list and must not be used
        // after the mesh is rebuilt.
        for (Decal::DecalVertex const& vertex : decal.GetVertices())
            if (Length(vertex.position - position) < 1e-4f)
                return &vertex;
        return nullptr;
    }

    unsigned DrawPass(Decal const& decal, char const* styleName = "Default")
    {
        return DrawFirstPass(decal, styleName, m_graphics->GetCanvas(), m_control, m_device);
    }

    // The last float uploaded to a pixel register.
    float LastPixelFloat(int32_t registerIndex) const
    {
        // The tests expect no negative value, so -1 shows that nothing was uploaded to the
        // register. The loop does not stop at a match, because a later upload replaces an earlier
        // one.
        float value = -1.0f;
        for (HeadlessConstantUpload const& upload : m_control.GetConstantUploads(m_device))
            if (upload.stage == 1 && upload.registerIndex == registerIndex)
                std::memcpy(&value, upload.words, sizeof(value));
        return value;
    }

    // Members are destroyed in reverse order, so the world and its engine outlive the file system,
    // loader and graphics engine declared below. That is why TearDown takes those pointers back
    // from the engine.
    LevelFixture m_fixture;
    TempDir m_dir;
    FileSystem m_fileSystem;
    WinWindow m_window;
    ResourceLoader m_loader{1};
    HeadlessControl m_control{"headless"};
    std::unique_ptr<GraphicsEngine> m_graphics;
    // Borrowed from m_graphics, as m_west is from the world; neither is valid once TearDown has
    // let its owner go.
    RenderDevice* m_device = nullptr;
    Region* m_west = nullptr;
};

// Width is measured along z and height along x, both from the centre at 0.5. One unit along z
// gives u = 0.5 + 1/4 = 0.75, and two units along x give v = 0.5 - 2/8 = 0.25. The turned frame
// has to give the same numbers, as the mapping follows the decal and not the region.
TEST_F(DecalWorldTest, FlatGroundTakesTheTextureAlongTheDecalsFrame)
{
    struct Case
    {
        char const* what;
        Coords frame;
    };
    // Along the frame's z axis u grows, along its x axis v shrinks.
    Case const cases[] = {
        {"identity", Coords::Translation(Vec3(10, 0, 10))},
        {"turned a quarter", Coords(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(10, 0, 10))},
    };
    for (Case const& c : cases) {
        Decal* decal = Make({{"width", "4"}, {"height", "8"}}, m_west, c.frame);
        ASSERT_FALSE(decal->GetTriangles().empty()) << c.what;
        EXPECT_TRUE(decal->HasDeviceBuffers()) << c.what;
        EXPECT_EQ(decal->GetAverageNormal(), Vec3(0, 1, 0)) << c.what;
        for (GeometryBusAdvanced::Face const& face : decal->GetTriangles())
            for (uint16_t index : face.index)
                ASSERT_LT(index, decal->GetVertices().size()) << c.what;

        Vec3 const lifted(0, 0.01f, 0);
        // The offsets are whole units, 1 along Z here and 2 along X below, so both points fall on
        // ground samples, where the mesh has vertices.
        Decal::DecalVertex const* alongZ = VertexAt(*decal, c.frame.origin + lifted + c.frame.Z * (0.25f * 4));
        Decal::DecalVertex const* alongX = VertexAt(*decal, c.frame.origin + lifted + c.frame.X * (0.25f * 8));
        ASSERT_NE(alongZ, nullptr) << c.what;
        ASSERT_NE(alongX, nullptr) << c.what;
        EXPECT_NEAR(alongZ->u, 0.75f, 1e-5f) << c.what;
        EXPECT_NEAR(alongZ->v, 0.5f, 1e-5f) << c.what;
        EXPECT_NEAR(alongX->u, 0.5f, 1e-5f) << c.what;
        EXPECT_NEAR(alongX->v, 0.25f, 1e-5f) << c.what;
        EXPECT_EQ(alongX->color, 0xFFFFFFFFu);
        EXPECT_EQ(alongX->normal, Vec3(0, 1, 0));
    }
}

// A dynamic decal reaches 2.8 to each side and whole cells carry that to 3, which puts u at 0.5 -
// 3/4 = -0.25 and 0.5 + 3/4 = 1.25, past the edges of the texture. With four variants the same
// reach would give 0.1875 to 0.5625, so u is held to the second strip, 0.25 to 0.5, and the
// neighbouring variants do not show.
TEST_F(DecalWorldTest, GatheringCubeAndVariants)
{
    struct Case
    {
        char const* what;
        DecalFields fields;
        bool dynamic;
        // The reach of the gathered vertices from the decal along x.
        float reach;
        float lowestU;
        float highestU;
    };
    // Width 4: a cube of half size 2, or 2.8 for a dynamic decal; whole
    // cells are taken.
    Case const cases[] = {
        {"plain", {{"width", "4"}}, false, 2.0f, 0.0f, 1.0f},
        {"dynamic", {{"width", "4"}}, true, 3.0f, -0.25f, 1.25f},
        {"second of four variants",
         {{"width", "4"}, {"variantsOnTexture", "4"}, {"variantIndex", "2"}},
         true,
         3.0f,
         0.25f,
         0.5f},
    };
    for (Case const& c : cases) {
        Decal* decal = Make(c.fields);
        // Set before the decal enters the world, because the mesh is gathered on entry and the
        // size of the cube depends on it.
        decal->SetDynamic(c.dynamic);
        ASSERT_TRUE(m_fixture.world.AddEntity(decal, WorldCoords(m_west, Coords::Translation(Vec3(20, 0, 20))), true));
        float reach = 0.0f;
        // Both start outside the expected range, so a decal without vertices fails the checks.
        float lowest = 10.0f;
        float highest = -10.0f;
        for (Decal::DecalVertex const& vertex : decal->GetVertices()) {
            reach = std::max(reach, std::fabs(vertex.position.x - 20.0f));
            lowest = std::min(lowest, vertex.u);
            highest = std::max(highest, vertex.u);
        }
        EXPECT_EQ(reach, c.reach) << c.what;
        EXPECT_NEAR(lowest, c.lowestU, 1e-5f) << c.what;
        EXPECT_NEAR(highest, c.highestU, 1e-5f) << c.what;
    }
}

// The corner lies 2 units from the centre along both directions of the wall, half of the decal's
// 4, so the static decal reaches 0.5 + 2/4 = 1 in u and v. Mapped as ground, the dynamic one takes
// u from z, 0.5 - 2/4 = 0, and v from x, which is 0 all over the wall and gives 0.5.
TEST_F(DecalWorldTest, AWallFacingAlongXStillMaps)
{
    Region* walled = WalledRegion();
    struct Case
    {
        bool dynamic;
        Vec3 normal;
        // At the wall's corner (0, 2, -2).
        float u;
        float v;
    };
    // The normal along x maps "up" the wall; a dynamic decal leaves the
    // wall's mesh vertices out of its normal and maps as if on the ground.
    Case const cases[] = {{false, Vec3(1, 0, 0), 1.0f, 1.0f}, {true, Vec3(0, 1, 0), 0.0f, 0.5f}};
    for (Case const& c : cases) {
        Decal* decal = Make({{"width", "4"}, {"height", "4"}});
        decal->SetDynamic(c.dynamic);
        ASSERT_TRUE(m_fixture.world.AddEntity(decal, WorldCoords(walled, Coords()), true));
        ASSERT_EQ(decal->GetVertices().size(), 4u);
        EXPECT_EQ(decal->GetAverageNormal(), c.normal) << c.dynamic;
        // A mapping axis of zero length would show here as a coordinate that is not finite.
        for (Decal::DecalVertex const& vertex : decal->GetVertices())
            EXPECT_TRUE(std::isfinite(vertex.u) && std::isfinite(vertex.v)) << c.dynamic;
        Decal::DecalVertex const* corner = VertexAt(*decal, Vec3(0, 2, -2));
        ASSERT_NE(corner, nullptr);
        EXPECT_NEAR(corner->u, c.u, 1e-5f) << c.dynamic;
        EXPECT_NEAR(corner->v, c.v, 1e-5f) << c.dynamic;
    }
}

TEST_F(DecalWorldTest, NothingGatheredMeansNoMeshAndNoDraw)
{
    Region* empty = WalledRegion();
    empty->GetLevelPtr()->SetGrid(nullptr);
    Decal* decal = Make({}, empty);
    EXPECT_TRUE(decal->GetTriangles().empty());
    EXPECT_TRUE(decal->GetVertices().empty());
    EXPECT_FALSE(decal->HasDeviceBuffers());
    // With no normals to average, the decal falls back to straight up instead of a zero vector.
    EXPECT_EQ(decal->GetAverageNormal(), Vec3(0, 1, 0));
    EXPECT_EQ(DrawPass(*decal), 0u);
}

TEST_F(DecalWorldTest, MovingRebuildsTheMesh)
{
    Decal* decal = Make({{"width", "2"}}, m_west, Coords::Translation(Vec3(10, 0, 10)));
    ASSERT_NE(VertexAt(*decal, Vec3(10, 0.01f, 10)), nullptr);
    m_fixture.world.SetCoords(decal, WorldCoords(m_west, Coords::Translation(Vec3(50, 0, 60))));
    EXPECT_EQ(VertexAt(*decal, Vec3(10, 0.01f, 10)), nullptr);
    // Looked up afresh, since the move replaced the vertices. The centre maps to the middle of the
    // texture wherever the decal stands.
    Decal::DecalVertex const* center = VertexAt(*decal, Vec3(50, 0.01f, 60));
    ASSERT_NE(center, nullptr);
    EXPECT_NEAR(center->u, 0.5f, 1e-5f);
    EXPECT_NEAR(center->v, 0.5f, 1e-5f);
    ABBox const box = decal->GetRenderPassBoundingBox();
    EXPECT_EQ(box.center, Vec3(50, 0, 60));
    EXPECT_EQ(box.half, Vec3(2, 2, 1));
}

// A life of 10 is 10000 ms, so 9999 leaves the decal in place and 1 more ends it. Only the static
// decal in the editor starts again at age 0. The other three leave the world and go on the deleted
// list in that same update.
TEST_F(DecalWorldTest, TheEndOfLifeLeavesTheWorldOrRestartsInTheEditor)
{
    struct Case
    {
        bool editor;
        bool dynamic;
        bool stays;
    };
    Case const cases[] = {{false, false, false}, {false, true, false}, {true, false, true}, {true, true, false}};
    for (Case const& c : cases) {
        m_fixture.engine.SetEditorMode(c.editor);
        Decal* decal = Make({{"life", "10"}});
        decal->SetDynamic(c.dynamic);
        ASSERT_TRUE(m_fixture.world.AddEntity(decal, WorldCoords(m_west, Coords::Translation(Vec3(5, 0, 5))), true));
        decal->Update(9999);
        ASSERT_TRUE(decal->IsInWorld());
        decal->Update(1);
        EXPECT_EQ(decal->IsInWorld(), c.stays) << c.editor << c.dynamic;
        EXPECT_EQ(decal->IsActive(), c.stays) << c.editor << c.dynamic;
        EXPECT_EQ(ObjectManager::Get()->IsObjectOnDeletedList(decal), !c.stays) << c.editor << c.dynamic;
        if (c.stays) {
            EXPECT_EQ(decal->GetAge(), 0);
        }
    }
}

TEST_F(DecalWorldTest, AddToWorldTurnsTheDecalAboutItsUpAxis)
{
    // The same seed is set twice: the first time the test draws the angle, the second time
    // AddToWorld draws it. This holds only while Make takes no random number in between.
    SeedRand(11);
    float const angle = static_cast<float>(Rand()) * 0.000191753f;
    SeedRand(11);
    Decal* turned = Make({});
    turned->AddToWorld(WorldCoords(m_west, Coords::Translation(Vec3(30, 0, 30))));
    ASSERT_EQ(turned->GetRegion(), m_west);
    Coords const frame = turned->GetCoords().GetRegionCoords();
    // The expected frame is X = (cos, 0, sin) and Z = (sin, 0, -cos) with Y kept, so an angle of 0
    // would give Z = (0, 0, -1) and not the identity.
    EXPECT_NEAR(frame.Z.x, std::sin(angle), 1e-5f);
    EXPECT_NEAR(frame.Z.z, -std::cos(angle), 1e-5f);
    EXPECT_NEAR(frame.X.x, std::cos(angle), 1e-5f);
    EXPECT_NEAR(frame.X.z, std::sin(angle), 1e-5f);
    EXPECT_EQ(frame.Y, Vec3(0, 1, 0));
    EXPECT_EQ(frame.origin, Vec3(30, 0, 30));
    EXPECT_FALSE(turned->GetTriangles().empty());

    Decal* kept = Make({{"rotate", "0"}});
    Coords const given(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(40, 0, 40));
    kept->AddToWorld(WorldCoords(m_west, given));
    EXPECT_EQ(kept->GetCoords().GetRegionCoords(), given);
    // Already in a region: not placed again.
    kept->AddToWorld(WorldCoords(m_west, Coords::Translation(Vec3(1, 0, 1))));
    EXPECT_EQ(kept->GetCoords().GetRegionCoords(), given);
    // One entry for each of the two decals; the repeated AddToWorld did not list the same one
    // again.
    EXPECT_EQ(m_west->GetLevelPtr()->GetNumEntities(), 2u);
}

// A decal with a life sorts 100 above a lasting one of the same style, 140 against 40. The stencil
// style keeps its sort order but gets no pass, while a style the shader lacks still counts one
// pass, at order 0.
TEST_F(DecalWorldTest, ScenesAndPasses)
{
    Decal* lasting = Make({}, m_west, Coords::Translation(Vec3(10, 0, 10)));
    Decal* living = Make({{"life", "5"}}, m_west, Coords::Translation(Vec3(12, 0, 10)));
    // Created without Make, which loads a record into each decal, so the test destroys this one
    // itself at its end.
    auto* unloaded = RegistryCast<Decal>(ObjectManager::Get()->CreateObject("Decal"));

    Name const normal = Name::Create("Default");
    Name const stencil = Name::Create("stencilStyle");
    Name const missing = Name::Create("noSuchStyle");
    struct Case
    {
        Decal const* decal;
        Name style;
        int passes;
        int sortOrder;
    };
    // A decal that was never loaded has no shader and no pass.
    Case const cases[] = {
        {lasting, normal, 1, kStyleSortOrder},
        {living, normal, 1, kStyleSortOrder + 100},
        {lasting, stencil, 0, kStyleSortOrder},
        {living, missing, 1, 0},
        {unloaded, normal, 0, 0},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(c.decal->GetNumRenderPasses(c.style, RGI_UNKNOWN), c.passes) << static_cast<unsigned>(c.style);
        EXPECT_EQ(c.decal->GetRenderPassSortOrder(0, c.style, 0, RGI_UNKNOWN), c.sortOrder)
            << static_cast<unsigned>(c.style);
        EXPECT_EQ(&c.decal->GetShaderStyle(0, c.style, RGI_UNKNOWN, nullptr), &c.style);
    }
    EXPECT_NE(lasting->GetTexture(0, normal), nullptr);
    EXPECT_EQ(unloaded->GetShader2(0, normal), nullptr);
    RenderablePass pass;
    pass.renderable = unloaded;
    GraphicsScene plain(nullptr);
    // Called although the decal reports no pass: it has to return without a draw.
    unloaded->RenderPass(pass, normal, m_graphics->GetCanvas(), plain);
    EXPECT_EQ(m_control.GetDrawCount(m_device), 0u);

    struct SceneCase
    {
        uint32_t flags;
        size_t added;
    };
    // The decal flag alone decides: taking it out of the default flags hides the decal, and with
    // no other flag set the decal is still added.
    for (SceneCase const c :
         {SceneCase{RENDER_FLAG_DEFAULT, 1u}, SceneCase{RENDER_FLAG_DEFAULT & ~RENDER_FLAG_DECALS, 0u},
          SceneCase{RENDER_FLAG_DECALS, 1u}}) {
        GraphicsScene scene(nullptr);
        scene.SetRegionToSceneCoords(m_west, Coords());
        scene.SetRenderFlags(c.flags);
        lasting->AddToScene(scene, nullptr);
        ASSERT_EQ(scene.GetRenderables().size(), c.added) << c.flags;
        if (c.added != 0) {
            EXPECT_EQ(scene.GetRenderables()[0].renderable, lasting);
        }
    }
    ObjectManager::Get()->DestroyObjectEx(unloaded, __FILE__, __LINE__);
}

// Age 500 in a fade-in of 2000 ms gives 500/2000 = 0.25 of the default maximum 1. The minimum of 0
// matters, because the default of 1 would hold the opacity at 1.
TEST_F(DecalWorldTest, APassDrawsTheWholeMeshWithTheOpacityOfItsAge)
{
    Decal* decal = Make({{"width", "2"}, {"life", "10"}, {"fadeIn", "2"}, {"minOpacity", "0"}}, m_west,
                        Coords::Translation(Vec3(10, 0, 10)));
    decal->Update(500);
    ASSERT_EQ(DrawPass(*decal), 1u);
    HeadlessDrawRecord const draw = m_control.GetDraw(m_device, 0);
    EXPECT_STREQ(draw.objectName, "records/fx/decals/test.dbr");
    EXPECT_EQ(draw.stride, 36u);
    EXPECT_EQ(draw.firstIndex, 0);
    EXPECT_EQ(draw.vertexCount, static_cast<int>(decal->GetVertices().size()));
    EXPECT_EQ(draw.primitiveCount, static_cast<int>(decal->GetTriangles().size()));
    EXPECT_EQ(draw.outsideVertexRange, 0);
    EXPECT_FLOAT_EQ(LastPixelFloat(0), 0.25f) << "opacity";
    EXPECT_FLOAT_EQ(LastPixelFloat(1), 0.75f) << "directional fade";
    EXPECT_FLOAT_EQ(LastPixelFloat(2), 0.0f) << "shadow bias";
    // The first vertex fetched is the mesh's own.
    Decal::DecalVertex first;
    // Vertices are recorded in the order the indices fetch them, so the first one is the vertex
    // that the first triangle's first index names, which need not be vertex 0. The copy relies on
    // the drawn bytes having the layout of DecalVertex.
    std::memcpy(&first, draw.vertices, sizeof(first));
    Decal::DecalVertex const& own = decal->GetVertices()[decal->GetTriangles()[0].index[0]];
    EXPECT_EQ(first.position, own.position);
    EXPECT_EQ(first.u, own.u);
}

TEST_F(DecalWorldTest, PreLoadQueuesTheResourcesAndLogInfoNamesTheTexture)
{
    struct Case
    {
        DecalFields fields;
        uint32_t queued;
    };
    Case const cases[] = {{{{"texture", "fx/a.tex"}}, 2u},
                          {{{"texture", "fx/b.tex"}, {"bumpTexture", "fx/c.tex"}}, 3u}};
    for (Case const& c : cases) {
        Decal* decal = Make(c.fields);
        // Purged after the record is loaded, so the queue count is what PreLoad alone asks for:
        // two resources without a bump map, three with one.
        m_loader.PurgeAllResources();
        EXPECT_TRUE(decal->PreLoad(true));
        EXPECT_EQ(m_loader.GetQueueCount(RESOURCE_PRIORITY_HIGH), c.queued);
        EXPECT_EQ(decal->GetBumpTexture() != nullptr, c.queued == 3u);
    }
    m_loader.PurgeAllResources();

    Decal* decal = Make({{"texture", "fx/scorch.tex"}}, m_west, Coords::Translation(Vec3(3, 0, 3)));
    m_fixture.engine.ClearMessages();
    decal->LogInfo();
    EXPECT_TRUE(m_fixture.engine.Logged("Decal:"));
    EXPECT_TRUE(m_fixture.engine.Logged("   region: levels/test.lvl"));
    EXPECT_TRUE(m_fixture.engine.Logged("   TextureFile: fx/scorch.tex"));
}

TEST_F(DecalWorldTest, AnAttachedDecalGathersAroundItsParent)
{
    Prop* prop = m_fixture.NewProp();
    ASSERT_NE(prop, nullptr);
    ASSERT_TRUE(m_fixture.world.AddEntity(prop, WorldCoords(m_west, Coords::Translation(Vec3(30, 0, 40))), true));
    Decal* decal = Make({{"width", "2"}});
    // Without a region or a parent there is no place to gather from, and the rebuild has to leave
    // the mesh empty.
    decal->RebuildMesh();
    EXPECT_TRUE(decal->GetVertices().empty()) << "neither in the world nor attached";
    prop->Attach(decal, Coords(), Name::noName, false, true);
    ASSERT_EQ(decal->GetParent(), prop);
    // The offset to the parent is the identity, so the ground is gathered around the prop's own
    // position although the decal itself is not in the world.
    decal->RebuildMesh();
    EXPECT_NE(VertexAt(*decal, Vec3(30, 0.01f, 40)), nullptr);
    EXPECT_FALSE(decal->IsInWorld());
}

TEST_F(DecalWorldTest, DebugDrawingQueuesEachTriangleItsEdgesAndTheAxes)
{
    Decal* decal = Make({{"width", "2"}}, m_west, Coords::Translation(Vec3(8, 0, 8)));
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    size_t const before = debug->GetQueue().size();
    decal->DebugRender();
    // Four entries for a triangle, itself and its three edges, and three axes for the whole decal.
    // The size taken before leaves out what was queued earlier.
    EXPECT_EQ(debug->GetQueue().size(), before + 4 * decal->GetTriangles().size() + 3);
    // Drops the queued entries, so that they do not reach the next test.
    Singleton<DebugRenderManager>::Destroy();
}

TEST_F(DecalWorldTest, TheSceneRendererDrawsTheDecalsOfALevelInView)
{
    Decal* decal = Make({{"width", "2"}}, m_west, Coords::Translation(Vec3(2, 0, 20)));
    GraphicsMTRenderer renderer(m_graphics->GetCanvas());
    // An unmoved camera has the decal at (2, 0, 20) in its view, so the render flags are what
    // separates the two cases.
    Camera const camera;
    Viewport const viewport{0, 0, 320, 200};
    struct Case
    {
        uint32_t flags;
        unsigned draws;
    };
    for (Case const c : {Case{RENDER_FLAG_DEFAULT, 1u}, Case{RENDER_FLAG_DEFAULT & ~RENDER_FLAG_DECALS, 0u}}) {
        m_control.ClearDrawLog(m_device);
        renderer.Render(camera, m_west, viewport, camera.GetFrustum(viewport), c.flags, false, nullptr);
        unsigned draws = 0;
        for (unsigned i = 0; i < m_control.GetDrawCount(m_device); ++i) {
            HeadlessDrawRecord const draw = m_control.GetDraw(m_device, i);
            // Other objects may draw too, and a draw may have no name. The null check comes first
            // because a std::string cannot be built from a null pointer.
            if (draw.objectName == nullptr || std::string(draw.objectName) != decal->GetObjectName())
                continue;
            ++draws;
            EXPECT_STREQ(draw.styleName, "ambientLightStyle");
            EXPECT_EQ(draw.primitiveCount, static_cast<int>(decal->GetTriangles().size()));
        }
        EXPECT_EQ(draws, c.draws) << c.flags;
    }
}

TEST_F(DecalWorldTest, AfterADeviceResetTheFirstPassRebuildsAndDraws)
{
    Decal* decal = Make({{"width", "2"}}, m_west, Coords::Translation(Vec3(10, 0, 10)));
    size_t const triangles = decal->GetTriangles().size();
    ASSERT_TRUE(decal->HasDeviceBuffers());
    // The reset waits for the loader to run out of work.
    m_loader.StartThreads();
    m_fixture.engine.PreDeviceReset();
    EXPECT_FALSE(decal->HasDeviceBuffers());
    m_fixture.engine.PostDeviceReset();
    // The reset only marks the decal. Its buffers stay absent until a pass needs them, and that
    // pass then rebuilds the mesh before it draws.
    EXPECT_TRUE(decal->NeedsRebuild());
    EXPECT_FALSE(decal->HasDeviceBuffers());

    ASSERT_EQ(DrawPass(*decal), 1u);
    EXPECT_FALSE(decal->NeedsRebuild());
    EXPECT_TRUE(decal->HasDeviceBuffers());
    EXPECT_EQ(decal->GetTriangles().size(), triangles);
    EXPECT_EQ(m_control.GetDraw(m_device, 0).primitiveCount, static_cast<int>(triangles));
}

} // namespace
} // namespace GAME::Test
