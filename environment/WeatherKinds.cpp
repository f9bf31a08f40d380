/*
 * Builds a weather system from a template's type name and gives each kind of weather its own way
 * of spawning, moving, fading and lighting. One table maps the name to a factory and to a shader,
 * and both public functions look it up there. The particle kinds override hooks of a shared base:
 * spawning fills in a particle, updating sets its alpha from the life it has left, and wind
 * modifiers push the live ones. Particles are placed in world coordinates, while ray tests,
 * ripples and debug shapes work in the manager's region, so the region's offset is subtracted in
 * between. Lightning has no particles and instead runs a timer-driven flash state that decides
 * whether a light joins the scene.
 */
#include "environment/WeatherKinds.h"

#include "core/Rand.h"
#include "core/Singleton.h"
#include "core/WorldCoords.h"
#include "core/WorldIntersection.h"
#include "core/WorldRay.h"
#include "core/WorldVec3.h"
#include "engine/EngineAccess.h"
#include "environment/Water.h"
#include "graphics/DebugRenderManager.h"
#include "graphics/GraphicsEngine.h"
#include "physics/PhysicsSurface.h"
#include "scene/GraphicsLight.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderablePass.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

namespace GAME {
namespace {

constexpr float kWeatherPi = 3.14159265358979f;

// Draws from Rand() rather than from the manager's generator. Both operands are cast before the
// division, since dividing the integers would give 0 for nearly all draws.
float RandFraction()
{
    return static_cast<float>(Rand()) / static_cast<float>(kRandMax);
}

// What to add to a position in the region to get the world position particles are kept in, or to
// subtract for the way back. Without a region the two frames are treated as one.
Vec3 RegionOffsetOf(Region const* region)
{
    return region != nullptr ? ToVec3(region->GetOffsetFromWorld()) : Vec3();
}

// The life of a particle that flies from `from` (in the manager's region)
// along `direction` at `speed`: until the first thing within `reach` that
// it hits. False when nothing is hit, or when it does not move.
bool LifeUntilHit(WeatherManager const& manager, Vec3 const& from, Vec3 const& direction, float speed, float reach,
                  int& life)
{
    World* world = CurrentWorld();
    if (world == nullptr || manager.GetRegion() == nullptr || speed <= 0.0f)
        return false;
    WorldRay const ray{WorldVec3(manager.GetRegion(), from), direction};
    WorldIntersection hit;
    world->GetIntersection(ray, hit, PHYSICS_SURFACE_NONE, false, reach, false);
    // A miss shows as a distance that is not finite. `life` is written only on a hit, so a caller
    // must have a fallback, set either beforehand or when this returns false.
    if (!std::isfinite(hit.distance))
        return false;
    // Seconds to the hit turned into milliseconds: 30 units at speed 20 give 30 / 20 * 1000 =
    // 1500.
    life = static_cast<int>(hit.distance / speed * 1000.0f);
    return true;
}

// A kind-0 push on every live particle within the modifier's reach; a
// particle exactly at the modifier has no way out of it and is left alone.
// `squared` measures the reach and the fully directional core as the wind
// kinds do, on squared distances.
void PushWeatherParticles(std::vector<WeatherParticle>& particles, int count, ParticleModifier const& m, int elapsedMs,
                          bool squared)
{
    if (m.kind != 0 || m.strength < 0.0001f)
        return;
    // The push is an acceleration, so it is scaled by the elapsed time and adds up to about the
    // same whatever the frame length.
    float const secs = static_cast<float>(elapsedMs) * 0.001f;
    for (int i = 0; i < count; ++i) {
        WeatherParticle& p = particles[static_cast<size_t>(i)];
        Vec3 const d = p.position - m.position;
        float const d2 = LengthSquared(d);
        if (d2 == 0.0f)
            continue;
        float const distance = std::sqrt(d2);
        // The blend between the modifier's own direction (0, in the core) and straight away from
        // it (1, at the rim). With radius 10, a particle 5 units away outside the core gets 0.5 on
        // plain distances but 25 / 100 = 0.25 on squared ones, so the squared form stays
        // directional further out.
        float t;
        if (squared) {
            if (d2 > m.radius * m.radius)
                continue;
            t = m.innerDistance > d2 ? 0.0f : d2 / (m.radius * m.radius);
        } else {
            if (distance > m.radius)
                continue;
            t = distance < m.innerDistance ? 0.0f : distance / m.radius;
        }
        Vec3 const n = d / distance;
        // For a particle behind the modifier the way out is flipped, so this part of the push does
        // not work against the modifier's direction.
        Vec3 const outward = Dot(m.direction, n) >= 0.0f ? n : -n;
        p.velocity += (m.direction * (1.0f - t) + outward * t) * (m.strength * secs);
    }
}

void DrawWeatherBox(Region* region, Vec3 const& centre, Vec3 const& half, Color const& color)
{
    // Checks that the debug renderer exists before asking for it, so drawing is skipped when
    // nothing has set one up.
    if (Singleton<DebugRenderManager>::HasInstantiated())
        Singleton<DebugRenderManager>::Get()->RenderBox(region, ABBox(centre, half), color);
}

using WeatherKindMaker = std::unique_ptr<WeatherSystem> (*)(WeatherManager& manager, WeatherTemplate const& t,
                                                            int index, float intensity);

// Gives each particle kind's constructor the one function signature the table can point to.
template <class Kind>
std::unique_ptr<WeatherSystem> MakeWeatherKind(WeatherManager& manager, WeatherTemplate const& t, int index,
                                               float intensity)
{
    return std::make_unique<Kind>(manager, t, index, intensity);
}

// Lightning takes no template, so its factory drops that argument to fit the same signature.
std::unique_ptr<WeatherSystem> MakeLightning(WeatherManager& manager, WeatherTemplate const&, int index,
                                             float intensity)
{
    return std::make_unique<LightningSystem>(manager, index, intensity);
}

// One row ties a type name to its factory and its shader, so a new kind is added in one place and
// both lookups find it.
struct WeatherKind
{
    std::string_view type;
    WeatherKindMaker make;
    // Null for a kind that draws no particles.
    WeatherManager::ShaderChoice const* shader;
};

// GroundFog and Leaves declare no shader of their own: the names resolve to the constants
// inherited from FogSystem and WindParticleSystem. The constructors choose their shader from the
// same constants, so the table agrees with what a live system uses.
constexpr WeatherKind kWeatherKinds[] = {
    {"Rain", MakeWeatherKind<RainSystem>, &RainSystem::kShader},
    {"Snow", MakeWeatherKind<SnowSystem>, &SnowSystem::kShader},
    {"Mist", MakeWeatherKind<MistSystem>, &MistSystem::kShader},
    {"Lightning", MakeLightning, nullptr},
    {"Fog", MakeWeatherKind<FogSystem>, &FogSystem::kShader},
    {"GroundFog", MakeWeatherKind<GroundFogSystem>, &GroundFogSystem::kShader},
    {"WindParticle", MakeWeatherKind<WindParticleSystem>, &WindParticleSystem::kShader},
    {"Leaves", MakeWeatherKind<LeavesSystem>, &LeavesSystem::kShader},
};

// The match is exact and case-sensitive. The result points into the constant table, so it stays
// valid for the whole run and nobody owns it.
WeatherKind const* FindWeatherKind(std::string const& type)
{
    for (WeatherKind const& kind : kWeatherKinds) {
        if (kind.type == type)
            return &kind;
    }
    return nullptr;
}

} // namespace

std::unique_ptr<WeatherSystem> MakeWeatherSystem(WeatherManager& manager, WeatherTemplate const& t, int index,
                                                 float intensity)
{
    WeatherKind const* kind = FindWeatherKind(t.type);
    return kind != nullptr ? kind->make(manager, t, index, intensity) : nullptr;
}

bool GetWeatherKindShader(std::string const& type, WeatherManager::ShaderChoice& choice)
{
    WeatherKind const* kind = FindWeatherKind(type);
    // An unknown type and a known one without particles end alike, before `choice` is touched.
    if (kind == nullptr || kind->shader == nullptr)
        return false;
    choice = *kind->shader;
    return true;
}

// ---- Rain ----

RainSystem::RainSystem(WeatherManager& manager, WeatherTemplate const& t, int id, float intensity)
    : ParticleWeatherSystem(manager, t, id, intensity), m_fallDirection(manager.GetWind()),
      m_quality(manager.GetQuality())
{
    ChooseShader(kShader);
}

// Switches between falling with the wind and short sideways bursts. The timer runs only while the
// normalized wind strength is at least 0.5; below that neither the timer nor the slant state
// changes. The base update runs first, before this call's fall direction is worked out.
void RainSystem::Update(int elapsedMs)
{
    ParticleWeatherSystem::Update(elapsedMs);
    WeatherManager& manager = GetManager();
    Vec3 const w = manager.GetWind();
    float const g = manager.GetNormalizedWindStrength();
    if (g >= 0.5f) {
        m_slantTimer -= elapsedMs;
        if (m_slantTimer <= 0) {
            RandomUniform& random = manager.GetRandomGen();
            // Rescales strengths 0.5 to 1 onto 0 to 1. The calm stretch after a burst shortens
            // with it: the bounds are 1000 and 10000 ms at strength 0.5, 625 and 5500 at 0.75, and
            // 250 and 1000 at 1.
            float const k = 2.0f * (g - 0.5f);
            if (m_slanted) {
                m_slantTimer =
                    random.IGenerate(static_cast<int>(1000.0f - 750.0f * k), static_cast<int>(10000.0f - 9000.0f * k));
                m_slanted = false;
            } else {
                Vec3 across = Cross(w, Vec3(0.0f, 1.0f, 0.0f));
                // Wind straight up or down is parallel to the y axis and its cross product
                // vanishes, which could not be normalized. The x axis then serves instead and
                // gives a sideways direction along z.
                if (LengthSquared(across) < 1e-6f)
                    across = Cross(w, Vec3(1.0f, 0.0f, 0.0f));
                across = Normalize(across);
                // The sideways reach grows from 0.3 at half strength to 0.6 at full. As the fall
                // is fixed at -1 before normalizing, rain in vertical wind tilts by at most about
                // 31 degrees at full strength. The x and z parts take separate draws, so the burst
                // need not lie exactly across the wind.
                float const s = 0.3f * (1.0f + k);
                float const x = w.x + across.x * random.FGenerate(-s, s);
                float const z = w.z + across.z * random.FGenerate(-s, s);
                m_fallDirection = Normalize(Vec3(x, -1.0f, z));
                m_slantTimer = random.IGenerate(100, 500);
                m_slanted = true;
            }
        }
    }
    // Outside a burst the fall follows the current wind on each update, including the one in which
    // a burst has just ended.
    if (!m_slanted)
        m_fallDirection = w;
}

// "ultra" lies above "very high": it keeps the ray test.
void RainSystem::SpawnParticle(WeatherParticle& p)
{
    WeatherManager& manager = GetManager();
    RandomUniform& random = manager.GetRandomGen();
    Vec3 const& d = m_fallDirection;
    // Each drop's sideways parts are scaled by their own factor from 0.8 to 1.2, so that drops do
    // not fall in exact parallel.
    float const fx = random.FGenerate(0.0f, 1.0f) * 0.4f + 0.8f;
    float const fz = random.FGenerate(0.0f, 1.0f) * 0.4f + 0.8f;
    float const r = m_spawnRadius;
    // Separate statements fix the order of the two draws, which C++ leaves open between function
    // arguments. Swapping them would change where a given random sequence puts the drops.
    float const dz = random.FGenerate(-r, r);
    float const dx = random.FGenerate(-r, r);
    Vec3 const& centre = manager.GetBounds().center;
    Vec3 const fall(d.x * fx, d.y, d.z * fz);
    p.position = Vec3(centre.x + dx, centre.y + m_spawnHeight, centre.z + dz);
    p.velocity = fall * m_particleSpeed;
    p.color = Color(1.0f, 1.0f, 1.0f, 1.0f);
    p.size = m_particleSize * NextSizeScale(1.0f + GetIntensity() * 0.5f, 0.5f);
    p.angle = 0.0f;
    p.life = m_particleLife;
    // The same start point as above, but in the region's frame, which the ray needs. The result
    // can be ignored because the template's life is already set and stays when nothing is hit
    // within twice the spawn radius.
    if (m_quality >= Options::QUALITY_VERY_HIGH) {
        Vec3 const from = manager.GetBoundsInRegion().center + Vec3(dx, m_spawnHeight, dz);
        LifeUntilHit(manager, from, fall, m_particleSpeed, 2.0f * r, p.life);
    }
}

// "ultra" lies above "high" and "very high": its drops ring the water too.
void RainSystem::OnParticleExpired(WeatherParticle& p)
{
    if (m_quality < Options::QUALITY_HIGH)
        return;
    Region* region = GetManager().GetRegion();
    if (region == nullptr)
        return;
    Level* level = region->GetLevel(false);
    Water* water = level != nullptr ? level->GetWater() : nullptr;
    // The drop's world position is brought back into the region before the water is asked. Only
    // ripples the water accepts are counted.
    if (water != nullptr && water->CreateRipple(WorldVec3(region, p.position - RegionOffsetOf(region)), kRippleRadius,
                                                kRippleStrength, SPLASH_TYPE_NONE))
        ++m_ripplesStarted;
}

void RainSystem::RenderPass(RenderablePass const&, Name const&, GraphicsCanvas& canvas,
                            GraphicsScene const& scene) const
{
    DrawParticles(DrawForm{GetManager().GetRegion(), true, false}, canvas, scene);
}

// ---- Snow and mist ----

SnowSystem::SnowSystem(WeatherManager& manager, WeatherTemplate const& t, int id, float intensity)
    : ParticleWeatherSystem(manager, t, id, intensity)
{
    ChooseShader(kShader);
}

void SnowSystem::SpawnParticle(WeatherParticle& p)
{
    ParticleWeatherSystem::SpawnParticle(p);
    // The base spawn sets the whole position, so the raise has to follow it.
    p.position.y += 20.0f;
}

MistSystem::MistSystem(WeatherManager& manager, WeatherTemplate const& t, int id, float intensity)
    : SnowSystem(manager, t, id, intensity)
{
    // The snow constructor has already chosen its own shader by now, so this choice must come
    // after it to be the one that counts.
    ChooseShader(kShader);
}

// ---- Fog ----

namespace {

// Full opacity needs both a high enough pixel shader version and one of the two options switched
// on. A missing engine or missing options give 0.5, the same as a plain device.
float FogOpacityForDevice()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    Options const* options = ExistingOptions();
    bool const rich = graphics != nullptr && static_cast<int>(graphics->GetPixelShaderVersion()) >= 5;
    bool const wanted =
        options != nullptr && (options->GetBool(Options::softParticles) || options->GetBool(Options::ambientocclusion));
    return rich && wanted ? 1.0f : 0.5f;
}

} // namespace

