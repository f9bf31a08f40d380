/*
 * Drives the weather around the viewer: picks a weather choice from the climate of the sector
 * underfoot, runs the matching particle and sound systems, and steers wind, gusts, fog and
 * darkness towards that choice. Initialize loads the templates, and a template's position in that
 * list is also the id of its system and the index of its sound and texture. Update does the work
 * each frame: it ages the climate timer, follows the sector, advances the systems, then moves wind
 * and ambience a little nearer to their targets. A new climate choice therefore sets only targets
 * and systems, while the visible values glide after it. GPU buffers, shaders and textures form one
 * group that is freed and rebuilt together around device resets and when weather is switched off
 * or on.
 */
#include "environment/WeatherManager.h"

#include "core/Log.h"
#include "core/ObjectManager.h"
#include "engine/Engine.h"
#include "engine/EngineAccess.h"
#include "engine/Options.h"
#include "environment/AmbianceManager.h"
#include "environment/Water.h"
#include "environment/WeatherKinds.h"
#include "environment/WeatherSystem.h"
#include "core/Singleton.h"
#include "graphics/DebugRenderManager.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "resources/BaseResourceManager.h"
#include "resources/LoadTable.h"
#include "resources/ResourceLoader.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderFlag.h"
#include "sound/SoundManager.h"
#include "sound/SoundPak.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/SectorData.h"
#include "world/SectorDataManager.h"
#include "world/SectorLayers.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>

namespace GAME {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kSectorKindClimate = 6;

// The order must match GetShaderIndex: directional adds 1, additive adds 2, soft adds 4. Index 5
// is thus 1 + 4, the soft directional shader without additive blending.
char const* const kWeatherShaderNames[WeatherManager::kShaderCount] = {
    "shaders/particle/weatherparticlesimple.ssh",
    "shaders/particle/weatherparticledirectional.ssh",
    "shaders/particle/weatherparticlesimpleadditive.ssh",
    "shaders/particle/weatherparticledirectionaladditive.ssh",
    "shaders/particle/softweatherparticlesimple.ssh",
    "shaders/particle/softweatherparticledirectional.ssh",
    "shaders/particle/softweatherparticlesimpleadditive.ssh",
    "shaders/particle/softweatherparticledirectionaladditive.ssh",
};

// With no options object the quality counts as medium, so callers always get a usable level.
Options::Quality WeatherQuality()
{
    Options const* options = ExistingOptions();
    return options != nullptr ? options->GetQuality(Options::weatherQuality) : Options::QUALITY_MEDIUM;
}

RenderDevice* WeatherRenderDevice()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    return graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
}

BaseResourceManager* WeatherShaderManager()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    return graphics != nullptr ? graphics->GetShaderManager() : nullptr;
}

BaseResourceManager* WeatherTextureManager()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    return graphics != nullptr ? graphics->GetTextureManager() : nullptr;
}

// Silently skips a null resource, one without a manager, or a manager without a loader, so callers
// can pass the result of LoadResource on unchecked.
void QueueWeatherResource(Resource const* resource, ResourcePriority priority)
{
    if (resource == nullptr || resource->GetResourceManager() == nullptr)
        return;
    if (ResourceLoader* loader = resource->GetResourceManager()->GetResourceLoader())
        loader->EnqueueResource(resource, priority, false, false);
}

// Moves `value` towards `target` by at most `step`, never past it.
float WeatherApproach(float value, float target, float step)
{
    return value < target ? std::min(value + step, target) : std::max(value - step, target);
}

} // namespace

void WeatherTemplate::Read(LoadTable const& table)
{
    type = table.GetValue("type", "");
    name = table.GetValue("name", "");
    texture = table.GetValue("texture", "");
    // Every value other than exactly "Additive", a missing one included, falls back to Combine.
    blending = std::string(table.GetValue("blending", "")) == "Additive" ? Additive : Combine;
    sound = table.GetValue("sound", "");
    particleSize = table.GetFloat("particleSize", 0.0f);
    particleSpeed = table.GetFloat("particleSpeed", 0.0f);
    // The table gives seconds and the code keeps whole milliseconds: 2.5 becomes 2500.
    particleLife = static_cast<int>(table.GetFloat("particleLife", 0.0f) * 1000.0f);
    spawnRadius = table.GetFloat("spawnRadius", 0.0f);
    spawnHeight = table.GetFloat("spawnHeight", 0.0f);
}

WeatherManager::WeatherManager()
    : m_bounds(Vec3(), Vec3(kBoundsHalfExtent, kBoundsHalfExtent, kBoundsHalfExtent)),
      m_boundsInRegion(Vec3(), Vec3(kBoundsHalfExtent, kBoundsHalfExtent, kBoundsHalfExtent))
{
    // Seeding has to come before RandomizeWind below, which already draws the first wind direction
    // and timer from this generator.
    m_random.Seed(static_cast<uint32_t>(std::time(nullptr)));
    if (Options const* options = ExistingOptions())
        m_enabled = options->GetBool(Options::weatherEnabled);
    UpdateAdvancedWind();
    RandomizeWind(true);
    m_systemMaker = MakeWeatherSystem;
}

WeatherManager::~WeatherManager()
{
    Shutdown();
}

