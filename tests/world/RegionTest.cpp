#include "world/Region.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/Frustum.h"
#include "core/Ray.h"
#include "core/WorldVec3.h"
#include "effects/Skybox.h"
#include "environment/Water.h"
#include "environment/Terrain.h"
#include "environment/TerrainRT.h"
#include "environment/TerrainType.h"
#include "graphics/Camera.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderBuffers.h"
#include "graphics/RenderTexture.h"
#include "graphics/RenderTypes.h"
#include "physics/PhysicsEngine2.h"
#include "resources/FileSystem.h"
#include "scene/GraphicsScene.h"
#include "tests/support/EngineStart.h"
#include "tests/support/FileContents.h"
#include "tests/support/LevelFileWriter.h"
#include "tests/support/MapFileWriter.h"
#include "tests/support/PhysicsOwners.h"
#include "tests/support/TempDir.h"
#include "tests/support/RegionFixture.h"
#include "tests/support/TerrainChunkWriter.h"
#include "tests/support/TerrainRecords.h"
#include "tests/support/TimeOut.h"
#include "tests/support/WaterChunkWriter.h"
#include "world/Level.h"
#include "world/LevelLoadingThread.h"
#include "world/Portal.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <thread>

namespace GAME {
namespace {

class RegionTest : public testing::Test, protected GAME::Test::EngineWithWorld
{};

TEST_F(RegionTest, RelativePositionsAddTheOffsetDifference)
{
    world.AddRegion("east", IntVec3(100, 0, 0), ABBox(), RegionId{1, 0, 0, 0});
    world.AddRegion("south", IntVec3(0, 0, 200), ABBox(), RegionId{2, 0, 0, 0});
    Region* east = world.GetRegion(0);
    Region* south = world.GetRegion(1);
    EXPECT_EQ(south->GetRelativePosition(WorldVec3(east, Vec3(1, 2, 3))), Vec3(101, 2, -197));
    EXPECT_EQ(south->GetRelativePosition(WorldVec3(nullptr, Vec3(1, 2, 3))), Vec3());
    EXPECT_EQ(east->GetRelativeTransformation(south).origin, Vec3(100, 0, -200));
    EXPECT_EQ(east->GetRelativeTransformation(nullptr).origin, Vec3());
}

TEST_F(RegionTest, OffsetDifferencesAreExactIntegersConvertedOnce)
{
    struct Case
    {
        IntVec3 from;
        IntVec3 to;
        float expected;
    };
    // Converting each offset to float first would give 4, 0 and overflow.
    Case const cases[] = {
        {IntVec3(16777219, 0, 0), IntVec3(16777216, 0, 0), 3.0f},
        {IntVec3(16777217, 0, 0), IntVec3(16777216, 0, 0), 1.0f},
        {IntVec3(INT_MAX, 0, 0), IntVec3(INT_MIN, 0, 0), 4294967295.0f},
    };
    for (Case const& c : cases) {
        world.Unload();
        world.AddRegion("from", c.from, ABBox(), RegionId{1, 0, 0, 0});
        world.AddRegion("to", c.to, ABBox(), RegionId{2, 0, 0, 0});
        EXPECT_EQ(GetOffsetDifference(world.GetRegion(0), world.GetRegion(1)).x, c.expected) << c.from.x;
        EXPECT_EQ(GetOffsetDifference(world.GetRegion(1), world.GetRegion(0)).x, -c.expected) << c.from.x;
    }
}

TEST_F(RegionTest, SegmentTraceFindsTheNearestOpenPortalWithinTheLength)
{
    GAME::Test::AddRegionRow(world, 1);
    Region* region = world.GetRegion(0);
    // Openings facing +z at z = 0, -2 and -4 on the segment's line.
    Portal* near = GAME::Test::AddPortal(*region, Coords(Vec3(0, 0, 0)));
    Portal* middle = GAME::Test::AddPortal(*region, Coords(Vec3(0, 0, -2)));
    GAME::Test::AddPortal(*region, Coords(Vec3(0, 0, -4)));
    Ray const segment(Vec3(0, 0, 1), Vec3(0, 0, -10));

    float distance = 1.0f;
    EXPECT_EQ(region->TraceSegmentAgainstPortals(segment, distance, false), near);
    EXPECT_FLOAT_EQ(distance, 0.1f);

    near->SetIsOpen(false);
    distance = 1.0f;
    EXPECT_EQ(region->TraceSegmentAgainstPortals(segment, distance, false), middle);
    EXPECT_FLOAT_EQ(distance, 0.3f);

    distance = 0.2f;
    EXPECT_EQ(region->TraceSegmentAgainstPortals(segment, distance, false), nullptr);
    EXPECT_EQ(distance, 0.2f);
}

TEST_F(RegionTest, PortalsAreFoundByIndexAndIdAndDestroyed)
{
    GAME::Test::AddRegionRow(world, 2);
    Region* region = world.GetRegion(0);
    Portal* first = region->CreatePortal();
    Portal* second = region->CreatePortal();
    EXPECT_NE(first->GetId(), second->GetId());
    EXPECT_EQ(region->GetNumPortals(), 2);
    EXPECT_EQ(region->GetPortal(1), second);
    EXPECT_EQ(region->GetPortal(2), nullptr);
    EXPECT_EQ(region->GetPortal(second->GetId()), second);
    UniqueId const firstId = first->GetId();
    world.GetRegion(1)->DestroyPortal(first); // another region's: nothing
    EXPECT_EQ(region->GetNumPortals(), 2);
    region->DestroyPortal(first);
    EXPECT_EQ(region->GetNumPortals(), 1);
    EXPECT_EQ(region->GetPortal(firstId), nullptr);
    EXPECT_EQ(region->GetPortal(0), second);
}

TEST_F(RegionTest, RelativePositionFromOneRegionIntoAnother)
{
    world.AddRegion("from", IntVec3(100, 0, 0), ABBox(), RegionId{1, 0, 0, 0});
    world.AddRegion("into", IntVec3(0, 0, 200), ABBox(), RegionId{2, 0, 0, 0});
    EXPECT_EQ(world.GetRegion(1)->GetRelativePosition(WorldVec3(world.GetRegion(0), Vec3())), Vec3(100, 0, -200));
}

TEST_F(RegionTest, AZeroIdentifierBecomesAFreshRegisteredOne)
{
    world.AddRegion("first", IntVec3(), ABBox(), RegionId());
    world.AddRegion("second", IntVec3(), ABBox(), RegionId());
    Region* first = world.GetRegion(0);
    Region* second = world.GetRegion(1);
    EXPECT_FALSE(first->GetRegionId().IsInvalid());
    EXPECT_NE(first->GetRegionId(), second->GetRegionId());
    EXPECT_EQ(world.GetRegionById(first->GetRegionId()), first);
    EXPECT_EQ(world.GetRegionById(second->GetRegionId()), second);
}

TEST_F(RegionTest, CreateUniqueIdReplacesTheIdentifierInTheWorldsMap)
{
    world.AddRegion("kept", IntVec3(), ABBox(), RegionId{1, 0, 0, 0});
    world.AddRegion("renamed", IntVec3(), ABBox(), RegionId{2, 0, 0, 0});
    Region* renamed = world.GetRegion(1);
    renamed->CreateUniqueId();
    RegionId const fresh = renamed->GetRegionId();
    EXPECT_FALSE(fresh.IsInvalid());
    EXPECT_NE(fresh, (RegionId{2, 0, 0, 0}));
    EXPECT_EQ(world.GetRegionById(fresh), renamed);
    EXPECT_EQ(world.GetRegionById(RegionId{2, 0, 0, 0}), nullptr);
    EXPECT_EQ(world.GetRegionById(RegionId{1, 0, 0, 0}), world.GetRegion(0));
    renamed->CreateUniqueId();
    EXPECT_NE(renamed->GetRegionId(), fresh);
    EXPECT_EQ(world.GetRegionById(renamed->GetRegionId()), renamed);
    EXPECT_EQ(world.GetRegionById(fresh), nullptr);
}

TEST_F(RegionTest, BoxesWithinTwoUnitsAreConnected)
{
    struct Case
    {
        IntVec3 offset;
        bool connected;
    };
    // Cubes of half extent 10 at the origin and at the offset.
    Case const cases[] = {
        {IntVec3(22, 0, 0), true},  {IntVec3(23, 0, 0), false},  {IntVec3(0, -22, 0), true},
        {IntVec3(0, 0, 23), false}, {IntVec3(22, 22, 22), true}, {IntVec3(22, 23, 0), false},
    };
    for (Case const& c : cases) {
        world.Unload();
        ABBox const box(Vec3(), Vec3(10, 10, 10));
        world.AddRegion("here", IntVec3(), box, RegionId{1, 0, 0, 0});
        world.AddRegion("there", c.offset, box, RegionId{2, 0, 0, 0});
        world.BuildConnectivity();
        Region* here = world.GetRegion(0);
        Region* there = world.GetRegion(1);
        EXPECT_EQ(here->IsNeighbor(there), c.connected) << c.offset.x << ", " << c.offset.y << ", " << c.offset.z;
        EXPECT_EQ(there->IsNeighbor(here), c.connected) << c.offset.x << ", " << c.offset.y << ", " << c.offset.z;
        EXPECT_TRUE(here->IsNeighbor(here));
        EXPECT_FALSE(here->IsNeighbor(nullptr));
    }
}

TEST_F(RegionTest, RemovingANeighbourMovesTheLastIntoItsPlace)
{
    GAME::Test::AddRegionRow(world, 1);
    ABBox const box(Vec3(), Vec3(10, 10, 10));
    for (int i = 0; i < 3; ++i)
        world.AddRegion("n" + std::to_string(i), IntVec3(), box, RegionId{10u + unsigned(i), 0, 0, 0});
    Region* region = world.GetRegion(0);
    region->BuildRegionConnectivity({world.GetRegion(1), world.GetRegion(2), world.GetRegion(3), region});
    region->RemoveNeighbor(world.GetRegion(1));
    region->RemoveNeighbor(nullptr);
    EXPECT_EQ(region->GetConnectedRegions(), (mem::vector<Region*>{world.GetRegion(3), world.GetRegion(2)}));
}

TEST_F(RegionTest, TheEnclosingFrustumHoldsExactlyTheBounds)
{
    world.AddRegion("box", IntVec3(50, 0, 0), ABBox(Vec3(1, 2, 3), Vec3(4, 5, 6)), RegionId{1, 0, 0, 0});
    Frustum const frustum = world.GetRegion(0)->GetEnclosingFrustum();
    ASSERT_EQ(frustum.GetPlaneCount(), 6u);
    auto inside = [&](Vec3 const& p) {
        for (uint32_t i = 0; i < frustum.GetPlaneCount(); ++i)
            if (frustum.planes[i].GetDistance(p) < 0)
                return false;
        return true;
    };
    EXPECT_TRUE(inside(Vec3(1, 2, 3)));
    EXPECT_TRUE(inside(Vec3(5, 7, 9)));
    EXPECT_TRUE(inside(Vec3(-3, -3, -3)));
    EXPECT_FALSE(inside(Vec3(5.1f, 2, 3)));
    EXPECT_FALSE(inside(Vec3(1, -3.1f, 3)));
    EXPECT_FALSE(inside(Vec3(1, 2, 9.1f)));
}

TEST_F(RegionTest, RecordNamesAreNormalisedAndASkyboxRecordBuildsTheSkybox)
{
    GAME::Test::AddRegionRow(world, 1);
    Region* region = world.GetRegion(0);
    region->SetZoneRecord("Records\\Zones\\Forest.DBR");
    region->SetShrineRecord("Records/Shrine.dbr");
    EXPECT_EQ(region->GetZoneRecord(), "records/zones/forest.dbr");
    EXPECT_EQ(region->GetShrineRecord(), "records/shrine.dbr");

    EXPECT_EQ(region->GetSkybox(), nullptr);
    region->SetSkyboxRecord("records/sky/day.dbr");
    ASSERT_NE(region->GetSkybox(), nullptr);
    EXPECT_EQ(region->GetSkybox()->GetRecordName(), "records/sky/day.dbr");
    region->CreateSkybox();
    region->SetSkyboxRecord("");
    EXPECT_EQ(region->GetSkybox(), nullptr);
    EXPECT_EQ(region->GetSkyboxRecord(), "");
}

// An icon record: the icon word 7, the size, the byte count and the bytes
// there are (which may be fewer or more than the count).
std::vector<uint8_t> IconRecord(uint32_t width, uint32_t height, uint32_t count, std::vector<uint8_t> const& bytes)
{
    BinaryWriter writer(0);
    for (uint32_t word : {7u, width, height, count})
        writer.WriteUInt32(word);
    writer.WriteBytes(bytes.data(), bytes.size());
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

bool LoadIcon(Region& region, std::vector<uint8_t> const& record)
{
    BinaryReader reader(record.data(), record.size());
    return region.LoadRegionIcon(reader);
}

TEST_F(RegionTest, IconBytesAreBoundedByTheData)
{
    GAME::Test::AddRegionRow(world, 1);
    Region* region = world.GetRegion(0);
    struct Case
    {
        uint32_t count;
        size_t bytesThere;
        bool read;
        size_t kept;
    };
    Case const cases[] = {
        {0, 0, true, 0}, {5, 5, true, 5}, {5, 9, true, 5}, {6, 5, false, 0}, {0xFFFFFFFFu, 16, false, 0},
    };
    for (Case const& c : cases) {
        std::vector<uint8_t> bytes(c.bytesThere);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i + 1);
        EXPECT_EQ(LoadIcon(*region, IconRecord(32, 16, c.count, bytes)), c.read) << c.count;
        EXPECT_EQ(region->GetIconData().size(), c.kept) << c.count;
        EXPECT_EQ(region->GetIconWidth(), c.read ? 32u : 0u) << c.count;
        EXPECT_EQ(region->GetIcon(), nullptr) << "no texture without a render device";
    }
    EXPECT_FALSE(LoadIcon(*region, std::vector<uint8_t>(12)));

    // What SaveRegionIcon writes reads back the same.
    std::vector<uint8_t> const source = IconRecord(4, 2, 3, {'a', 'b', 'c'});
    ASSERT_TRUE(LoadIcon(*region, source));
    BinaryWriter saved(0);
    region->SaveRegionIcon(saved);
    EXPECT_EQ(std::vector<uint8_t>(saved.GetBuffer(), saved.GetBuffer() + saved.GetLength()), source);
}

// An engine started on the headless device over a data folder holding the
// map given, loaded as "maps/test.map".
struct RegionMapEngine
{
    // False (a test failure) when the map cannot be written or loaded.
    bool Start(GAME::Test::MapFileWriter const& map)
    {
        std::string const data = dir.File("data");
        if (!GAME::Test::WriteFileContents(data + "/maps/test.map", map.Build()))
            return false;
        fileSystem.AddSource(FileSystem::PARTITION_MAIN, data.c_str(), "", false, false, false);
        GAME::Test::SetEnginePaths(engine, dir.Path().string(), data);
        GAME::Test::InitializeEngine(engine, &fileSystem);
        return engine.GetWorld()->Load("maps/test.map", false, true);
    }