// Fog particles live as long as they take to cross the area, not as the
// template says.
FogSystem::FogSystem(WeatherManager& manager, WeatherTemplate const& t, int id, float intensity)
    : ParticleWeatherSystem(manager, t, id, intensity), m_quality(manager.GetQuality()),
      m_fogOpacity(FogOpacityForDevice())
{
    // Left at 0 because SpawnParticle works out a life for each moving particle. A particle
    // without speed takes this value, so derived kinds that want a fixed life must set it again.
    m_particleLife = 0;
    ChooseShader(kShader);
}

// "ultra" lies above "very high": it keeps the ray test. Without speed the
// particle takes the plain life rather than a division by zero.
void FogSystem::SpawnParticle(WeatherParticle& p)
{
    WeatherManager& manager = GetManager();
    RandomUniform& random = manager.GetRandomGen();
    Vec3 const& wind = manager.GetWindDirection();
    Vec3 h(wind.x, 0.0f, wind.z);
    // Only the horizontal wind matters here. Still or purely vertical wind has no such direction,
    // so the x axis stands in and no zero vector is normalized.
    h = LengthSquared(h) > 0.0f ? Normalize(h) : Vec3(1.0f, 0.0f, 0.0f);
    Vec3 const across(-h.z, 0.0f, h.x);
    float const r = m_spawnRadius;
    // The middle of the line where fog enters, one spawn radius upwind of the viewer and shifted
    // ahead by the movement adjustment. Drifting along `h`, a particle has twice the radius to
    // cross.
    Vec3 const upwind = manager.GetBounds().center + manager.GetMovementAdjustment() * 10.0f - h * r;
    // A new run starts when the last is used up. About one in four is a cluster, 2 to 4 units to
    // either side of a centre picked once, so its particles stay bunched even while the viewer
    // moves during the run.
    if (m_runCounter == 0) {
        if (random.FGenerate(0.0f, 1.0f) > 0.25f) {
            m_clustered = false;
        } else {
            m_clustered = true;
            m_clusterRadius = random.FGenerate(0.0f, 1.0f) * 2.0f + 2.0f;
            m_clusterCentre = upwind + across * random.FGenerate(-r, r);
        }
        m_runCounter = random.IGenerate(10, 50);
    }
    --m_runCounter;
    if (m_clustered)
        p.position = m_clusterCentre + across * random.FGenerate(-m_clusterRadius, m_clusterRadius);
    else
        p.position = upwind + across * random.FGenerate(-r, r);
    p.position.y += random.FGenerate(0.0f, 1.0f) * 4.0f + 1.0f;
    float const speed = manager.GetWindStrength() * m_particleSpeed;
    p.velocity = h * speed;
    p.color = Color(1.0f, 1.0f, 1.0f, m_fogOpacity);
    p.size = m_particleSize * m_sizeScale;
    // The ray test is tried only from very high quality up; below that, or on a miss, the life is
    // the time to cross the area. With radius 20 and speed 8 that is 40 / 8 * 1000 = 5000 ms. `h`
    // has unit length, so distance over speed is a true time.
    if (speed <= 0.0f)
        p.life = m_particleLife;
    else if (m_quality < Options::QUALITY_VERY_HIGH ||
             !LifeUntilHit(manager, p.position - RegionOffsetOf(manager.GetRegion()), h, speed,
                           2.0f * (r - m_particleSize), p.life))
        p.life = static_cast<int>(2.0f * r / speed * 1000.0f);
    // Spread evenly from -2 pi to 2 pi. The sign matters as well as the angle: it decides which
    // way TurnParticle spins the particle, so about half turn each way.
    p.angle = random.FGenerate(0.0f, 1.0f) * 4.0f * kWeatherPi - 2.0f * kWeatherPi;
    NextSizeScale();
}

