/*
 * Ramps each weather system's intensity towards its target and keeps a fixed pool of particles
 * that are aged, spawned and drawn as quads. An update first moves the intensity, which resets the
 * spawn rate, then handles the looping state of the sound, ages the live particles, makes new ones
 * and sets the volume from how full the pool is. Live particles sit packed at the front of the
 * array, and the count marks where they end. Initialize must run before the first update, since it
 * sizes the pool and sets the spawn interval. Drawing changes no particle; it looks up shader and
 * texture through the manager each time.
 */
#include "environment/WeatherSystem.h"

#include "core/Name.h"
#include "core/Singleton.h"
#include "engine/EngineAccess.h"
#include "graphics/DebugRenderManager.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderBuffers.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderSurface.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderablePass.h"
#include "sound/SoundPak.h"
#include "world/Region.h"

#include <algorithm>
#include <cstring>

namespace GAME {
namespace {

struct WeatherParameterNames
{
    Name worldToScreenMatrix = Name::Create("worldToScreenMatrix");
    Name baseTexture = Name::Create("baseTexture");
    Name depthTexture = Name::Create("depthTexture");
};

// The names are made on the first call and then shared, so no Name is created during static
// initialisation or looked up per draw.
WeatherParameterNames const& GetWeatherParameterNames()
{
    static WeatherParameterNames const names;
    return names;
}

// Texture coordinates in order around the quad. The four vertices of a particle share one
// position, so these are what tells the corners apart.
constexpr float kWeatherCorners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};

// Scales before clamping and drops the fraction: 0.5 gives 127, and 1.2 gives 306, which is held
// at 255 instead of wrapping round in the byte.
uint8_t WeatherColorByte(float component)
{
    return static_cast<uint8_t>(std::clamp(static_cast<int>(component * 255.0f), 0, 255));
}

// Without a region the offset is zero, so positions stay in world space.
Vec3 WeatherRegionOffset(Region const* region)
{
    return region != nullptr ? ToVec3(region->GetOffsetFromWorld()) : Vec3();
}

} // namespace

void WeatherSystem::SetIntensity(float value, bool immediately)
{
    // The immediate path goes through the virtual ApplyIntensity, so state that a derived kind
    // computes from the intensity follows at once. Otherwise the ramp in Update does the work.
    if (immediately)
        ApplyIntensity(value, immediately);
    else
        m_targetIntensity = value;
}

void WeatherSystem::ApplyIntensity(float value, bool)
{
    m_intensity = value;
    // A new system starts at intensity 0 with a target above 0 and must count as running, or it
    // would be taken for finished before its ramp began. It stops running once both values are 0.
    m_running = m_targetIntensity > 0.0f || value > 0.0f;
}

void WeatherSystem::Update(int elapsedMs)
{
    // Exact comparison works because the clamps below land on the target itself. Returning here
    // also keeps a settled system from restarting its spawn countdown on each update.
    if (m_intensity == m_targetIntensity)
        return;
    // A 16 ms update moves the intensity by 0.000528; going from 0 to 1 takes about 30300 ms.
    float const step = static_cast<float>(elapsedMs) * kRampPerMs;
    float const next = m_intensity < m_targetIntensity ? std::min(m_intensity + step, m_targetIntensity)
                                                       : std::max(m_intensity - step, m_targetIntensity);
    ApplyIntensity(next, false);
}

// The intensity passed in becomes the target, and the current value starts at 0. The pool is not
// sized here because that needs GetSpawnInterval, which is pure virtual and cannot be reached from
// this constructor.
ParticleWeatherSystem::ParticleWeatherSystem(WeatherManager& manager, WeatherTemplate const& weatherTemplate, int id,
                                             float intensity)
    : WeatherSystem(manager, id, intensity), m_particleSpeed(weatherTemplate.particleSpeed),
      m_particleSize(weatherTemplate.particleSize), m_particleLife(weatherTemplate.particleLife),
      m_spawnRadius(weatherTemplate.spawnRadius), m_spawnHeight(weatherTemplate.spawnHeight),
      m_blending(weatherTemplate.blending), m_sound(manager.GetSound(id))
{}

ParticleWeatherSystem::~ParticleWeatherSystem()
{
    // The sound came from the manager and is not deleted here; a playing one fades out after the
    // system is gone.
    if (m_sound != nullptr && m_sound->IsPlaying())
        m_sound->FadeLastPlayedSound(kSoundFadeMs, false);
}