void WeatherManager::Initialize()
{
    if (Options const* options = ExistingOptions())
        m_enabled = options->GetBool(Options::weatherEnabled);
    UpdateAdvancedWind();
    LoadTable const& config = *ObjectManager::Get()->LoadTableFile(kConfigRecord);
    mem::vector<std::string> names;
    config.GetArrayValue("systems", names);
    for (std::string const& name : names) {
        WeatherTemplate weatherTemplate;
        weatherTemplate.Read(*ObjectManager::Get()->LoadTableFile(name));
        // The position a template gets here becomes its id. SetWeather, GetTexture, GetSound and
        // WriteStatistics all index by it, so the list must not be reordered while systems exist.
        m_templates.push_back(std::move(weatherTemplate));
    }
    if (gEngine != nullptr && !m_registered) {
        gEngine->RegisterResetObject(this);
        m_registered = true;
    }
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    m_device = graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
    // The vertex declaration stands apart from the shared resources: a device reset does not touch
    // it, and only Shutdown destroys it.
    if (m_device != nullptr && m_vertexDeclaration == nullptr) {
        RenderVertexElement const elements[] = {
            {0, RVU_POSITION, RVT_FLOAT3},
            {0, RVU_COLOR, RVT_COLOR},
            {0, RVU_TEXCOORD0, RVT_FLOAT4},
            {0, RVU_NORMAL, RVT_FLOAT3},
        };
        m_vertexDeclaration = m_device->CreateVertexDeclaration(elements, 4);
    }
    m_windSound = CreateSound(config.GetValue("windSound", ""));
    if (m_windSound != nullptr) {
        m_windSound->SetVolumeSet(VOLUME_SET_AMBIENT);
        m_windSound->PreLoad(RESOURCE_PRIORITY_LOW);
    }
    for (WeatherTemplate const& weatherTemplate : m_templates) {
        SoundPak* sound = CreateSound(weatherTemplate.sound);
        if (sound != nullptr)
            sound->PreLoad(RESOURCE_PRIORITY_LOW);
        // A null is stored too when the template names no sound, so that m_sounds stays in step
        // with m_templates.
        m_sounds.push_back(sound);
    }
    // Comes after the templates are read, because one texture is loaded per template.
    CreateSharedResources();
}

SoundPak* WeatherManager::CreateSound(std::string const& recordName) const
{
    if (recordName.empty())
        return nullptr;
    return ObjectManager::Get()->CreateObjectFromFile<SoundPak>(recordName);
}

// Takes the pointer by reference and always leaves it null, so a second call does nothing. When
// the object manager is already gone the pointer is dropped without a destroy call.
void WeatherManager::DestroySound(SoundPak*& sound) const
{
    if (sound != nullptr && ObjectManager::HasInstantiated())
        ObjectManager::Get()->DestroyObjectEx(sound, __FILE__, __LINE__);
    sound = nullptr;
}

// Runs from the engine's shut-down while the object manager, the sound
// manager and the device still exist; the destructor's call then finds
// nothing. The system list is emptied too, so that nothing later walks
// systems already deleted.
void WeatherManager::Shutdown()
{
    DeleteAllSystems();
    // The declaration is handed back only if the device that made it is still the engine's current
    // one. Otherwise m_device may point to a device that no longer exists, and the pointer is
    // merely forgotten.
    if (m_vertexDeclaration != nullptr && m_device != nullptr && m_device == WeatherRenderDevice())
        m_device->DestroyVertexDeclaration(m_vertexDeclaration);
    m_vertexDeclaration = nullptr;
    DestroySound(m_windSound);
    for (SoundPak*& sound : m_sounds)
        DestroySound(sound);
    m_sounds.clear();
    DestroySharedResources();
    if (m_registered && gEngine != nullptr)
        gEngine->UnregisterResetObject(this);
    m_registered = false;
}

void WeatherManager::CreateSharedResources()
{
    // Without this guard a second call would append every texture again and load each shader once
    // more than DestroySharedResources unloads it.
    if (m_sharedResourcesMade)
        return;
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    m_device = graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
    if (m_device != nullptr) {
        auto indices = std::make_unique<uint16_t[]>(kIndexCount);
        // Every particle is a quad of four vertices drawn as two triangles that share the edge
        // between its second and fourth vertex and have the same winding. Quad 1 starts at vertex
        // 4 and gets 4, 7, 5 and 7, 6, 5. The indices are 16 bits wide, so kQuads may not exceed
        // 16384.
        for (unsigned q = 0; q < kQuads; ++q) {
            uint16_t const v = static_cast<uint16_t>(4 * q);
            uint16_t const quad[6] = {v,
                                      static_cast<uint16_t>(v + 3),
                                      static_cast<uint16_t>(v + 1),
                                      static_cast<uint16_t>(v + 3),
                                      static_cast<uint16_t>(v + 2),
                                      static_cast<uint16_t>(v + 1)};
            std::copy(quad, quad + 6, indices.get() + 6 * q);
        }
        m_indexBuffer = m_device->CreateIndexBuffer(kIndexCount, 2, indices.get(), 0);
    }
    if (BaseResourceManager* shaders = WeatherShaderManager())
        for (unsigned i = 0; i < kShaderCount; ++i) {
            m_shaders[i] = static_cast<GraphicsShader2 const*>(shaders->LoadResource(kWeatherShaderNames[i]));
            QueueWeatherResource(m_shaders[i], RESOURCE_PRIORITY_HIGH);
        }
    BaseResourceManager* textures = WeatherTextureManager();
    for (WeatherTemplate const& weatherTemplate : m_templates) {
        GraphicsTexture const* texture = nullptr;
        if (!weatherTemplate.texture.empty() && textures != nullptr)
            texture = static_cast<GraphicsTexture const*>(textures->LoadResource(weatherTemplate.texture));
        QueueWeatherResource(texture, RESOURCE_PRIORITY_HIGH);
        // A template without a texture still takes a slot, as null, which keeps the index equal to
        // the template's.
        m_textures.push_back(texture);
    }
    m_sharedResourcesMade = true;
}