void FogSystem::TurnParticle(WeatherParticle& p, float secs, float rate)
{
    // The angle moves away from zero on either side, so its sign, and with it the direction of the
    // spin, is kept for the particle's whole life.
    if (p.angle >= 0.0f)
        p.angle += secs * rate;
    else
        p.angle -= secs * rate;
}

void FogSystem::UpdateParticle(WeatherParticle& p, float secs)
{
    // Fades out over the last half second: 250 ms left give 250 * 0.002 = 0.5 of the fog opacity.
    // There is no fade in, as fog is spawned at its full opacity.
    if (p.life <= 500)
        p.color.a = static_cast<float>(p.life) * 0.002f * m_fogOpacity;
    TurnParticle(p, secs, kWeatherPi / 9.0f);
    ParticleWeatherSystem::UpdateParticle(p, secs);
}

void FogSystem::ApplyModifier(ParticleModifier const& modifier, int elapsedMs)
{
    PushWeatherParticles(m_particles, m_count, modifier, elapsedMs, false);
}

void FogSystem::DebugRender()
{
    DrawParticleCrosses();
    if (!Singleton<DebugRenderManager>::HasInstantiated())
        return;
    WeatherManager& manager = GetManager();
    Region* region = manager.GetRegion();
    Vec3 const& wind = manager.GetWindDirection();
    Vec3 h(wind.x, 0.0f, wind.z);
    h = LengthSquared(h) > 0.0f ? Normalize(h) : Vec3(1.0f, 0.0f, 0.0f);
    Vec3 const across(-h.z, 0.0f, h.x);
    // Repeats SpawnParticle's entry line in the region's frame, so that the line drawn is where
    // fog appears. A change to one has to be made in the other.
    Vec3 const line = manager.GetBoundsInRegion().center - h * m_spawnRadius + manager.GetMovementAdjustment() * 10.0f;
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    Singleton<DebugRenderManager>::Get()->RenderLine(region, line - across * m_spawnRadius,
                                                     line + across * m_spawnRadius, Color(0.0f, 1.0f, 0.0f, 1.0f),
                                                     graphics != nullptr ? graphics->GetBasicShader() : nullptr);
    Vec3 const offset = RegionOffsetOf(region);
    for (int i = 0; i < m_count; ++i) {
        WeatherParticle const& p = m_particles[static_cast<size_t>(i)];
        // The box takes the particle's alpha and so fades with it.
        DrawWeatherBox(region, p.position - offset, Vec3(0.5f, 0.5f, 0.5f), Color(1.0f, 0.0f, 1.0f, p.color.a));
    }
}

