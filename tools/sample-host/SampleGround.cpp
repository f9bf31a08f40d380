/*
 * Puts the ground's test data into the data set, then draws, runs and measures the ground of
 * region 0's level. The record, shader and texture writers come first, and the names they share
 * with the later code come from one function each. While frames run, the view counts its draws by
 * label, KeepGroundRunning steps the level after the engine's update, and CountGrass reads the
 * grass from the terrain. Each entry point looks the level up afresh through the world, so a level
 * that is not loaded gives no work or zero counts.
 */
#include "tools/sample-host/SampleGround.h"

#include "core/ABBox.h"
#include "core/Coords.h"
#include "core/ObjectManager.h"
#include "core/WorldCoords.h"
#include "core/WorldFrustum.h"
#include "effects/PointDisturbance.h"
#include "environment/GrassObject.h"
#include "environment/Terrain.h"
#include "environment/TerrainBase.h"
#include "environment/TerrainObject.h"
#include "environment/TerrainRenderInterfaceBase.h"
#include "graphics/Camera.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/RenderDevice.h"
#include "graphics/Viewport.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/RenderFlag.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/DdsWriter.h"
#include "tests/support/SshWriter.h"
#include "tools/sample-host/SampleData.h"
#include "tools/sample-host/SampleView.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <cstdio>
#include <cstring>
#include <vector>

void AddSampleGroundRecords(GAME::Test::ArzWriter& database)
{
    // Pushes from points circling it every one to two seconds.
    database.AddRecord(SampleDisturbanceRecord(), "PointDisturbance")
        .String("Class", {"PointDisturbance"})
        .String("mode", {"Circle"})
        .Float("minPeriod", {1.0f})
        .Float("maxPeriod", {2.0f})
        .Float("minRadius", {3.0f})
        .Float("maxRadius", {6.0f})
        .Float("minStrength", {1.0f})
        .Float("maxStrength", {2.0f})
        .Bool("fallOff", {true})
        .Float("randomizeRadius", {2.0f})
        .Float("step", {45.0f});
}

std::vector<uint8_t> SampleGroundShader(std::vector<GAME::Test::SshParameter> const& parameters,
                                        std::vector<std::string> const& styles)
{
    std::vector<GAME::Test::SshSection> sections;
    // Each generation gets its own section with the same parameters and styles, so the file has
    // RGI_COUNT sections in id order.
    for (int id = 0; id < GAME::RGI_COUNT; ++id) {
        sections.push_back(GAME::Test::MakeEffectSshSection(
            GAME::RenderDevice::GetNameForGeneration(static_cast<GAME::RenderGenerationId>(id)), parameters, styles,
            0));
        // Overwrites the order of every style in the section just pushed, so this must come after
        // the push.
        for (GAME::Test::SshStyle& style : sections.back().styles)
            style.sortOrder = 100;
    }
    return GAME::Test::MakeSsh(sections);
}

bool WriteSampleGroundFiles(std::string const& folder)
{
    // The name carries its own subfolder, so a folder of "data" gives "data/terrain/blades.dds".
    return WriteSampleFile(folder + "/" + SampleBladeTextureName(), GAME::Test::MakeDds(GAME::Test::DdsLayout()));
}

std::string SampleBladeTextureName()
{
    return "terrain/blades.dds";
}

std::string SampleDisturbanceRecord()
{
    return "records/sample/grasswind.dbr";
}