// The counterpart of CreateSharedResources. The flag makes repeated calls harmless, for instance
// Shutdown after SetEnabled(false) has already released everything.
void WeatherManager::DestroySharedResources()
{
    if (!m_sharedResourcesMade)
        return;
    if (m_indexBuffer != nullptr && m_device != nullptr && m_device == WeatherRenderDevice())
        m_device->DestroyIndexBuffer(m_indexBuffer);
    m_indexBuffer = nullptr;
    BaseResourceManager* shaders = WeatherShaderManager();
    // The entries are nulled even if the shader manager is gone, so GetShader returns null
    // afterwards and not a stale pointer.
    for (GraphicsShader2 const*& shader : m_shaders) {
        if (shader != nullptr && shaders != nullptr)
            shaders->UnloadResource(shader);
        shader = nullptr;
    }
    BaseResourceManager* textures = WeatherTextureManager();
    for (GraphicsTexture const* texture : m_textures)
        if (texture != nullptr && textures != nullptr)
            textures->UnloadResource(texture);
    m_textures.clear();
    m_sharedResourcesMade = false;
}

void WeatherManager::PreDeviceReset()
{
    DestroySharedResources();
}

void WeatherManager::PostDeviceReset()
{
    // While weather is off the resources stay released after a reset; SetEnabled(true) creates
    // them later.
    if (m_enabled)
        CreateSharedResources();
}

// The index is a template index. Out of range gives null, and so does a template without a texture
// or any index while the shared resources are released.
GraphicsTexture const* WeatherManager::GetTexture(int i) const
{
    return i >= 0 && i < static_cast<int>(m_textures.size()) ? m_textures[i] : nullptr;
}

SoundPak* WeatherManager::GetSound(int i) const
{
    return i >= 0 && i < static_cast<int>(m_sounds.size()) ? m_sounds[i] : nullptr;
}

// Soft particles are a wish that may be refused: they also need the option and a high precision
// depth buffer. isSoft reports which kind was really chosen, so the caller must set up its drawing
// by isSoft and not by wantSoft. The shader itself can be null while the shared resources are
// released.
GraphicsShader2 const* WeatherManager::GetShader(Shader s, WeatherTemplate::Blending b, bool wantSoft,
                                                 bool& isSoft) const
{
    Options const* options = ExistingOptions();
    isSoft =
        wantSoft && options != nullptr && options->GetBool(Options::softParticles) && UsesHighPrecisionDepthBuffer();
    return m_shaders[GetShaderIndex(s, b, isSoft)];
}

Options::Quality WeatherManager::GetQuality() const
{
    return WeatherQuality();
}

char const* WeatherManager::GetShaderFileName(unsigned i)
{
    return i < kShaderCount ? kWeatherShaderNames[i] : "";
}

// Packs the three choices into one number from 0 to 7. Directional, additive and soft together
// give 1 + 2 + 4 = 7, the last entry of the name table.
unsigned WeatherManager::GetShaderIndex(Shader s, WeatherTemplate::Blending b, bool soft)
{
    return (s == Directional ? 1u : 0u) + (b == WeatherTemplate::Additive ? 2u : 0u) + (soft ? 4u : 0u);
}

// The lower the quality, the larger the factor. Without options the quality is medium and the
// factor 2.
int WeatherManager::GetSpawnDeltaMultiplier() const
{
    switch (WeatherQuality()) {
    case Options::QUALITY_LOW:
        return 3;
    case Options::QUALITY_MEDIUM:
        return 2;
    default:
        return 1;
    }
}

// "ultra" lies above "very high": it keeps what "very high" has.
void WeatherManager::UpdateAdvancedWind()
{
    // Kept as a flag that decides whether Update handles gusts. A later change of the quality
    // option has no effect on it until RefreshIntensities calls this again.
    m_advancedWind = WeatherQuality() >= Options::QUALITY_HIGH;
}

// Binds the index buffer shared by all quads, so vertices drawn with it must come in groups of
// four in the order CreateSharedResources assumes.
void WeatherManager::SetStates(GraphicsCanvas& canvas) const
{
    RenderDevice* device = canvas.GetRenderDevice();
    if (device == nullptr)
        return;
    device->SetIndexBuffer(m_indexBuffer);
    device->SetVertexDeclaration(m_vertexDeclaration);
}

// Returns the sum of what the systems report, or 0 if the scene does not want weather or there is
// no region.
unsigned WeatherManager::AddToScene(GraphicsScene& scene, Region* region)
{
    if (!scene.IsRenderFlagSet(RENDER_FLAG_WEATHER) || region == nullptr)
        return 0;
    unsigned added = 0;
    for (auto const& system : m_systems)
        added += system->AddToScene(scene, region);
    return added;
}

// Here i is a place in the list of running systems, which shifts as finished systems are erased.
// It is not the template index that FindSystem takes.
WeatherSystem* WeatherManager::GetSystem(unsigned i) const
{
    if (i >= m_systems.size())
        return nullptr;
    return std::next(m_systems.begin(), i)->get();
}

