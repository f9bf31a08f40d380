#include "tools/sample-host/SampleWorld.h"

#include "tools/sample-host/SampleArguments.h"
#include "tools/sample-host/SampleData.h"
#include "tools/sample-host/SampleDecal.h"
#include "tools/sample-host/SampleGround.h"

#include "core/BinaryReader.h"
#include "core/Intersection.h"
#include "core/ObjectManager.h"
#include "core/Ray.h"
#include "core/Sphere.h"
#include "core/WorldCoords.h"
#include "core/WorldFrustum.h"
#include "core/WorldIntersection.h"
#include "core/WorldRay.h"
#include "effects/DecalSet.h"
#include "effects/DecalType.h"
#include "effects/EffectEntity.h"
#include "engine/Engine.h"
#include "environment/TerrainRT.h"
#include "graphics/RenderTexture.h"
#include "platform/FileIO.h"
#include "resources/AtomicFile.h"
#include "world/Actor.h"
#include "world/Entity.h"
#include "world/Level.h"
#include "world/MapChunkCallback.h"
#include "world/MinimapGameNugget.h"
#include "world/Region.h"
#include "world/RegionLoader.h"
#include "world/SectorData.h"
#include "world/SectorDataManager.h"
#include "world/World.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>

using namespace GAME;

namespace {

// The sample effect entity, made from its record and placed beside the
// viewer's start.
bool PlaceSparks(World& world, WorldVec3 const& viewer)
{
    EffectEntity* sparks = ObjectManager::Get()->CreateObjectFromFile<EffectEntity>(SampleEffectRecord());
    if (sparks == nullptr)
        return false;
    Vec3 const at = viewer.GetRegionPosition() + Vec3(0.0f, 0.0f, 5.0f);
    return world.AddEntity(sparks, WorldCoords(viewer.GetRegion(), Coords::Translation(at)), true);
}

// The host's own chunk of the map: the map's title.
class MapTitleReader : public MapChunkCallback
{
public:
    MapTitleReader() : MapChunkCallback(kSampleMapTitleChunk) {}
    void Read(BinaryReader& reader) override { reader.ReadString(m_title); }
    std::string const& GetTitle() const { return m_title; }

private:
    // Its own: the world keeps the reader after the host's start is made.
    std::string m_title;
};

// Cells per side of the start level's ground.
constexpr unsigned kGroundCells = kSampleGroundCells;

// The start level's ground as the data set stores it, in the run-time form,
// read with the level on the level-loading thread: its form, size, layers,
// render data, blocks and physics, and whether its heights are the data
// set's. False, with the reason in `line`, when it did not come in so.
bool DescribeStartGround(World& world, std::string& line)
{
    Region* const region = world.GetRegion(0);
    Level* const level = region != nullptr && region->IsLevelLoaded() ? region->GetLevelPtr() : nullptr;
    TerrainRT const* const terrain = level != nullptr && level->GetTerrain() != nullptr &&
                                             level->GetTerrain()->GetTerainType() == TerrainBase::TERRAIN_RUN_TIME
                                         ? static_cast<TerrainRT const*>(level->GetTerrain())
                                         : nullptr;
    if (terrain == nullptr) {
        line = level == nullptr ? "the start level was not loaded" : "the start level carries no run-time ground";
        return false;
    }
    unsigned layers = 0;
    for (unsigned i = 0; i < terrain->GetNumTextureLayers(); ++i)
        layers += terrain->GetLayerTerrainType(i) != nullptr ? 1 : 0;
    bool heights = terrain->GetNumXSamples() == kGroundCells + 1 && terrain->GetNumYSamples() == kGroundCells + 1;
    for (unsigned z = 0; heights && z <= kGroundCells; z += 7) {
        for (unsigned x = 0; x <= kGroundCells; x += 5)
            heights = heights && terrain->GetHeight(x, z) == SampleGroundHeight(x, z);
    }
    char text[240];
    std::snprintf(text, sizeof(text),
                  "ground of %u x %u samples in the run-time form, read with the start level: %u of %zu layers, "
                  "heights %s, render data %s, %u x %u blocks, %s",
                  terrain->GetNumXSamples(), terrain->GetNumYSamples(), layers, SampleTerrainTypes().size(),
                  heights ? "as stored" : "not as stored", terrain->HasRenderData() ? "made" : "not made",
                  terrain->NumXBlocks(), terrain->NumYBlocks(),
                  terrain->GetPhysicsObject() != nullptr ? "queued for physics" : "without physics");
    line = text;
    return layers == SampleTerrainTypes().size() && heights && terrain->HasRenderData();
}

// Places the data set's actor beside the position, describes it and lets it
// go again; empty when it cannot be made or placed.
std::string PlaceSampleActor(World& world, WorldVec3 const& at)
{
    Actor* actor = ObjectManager::Get()->CreateObjectFromFile<Actor>(SampleActorRecord());
    if (actor == nullptr)
        return std::string();
    std::string text;
    if (world.AddEntity(actor, WorldCoords(at.GetRegion(), Coords::Translation(at.GetRegionPosition())), true)) {
        mem::vector<MinimapGameNugget> nuggets;
        actor->AppendDetailMapData(nuggets);
        Vec3 const& scale = actor->GetCurrentScale();
        char line[240];
        std::snprintf(line, sizeof(line),
                      "actor %s of mesh %s at scale (%.2f, %.2f, %.2f): %u hit boxes, radius %.3f, map marker %d",
                      SampleActorRecord().c_str(), actor->GetMeshFileName().c_str(), scale.x, scale.y, scale.z,
                      actor->GetNumHitBoxes(), actor->GetRadius(), nuggets.empty() ? -1 : nuggets[0].type);
        text = line;
        world.RemoveEntity(actor, true);
    }
    ObjectManager::Get()->DestroyObjectEx(actor, __FILE__, __LINE__);
    return text;
}

// A decal stamped onto the start level's ground at the middle of it; prints
// where it landed and the passes the level's decal set then has.
void PrintDecalOnGround(World& world)
{
    Region* const region = world.GetRegion(0);
    Level* const level = region != nullptr ? region->GetLevelPtr() : nullptr;
    auto* type = RegistryCast<DecalType>(ObjectManager::Get()->CreateObject("DecalType"));
    if (level == nullptr || type == nullptr)
        return;
    float const middle = static_cast<float>(kGroundCells) * 0.5f;
    Vec3 const above(middle, level->GetGroundHeight(middle, middle) + 20.0f, middle);
    world.PlaceDecalOnGround(WorldCoords(region, Coords::Translation(above)), type, DecalSet::kFadeIn);
    DecalSet& set = level->GetDecalSet();
    set.Update(1000);
    if (set.GetNumDecals() > 0) {
        DecalSet::DecalInstance const& decal = set.GetDecal(set.GetNumDecals() - 1);
        std::printf("sample-host: a decal placed on the ground at (%.1f, %.2f, %.1f), ground height %.2f, fade %.2f "
                    "after 1 s; the level's decal set has %u decals in %d passes\n",
                    decal.origin.x, decal.origin.y, decal.origin.z, level->GetGroundHeight(middle, middle), decal.fade,
                    set.GetNumDecals(), set.GetNumRenderPasses(Name::noName, RGI_UNKNOWN));
    }
    set.RemoveAllDecals();
    ObjectManager::Get()->DestroyObjectEx(type, __FILE__, __LINE__);
}

// The view the viewer has each frame: a box of half size 150 centred 100
// ahead of it.
WorldFrustum ViewerFrustum(WorldVec3 const& viewer)
{
    return WorldFrustum(viewer.GetRegion(), GetBoxFrustum(ABBox(viewer.GetRegionPosition() + Vec3(100.0f, 0.0f, 0.0f),
                                                                Vec3(150.0f, 150.0f, 150.0f))));
}

// The loading screen before the first frame: a region loader brings in the
// regions of the viewer's view (the start region first of all) while the
// loading thread reads them and each pass post-loads what it read. False,
// with the reason in `line`, when they are not in within ten seconds.
bool LoadStartRegions(World& world, WorldVec3 const& viewer, std::string& line)
{
    RegionLoader loader(ViewerFrustum(viewer), true);
    auto const giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int updates = 0;
    while (!loader.GetIsDone() && std::chrono::steady_clock::now() < giveUp) {
        loader.Update(0);
        ++updates;
        if (loader.GetIsDone())
            break;
        world.PostLoadPass();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bool const startIn = viewer.GetRegion() != nullptr && viewer.GetRegion()->IsLevelLoaded();
    char text[200];
    std::snprintf(text, sizeof(text),
                  "region loader: %zu regions of the start view %s after %d updates, the start "
                  "region's level %s",
                  loader.GetNumRegions(), loader.GetIsDone() ? "in" : "not in", updates,
                  startIn ? "loaded" : "not loaded");
    line = text;
    return loader.GetIsDone() && startIn;
}

// Forces the first region's level on this thread, saves it to the work folder
// and reads the file back into a second level; `line` says what happened.
// True when both levels hold the same entities, at least one.
bool RoundTripLevel(World& world, std::string const& workFolder, std::string& line)
{
    Region* const region = world.GetRegion(0);
    Level* const level = world.GuaranteedGetRegionLevel(0);
    if (region == nullptr || level == nullptr) {
        line = "no level could be loaded for the first region";
        return false;
    }
    unsigned const count = level->GetNumEntities();
    std::string const path = workFolder + "/area0.lvl";
    mem::vector<uint8_t> bytes;
    if (!level->SaveToMemory(bytes, false)) {
        line = "level " + region->GetName() + " could not be saved to memory";
        return false;
    }
    // A failed write must not leave a partial level behind.
    errno = 0;
    if (!WriteFileAtomic(path.c_str(), bytes.data(), bytes.size(), false)) {
        line = "level " + region->GetName() + " could not be saved to " + path + " (" + DescribeOpenError(errno) + ")";
        return false;
    }
    // Read back the one way too: in a work folder every account may write,
    // what another account put at the name since is not read.
    std::unique_ptr<uint8_t[]> back;
    size_t length = 0;
    bool const read = ReadWholeFile(path.c_str(), back, length, size_t(INT32_MAX));
    Level copy(region);
    bool const reloaded = read && copy.Load(back.get(), static_cast<int>(length), false, false);
    unsigned const copies = copy.GetNumEntities();
    copy.Unload(false);
    // A folder that is not there holds nothing, whatever takes its name
    // once the read has looked.
    std::string const below = workFolder + "/gone/area0.lvl";
    errno = 0;
    bool const foundBelow = ReadWholeFile(below.c_str(), back, length, size_t(INT32_MAX));
    std::string const belowSaid = foundBelow ? "read" : DescribeOpenError(errno);
    char text[512];
    std::snprintf(text, sizeof(text),
                  "level %s forced on the main thread: %u entities; saved %zu bytes to %s, reloaded with %u "
                  "entities; read below a folder that is not there (%s): %s",
                  region->GetName().c_str(), count, bytes.size(), path.c_str(), copies, below.c_str(),
                  belowSaid.c_str());
    line = text;
    return reloaded && count > 0 && copies == count && !foundBelow;
}

// What the world holds after the map load, one line each: the map, then every
// region (offset, box, mini-map texture made from the map, neighbours) and
// every spawn point.
std::vector<std::string> DescribeWorld(World& world, std::string const& title)
{
    std::vector<std::string> lines;
    char line[512];
    std::snprintf(line, sizeof(line), "map %s \"%s\": %d regions, %d spawn points, %d quest files",
                  world.GetFileName().c_str(), title.c_str(), world.GetNumRegions(), world.GetNumPlayerSpawnPoints(),
                  world.GetNumQuestFiles());
    lines.push_back(line);
    for (int i = 0; i < world.GetNumRegions(); ++i) {
        Region& region = *world.GetRegion(i);
        RenderTexture const* minimap = region.GetMinimapImage(true);
        IntVec3 const& offset = region.GetOffsetFromWorld();
        ABBox const& box = region.GetBoundingBox();
        std::string neighbours;
        for (Region const* neighbour : region.GetConnectedRegions())
            neighbours += (neighbours.empty() ? "" : ", ") + neighbour->GetName();
        std::snprintf(line, sizeof(line),
                      "  region %d %s at offset (%d, %d, %d), half size (%.0f, %.0f, %.0f), mini-map %d x %d, "
                      "neighbours: %s",
                      i, region.GetName().c_str(), offset.x, offset.y, offset.z, box.half.x, box.half.y, box.half.z,
                      minimap != nullptr ? minimap->GetWidth() : 0, minimap != nullptr ? minimap->GetHeight() : 0,
                      neighbours.empty() ? "none" : neighbours.c_str());
        lines.push_back(line);
    }
    if (SectorDataManager const* sectorData = gEngine->GetSectorDataManager()) {
        std::string counts;
        for (unsigned kind = 0; kind < kNumSectorDataKinds; ++kind)
            counts += (kind == 0 ? "" : " ") + std::to_string(sectorData->GetNumSectorData(kind));
        lines.push_back("  sector data records per kind: " + counts);
    }
    for (int i = 0; i < world.GetNumPlayerSpawnPoints(); ++i) {
        WorldCoords const spawn = world.GetPlayerSpawnPoint(i);
        Vec3 const position = spawn.GetOrigin().GetRegionPosition();
        std::snprintf(line, sizeof(line), "  spawn point %d in %s at (%.1f, %.1f, %.1f)", i,
                      spawn.GetRegion()->GetName().c_str(), position.x, position.y, position.z);
        lines.push_back(line);
    }
    return lines;
}

} // namespace

SampleWorldStart StartSampleWorld(World& world, Arguments& arguments)
{
    bool const embedded = arguments.embedded;
    SampleWorldStart start;
    // The map: the host reads its own chunk, the engine the rest.
    auto* titleReader = new MapTitleReader();
    world.InstallMapChunkCallback(titleReader);
    if (embedded && arguments.map.empty())
        arguments.map = SampleMapName();
    start.mapLoaded = arguments.map.empty() || world.Load(arguments.map, true, true);
    start.worldLines =
        arguments.map.empty() ? std::vector<std::string>() : DescribeWorld(world, titleReader->GetTitle());
    // The viewer starts in the first region; a region loader brings in what it
    // sees before the first frame.
    start.viewer = WorldVec3(world.GetRegion(0), Vec3(232.0f, 0.0f, 0.0f));
    WorldVec3 const& viewer = start.viewer;
    start.startLoaded =
        !start.mapLoaded || viewer.GetRegion() == nullptr || LoadStartRegions(world, viewer, start.loaderLine);
    start.levelRoundTrip =
        !embedded || !start.mapLoaded || RoundTripLevel(world, arguments.workFolder, start.levelLine);
    start.groundMade = embedded && start.mapLoaded && DescribeStartGround(world, start.groundLine);
    if (start.groundMade) {
        PrintDecalOnGround(world);
        PrintPlacedDecal(world, static_cast<float>(kGroundCells) * 0.5f);
    }
    // Sparks where the viewer starts, on the new ground.
    start.sparksPlaced = start.groundMade && PlaceSparks(world, viewer);
    start.actorLine = embedded && start.startLoaded && viewer.GetRegion() != nullptr ? PlaceSampleActor(world, viewer)
                                                                                     : std::string();
    return start;
}

void PrintGroundUnderViewer(World& world, WorldVec3 const& viewer, int frame)
{
    Region* const region = world.GetRegion(0);
    Level* const level = region != nullptr ? region->GetLevelPtr() : nullptr;
    if (level == nullptr || level->GetTerrain() == nullptr)
        return;
    // The viewer walks far beyond the ground: its position wraps into it.
    float const size = static_cast<float>(kGroundCells);
    float const x = std::fmod(std::fabs(viewer.GetRegionPosition().x), size);
    float const z = std::fmod(std::fabs(viewer.GetRegionPosition().z) + static_cast<float>(frame) * 0.16f, size);
    float const height = level->GetGroundHeight(x, z);
    Intersection hit;
    level->GetIntersection(Ray(Vec3(x, height + 50.0f, z), Vec3(0.0f, -1.0f, 0.0f)), hit, PHYSICS_SURFACE_NONE, nullptr,
                           1000.0f, nullptr, false);
    std::printf("sample-host: frame %d: ground height %.2f under the viewer at (%.1f, %.1f); a downward ray picks "
                "surface %u at %.2f\n",
                frame, height, x, z, hit.surface, hit.distance);
}

void PrintViewerQueries(World& world, WorldVec3 const& viewer, int frame)
{
    Region* const region = viewer.GetRegion();
    if (region == nullptr)
        return;
    mem::vector<Entity*> near;
    world.GetEntitiesInSphere(near, region, Sphere(viewer.GetRegionPosition(), 300.0f), false, ENTITY_LIST_ALL);
    std::string names;
    for (Entity const* entity : near)
        names += std::string(names.empty() ? "" : ", ") + entity->GetObjectName();
    WorldRay const down{WorldVec3(region, viewer.GetRegionPosition() + Vec3(0.0f, 50.0f, 0.0f)),
                        Vec3(0.0f, -1.0f, 0.0f)};
    Entity const* picked = world.PickEntity(down);
    WorldIntersection hit;
    world.GetIntersection(down, hit, PHYSICS_SURFACE_NONE, false, 1000.0f, false);
    std::printf("sample-host: frame %d: %zu entities within 300 of the viewer in %s%s%s%s; a ray down from the viewer "
                "picks %s, its first hit %s",
                frame, near.size(), region->GetName().c_str(), near.empty() ? "" : " (", names.c_str(),
                near.empty() ? "" : ")", picked != nullptr ? picked->GetObjectName() : "no entity",
                hit.distance < 1000.0f ? "at " : "nothing");
    if (hit.distance < 1000.0f)
        std::printf("%.2f in %s", hit.distance, hit.point.GetRegion()->GetName().c_str());
    std::printf("\n");
}

uint32_t CountEffectParticles(World& world)
{
    uint32_t particles = 0;
    for (int i = 0; i < world.GetNumRegions(); ++i) {
        Level* level = world.GetRegion(i)->GetLevelPtr();
        if (level == nullptr)
            continue;
        mem::vector<Entity*> entities;
        level->GetEntities(entities, ENTITY_LIST_ALL);
        for (Entity* entity : entities) {
            if (auto const* effect = RegistryCast<EffectEntity>(entity))
                particles += effect->GetNumParticles();
        }
    }
    return particles;
}