    GAME::Test::TempDir dir;
    FileSystem fileSystem;
    GAME::Test::RecordingEngine engine;
};

// A started engine on the headless device: the map's mini-map images and a
// region icon become textures, released before a device reset and made
// again after it.
TEST(RegionTextures, ImagesBecomeTexturesAndFollowADeviceReset)
{
    RegionMapEngine started;
    ASSERT_TRUE(started.Start(GAME::Test::MakeSampleMap()));
    GAME::Test::RecordingEngine& engine = started.engine;
    World& world = *engine.GetWorld();

    Region* region = world.GetRegion(1);
    EXPECT_EQ(region->GetMinimapImage(false), nullptr);
    RenderTexture* minimap = region->GetMinimapImage(true);
    ASSERT_NE(minimap, nullptr);
    EXPECT_EQ(minimap->GetWidth(), 4);
    EXPECT_EQ(minimap->GetHeight(), 2);
    EXPECT_EQ(minimap->GetFormat(), RTF_A16B16G16R16);
    // The first texel's channels, widened from the picture's 8 bits (seed 1:
    // bytes 1, 38, 75, 112).
    int pitch = 0;
    auto const* texels = reinterpret_cast<uint16_t const*>(minimap->Lock(&pitch, 0));
    ASSERT_NE(texels, nullptr);
    EXPECT_EQ(std::vector<uint16_t>(texels, texels + 4), (std::vector<uint16_t>{257, 38 * 257, 75 * 257, 112 * 257}));
    minimap->Unlock();
    EXPECT_EQ(world.GetRegion(3)->GetMinimapImage(true), nullptr) << "a region without a mini-map";

    std::vector<uint8_t> const picture = GAME::Test::MakeEncodedPicture(3, 5, 9);
    ASSERT_TRUE(LoadIcon(*region, IconRecord(3, 5, uint32_t(picture.size()), picture)));
    ASSERT_NE(region->GetIcon(), nullptr);
    EXPECT_EQ(region->GetIcon()->GetHeight(), 5);

    engine.SetDeviceLost();
    engine.PreDeviceReset();
    EXPECT_EQ(region->GetMinimapImage(false), nullptr);
    EXPECT_EQ(region->GetIcon(), nullptr);
    engine.PostDeviceReset();
    ASSERT_NE(region->GetIcon(), nullptr);
    EXPECT_EQ(region->GetIcon()->GetWidth(), 3);
    EXPECT_NE(region->GetMinimapImage(true), nullptr);

    // A picture longer on a side than a map image can be is refused, not
    // widened into texels.
    struct SideCase
    {
        uint32_t width;
        uint32_t height;
        bool made;
    };
    uint32_t const side = Region::kMaxMapImageSide;
    SideCase const sides[] = {{side, 1, true}, {side + 1, 1, false}, {1, side + 1, false}};
    for (SideCase const& c : sides) {
        engine.ClearMessages();
        std::vector<uint8_t> const large = GAME::Test::MakeEncodedPicture(c.width, c.height, 3);
        EXPECT_TRUE(LoadIcon(*region, IconRecord(c.width, c.height, uint32_t(large.size()), large)));
        EXPECT_EQ(region->GetIcon() != nullptr, c.made) << c.width << " by " << c.height;
        EXPECT_EQ(engine.Logged("more than the 4096 a side of a map image"), !c.made) << c.width << " by " << c.height;
    }

    // A header claiming more pixels than a map image holds is refused before
    // anything is decoded, whatever data follows.
    std::vector<uint8_t> claimsTooMany = GAME::Test::MakeEncodedPicture(1, 1, 3);
    for (size_t at : {12, 14}) {
        claimsTooMany[at] = uint8_t((side + 1) & 0xFF);
        claimsTooMany[at + 1] = uint8_t((side + 1) >> 8);
    }
    engine.ClearMessages();
    EXPECT_TRUE(LoadIcon(*region, IconRecord(side + 1, side + 1, uint32_t(claimsTooMany.size()), claimsTooMany)));
    EXPECT_EQ(region->GetIcon(), nullptr);
    EXPECT_TRUE(engine.Logged("the icon image has more pixels than a map image of 4096 a side"));

    // Bytes that are no picture leave the region without a texture.
    EXPECT_TRUE(LoadIcon(*region, IconRecord(3, 5, 4, {'j', 'u', 'n', 'k'})));
    EXPECT_EQ(region->GetIcon(), nullptr);
    EXPECT_TRUE(engine.Logged("the icon image cannot be decoded"));

    // The engine's unload empties its world and lets the map file go.
    engine.UnloadWorld();
    EXPECT_EQ(engine.GetWorld(), &world);
    EXPECT_EQ(world.GetNumRegions(), 0);
    EXPECT_EQ(world.LockMapFile(), nullptr);
    engine.Shutdown();
}

// What drawing the region's ground and sky reads, as the scene renderer
// reads it after the frame's scene is made.
size_t RegionRenderDataReadForDrawing(Region& region)
{
    size_t seen = region.GetSkybox() != nullptr ? 1 : 0;
    Level* level = region.GetLevelPtr();
    auto* ground = level != nullptr ? dynamic_cast<TerrainRT*>(level->GetTerrain()) : nullptr;
    if (ground == nullptr)
        return seen;
    seen += ground->GetMapVertexBuffer() != nullptr ? 1 : 0;
    for (unsigned i = 0; i < ground->GetNumTextureLayers(); ++i)
        seen += ground->GetLayerOpacityTexture(i) != nullptr ? 1 : 0;
    return seen;
}

// A started engine whose one region's level, held in the map, has a run-time
// ground of two layers and a sky box. Post-loaded without render data, the
// level is in use while the render data is loaded on the loading thread: the
// main thread updates and draws it meanwhile, and takes the render data at a
// later update.
TEST(RegionRenderData, ALevelInUseIsUpdatedAndDrawnWhileItsRenderDataLoads)
{
    using GAME::Test::TerrainChunkWriter;
    GAME::Test::MapFileWriter map;
    GAME::Test::MapFileWriter::Region& written = map.AddRegion("levels/ground.lvl", IntVec3(), RegionId{1, 0, 0, 0});
    written.skyboxRecord = "records/sky/day.dbr";
    written.level =
        GAME::Test::LevelFileWriter(15)
            .Chunk(TerrainChunkWriter::kGroundChunk,
                   TerrainChunkWriter::Chunk(TerrainChunkWriter::kRunTimeForm,
                                             TerrainChunkWriter::RunTime(TerrainChunkWriter::SlopedRunTime(
                                                 129, {"records/terrain/grass.dbr", "records/terrain/dirt.dbr"}))))
            .Build();
    RegionMapEngine started;
    ASSERT_TRUE(started.Start(map));
    GAME::Test::RecordingEngine& engine = started.engine;
    Region* region = engine.GetWorld()->GetRegion(0);
    // The map's sky box goes with the first unload and comes back with the
    // next render data.
    ASSERT_TRUE(region->LoadLevel(false, false));
    region->UnloadLevel(true, false);
    EXPECT_EQ(region->GetSkybox(), nullptr);
    ASSERT_TRUE(region->LoadLevel(false, false));
    Level* level = region->GetLevelPtr();
    ASSERT_TRUE(level->GetPostLoadCalled());
    ASSERT_FALSE(level->HasLoadedRenderData());
    EXPECT_EQ(RegionRenderDataReadForDrawing(*region), 0u);

    Camera const camera;
    Viewport const viewport{0, 0, 64, 64};
    Frustum const everything = region->GetEnclosingFrustum();
    GraphicsScene scene(nullptr);
    engine.Update(nullptr, nullptr, false, nullptr);
    region->BackgroundLoadLevel(true);
    ASSERT_TRUE(region->IsRenderDataLoadingMarked());
    // The frame starts once the loading thread holds the region (a failed
    // try orders nothing), so that what the frame reads unlocked meets the
    // load head on.
    CriticalSection& lock = region->GetLock();
    while (region->IsRenderDataLoadingMarked() && lock.TryToEnter()) {
        lock.Exit();
        std::this_thread::yield();
    }
    for (int frame = 0; frame < 100 && region->IsRenderDataLoadingMarked(); ++frame) {
        // The renderer draws the frame before, then this frame's update and
        // scene.
        RegionRenderDataReadForDrawing(*region);
        region->Update(16, &everything, 1, true, true, true, false, 0);
        scene.Release();
        scene.SetViewer(camera, region, viewport, everything);
        region->AddToScene(scene, Coords(), everything, nullptr);
        engine.Update(nullptr, nullptr, false, nullptr);
    }
    GAME::Test::RunWithTimeOut("the render-data load", [] { Singleton<LevelLoadingThread>::Get()->WaitForIdle(); });
    engine.Update(nullptr, nullptr, false, nullptr);
    region->Update(16, &everything, 1, true, true, true, false, 0);
    EXPECT_TRUE(level->HasLoadedRenderData());
    EXPECT_EQ(region->GetLevelPtr(), level);
    ASSERT_NE(region->GetSkybox(), nullptr);
    EXPECT_EQ(region->GetSkybox()->GetRecordName(), "records/sky/day.dbr");
    // The sky box, the map geometry and both layers' opacity textures.
    EXPECT_EQ(RegionRenderDataReadForDrawing(*region), 4u);

    engine.UnloadWorld();
    engine.Shutdown();
}

// The ground's bump maps follow the render generation: a change of it
// reaches every region of the engine's world through the region, and a
// region outside the world takes the new generation when it is told.
TEST(RegionGround, BumpMapsFollowTheRenderGeneration)
{
    using GAME::Test::TerrainRecords;
    GAME::Test::MapFileWriter map;
    map.AddRegion("levels/ground.lvl", IntVec3(), RegionId{1, 0, 0, 0});
    RegionMapEngine started;
    ASSERT_TRUE(started.Start(map));
    TerrainRecords records;
    records.AddType("records/terrain/rock.dbr", {TerrainRecords::Text("TextureFileName1", "terrain/rock.tex"),
                                                 TerrainRecords::Text("BumpMapFileName1", "terrain/rockbump.tex")});
    records.AddType("records/terrain/moss.dbr", {TerrainRecords::Text("TextureFileName1", "terrain/moss.tex"),
                                                 TerrainRecords::Text("BumpMapFileName1", "terrain/mossbump.tex")});
    records.Install(started.engine);
    GraphicsEngine& graphics = *started.engine.GetGraphicsEngine();
    graphics.SetGeneration(RGI_R200);

    // Grounds of one layer each, of types of their own.
    auto const layGround = [](Level& level, char const* record) -> TerrainType const* {
        level.NewTerrain(17, 17);
        Terrain* ground = level.GetEditableTerrain();
        return ground != nullptr && ground->AddLayer(record) ? ground->GetLayerTerrainType(0) : nullptr;
    };
    Region* inWorld = started.engine.GetWorld()->GetRegion(0);
    auto* level = new Level(inWorld);
    TerrainType const* worldType = layGround(*level, "records/terrain/rock.dbr");
    inWorld->SetLevel(level);
    auto alone = std::make_unique<Region>(ABBox(Vec3(), Vec3(64, 64, 64)));
    TerrainType const* aloneType = layGround(*alone->GetLevelPtr(), "records/terrain/moss.dbr");
    ASSERT_NE(worldType, nullptr);
    ASSERT_NE(aloneType, nullptr);
    EXPECT_EQ(worldType->GetNumBumpMaps(), 0u);

    struct Case
    {
        RenderGenerationId generation;
        unsigned bumpMaps;
    };
    Case const cases[] = {{RGI_GEFORCE6, 1}, {RGI_GEFORCE3, 0}, {RGI_DIRECTX11, 1}, {RGI_R200, 0}};
    for (Case const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.generation));
        unsigned const aloneBefore = aloneType->GetNumBumpMaps();
        graphics.SetGeneration(c.generation);
        EXPECT_EQ(worldType->GetNumBumpMaps(), c.bumpMaps);
        EXPECT_EQ(aloneType->GetNumBumpMaps(), aloneBefore) << "a region outside the world is not told";
        alone->ReloadGenerationDependentData();
        EXPECT_EQ(aloneType->GetNumBumpMaps(), c.bumpMaps);
    }