// The pointer leads into the stored map entry. Update erases entries whose life has run out, so do
// not keep it from one frame to the next.
ParticleModifier const* WeatherManager::GetModifier(unsigned id) const
{
    auto const found = m_modifiers.find(id);
    return found != m_modifiers.end() ? &found->second : nullptr;
}

WeatherSystem* WeatherManager::FindSystem(int id) const
{
    for (auto const& system : m_systems)
        if (system->GetId() == id)
            return system.get();
    return nullptr;
}

// Starts a kind of weather or changes its intensity. An empty name means no weather and lets all
// systems wind down; an unknown name is logged and leaves everything as it was.
void WeatherManager::SetWeather(std::string const& name, float intensity)
{
    if (name.empty()) {
        StopAllSystems(false);
        return;
    }
    auto const found = std::find_if(m_templates.begin(), m_templates.end(),
                                    [&name](WeatherTemplate const& t) { return t.name == name; });
    if (found == m_templates.end()) {
        Log(LOG_WARNING, "WeatherManager - No template for weather type '%s'!", name.c_str());
        return;
    }
    int const index = static_cast<int>(found - m_templates.begin());
    // There is at most one system per template. One that was told to stop but is still in the list
    // is found as well, so a kind wanted by both the old and the new climate choice is reused and
    // not doubled.
    if (WeatherSystem* system = FindSystem(index)) {
        system->SetIntensity(intensity, false);
        return;
    }
    if (!m_systemMaker)
        return;
    std::unique_ptr<WeatherSystem> system = m_systemMaker(*this, *found, index, intensity);
    if (system == nullptr)
        return;
    system->Initialize();
    system->Start();
    m_systems.push_back(std::move(system));
}

// The gentle way only asks each system to stop. It stays in the list until it reports itself
// inactive, and Update then erases it.
void WeatherManager::StopAllSystems(bool immediately)
{
    if (immediately)
        DeleteAllSystems();
    else
        for (auto const& system : m_systems)
            system->Stop();
}

void WeatherManager::DeleteAllSystems()
{
    m_systems.clear();
}

void WeatherManager::ChangeClimate(ClimateSectorData const* data)
{
    if (data != nullptr) {
        // FollowSector calls this every frame. Without this check the weather would be drawn anew
        // each time while the viewer stays in the same climate.
        if (data->climateRecord == m_climate.GetName())
            return;
        m_climate = WeatherClimate(data->climateRecord);
        m_climate.ChooseRandomly(m_random);
        UpdateWeatherSystemsForCurrentClimate();
        return;
    }
    // A sector without climate data clears the climate once; later frames end here and do not
    // restart the wind timer.
    if (m_climate.IsCleared())
        return;
    m_climate.Clear();
    UpdateWeatherSystemsForCurrentClimate();
}

// Turns the chosen climate choice into running systems and target values. With no choice the
// systems are stopped, darkness and fog density and distance aim for 0, and wind strength aims for
// 1.
void WeatherManager::UpdateWeatherSystemsForCurrentClimate()
{
    // All systems are stopped first, then the wanted ones are set again, so those not named by the
    // new choice fade out.
    StopAllSystems(false);
    ClimateChoice const* choice = m_climate.GetChosenChoice();
    if (choice != nullptr)
        for (ClimateChoice::System const& slot : choice->systems) {
            // The first empty slot ends the list. It must not reach SetWeather, which takes an
            // empty name as an order to stop everything, including the systems just started.
            if (slot.name.empty())
                break;
            SetWeather(slot.name, slot.intensity);
        }
    // The weight scales every adjustment: a darkness of 0.4 at weight 0.5 gives a target of 0.2.
    float const f = m_climate.GetWeight();
    m_targetDarkness = choice != nullptr ? choice->darknessAdjustment * f : 0.0f;
    m_targetFogDensity = choice != nullptr ? choice->fogDensityAdjustment * f : 0.0f;
    m_targetFogDistance = choice != nullptr ? choice->fogDistanceAdjustment * f : 0.0f;
    m_targetFogColor = m_climate.GetFogColorAdjustment();
    // Restarting the timer gives the new target 10 to 60 seconds before Update sets the wind
    // strength again.
    m_windStrengthTimer = m_random.IGenerate(10000, 60000);
    // Strength 1 is calm. An intensity of 0.5 at full weight gives 1 + 2 * 0.5 = 2.
    m_windTargetStrength = 1.0f + 2.0f * (choice != nullptr ? choice->windIntensity : 0.0f) * f;
}

// Choices are counted from 1 here, as in the debug statistics, but from 0 inside the climate.
// Numbers outside the range are ignored, and t is held between 0 and 1.
void WeatherManager::SelectClimateChoice(int choice, float t)
{
    if (choice < 1 || choice > static_cast<int>(WeatherClimate::kMaxChoices))
        return;
    m_climate.Select(choice - 1, std::clamp(t, 0.0f, 1.0f));
    UpdateWeatherSystemsForCurrentClimate();
}

// Without a region, a level or a sector grid the present climate stays. If the grid is there but
// yields no record, null is passed on and the climate is cleared.
void WeatherManager::FollowSector(WorldVec3 const& viewer)
{
    Region* region = viewer.GetRegion();
    if (region == nullptr)
        return;
    Level* level = region->GetLevel(false);
    if (level == nullptr)
        return;
    SectorLayers const& layers = level->GetSectorLayers();
    if (layers.GetWidth() == 0 || layers.GetHeight() == 0)
        return;
    Vec3 const& local = viewer.GetRegionPosition();
    SectorDataManager* records = CurrentSectorDataManager();
    SectorData const* data = nullptr;
    if (records != nullptr)
        data =
            records->GetSectorData(kSectorKindClimate, layers.GetTargetId(kSectorKindClimate, static_cast<int>(local.x),
                                                                          static_cast<int>(local.z)));
    // The cast relies on the lookup above, which asks only for records of the climate kind.
    ChangeClimate(static_cast<ClimateSectorData const*>(data));
}