// ---- Ground fog ----

GroundFogSystem::GroundFogSystem(WeatherManager& manager, WeatherTemplate const& t, int id, float intensity)
    : FogSystem(manager, t, id, intensity)
{
    // The fog constructor has just cleared this. Ground fog needs the template's life, both to
    // give to its particles and to measure their fade in from.
    m_particleLife = t.particleLife;
}

void GroundFogSystem::SpawnParticle(WeatherParticle& p)
{
    WeatherManager& manager = GetManager();
    RandomUniform& random = manager.GetRandomGen();
    float const r = m_spawnRadius;
    WorldVec3 at(manager.GetRegion(), manager.GetBoundsInRegion().center);
    float const dz = random.FGenerate(-r, r);
    float const dx = random.FGenerate(-r, r);
    at.Translate(Vec3(dx, 0.0f, dz), false);
    if (at.GetRegion() != nullptr) {
        // The floor search works on a copy, so a failed one leaves the point at the viewer's
        // height as it was.
        WorldVec3 floor = at;
        World* world = CurrentWorld();
        if (world != nullptr && world->PutOnFloor(floor))
            at = floor;
        at.Translate(Vec3(), false);
    }
    // Patches drift at random and level, up to the particle speed along each axis; the wind has no
    // part in it.
    float const vz = random.FGenerate(-m_particleSpeed, m_particleSpeed);
    float const vx = random.FGenerate(-m_particleSpeed, m_particleSpeed);
    p.velocity = Vec3(vx, 0.0f, vz);
    // Uses the offset of the point's own region, not the manager's, so the world position stays
    // right if the search for the floor ended in another region.
    p.position = RegionOffsetOf(at.GetRegion()) + at.GetRegionPosition();
    // Starts invisible, because UpdateParticle fades it in.
    p.color = Color(1.0f, 1.0f, 1.0f, 0.0f);
    p.size = m_particleSize * m_sizeScale;
    p.life = m_particleLife;
    p.angle = random.FGenerate(0.0f, 1.0f) * 4.0f * kWeatherPi - 2.0f * kWeatherPi;
    NextSizeScale();
}