// The array is made once; a negative life from a record gives the spare
// room only, never a negative size.
void ParticleWeatherSystem::Initialize()
{
    // At least 1, so that the division below is defined for an interval of 0.
    int const interval = std::max(GetSpawnInterval(1.0f), 1);
    // Room for the particles alive at once at full intensity, plus the spare. A life of 2000 ms
    // and an interval of 10 ms give 200 + 50 = 250; a life of 20000 ms would give 2050 and is cut
    // to 1024.
    m_capacity = std::min(std::max(m_particleLife, 0) / interval + kExtraCapacity, WeatherManager::maxParticles);
    m_particles.assign(static_cast<size_t>(m_capacity), WeatherParticle{});
    m_count = 0;
    // Sets the first spawn interval and the running flag, even though the intensity itself does
    // not change.
    ApplyIntensity(GetIntensity(), false);
}

void ParticleWeatherSystem::ApplyIntensity(float value, bool immediately)
{
    WeatherSystem::ApplyIntensity(value, immediately);
    // The quality multiplier stretches the interval: 12 ms with a multiplier of 2 becomes 24 ms,
    // half as many particles.
    m_spawnInterval = static_cast<int>(static_cast<float>(GetSpawnInterval(value)) *
                                       static_cast<float>(GetManager().GetSpawnDeltaMultiplier()));
    // The countdown starts over with the new interval, so nothing is left of one measured at the
    // old rate.
    m_spawnTimer = m_spawnInterval;
}

void ParticleWeatherSystem::Update(int elapsedMs)
{
    float const secs = static_cast<float>(elapsedMs) * 0.001f;
    WeatherSystem::Update(elapsedMs);
    if (m_sound != nullptr) {
        bool const playing = m_sound->IsPlaying();
        // Active covers particles still alive after the intensity has reached 0, so the sound
        // lasts until the last of them is gone.
        if (!IsActive() && playing) {
            m_sound->Stop();
        } else if (IsActive() && !playing) {
            // Starts silent; the end of this update sets the real volume from the particle count.
            m_sound->SetVolume(0.0f, true);
            m_sound->Play2D(false, true);
        }
    }
    // The particle moved into a dead one's place is aged in the same pass.
    for (int i = 0; i < m_count;) {
        WeatherParticle& p = m_particles[static_cast<size_t>(i)];
        p.life -= elapsedMs;
        if (p.life > 0) {
            UpdateParticle(p, secs);
            ++i;
            continue;
        }
        // The hook must run before the next line overwrites the particle. With three alive and the
        // first one dead, the third moves into slot 0, the count becomes 2 and the index stays at
        // 0.
        OnParticleExpired(p);
        p = m_particles[static_cast<size_t>(m_count - 1)];
        --m_count;
    }
    // A system that has stopped makes no more particles, but those alive were still aged above and
    // run out naturally.
    if (IsRunning()) {
        m_spawnTimer -= elapsedMs;
        int made = 0;
        // Makes up for long updates: with the timer at 20, an interval of 20 and 50 ms elapsed,
        // the timer goes to -30, two particles are made and 10 ms remain. The limit per update
        // also ends the loop when the interval is 0.
        while (m_spawnTimer <= 0 && made < kMaxMadePerUpdate) {
            m_spawnTimer += m_spawnInterval;
            if (m_count >= m_capacity)
                break;
            WeatherParticle& p = m_particles[static_cast<size_t>(m_count++)];
            // The slot may still hold an expired particle's values, so an override has to set
            // every field it relies on.
            SpawnParticle(p);
            ++made;
        }
    }
    // 100 particles of a capacity of 250 give a volume of 0.4 at a volume scale of 1. The capacity
    // test avoids dividing by zero before Initialize.
    if (m_sound != nullptr && m_capacity > 0)
        m_sound->SetVolume(
            std::min(static_cast<float>(m_count) / static_cast<float>(m_capacity) * GetVolumeScale(), 1.0f), true);
}

// Returns the scale before advancing it. With the defaults it runs 1.0, 1.05 up to 1.2, then
// restarts at 0.75, so 1.25 itself is not handed out.
float ParticleWeatherSystem::NextSizeScale(float wrapAt, float restart)
{
    float const scale = m_sizeScale;
    m_sizeScale += 0.05f;
    // Steps of 0.05 add up to a hair below the limit in f32: the scale would
    // stay one step too long.
    if (m_sizeScale >= wrapAt - 1e-4f)
        m_sizeScale = restart;
    return scale;
}