void WeatherManager::Update(WorldVec3 const& viewer, int elapsedMs)
{
    if (!m_enabled)
        return;
    float const secs = static_cast<float>(elapsedMs) * 0.001f;
    // The viewer's movement since the last frame. On the first frame there is no earlier region,
    // and zero avoids a jump from the default position.
    m_movementAdjustment = m_previousViewer.GetRegion() != nullptr
                               ? viewer.GetRegionPosition() - m_previousViewer.GetRegionPosition()
                               : Vec3();
    m_previousViewer = viewer;

    // A cleared climate has no timer to run. Otherwise a new choice is drawn once the timer falls
    // below 0, even if the viewer never leaves the sector.
    if (!m_climate.IsCleared()) {
        m_climate.SetTimer(m_climate.GetTimer() - elapsedMs);
        if (m_climate.GetTimer() < 0) {
            m_climate.ChooseRandomly(m_random);
            UpdateWeatherSystemsForCurrentClimate();
        }
    }
    m_region = viewer.GetRegion();
    FollowSector(viewer);
    m_bounds.center = m_region != nullptr ? viewer.GetWorldPosition() : viewer.GetRegionPosition();
    m_boundsInRegion.center = viewer.GetRegionPosition();

    // A long frame must not burst the systems, the wind timers or the gusts.
    int const step = std::min(elapsedMs, kMaxStepMs);
    // Inactive systems are removed here, which completes a gentle stop. Erasing returns the next
    // iterator, so only the other branch steps forward.
    for (auto it = m_systems.begin(); it != m_systems.end();) {
        if ((*it)->IsActive()) {
            (*it)->Update(step);
            ++it;
        } else {
            it = m_systems.erase(it);
        }
    }
    // Modifiers age by the full elapsed time, not the capped step, so a long frame can end them at
    // once.
    UpdateModifiers(elapsedMs);

    m_windDirectionTimer -= step;
    if (m_windDirectionTimer <= 0)
        RandomizeWind(false);
    m_windStrengthTimer -= step;
    if (m_windStrengthTimer <= 0) {
        m_windStrengthTimer = m_random.IGenerate(10000, 60000);
        m_windTargetStrength = 1.0f + 2.0f * m_climate.GetWindIntensity();
    }
    // Taken before the strength moves below, so new gusts and the volume of the wind sound follow
    // the strength left by the previous frame.
    float const g = GetNormalizedWindStrength();
    if (m_advancedWind)
        UpdateGusts(viewer, step, g);
    TurnWind(secs);
    // The strength changes by 0.1 per second, so going from 1 to 3 takes 20 seconds.
    if (std::fabs(m_windTargetStrength - m_windStrength) > 0.0001f)
        m_windStrength = WeatherApproach(m_windStrength, m_windTargetStrength, secs * 0.1f);
    UpdateWindSound(g);
    UpdateAmbience(elapsedMs);
    if (m_debug) {
        WriteStatistics(elapsedMs);
        DrawDebug(viewer);
    }
}

// Draws a new horizontal direction to turn to and the time until the next draw. With immediately
// set, the present direction jumps there too, which the constructor needs to start with a valid
// one.
void WeatherManager::RandomizeWind(bool immediately)
{
    m_windDirectionTimer = m_random.IGenerate(10000, 60000);
    // Each draw is mapped from 0..1 to -1..1. With a = 0.6 and b = -0.8 the length is 1 and the
    // direction becomes (-0.8, 0, 0.6). TurnWind relies on the result having length 1.
    float const a = m_random.FGenerate(0.0f, 1.0f) * 2.0f - 1.0f;
    float const b = m_random.FGenerate(0.0f, 1.0f) * 2.0f - 1.0f;
    float const length = std::sqrt(a * a + b * b);
    // Both draws at 0 would give no direction: the old one stays.
    if (length > 0.0f)
        m_windTargetDirection = Vec3(b / length, 0.0f, a / length);
    else if (LengthSquared(m_windTargetDirection) == 0.0f)
        m_windTargetDirection = Vec3(1.0f, 0.0f, 0.0f);
    if (immediately)
        m_windDirection = m_windTargetDirection;
}

void WeatherManager::TurnWind(float secs)
{
    // Rounding can push the dot product of two unit vectors slightly past 1, for which acos has no
    // result, hence the clamp.
    float const d = std::clamp(Dot(m_windDirection, m_windTargetDirection), -1.0f, 1.0f);
    if (d >= 0.9999f)
        return;
    // The turn rate in radians per second. At strength 1 it runs from pi/32 for an opposite target
    // down to pi/64 close to it. At strength 3 the first term vanishes and the rate is pi/64
    // throughout, so strong wind turns more sluggishly.
    float const stepAngle = ((kPi / 128.0f - (m_windStrength - 1.0f) * kPi / 256.0f) * (1.0f - d) + kPi / 64.0f) * secs;
    float const remaining = std::acos(d);
    // A step larger than the angle left would swing past the target, so the wind snaps onto it.
    if (stepAngle > remaining) {
        m_windDirection = m_windTargetDirection;
        return;
    }
    // About the vertical axis, towards the target.
    float const side = Cross(m_windDirection, m_windTargetDirection).y;
    // A positive angle turns x towards z. From (1, 0, 0) to (0, 0, 1) the cross product's y is -1,
    // so the angle is positive. Exactly opposite directions give 0, and one side is then taken so
    // that the wind does not get stuck.
    float const angle = side >= 0.0f ? -stepAngle : stepAngle;
    float const c = std::cos(angle), s = std::sin(angle);
    Vec3 const& w = m_windDirection;
    // w refers to the member being assigned. That works because the new vector is complete before
    // it is stored.
    m_windDirection = Vec3(w.x * c - w.z * s, 0.0f, w.x * s + w.z * c);
}