void GroundFogSystem::UpdateParticle(WeatherParticle& p, float secs)
{
    int const total = m_particleLife;
    if (p.life < 1000)
        p.color.a = std::clamp(static_cast<float>(p.life) * 0.001f, 0.0f, 1.0f) * m_fogOpacity;
    // Fades in over the first second: with a total of 8000 and 7750 ms left, alpha is 1 - 750 *
    // 0.001 = 0.25 of the fog opacity. Between the two fades alpha keeps its last value. The
    // second condition lets the fade out win when the total is under two seconds and the spans
    // overlap.
    if (p.life > total - 1000 && p.life >= 1000)
        p.color.a = std::clamp(1.0f - static_cast<float>(p.life - total + 1000) * 0.001f, 0.0f, 1.0f) * m_fogOpacity;
    // 10 degrees a second, half the rate of drifting fog.
    TurnParticle(p, secs, kWeatherPi / 18.0f);
    ParticleWeatherSystem::UpdateParticle(p, secs);
}

void GroundFogSystem::DebugRender()
{
    WeatherManager& manager = GetManager();
    DrawWeatherBox(manager.GetRegion(), manager.GetBoundsInRegion().center, Vec3(m_spawnRadius, 0.5f, m_spawnRadius),
                   Color(1.0f, 1.0f, 0.0f, 1.0f));
    DrawParticleCrosses();
}