    alone.reset();
    started.engine.UnloadWorld();
    started.engine.Shutdown();
}

// Threaded physics: a dynamic box comes to rest on a level's ground, in its
// water, and the level goes idle and unloads between the frame's BeginUpdate
// and EndUpdate, while the physics thread steps the box against them. The
// ground and the water layers are freed at once, which is sound only while
// the pair filter cannot reach them (their bodies are static and carry no
// object); under the thread sanitizer this fails if that ever changes.
TEST(RegionPhysics, AnIdleLevelUnloadsWhileTheStepRunsAgainstItsGroundAndWater)
{
    using GAME::Test::TerrainChunkWriter;
    using GAME::Test::WaterChunkWriter;
    GAME::Test::WaterChunkData water;
    water.types = {WaterChunkWriter::Type("pond")};
    water.layers = {WaterChunkWriter::Layer("pond", 6.0f, 16.0f, {0, 1, 2, 3})};
    GAME::Test::MapFileWriter map;
    map.AddRegion("levels/wet.lvl", IntVec3(), RegionId{1, 0, 0, 0}).level =
        GAME::Test::LevelFileWriter(15)
            .Box(ABBox(Vec3(8, 8, 8), Vec3(8, 8, 8)))
            .Chunk(TerrainChunkWriter::kGroundChunk,
                   TerrainChunkWriter::Chunk(TerrainChunkWriter::kEditableForm,
                                             TerrainChunkWriter::Editable(TerrainChunkWriter::SlopedEditable(17, {}))))
            .Chunk(WaterChunkWriter::kWaterChunk, WaterChunkWriter::Chunk(water))
            .Build();
    RegionMapEngine started;
    ASSERT_TRUE(started.Start(map));
    // The engine a game starts steps its physics on the physics thread.
    PhysicsEngine2* physics = started.engine.GetPhysicsEngine();
    ASSERT_NE(physics, nullptr);
    Region* region = started.engine.GetWorld()->GetRegion(0);
    ASSERT_TRUE(region->LoadLevel(false, false));
    Level* level = region->GetLevelPtr();
    ASSERT_NE(level->GetTerrain(), nullptr);
    ASSERT_NE(level->GetWater(), nullptr);
    ASSERT_GT(level->GetWater()->GetNumLayers(), 0u);

    // The ground is 3 high at (4, 4) (a half per x, a quarter per z), the
    // water 6: the box settles on the ground under the surface.
    GAME::Test::RecordingPhysicsOwner box("box");
    PhysicsRigidBody2* body = nullptr;
    box.setup = [&body](PhysicsSystem2* system) {
        MeshBodyDescription description = GAME::Test::MakeBoxBody(Vec3(4, 4, 4), Vec3(0.5f, 0.5f, 0.5f), 1.0f);
        // A group the ground's mask takes.
        description.group = 4;
        body = system->CreateRigidBody(Name(), description);
    };
    PhysicsObject2* boxObject = physics->AddToSimulation(&box, true);
    auto const frame = [physics] {
        physics->BeginUpdate(17);
        physics->EndUpdate(17);
    };
    for (int i = 0; i < 40; ++i)
        frame();
    ASSERT_NE(body, nullptr);
    Coords at;
    body->GetTransform(at);
    EXPECT_NEAR(at.origin.y, 3.5f, 0.25f) << "the box rests on the ground";
    size_t const withLevel = physics->GetNumObjects();
    EXPECT_GE(withLevel, 3u) << "the box, the ground and the water layer";
    body->Activate();

    // Idle past its limit, the region unloads in the middle of a step.
    region->PrepareUnload(false);
    physics->BeginUpdate(17);
    for (int i = 0; i < 100 && region->GetLevelPtr() != nullptr; ++i)
        region->UpdateUsage(nullptr);
    EXPECT_EQ(region->GetLevelPtr(), nullptr);
    physics->EndUpdate(17);
    frame();
    EXPECT_EQ(physics->GetNumObjects(), 1u) << "only the box is left";

    physics->RemoveFromSimulation(boxObject);
    frame();
    EXPECT_EQ(physics->GetNumObjects(), 0u);
    started.engine.UnloadWorld();
    started.engine.Shutdown();
}

} // namespace
} // namespace GAME