// Ages and moves the gusts under way, then counts down to the next one. Gusts already blowing run
// to their end even if the wind drops below the threshold.
void WeatherManager::UpdateGusts(WorldVec3 const& viewer, int step, float g)
{
    World* world = CurrentWorld();
    for (auto it = m_gusts.begin(); it != m_gusts.end();) {
        WindGust& gust = *it;
        gust.remainingLife -= step;
        if (gust.remainingLife <= 0) {
            it = m_gusts.erase(it);
            continue;
        }
        gust.emitTimer -= step;
        if (gust.emitTimer <= 0) {
            float e;
            // Kind 0 swells once: with a total life of 4000, e is 0.5 at 3000 left, 1 at 2000 and
            // 0.5 again at 1000. The lower bound of 1 on h prevents a division by zero for tiny
            // lives.
            if (gust.envelopeKind == 0) {
                int const h = std::max(gust.totalLife / 2, 1);
                e = gust.remainingLife < h ? static_cast<float>(gust.remainingLife) / static_cast<float>(h)
                                           : 1.0f - static_cast<float>(gust.remainingLife - h) / static_cast<float>(h);
            } else {
                // The other kind swells twice, by quarters of the life. With 4000 in total, q is
                // 1000 and e peaks at 3000 and 1000 left. Odd quarters are mirrored so that the
                // curve has no jumps at their borders.
                int const q = std::max(gust.totalLife / 4, 1);
                int const n = gust.remainingLife / q;
                e = static_cast<float>(gust.remainingLife - n * q) / static_cast<float>(q);
                if (n % 2 == 1)
                    e = 1.0f - e;
            }
            // Radius and strength never sink below a quarter of their base values while the gust
            // lives.
            e = std::max(e, 0.25f);
            gust.emitTimer = kGustEmitMs;
            gust.radius = gust.baseRadius * e;
            gust.strength = gust.baseStrength * e;
            gust.position.Translate(gust.direction * (gust.speed * 0.05f), false);
            // A gust that has drifted out of all regions makes no more wind but still ages until
            // it is erased.
            if (gust.position.GetRegion() != nullptr) {
                gust.position.PutOnFloor();
                if (world != nullptr)
                    world->CreateDirectionalWind(gust.position, gust.direction, gust.radius, gust.strength, true,
                                                 SPLASH_TYPE_NONE);
            }
        }
        ++it;
    }
    // The gust timer stands still while the wind is weak or the limit is reached.
    if (m_windStrength <= kWindSoundThreshold || static_cast<int>(m_gusts.size()) >= kMaxGusts)
        return;
    m_gustTimer -= step;
    if (m_gustTimer <= 0)
        StartGust(viewer, g);
}

void WeatherManager::StartGust(WorldVec3 const& viewer, float g)
{
    // Set before anything can fail, so a gust that finds no region is tried again after a pause
    // and not on the next frame. Stronger wind shortens the pause: 4 to 8 seconds at g = 0, 1 to 2
    // seconds at g = 1.
    m_gustTimer = m_random.IGenerate(static_cast<int>(4000.0f - 3000.0f * g), static_cast<int>(8000.0f - 6000.0f * g));
    WorldVec3 position(m_region, viewer.GetRegionPosition());
    Vec3 across = Cross(m_windDirection, Vec3(0.0f, 1.0f, 0.0f));
    if (LengthSquared(across) < 1e-6f)
        across = Cross(m_windDirection, Vec3(1.0f, 0.0f, 0.0f));
    across = Normalize(across);
    // The gust begins 20 units upwind of the viewer and up to 20 to either side, so that it blows
    // past the viewer.
    position.Translate(across * m_random.FGenerate(-20.0f, 20.0f) - m_windDirection * 20.0f, false);
    if (position.GetRegion() == nullptr)
        return;
    WindGust gust;
    gust.position = position;
    gust.baseStrength = g * g;
    gust.speed = 8.0f + 12.0f * g + m_random.FGenerate(-3.0f, 3.0f);
    gust.baseRadius = 5.0f * (g + 1.0f) + m_random.FGenerate(-2.0f, 2.0f);
    gust.direction = m_windDirection;
    // The life is chosen by distance: 30 to 60 units at the gust's speed. At speed 20 that is 1500
    // to 3000 ms.
    gust.totalLife = static_cast<int>(m_random.FGenerate(0.5f, 1.0f) * 60.0f / gust.speed * 1000.0f);
    gust.remainingLife = gust.totalLife;
    gust.emitTimer = kGustEmitMs;
    gust.envelopeKind = m_random.IGenerate(0, 1);
    m_gusts.push_back(gust);

    ParticleModifier modifier;
    modifier.kind = 1;
    modifier.position = gust.position.GetWorldPosition();
    modifier.direction = gust.direction;
    modifier.radius = 2.0f * gust.baseRadius;
    modifier.strength = g * 100.0f;
    modifier.life = gust.totalLife;
    // All gusts share id 0, so a new gust replaces the modifier of the one before. The modifier is
    // a copy taken at the start and does not travel with the gust.
    RegisterParticleModifier(0, modifier);
}