// ---- Wind particles and leaves ----

WindParticleSystem::WindParticleSystem(WeatherManager& manager, WeatherTemplate const& t, int id, float intensity)
    : ParticleWeatherSystem(manager, t, id, intensity)
{
    ChooseShader(kShader);
}

void WindParticleSystem::Spawn(WeatherParticle& p, bool falling)
{
    WeatherManager& manager = GetManager();
    RandomUniform& random = manager.GetRandomGen();
    float const k = manager.GetWindStrength() * 0.5f;
    // Falling particles always head down, from -0.25 to -1; the others may rise or sink, from -1
    // to 1.
    float const vy = falling ? -0.25f - static_cast<float>(Rand()) * 0.75f / static_cast<float>(kRandMax)
                             : RandFraction() * 2.0f - 1.0f;
    float const r = m_spawnRadius;
    float const dz = random.FGenerate(-r, r);
    float const dx = random.FGenerate(-r, r);
    Vec3 const& centre = manager.GetBounds().center;
    p.position = Vec3(centre.x + dx, centre.y + (falling ? m_spawnHeight : 0.0f), centre.z + dz);
    Vec3 const& wind = manager.GetWindDirection();
    // Normalizing first makes the speed exactly the particle speed times `k`, whatever the
    // vertical draw. Stronger wind enlarges only the horizontal parts, so paths get flatter as
    // well as faster; with no wind `k` is 0 and the particle starts without velocity.
    p.velocity = Normalize(Vec3(wind.x * k, vy, wind.z * k)) * (m_particleSpeed * k);
    p.color = Color(1.0f, 1.0f, 1.0f, 0.0f);
    p.size = m_particleSize * m_sizeScale;
    p.life = m_particleLife;
    // Within an eighth of pi to either side of pi, so particles start at nearly the same angle.
    p.angle = RandFraction() * kWeatherPi / 4.0f + 7.0f * kWeatherPi / 8.0f;
    NextSizeScale();
    // Particles that do not fall start 2 to 5 units above the centre, not at the spawn height.
    if (!falling)
        p.position.y += RandFraction() * 3.0f + 2.0f;
}

