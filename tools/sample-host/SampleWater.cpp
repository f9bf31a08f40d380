#include "tools/sample-host/SampleWater.h"

#include "core/Coords.h"
#include "core/WorldVec3.h"
#include "engine/EngineAccess.h"
#include "engine/Options.h"
#include "environment/Water.h"
#include "environment/WaterLayer.h"
#include "environment/WaterRippleSet.h"
#include "environment/WaterType.h"
#include "graphics/Camera.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/RenderDevice.h"
#include "graphics/Viewport.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/RenderFlag.h"
#include "tests/support/SshWriter.h"
#include "tests/support/WaterChunkWriter.h"
#include "tools/sample-host/SampleData.h"
#include "tools/sample-host/SampleView.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The pond lies in the hollow around (7.85, 20.9), where the ground dips to
// -1; its surface stands at 0.5.
constexpr float kPondHeight = 0.5f;
constexpr float kPondX = 7.85f;
constexpr float kPondZ = 20.9f;
constexpr unsigned kBlockSize = 9;
constexpr unsigned kBlocksAcross = (kSampleGroundCells + 8) / 9;

float GroundAt(float x, float z)
{
    return 2.0f + 3.0f * std::sin(x * 0.2f) * std::cos(z * 0.15f);
}

std::vector<GAME::Test::SshSection> SampleWaterSections(std::vector<std::string> const& styles)
{
    std::vector<GAME::Test::SshSection> sections;
    for (int id = 0; id < GAME::RGI_COUNT; ++id) {
        sections.push_back(GAME::Test::MakeEffectSshSection(
            GAME::RenderDevice::GetNameForGeneration(static_cast<GAME::RenderGenerationId>(id)),
            {{"objectToScreenMatrix", GAME::Test::SSH_FLOAT4X4}, {"reflectTexture", GAME::Test::SSH_DEVICE_TEXTURE}},
            styles, 0));
        for (GAME::Test::SshStyle& style : sections.back().styles)
            style.sortOrder = 4000;
    }
    return sections;
}

} // namespace

std::vector<uint8_t> MakeSampleWater()
{
    using GAME::Test::WaterChunkWriter;
    GAME::Test::WaterChunkData data;
    GAME::Test::WaterTypeBlock type = WaterChunkWriter::Type("SamplePond");
    // The data set has no splash effects, noise or wave textures.
    type.noiseTextureName.clear();
    for (std::string& effect : type.splashEffects)
        effect.clear();
    for (std::string& texture : type.splashTextures)
        texture.clear();
    data.types = {type};
    GAME::Test::WaterLayerBlock pond =
        WaterChunkWriter::Layer("SamplePond", kPondHeight, static_cast<float>(kSampleGroundCells), {});
    // Water where the ground lies below the surface, over the blocks around
    // the hollow, as the editor's brush leaves it.
    for (unsigned row = 1; row <= 3; ++row) {
        for (unsigned column = 0; column <= 1; ++column) {
            GAME::Test::WaterLayerBlockEntry block;
            block.index = row * kBlocksAcross + column;
            bool any = false;
            for (unsigned i = 0; i < 10; ++i) {
                for (unsigned k = 0; k < 10; ++k) {
                    float const x = static_cast<float>(column * kBlockSize + k);
                    float const z = static_cast<float>(row * kBlockSize + i);
                    bool const wet = GroundAt(x, z) < kPondHeight;
                    block.opacity[i * 10 + k] = wet ? 255 : 0;
                    any = any || wet;
                }
            }
            if (any)
                pond.entries.push_back(block);
        }
    }
    data.layers = {pond};
    return WaterChunkWriter::Chunk(data);
}

bool WriteSampleWaterFiles(std::string const& folder)
{
    bool written = WriteSampleFile(
        folder + "/" + GAME::WaterType::kDefaultShaderName,
        GAME::Test::MakeSsh(SampleWaterSections({"waterBlockStyle", "waterBlockReflectStyle", "fogStyle"})));
    written = WriteSampleFile(folder + "/" + GAME::WaterRippleSet::kShaderName,
                              GAME::Test::MakeSsh(SampleWaterSections({"emissiveStyle"}))) &&
              written;
    written = WriteSampleFile(folder + "/" + GAME::Water::kWavesShaderName,
                              GAME::Test::MakeSsh(SampleWaterSections({"blendStyle", "bumpStyle"}))) &&
              written;
    return written;
}