void WeatherManager::UpdateWindSound(float g)
{
    if (m_windSound == nullptr)
        return;
    // Two gusts at g = 0.5 give 0.2 + 0.35 = 0.55.
    m_windSound->SetVolume(static_cast<float>(std::min(static_cast<int>(m_gusts.size()), kMaxGusts)) * 0.1f + g * 0.7f,
                           true);
    bool const playing = m_windSound->IsPlaying();
    // Play and stop are called only when the state has to change; otherwise the sound would be
    // restarted every frame.
    if (m_windStrength > kWindSoundThreshold && !playing)
        m_windSound->Play2D(false, true);
    else if (m_windStrength <= kWindSoundThreshold && playing)
        m_windSound->Stop();
}

// Moves each value at a fixed rate towards its target and passes the result on every frame.
// Darkness, fog density and colour change by 0.1 per second, so 0 to 0.5 takes 5 seconds; fog
// distance changes by 1 per second.
void WeatherManager::UpdateAmbience(int elapsedMs)
{
    float const secs = static_cast<float>(elapsedMs) * 0.001f;
    m_darkness = WeatherApproach(m_darkness, m_targetDarkness, 0.1f * secs);
    m_fogDensity = WeatherApproach(m_fogDensity, m_targetFogDensity, 0.1f * secs);
    m_fogDistance = WeatherApproach(m_fogDistance, m_targetFogDistance, 1.0f * secs);
    m_fogColor.r = WeatherApproach(m_fogColor.r, m_targetFogColor.r, 0.1f * secs);
    m_fogColor.g = WeatherApproach(m_fogColor.g, m_targetFogColor.g, 0.1f * secs);
    m_fogColor.b = WeatherApproach(m_fogColor.b, m_targetFogColor.b, 0.1f * secs);
    if (AmbianceManager* ambiance = CurrentAmbianceManager())
        ambiance->SetWeatherAdjustments(m_darkness, m_fogDensity, m_fogDistance, m_fogColor);
}

// Expired modifiers are erased before they are applied. Gusts start later in the same Update, so
// their modifier first acts on the next frame.
void WeatherManager::UpdateModifiers(int elapsedMs)
{
    for (auto it = m_modifiers.begin(); it != m_modifiers.end();) {
        it->second.life -= elapsedMs;
        if (it->second.life <= 0) {
            it = m_modifiers.erase(it);
            continue;
        }
        for (auto const& system : m_systems)
            system->ApplyModifier(it->second, elapsedMs);
        ++it;
    }
}

// "ultra" lies above "very high": it keeps the modifiers.
void WeatherManager::RegisterParticleModifier(unsigned id, ParticleModifier const& modifier)
{
    if (WeatherQuality() < Options::QUALITY_VERY_HIGH)
        return;
    // Modifiers outside the cube around the viewer are dropped. The centre is the one from the
    // latest Update, and the position must be in world coordinates like it.
    Vec3 const d = modifier.position - m_bounds.center;
    if (std::fabs(d.x) > kBoundsHalfExtent || std::fabs(d.y) > kBoundsHalfExtent || std::fabs(d.z) > kBoundsHalfExtent)
        return;
    ParticleModifier& stored = m_modifiers[id] = modifier;
    // A life of 0 stands for the default; left at 0 the entry would be erased by the next
    // UpdateModifiers.
    if (stored.life == 0)
        stored.life = kDefaultModifierLifeMs;
}

// Gives every system its present intensity again and rereads the quality for the gusts, which
// makes it the call to use after an options change.
void WeatherManager::RefreshIntensities()
{
    for (auto const& system : m_systems)
        system->ApplyIntensity(system->GetIntensity(), false);
    UpdateAdvancedWind();
}

// Switching on needs the shared resources back before the systems are refreshed. Switching off has
// to undo the effects outside this class itself, because Update returns at once while weather is
// disabled.
void WeatherManager::SetEnabled(bool on)
{
    m_enabled = on;
    if (on) {
        CreateSharedResources();
        RefreshIntensities();
        return;
    }
    for (auto const& system : m_systems)
        system->SetIntensity(0.0f, true);
    DeleteAllSystems();
    m_windStrength = kCalmWind;
    // The ambience manager keeps the last adjustments it was given, so zeros are sent here.
    if (AmbianceManager* ambiance = CurrentAmbianceManager())
        ambiance->SetWeatherAdjustments(0.0f, 0.0f, 0.0f, Color(0.0f, 0.0f, 0.0f, 1.0f));
    if (m_windSound != nullptr)
        m_windSound->Stop();
    // Comes after the systems are deleted, since they draw with these buffers, shaders and
    // textures.
    DestroySharedResources();
}