// Places the particle in a horizontal square, reaching the spawn radius each way from the centre
// of the manager's bounds and level with it. The velocity is the wind at this moment; later
// changes of wind do not bend its path here.
void ParticleWeatherSystem::SpawnParticle(WeatherParticle& p)
{
    RandomUniform& random = GetManager().GetRandomGen();
    float const r = m_spawnRadius;
    float const dz = random.FGenerate(-r, r);
    float const dx = random.FGenerate(-r, r);
    Vec3 const& centre = GetManager().GetBounds().center;
    p.position = Vec3(centre.x + dx, centre.y, centre.z + dz);
    p.velocity = GetManager().GetWind() * m_particleSpeed;
    p.color = Color(1.0f, 1.0f, 1.0f, 1.0f);
    p.size = m_particleSize * NextSizeScale();
    p.life = m_particleLife;
    p.angle = 0.0f;
}

// A template without a size moves its particles at the plain speed rather
// than at 0 / 0.
void ParticleWeatherSystem::UpdateParticle(WeatherParticle& p, float secs)
{
    // Larger particles travel faster in proportion: one at 1.2 times the template's size covers
    // 1.2 times the distance.
    float const scale = m_particleSize != 0.0f ? p.size / m_particleSize : 1.0f;
    p.position += p.velocity * (secs * scale);
}

void ParticleWeatherSystem::OnParticleExpired(WeatherParticle&) {}

unsigned ParticleWeatherSystem::AddToScene(GraphicsScene& scene, Region* region)
{
    scene.AddRenderable(this, region);
    return 1;
}

// Asks the manager each time instead of keeping the pointer, which a device reset could make
// stale. The flag reports whether the shader returned is a soft one, and the result can be null.
GraphicsShader2 const* ParticleWeatherSystem::CurrentShader(bool& soft) const
{
    return GetManager().GetShader(m_shaderKind, m_blending, m_softWhenPossible, soft);
}

bool ParticleWeatherSystem::IsSoft() const
{
    bool soft = false;
    CurrentShader(soft);
    return soft;
}

int ParticleWeatherSystem::GetNumRenderPasses(Name const&, RenderGenerationId) const
{
    return 1;
}

// One box shared by the manager's systems, not fitted to the particles.
ABBox const& ParticleWeatherSystem::GetRenderPassBoundingBox() const
{
    return GetManager().GetBoundsInRegion();
}

int ParticleWeatherSystem::GetRenderPassSortOrder(int, Name const& style, unsigned, RenderGenerationId) const
{
    bool soft = false;
    GraphicsShader2 const* shader = CurrentShader(soft);
    if (shader == nullptr)
        return 0;
    // Made available before its styles are searched; a style it does not have sorts as 0, like a
    // null shader.
    shader->EnsureAvailable();
    unsigned const index = shader->FindStyleByName(style);
    return index == GraphicsShader2::kNoStyle ? 0 : shader->GetSortOrder(index);
}

GraphicsShader2 const* ParticleWeatherSystem::GetShader2(int, Name const&) const
{
    bool soft = false;
    return CurrentShader(soft);
}

Name const& ParticleWeatherSystem::GetShaderStyle(int, Name const& style, RenderGenerationId,
                                                  GraphicsLight const*) const
{
    return style;
}

GraphicsTexture const* ParticleWeatherSystem::GetTexture(int, Name const&) const
{
    return GetManager().GetTexture(GetId());
}

void ParticleWeatherSystem::RenderPass(RenderablePass const& pass, Name const&, GraphicsCanvas& canvas,
                                       GraphicsScene const& scene) const
{
    // Not using particle velocities means all quads get the current wind as their direction.
    DrawParticles(DrawForm{pass.region, false, true}, canvas, scene);
}