namespace GAME {
namespace {

Water* GetPond(World& world)
{
    Region* const region = world.GetRegion(0);
    Level* const level = region != nullptr ? region->GetLevelPtr() : nullptr;
    return level != nullptr ? level->GetWater() : nullptr;
}

} // namespace

ABBox WaterViewWidget::GetViewBox()
{
    return ABBox(Vec3(kPondX + 1.0f, 0.0f, kPondZ), Vec3(12.0f, 10.0f, 14.0f));
}

void WaterViewWidget::Render(GraphicsCanvas& canvas)
{
    if (!IsWatching())
        return;
    lastWater = lastRipples = 0;
    Region* const region = m_world.GetRegion(0);
    if (region == nullptr || GetPond(m_world) == nullptr)
        return;
    RenderBoxView(canvas, m_headless, m_device, region, GetViewBox(), Vec3(0.0f, 30.0f, -20.0f), 200.0f,
                  [this](char const* label) {
                      lastWater += std::strcmp(label, "WaterRenderBatch") == 0 ? 1 : 0;
                      lastRipples += std::strcmp(label, "WaterRippleSet") == 0 ? 1 : 0;
                  });
    mostRipples = std::max(mostRipples, lastRipples);
}

bool DisturbSampleWater(World& world, int frame)
{
    Water* const pond = GetPond(world);
    if (pond == nullptr || frame % 100 != 0)
        return false;
    unsigned const before = pond->GetRippleSet() != nullptr ? pond->GetRippleSet()->GetNumActive() : 0;
    world.CreatePointDisturbance(WorldVec3(world.GetRegion(0), Vec3(kPondX, kPondHeight + 0.5f, kPondZ)), 1.0f, 2.0f,
                                 false, SPLASH_TYPE_OBJECT);
    return pond->GetRippleSet() != nullptr && pond->GetRippleSet()->GetNumActive() > before;
}

namespace {

PondCount CountPond(World& world)
{
    PondCount count;
    Water* const pond = GetPond(world);
    if (pond == nullptr)
        return count;
    for (unsigned i = 0; i < pond->GetNumLayers(); ++i) {
        if (WaterLayer const* layer = pond->GetLayer(i)) {
            ++count.layers;
            count.blocks += layer->GetNumBlocks();
            count.withPhysics += layer->GetPhysicsObject() != nullptr ? 1 : 0;
        }
    }
    count.ripples = pond->GetRippleSet() != nullptr ? pond->GetRippleSet()->GetNumActive() : 0;
    return count;
}

} // namespace

void WaterViewWidget::LetGo(World& world, int frame)
{
    KeepFigures([&world] { return CountPond(world); }, frame);
}

void PrintWaterView(WaterViewWidget const& view, World& world, int frame)
{
    PondCount const pond = view.Figures([&world] { return CountPond(world); });
    std::string const watched = LetGoNote(view.letGoFrame);
    std::printf("sample-host: frame %d: the water of %u layers over %u blocks (%u in the physics) holds %u ripples; "
                "the water view drew %d water and %d WaterRippleSet draws%s\n",
                frame, pond.layers, pond.blocks, pond.withPhysics, pond.ripples, view.lastWater, view.lastRipples,
                watched.c_str());
}

bool WaterViewDrewEverything(WaterViewWidget const& view, World& world)
{
    PondCount const pond = view.Figures([&world] { return CountPond(world); });
    // Ripples are detail objects: with the option off the water draws none.
    Options const* options = ExistingOptions();
    bool const ripplesWanted = options == nullptr || options->GetBool(Options::detailObjects);
    return pond.layers > 0 && pond.blocks > 0 && pond.withPhysics == pond.layers && view.lastWater > 0 &&
           (view.mostRipples > 0 || !ripplesWanted);
}

} // namespace GAME