void WindParticleSystem::SpawnParticle(WeatherParticle& p)
{
    Spawn(p, false);
}

void WindParticleSystem::UpdateParticle(WeatherParticle& p, float secs)
{
    // The base moves on first, so the alpha below is taken from the life that is left after this
    // step.
    ParticleWeatherSystem::UpdateParticle(p, secs);
    int const total = m_particleLife;
    // The last half second is tested first and wins if a short life makes the spans overlap. With
    // a total of 4000, 3750 ms left give 1 - 250 * 0.002 = 0.5 on the way in. In between alpha is
    // left alone.
    if (p.life <= 500)
        p.color.a = static_cast<float>(p.life) * 0.002f;
    else if (p.life >= total - 500)
        p.color.a = 1.0f - static_cast<float>(p.life - (total - 500)) * 0.002f;
}

void WindParticleSystem::ApplyModifier(ParticleModifier const& modifier, int elapsedMs)
{
    // Unlike fog, reach and blend are measured on squared distances here, and leaves inherit this.
    PushWeatherParticles(m_particles, m_count, modifier, elapsedMs, true);
}

LeavesSystem::LeavesSystem(WeatherManager& manager, WeatherTemplate const& t, int id, float intensity)
    : WindParticleSystem(manager, t, id, intensity)
{}