// Writes four vertices per particle into the canvas's dynamic buffer and draws them in one call.
// Overrides can reuse it with another form.
void ParticleWeatherSystem::DrawParticles(DrawForm const& form, GraphicsCanvas& canvas,
                                          GraphicsScene const& scene) const
{
    RenderDevice* device = canvas.GetRenderDevice();
    bool soft = false;
    GraphicsShader2 const* shader = CurrentShader(soft);
    // Leaves before the depth target is touched, so nothing has to be restored on this path.
    if (m_count == 0 || device == nullptr || shader == nullptr)
        return;
    RenderSurface* depthSurface = form.readsDepth ? device->GetDepthSurface() : nullptr;
    // A soft shader reads the scene's depth, which cannot stay bound as the
    // depth target meanwhile.
    bool const takeDepth = soft && form.readsDepth && depthSurface != nullptr;
    RenderSurface* takenDepth = nullptr;
    if (takeDepth) {
        takenDepth = canvas.GetDepthTarget();
        device->SetDepthTarget(nullptr);
    }
    // Capped to the number of quads the shared index buffer covers. 100 particles need 400
    // vertices, 17600 bytes, and give 200 triangles.
    unsigned const n = static_cast<unsigned>(std::min(m_count, WeatherManager::maxParticles));
    if (canvas.GetDynamicVertexBuffer() == nullptr)
        canvas.CreateDynamicBuffers();
    RenderDynamicVertexBuffer* vertices = canvas.GetDynamicVertexBuffer();
    auto* out = vertices != nullptr ? static_cast<WeatherVertex*>(vertices->Lock(n * 4 * kVertexBytes)) : nullptr;
    if (out != nullptr) {
        Vec3 const offset = WeatherRegionOffset(form.frame);
        Vec3 const wind = GetManager().GetWind();
        for (unsigned k = 0; k < n; ++k) {
            WeatherParticle const& p = m_particles[k];
            // Moves the world position into the frame's space: 1010 with an offset of 1000 becomes
            // 10.
            Vec3 const at = p.position - offset;
            Vec3 const direction = form.velocityAsDirection ? p.velocity : wind;
            for (int c = 0; c < 4; ++c)
                out[4 * k + static_cast<unsigned>(c)] =
                    WeatherVertex{{at.x, at.y, at.z},
                                  {WeatherColorByte(p.color.r), WeatherColorByte(p.color.g),
                                   WeatherColorByte(p.color.b), WeatherColorByte(p.color.a)},
                                  kWeatherCorners[c][0],
                                  kWeatherCorners[c][1],
                                  p.size,
                                  p.angle,
                                  {direction.x, direction.y, direction.z}};
        }
        vertices->Unlock();
        vertices->Bind(0, kVertexBytes);
        GetManager().SetStates(canvas);
        shader->Begin();
        WeatherParameterNames const& names = GetWeatherParameterNames();
        shader->SetFloat4x4(names.worldToScreenMatrix, 0, scene.GetWorldToScreenMatrix());
        GraphicsTexture const* texture = GetManager().GetTexture(GetId());
        GraphicsEngine* graphics = CurrentGraphicsEngine();
        // Falls back to the engine's default texture when the template has none, and to null
        // without an engine.
        RenderTexture const* base = texture != nullptr    ? texture->GetTexture()
                                    : graphics != nullptr ? graphics->GetDefaultTexture()
                                                          : nullptr;
        shader->SetTexture(names.baseTexture, 0, base);
        if (form.readsDepth) {
            RenderTexture const* depth = nullptr;
            if (depthSurface != nullptr)
                depth = depthSurface->GetDepthTexture();
            else if (GraphicsMTRenderer const* renderer = scene.FindRenderer())
                depth = renderer->GetDepthTexture();
            shader->SetTexture(names.depthTexture, 0, depth);
        }
        device->BeginPerfEvent("Weather");
        shader->Render("Weather", device, RPT_TRIANGLE_LIST, 0, static_cast<int>(4 * n), static_cast<int>(2 * n), 0, 0);
        device->EndPerfEvent();
        ++m_draws;
        shader->End();
    }
    // Stands outside the block above so that the depth target comes back even when the vertex
    // buffer could not be locked. A return added in between would leave the device without one.
    if (takeDepth) {
        canvas.SetDepthTarget(takenDepth);
        device->SetDepthTarget(takenDepth);
    }
}

void ParticleWeatherSystem::DebugRender()
{
    DrawParticleCrosses();
}

void ParticleWeatherSystem::DrawParticleCrosses() const
{
    // Draws nothing unless the debug renderer already exists.
    if (!Singleton<DebugRenderManager>::HasInstantiated())
        return;
    DebugRenderManager& debug = *Singleton<DebugRenderManager>::Get();
    Region* region = GetManager().GetRegion();
    Vec3 const offset = WeatherRegionOffset(region);
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    GraphicsShader2 const* basic = graphics != nullptr ? graphics->GetBasicShader() : nullptr;
    Vec3 const axes[3] = {Vec3(0.5f, 0.0f, 0.0f), Vec3(0.0f, 0.5f, 0.0f), Vec3(0.0f, 0.0f, 0.5f)};
    for (int i = 0; i < m_count; ++i) {
        WeatherParticle const& p = m_particles[static_cast<size_t>(i)];
        // Crosses fade with age: 500 ms left of 2000 gives an alpha of 0.25. A template life of 0
        // gives full opacity instead of a division by zero.
        float const alpha =
            m_particleLife != 0 ? static_cast<float>(p.life) / static_cast<float>(m_particleLife) : 1.0f;
        Color const red(1.0f, 0.0f, 0.0f, alpha);
        Vec3 const at = p.position - offset;
        for (Vec3 const& axis : axes)
            debug.RenderLine(region, at - axis, at + axis, red, basic);
    }
}

} // namespace GAME