namespace GAME {
namespace {

// The view takes in the south-west corner of the start level's ground, 64
// cells of one unit a side from the level's origin, where the grass is.
constexpr float kGroundSize = 64.0f;

// Either form of the ground: the counts below ask only what both answer.
TerrainBase* GetGround(World& world)
{
    Region* const region = world.GetRegion(0);
    Level* const level = region != nullptr ? region->GetLevelPtr() : nullptr;
    return level != nullptr ? level->GetTerrain() : nullptr;
}

} // namespace

ABBox GroundViewWidget::GetViewBox()
{
    // With the size at 64, half is 32: the box is centred on (32, 0, 32) and reaches 40 each way,
    // so it spans -8 to 72 in x and z, a margin of 8 round the 64 cells.
    float const half = kGroundSize * 0.5f;
    return ABBox(Vec3(half, 0.0f, half), Vec3(half + 8.0f, 40.0f, half + 8.0f));
}

void GroundViewWidget::Render(GraphicsCanvas& canvas)
{
    // Leaves before the counts are cleared, so the last drawn frame's figures survive once the
    // view is let go.
    if (!IsWatching())
        return;
    // Cleared ahead of the level check: a watched frame without a level reports zero draws, not
    // those of an earlier frame.
    lastSolid = lastGround = lastGrass = 0;
    Region* const region = m_world.GetRegion(0);
    if (region == nullptr || region->GetLevelPtr() == nullptr)
        return;
    RenderBoxView(canvas, m_headless, m_device, region, GetViewBox(), Vec3(0.0f, 40.0f, -40.0f), 400.0f,
                  [this](char const* label) {
                      // Whole labels are compared, because "TerrainGround" is also the start of
                      // "TerrainGroundSolid" and a prefix test would count solid draws twice.
                      lastSolid += std::strcmp(label, "TerrainGroundSolid") == 0 ? 1 : 0;
                      lastGround += std::strcmp(label, "TerrainGround") == 0 ? 1 : 0;
                      lastGrass += std::strcmp(label, "TerrainGrass") == 0 ? 1 : 0;
                  });
    ++frames;
}

PointDisturbance* PlaceGroundDisturbance(World& world)
{
    Region* const region = world.GetRegion(0);
    Level* const level = region != nullptr ? region->GetLevelPtr() : nullptr;
    if (level == nullptr)
        return nullptr;
    auto* disturbance = ObjectManager::Get()->CreateObjectFromFile<PointDisturbance>(SampleDisturbanceRecord());
    if (disturbance == nullptr)
        return nullptr;
    // On the grass by the west edge, outside the dirt painted over the middle.
    float const x = kGroundSize / 16.0f;
    float const z = kGroundSize * 0.5f;
    // With the size at 64 this is x = 4, z = 32, at the ground's own height there.
    Vec3 const at(x, level->GetGroundHeight(x, z), z);
    // Until the world accepts the entity it belongs to this function, which destroys it on
    // refusal; the caller then gets null and has nothing to release.
    if (!world.AddEntity(disturbance, WorldCoords(region, Coords::Translation(at)), false)) {
        ObjectManager::Get()->DestroyObjectEx(disturbance, __FILE__, __LINE__);
        return nullptr;
    }
    return disturbance;
}

void KeepGroundRunning(World& world, WorldFrustum const& viewerView, int elapsedMs)
{
    Region* const region = world.GetRegion(0);
    Level* const level = region != nullptr ? region->GetLevelPtr() : nullptr;
    if (level == nullptr)
        return;
    ABBox const box = GroundViewWidget::GetViewBox();
    // Where the viewer's view reaches, the engine's own update ran it.
    Frustum reach;
    // The box is in the region's space, so the view is brought into that space before the two are
    // compared.
    viewerView.GetRelativeFrustum(region, reach);
    // Call this after the engine's update for the frame: returning here keeps the level from being
    // stepped twice by the same frame's time.
    if (IsBoxInFrustum(box, reach))
        return;
    Frustum const ground = GetBoxFrustum(box);
    level->Update(elapsedMs, &ground, 1);
}

namespace {

// Blades are summed over every grass layer of every block, while moving counts blocks: two blocks
// with layers of 10 and 20 blades each, one of them swaying, give 60 blades, 2 blocks and 1
// moving.
GrassCount CountGrass(World& world)
{
    GrassCount count;
    TerrainBase* const terrain = GetGround(world);
    if (terrain == nullptr)
        return count;
    mem::vector<TerrainObject*> objects;
    terrain->GetAllObjects(objects);
    for (TerrainObject* object : objects) {
        // The terrain lists objects of other kinds too, and the cast below is valid only for a
        // TerrainBlock.
        if (!object->GetRTTIClassInfo().IsA(&TerrainBlock::GetStaticClassInfo()))
            continue;
        GrassObject& grass = static_cast<TerrainBlock*>(object)->GetGrass();
        ++count.blocks;
        count.moving += grass.IsMoving() ? 1 : 0;
        for (size_t i = 0; i < grass.GetNumGrassBlocks(); ++i) {
            if (GrassObject::GrassBlock const* layer = grass.GetGrassBlockByIndex(static_cast<int>(i)))
                count.blades += layer->bladeCount;
        }
    }
    return count;
}

} // namespace

void GroundViewWidget::LetGo(World& world, int frame)
{
    // The grass is counted from the level itself, so this has to run before the world unloads it.
    KeepFigures([&world] { return CountGrass(world); }, frame);
}

void PrintGroundView(GroundViewWidget const& view, World& world, int frame)
{
    GrassCount const grass = view.Figures([&world] { return CountGrass(world); });
    std::string const watched = LetGoNote(view.letGoFrame);
    std::printf("sample-host: frame %d: the ground view drew %d TerrainGroundSolid, %d TerrainGround and %d "
                "TerrainGrass draws; %d blades built, the grass of %d of %d blocks moving%s\n",
                frame, view.lastSolid, view.lastGround, view.lastGrass, grass.blades, grass.moving, grass.blocks,
                watched.c_str());
}

bool GroundViewDrewEverything(GroundViewWidget const& view, World& world)
{
    GrassCount const grass = view.Figures([&world] { return CountGrass(world); });
    // One moving block is enough, but a single missing pass or an empty count fails the whole
    // check.
    return view.lastSolid > 0 && view.lastGround > 0 && view.lastGrass > 0 && grass.blades > 0 && grass.moving > 0;
}

} // namespace GAME