void LeavesSystem::SpawnParticle(WeatherParticle& p)
{
    Spawn(p, true);
}

void LeavesSystem::UpdateParticle(WeatherParticle& p, float secs)
{
    WindParticleSystem::UpdateParticle(p, secs);
    p.angle += p.size * 0.1f;
}

// ---- Lightning ----

// "ultra" lies above "very high": its flashes cast shadows too.
LightningSystem::LightningSystem(WeatherManager& manager, int id, float intensity)
    : WeatherSystem(manager, id, intensity), m_shadows(manager.GetQuality() >= Options::QUALITY_VERY_HIGH)
{}

void LightningSystem::Initialize()
{
    // The delay to the first strike is worked out from the intensity, so that has to be applied
    // first.
    ApplyIntensity(GetIntensity(), false);
    ScheduleStrike();
}

void LightningSystem::ScheduleStrike()
{
    // The upper bound `n` + 99 comes to 15000 - 13000 * intensity: 15000 ms at 0, 8500 at 0.5 and
    // 2000 at 1. An `n` of 0 would put it at 99, under the lower bound of 100, so it is raised to
    // 1.
    int n = -99 - static_cast<int>(GetIntensity() * 13000.0f - 15000.0f);
    if (n == 0)
        n = 1;
    m_strikeTimer = GetManager().GetRandomGen().IGenerate(100, n + 99);
}

// Two timers take turns: the flash timer runs during a strike and the strike timer between
// strikes. A call makes at most one change of state however much time has passed, and time beyond
// a timer's end is not carried over.
void LightningSystem::Update(int elapsedMs)
{
    WeatherSystem::Update(elapsedMs);
    RandomUniform& random = GetManager().GetRandomGen();
    if (m_inStrike) {
        m_flashTimer -= elapsedMs;
        if (m_flashTimer > 0)
            return;
        // A flash is counted off when it goes dark, so the strike ends with the light out. Flashes
        // last 40 to 80 ms and the gaps between them 35 to 70.
        if (m_flashOn) {
            m_flashOn = false;
            --m_flashesLeft;
            m_flashTimer = static_cast<int>((random.FGenerate(0.0f, 1.0f) + 1.0f) * 35.0f);
        } else {
            m_flashOn = true;
            m_flashTimer = static_cast<int>((random.FGenerate(0.0f, 1.0f) + 1.0f) * 40.0f);
        }
        if (m_flashesLeft <= 0)
            m_inStrike = false;
        return;
    }
    m_strikeTimer -= elapsedMs;
    if (m_strikeTimer > 0)
        return;
    m_flashesLeft = random.IGenerate(2, 3);
    m_flashTimer = static_cast<int>((random.FGenerate(0.0f, 1.0f) + 1.0f) * 40.0f);
    float const z = random.FGenerate(-30.0f, 30.0f);
    float const x = random.FGenerate(-30.0f, 30.0f);
    // Picked once for each strike, so all its flashes come from the same spot relative to the
    // viewer, 30 units up and up to 30 to the side along each axis.
    m_lightOffset = Vec3(x, 30.0f, z);
    // The next delay is drawn as this strike begins, but it starts to run down only when the
    // strike is over, since updates during a strike return earlier.
    ScheduleStrike();
    m_flashOn = true;
    m_inStrike = true;
}

unsigned LightningSystem::AddToScene(GraphicsScene& scene, Region* region)
{
    if (!m_flashOn)
        return 0;
    GraphicsLight light;
    light.SetType(GraphicsLight::LIGHT_POINT);
    light.SetColor(Color(1.0f, 1.0f, 1.0f, 1.0f));
    light.SetRadius(kLightRadius);
    // The position is in the manager's region while the light is placed in `region`, so the caller
    // has to pass that same region.
    Vec3 const at = GetManager().GetBoundsInRegion().center + m_lightOffset;
    light.SetObjectToWorldCoords(WorldCoords(region, Coords::Translation(at)));
    light.SetCastsSpecular(false);
    light.SetShadowPriority(m_shadows ? 1 : 0);
    scene.AddLight(light, false);
    return 0;
}

} // namespace GAME