// The wind falls calm, not to 0: fog and rain divide particle lives by the
// strength.
void WeatherManager::Reset()
{
    if (m_windSound != nullptr && m_windSound->IsPlaying())
        m_windSound->FadeLastPlayedSound(kWindSoundFadeMs, false);
    m_windStrength = kCalmWind;
    StopAllSystems(true);
    m_modifiers.clear();
    m_gusts.clear();
    // Present and target values are cleared together, so the ambience jumps back and does not
    // fade.
    m_darkness = m_targetDarkness = 0.0f;
    m_fogDensity = m_targetFogDensity = 0.0f;
    m_fogDistance = m_targetFogDistance = 0.0f;
    m_fogColor = m_targetFogColor = Color(0.0f, 0.0f, 0.0f, 0.0f);
    // The climate itself is kept. When this timer runs out, Update draws a choice again and so
    // brings back systems and targets.
    m_climate.SetTimer(kResetClimateTimerMs);
}

// The direction in which precipitation falls: mostly down, tilted by the wind's direction but not
// by its strength. A wind of (1, 0, 0) gives about (0.29, -0.96, 0).
Vec3 WeatherManager::GetWind() const
{
    return Normalize(Vec3(0.3f * m_windDirection.x, -1.0f, 0.3f * m_windDirection.z));
}

void WeatherManager::WriteStatistics(int elapsedMs) const
{
    if (gEngine == nullptr)
        return;
    gEngine->AddStatisticText("%i Weather Systems", static_cast<int>(m_systems.size()));
    gEngine->AddStatisticText("Weather Update: Elapsed time is %i ms", elapsedMs);
    int i = 0;
    for (auto const& system : m_systems) {
        WeatherTemplate const& t = m_templates[system->GetId()];
        if (t.type == "Lightning")
            gEngine->AddStatisticText("-> %i: %s, Intensity = %.2f", i, t.name.c_str(), system->GetIntensity());
        else {
            // The cast yields null for systems that are not particle systems, and these are listed
            // with 0/0 particles.
            auto const* particles = dynamic_cast<ParticleWeatherSystem const*>(system.get());
            gEngine->AddStatisticText("-> %i: %s, Intensity = %.2f, [%i/%i particles - %s]", i, t.name.c_str(),
                                      system->GetIntensity(), particles != nullptr ? particles->GetNumParticles() : 0,
                                      particles != nullptr ? particles->GetCapacity() : 0,
                                      system->IsActive() ? "RUNNING" : "NOT RUNNING");
        }
        ++i;
    }
    // One is added so that the number shown is the one SelectClimateChoice accepts.
    gEngine->AddStatisticText("Current climate: %s (%i)", m_climate.GetName().c_str(), m_climate.GetChosen() + 1);
    gEngine->AddStatisticText("Darkness: %.3f -> %.3f", m_darkness, m_targetDarkness);
    gEngine->AddStatisticText("Fog Density Adjustment: %.3f -> %.3f", m_fogDensity, m_targetFogDensity);
    gEngine->AddStatisticText("Fog Distance Adjustment: %.3f -> %.3f", m_fogDistance, m_targetFogDistance);
    gEngine->AddStatisticText("Fog Color Adjustment: %.3f, %.3f, %.3f -> %.3f, %.3f, %.3f", m_fogColor.r, m_fogColor.g,
                              m_fogColor.b, m_targetFogColor.r, m_targetFogColor.g, m_targetFogColor.b);
    for (unsigned k = 0; k < WeatherClimate::kMaxChoices; ++k) {
        ClimateChoice const& choice = m_climate.GetChoice(k);
        if (choice.chance <= 0)
            continue;
        char const* time = choice.time == ClimateChoice::TIME_NIGHT ? "[NIGHT]"
                           : choice.time == ClimateChoice::TIME_DAY ? "[DAY]"
                                                                    : "[DAY/NIGHT]";
        gEngine->AddStatisticText("-- %u: <= %i %s", k + 1, choice.chance, time);
        for (ClimateChoice::System const& slot : choice.systems)
            if (!slot.name.empty())
                gEngine->AddStatisticText("--    %s (%.1f - %.1f)", slot.name.c_str(), slot.minimum, slot.maximum);
    }
    gEngine->AddStatisticText("Next rerandomization in %i ms", m_climate.GetTimer());
    gEngine->AddStatisticText("Wind Intensity: %.2f", m_climate.GetWindIntensity());
    gEngine->AddStatisticText("Wind Strength: %.2f (change in %i ms)", m_windStrength, m_windStrengthTimer);
}

void WeatherManager::DrawDebug(WorldVec3 const& viewer) const
{
    if (!Singleton<DebugRenderManager>::HasInstantiated())
        return;
    DebugRenderManager& debug = *Singleton<DebugRenderManager>::Get();
    Color const green(0.0f, 1.0f, 0.0f, 1.0f);
    Color const white(1.0f, 1.0f, 1.0f, 1.0f);
    Vec3 const at = viewer.GetRegionPosition();
    debug.RenderBox(m_region, ABBox(at, Vec3(0.5f, 0.5f, 0.5f)), green);
    debug.RenderBox(m_region, ABBox(at, Vec3(20.0f, 5.0f, 20.0f)), green);
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    Vec3 const above = at + Vec3(0.0f, 3.0f, 0.0f);
    Vec3 const downwind = above + m_windDirection * 2.0f;
    debug.RenderLine(m_region, above - m_windDirection * 2.0f, downwind, white,
                     graphics != nullptr ? graphics->GetBasicShader() : nullptr);
    debug.RenderCone(m_region, downwind, m_windDirection, 1.0f, 0.25f, white);
    for (WindGust const& gust : m_gusts)
        debug.RenderCircleXZ(m_region, gust.position.GetRegionPosition(), gust.radius, white);
    for (auto const& system : m_systems)
        system->DebugRender();
}

} // namespace GAME
