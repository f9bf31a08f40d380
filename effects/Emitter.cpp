/*
 * Runs one particle emitter of an effect: it spawns particles from the definition's curves, moves
 * and ages them, and reports a box around them. Update drives a frame in a fixed order: clock and
 * emitter age, array size, position, light, bones, emission, then the particles. Live particles
 * fill the front of m_particles up to m_activeCount, and emission appends there while
 * UpdateParticles removes. Emission has three routes: around the placement, between two recorded
 * anchor trails, or along a list of bones. Textures, shaders and the drop decal are held by
 * reference and swapped when their names in the definition change.
 */
#include "effects/Emitter.h"

#include "core/CriticalSection.h"
#include "core/Log.h"
#include "core/PathUtils.h"
#include "core/Rand.h"
#include "effects/DecalType.h"
#include "effects/EffectEntity.h"
#include "effects/EmitterData.h"
#include "effects/Light.h"
#include "engine/EngineAccess.h"
#include "engine/Options.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "resources/ResourceLoader.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace GAME {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kUnitRandom = 1.0f / 32767.0f;
// 2 pi / 32767: a random angle of a full turn.
constexpr float kRandomTurn = 0.00019175345f;

// A curve's value less half its range: the curves that swing both ways
// store their zero in the middle.
float Centred(CurveData const& curve, float x)
{
    return curve.GetYFast(x) - curve.GetRange() * 0.5f;
}

// A damaged effect file can give a NaN, an endless or a negative rate. Budgets
// and counts of particles stay within this bound, so that a count, and the
// difference of two, converts to an int32_t exactly.
constexpr float kCountLimit = 1.0e9f;

int32_t TruncatedCount(float value)
{
    // NaN is tested first because clamp lets it through, and converting a NaN or an out-of-range
    // float to an integer is undefined.
    if (std::isnan(value))
        return 0;
    return static_cast<int32_t>(std::trunc(std::clamp(value, -kCountLimit, kCountLimit)));
}

unsigned WantedCount(float value)
{
    return static_cast<unsigned>(std::max(TruncatedCount(value), 0));
}

// A NaN adds nothing.
float AddToBudget(float budget, float more)
{
    // The sum saturates at the limit, so an infinite rate leaves a finite budget that
    // TruncatedCount can still convert.
    float const sum = budget + more;
    return std::isnan(sum) ? budget : std::clamp(sum, -kCountLimit, kCountLimit);
}

} // namespace

// The caller sets life beforehand, because a particle that travels to its target may have it
// shortened here. Age and rotation are overwritten, so a random rotation has to be applied after
// this call.
void Particle::Initialize(Vec3 const& position_, Vec3 const& target, Vec3 const& velocity_,
                          EmitterData const& definition)
{
    position = position_;
    velocity = velocity_;
    age = 0.0f;
    rotation = 1.0f;
    if (!definition.GetBoolean(EmitterData::travelToTarget))
        return;
    float const speed = Length(velocity);
    Vec3 const toTarget = target - position;
    float const distance = Length(toTarget);
    // There is no direction to normalise at zero distance. A life of zero makes the next
    // UpdateParticles remove the particle.
    if (distance == 0.0f) {
        velocity = Vec3();
        life = 0.0f;
        return;
    }
    // The speed is kept and only the direction changes. Life is cut to the travel time, so the
    // particle ends at the target: distance 10 at speed 5 takes 2 seconds, and a life of 3 becomes
    // 2. Both emitting methods replace a zero velocity with a tiny one before they get here.
    velocity = toTarget / distance * speed;
    life = std::min(distance / speed, life);
}

Emitter::Emitter(EmitterData const* definition)
{
    m_clock.Reset();
    CreateVertexDeclaration();
    Reset(*definition);
    m_shaderName = definition->GetShaderName();
    // Reset may already have loaded shaders through UpdateShader. ReloadShader gives those back
    // before loading again, so the references stay balanced.
    ReloadShader();
}

Emitter::~Emitter()
{
    ReleaseResources();
}

void Emitter::ReleaseResources()
{
    // Texture, shaders and vertex declaration are handed back only while a graphics engine exists;
    // without one the pointers are just dropped. They are cleared either way, so a second call
    // releases nothing twice. The drop decal belongs to another manager and does not depend on the
    // engine.
    if (GraphicsEngine* graphics = CurrentGraphicsEngine()) {
        if (m_texture != nullptr)
            graphics->UnloadTexture(m_texture);
        if (m_shader != nullptr)
            graphics->UnloadShader2(m_shader);
        if (m_softShader != nullptr)
            graphics->UnloadShader2(m_softShader);
        if (m_device != nullptr && m_declaration != nullptr)
            m_device->DestroyVertexDeclaration(m_declaration);
    }
    m_texture = nullptr;
    m_shader = nullptr;
    m_softShader = nullptr;
    m_declaration = nullptr;
    if (m_dropDecal != nullptr)
        DecalTypeMgr::Get().UnloadDecalType(m_dropDecal);
    m_dropDecal = nullptr;
}

// Starts emission over from age zero without touching the live particles, which go on to the end
// of their lives. A stop request also survives; StartEmitting is what clears it.
void Emitter::Reset(EmitterData const& definition)
{
    m_finished = false;
    m_restartPending = true;
    m_age = 0.0f;
    m_clock.Reset();
    UpdateTexture(definition);
    UpdateShader(definition);
    UpdateDropDecal(definition);
    // With the list empty, the next UpdateBoneList copies the given bones whole, including their
    // budgets and emitted counts.
    m_bones.clear();
    // The frame returns to identity first, since the rotations below add to what is there. Their
    // order matters: each turns about an axis that the earlier ones may have moved.
    m_localFrame = Coords();
    IncrementXRot(definition.GetFloat(EmitterData::initialRotationX) * kDegreesToRadians);
    IncrementYRot(definition.GetFloat(EmitterData::initialRotationY) * kDegreesToRadians);
    IncrementZRot(definition.GetFloat(EmitterData::initialRotationZ) * kDegreesToRadians);
}

// Clears the stop request and makes the next Update treat its position as the previous one, so no
// particles are strung out from where the emitter last stood. It leaves m_finished alone, so a
// non-looping emitter that ran out needs Reset to emit again.
void Emitter::StartEmitting()
{
    m_restartPending = true;
    m_stopRequested = false;
}

void Emitter::SetCanBeSoft(bool canBeSoft)
{
    // UpdateShader reads this flag, so m_softInUse follows at the next Reset or, in the editor, at
    // the next Update.
    m_canBeSoft = canBeSoft;
}

void Emitter::SetNumParticlesForTest(uint32_t count)
{
    // The array grows when needed but does not shrink, so m_activeCount stays within its size.
    if (count > m_particles.size())
        m_particles.resize(count);
    m_activeCount = count;
}

void Emitter::IncrementXRot(float angle)
{
    float const c = std::cos(angle), s = std::sin(angle);
    // Both old axes are copied first because each new axis is a mix of the two. A quarter turn
    // takes Y to the old Z, and Z to the old Y negated.
    Vec3 const y = m_localFrame.Y, z = m_localFrame.Z;
    m_localFrame.Y = y * c + z * s;
    m_localFrame.Z = z * c - y * s;
}

void Emitter::IncrementYRot(float angle)
{
    // The signs differ from the X turn to keep the same sense of rotation: a quarter turn takes Z
    // to the old X, and X to the old Z negated.
    float const c = std::cos(angle), s = std::sin(angle);
    Vec3 const x = m_localFrame.X, z = m_localFrame.Z;
    m_localFrame.X = x * c - z * s;
    m_localFrame.Z = x * s + z * c;
}

void Emitter::IncrementZRot(float angle)
{
    float const c = std::cos(angle), s = std::sin(angle);
    Vec3 const x = m_localFrame.X, y = m_localFrame.Y;
    m_localFrame.X = x * c + y * s;
    m_localFrame.Y = y * c - x * s;
}

// A stop request ends emission even for a looping emitter. Otherwise only a non-looping one ends,
// once Update has carried its age to the end of its curve.
bool Emitter::IsEmissionOver() const
{
    return m_stopRequested || (m_finished && !m_looping);
}

float Emitter::GetProgress(EmitterData const& definition) const
{
    // Looping has no end to measure against, so the progress stays at 0. Otherwise it is the
    // fraction of the rate curve's domain: age 1 of 4 gives 0.25, and an empty domain counts as
    // finished.
    if (definition.GetBoolean(EmitterData::loop))
        return 0.0f;
    float const domain = definition.GetCurve(EmitterData::emissionRate).GetDomain();
    return domain > 0.0f ? m_age / domain : 1.0f;
}

void Emitter::Update(WorldCoords const& placement, ABBox& box, EmitterData const& definition,
                     mem::vector<EmitterBone> const* bones)
{
    // 1, 2.
    m_emitLocally = definition.GetBoolean(EmitterData::emitLocally);
    m_lightAlways = definition.GetBoolean(EmitterData::lightAlways);
    // A unit box stands in until UpdateParticles replaces it, which happens only when there are
    // live particles. Local emitters centre it on zero because their particles are relative to the
    // entity.
    m_boundingBox = ABBox(m_emitLocally ? Vec3() : placement.GetOrigin().GetRegionPosition(), Vec3(1, 1, 1));
    m_costTicks = 0;
    uint64_t const started = Emitter::ReadCostClock();
    m_enabled = definition.GetEnabled();
    m_lightAtNight = definition.GetBoolean(EmitterData::lightAtNight);

    // 3.
    m_clock.Update(false);
    m_rawStep = static_cast<float>(m_clock.GetElapsedTime()) * 0.001f;
    // Two steps are kept. The capped one drives the emitter's age and the emission budget, so a
    // long stall does not release a burst; the raw one moves and ages the particles by the full
    // time that passed.
    m_frameStep = std::min(m_rawStep, kMaxFrameStep);

    // 4. A zero duration would wrap by dividing by zero; the age then stays
    // at the start.
    m_looping = m_loopingAllowed && definition.GetBoolean(EmitterData::loop);
    bool const looping = m_looping;
    if (!IsEmissionOver()) {
        float const domain = definition.GetCurve(EmitterData::emissionRadius).GetDomain();
        m_age += m_frameStep;
        if (looping) {
            // Wrapping removes whole periods and keeps the remainder, even after several periods
            // in one step: with a domain of 2, an age of 4.3 becomes 0.3.
            m_age = domain > 0.0f ? m_age - std::trunc(m_age / domain) * domain : 0.0f;
        } else if (m_age >= domain) {
            m_finished = true;
            m_age = domain;
        }
    }

    // 5.
    m_drawnThisFrame = false;
    m_alignToVelocity = definition.GetBoolean(EmitterData::alignToVelocity);
    // Zero steps add nothing to the budget and leave particles where they are, while the rest of
    // the frame still runs, so the box and the light follow the placement.
    if (m_paused) {
        m_rawStep = 0.0f;
        m_frameStep = 0.0f;
    }

    // 6, 7.
    AllocateParticleArray(definition);
    // In the editor the names are compared again every frame, so a changed texture, shader or
    // decal shows without a Reset.
    if (IsPSEditorMode()) {
        UpdateTexture(definition);
        UpdateShader(definition);
        UpdateDropDecal(definition);
        if (definition.GetDebugLines())
            DrawDebugLines(definition);
    }

    // 8.
    m_currentPosition = placement.GetOrigin();
    m_placement = placement;
    // After a restart the old position means nothing, so it is replaced; otherwise a change of
    // region must rebase the particles. This has to happen before emission, which interpolates
    // from the previous position, and before the end of Update overwrites that position.
    if (m_restartPending) {
        m_restartPending = false;
        m_previousPosition = m_currentPosition;
    } else if (m_previousPosition.GetRegion() != m_currentPosition.GetRegion()) {
        UpdateForRegionChange();
    }

    // 9 to 13.
    m_offset = Vec3(Centred(definition.GetCurve(EmitterData::offsetX), m_age),
                    Centred(definition.GetCurve(EmitterData::offsetY), m_age),
                    Centred(definition.GetCurve(EmitterData::offsetZ), m_age));
    UpdateLight(definition, m_frameStep);
    UpdateBoneList(bones);
    // Bone mode depends on a list being given, not on its content: an empty list emits nothing and
    // does not fall back to the placement.
    EmitParticles(definition, bones != nullptr);
    // UpdateParticles reads the first particle unconditionally, so it must not run on an empty
    // array. Particles emitted just above already take this frame's step.
    if (m_activeCount > 0)
        UpdateParticles(definition);

    // 14.
    m_rawStep = 0.0f;
    // The box reaches at least 1, or the light's radius if larger, on every axis: a light of
    // radius 8 widens half extents of 3, 2, 3 to 8, 8, 8.
    float const radius = m_light != nullptr ? std::max(m_light->GetRadius(), 1.0f) : 1.0f;
    m_boundingBox.half = Vec3(std::max(m_boundingBox.half.x, radius), std::max(m_boundingBox.half.y, radius),
                              std::max(m_boundingBox.half.z, radius));
    box = m_boundingBox;
    m_previousPosition = m_currentPosition;
    m_costTicks = Emitter::ReadCostClock() - started;
}

void Emitter::AllocateParticleArray(EmitterData const& definition)
{
    // The size is the peak emission rate over one particle life plus a quarter in reserve: 40 per
    // second, quality 1 and a life of 2 give 100. At least 10 are wanted, and never fewer than are
    // alive before the anchor scaling below.
    float const due = definition.GetCurve(EmitterData::emissionRate).GetMaxY() * CurrentFxQualityModifier() *
                      definition.GetFloat(EmitterData::particleLife) * 1.25f;
    unsigned wanted = std::max(m_activeCount, WantedCount(due));
    wanted = std::max(wanted, 10u);
    // Anchored emission is per unit of distance, so the need scales with the distance that the
    // last EmitParticles stored.
    if (m_anchored && m_anchorDistance > 0.0001f)
        wanted = WantedCount(static_cast<float>(wanted) * m_anchorDistance);
    if (wanted > kMaxParticles) {
        Log(LOG_WARNING, "Emitter has requested %u particles which is more than the maximum of %u.", wanted,
            kMaxParticles);
        wanted = kMaxParticles;
        m_activeCount = std::min(m_activeCount, kMaxParticles);
    }
    size_t const capacity = m_particles.size();
    // The slack works as a dead band: the array is left alone while its size lies between the need
    // and the need plus slack, so small changes in rate do not reallocate every frame.
    if (capacity >= wanted && capacity <= wanted + kCapacitySlack)
        return;
    m_particles.resize(wanted + kCapacitySlack);
    // Shrinking keeps the front of the array, so the live particles cut off are the ones at its
    // end. The count must follow or later loops would run past the array.
    m_activeCount = std::min<uint32_t>(m_activeCount, static_cast<uint32_t>(m_particles.size()));
    if (m_hasFaceGroups)
        RebuildFaceGroup();
}

void Emitter::UpdateForRegionChange()
{
    // Local particles are relative to the entity and unaffected by its region. World particles are
    // stored relative to the region's origin and need shifting to stay in place when that origin
    // changes.
    if (m_emitLocally)
        return;
    Vec3 const shift = GetOffsetDifference(m_previousPosition.GetRegion(), m_currentPosition.GetRegion());
    for (uint32_t i = 0; i < m_activeCount; ++i)
        m_particles[i].position += shift;
}

void Emitter::UpdateLight(EmitterData const& definition, float)
{
    bool const wanted = definition.GetBoolean(EmitterData::light);
    // The light is created the first time it is wanted and then kept, merely disabled when the
    // definition turns it off, so switching it back on needs no new one.
    if (m_light == nullptr && wanted) {
        m_light = std::make_unique<EmitterLight>();
        m_light->Disable();
    }
    if (m_light == nullptr)
        return;
    m_light->SetPosition(WorldVec3(m_placement.GetRegion(), m_placement.GetOrigin().GetRegionPosition() +
                                                                m_localFrame.TransformVector(m_offset)));
    if (!wanted) {
        m_light->Disable();
        return;
    }
    m_light->Enable();
    m_light->SetShadowPriority(definition.GetBoolean(EmitterData::lightShadows) ? 1 : 0);
    m_light->SetSimpleMode(definition.GetBoolean(EmitterData::lightSimpleMode));
    m_light->SetColor(Color(definition.GetCurve(EmitterData::lightRed).GetYFast(m_age),
                            definition.GetCurve(EmitterData::lightGreen).GetYFast(m_age),
                            definition.GetCurve(EmitterData::lightBlue).GetYFast(m_age), 1.0f));
    m_light->SetRadius(definition.GetCurve(EmitterData::lightRadius).GetYFast(m_age));
}

void Emitter::UpdateBoneList(mem::vector<EmitterBone> const* bones)
{
    if (bones == nullptr)
        return;
    // The first list is copied whole. Later ones are matched by index, and known entries take new
    // end points and length but keep budget and emitted count; resetting those would lose or
    // repeat owed particles. Going from 3 bones to 5 updates three entries and copies two.
    if (m_bones.empty()) {
        m_bones = *bones;
        return;
    }
    size_t const kept = std::min(m_bones.size(), bones->size());
    m_bones.resize(bones->size());
    for (size_t i = 0; i < bones->size(); ++i) {
        EmitterBone const& given = (*bones)[i];
        if (i < kept) {
            m_bones[i].firstPoint = given.firstPoint;
            m_bones[i].secondPoint = given.secondPoint;
            m_bones[i].length = given.length;
        } else {
            m_bones[i] = given;
        }
    }
}

void Emitter::EmitParticles(EmitterData const& definition, bool withBones)
{
    float const quality = CurrentFxQualityModifier();
    if (IsEmissionOver())
        return;
    float const rate = definition.GetCurve(EmitterData::emissionRate).GetYFast(m_age);
    bool const plain = !m_anchored || IsPSEditorMode() || m_anchorHistory[0].empty();
    float due = rate * m_frameStep;
    // The distance is measured between the newest points of both trails, at least 0.1, and
    // multiplies the rate: 20 per second over a distance of 5 gives 100. It is stored for the
    // array size and for LaunchBetween's callers in later frames.
    if (!plain) {
        float const distance =
            std::max(Distance(m_anchorHistory[0].back().GetWorldPosition(),
                              m_anchorHistory[1].empty() ? m_anchorHistory[0].back().GetWorldPosition()
                                                         : m_anchorHistory[1].back().GetWorldPosition()),
                     0.1f);
        m_anchorDistance = distance;
        due *= distance;
    }
    // The budget is the fractional total ever due and m_emittedCount the whole particles already
    // accounted for. At 30 per second and 0.016 second frames, each frame adds 0.48, so the budget
    // goes 0.48, 0.96, 1.44 and the first particle comes in the third frame.
    m_emissionBudget = AddToBudget(m_emissionBudget, due * quality);
    int32_t const count = TruncatedCount(m_emissionBudget) - m_emittedCount;

    int const spinCurves[3] = {EmitterData::emitterSpinX, EmitterData::emitterSpinY, EmitterData::emitterSpinZ};
    for (int axis = 0; axis < 3; ++axis) {
        // Spin is used directly as radians per second, unlike the initial rotations, which are
        // converted from degrees. Turning the frame before emission gives this frame's particles
        // the new heading.
        float const angle = Centred(definition.GetCurve(spinCurves[axis]), m_age) * m_frameStep;
        if (std::fabs(angle) <= 0.0001f)
            continue;
        if (axis == 0)
            IncrementXRot(angle);
        else if (axis == 1)
            IncrementYRot(angle);
        else
            IncrementZRot(angle);
    }

    if (withBones) {
        EmitBoneParticles(count, definition);
        m_emittedCount += count;
        return;
    }
    Region* const region = m_currentPosition.GetRegion();
    // Without a region the count is not marked as emitted, so it stays owed and comes out once the
    // emitter has a region.
    if (region == nullptr || count <= 0)
        return;
    Coords spawn = m_placement.GetRegionCoords();
    // The previous position is expressed in the current region's coordinates by adding the
    // difference to the current position, so both ends of the path can be mixed even after a
    // region change.
    Vec3 const from = m_previousPosition.GetRegion() != nullptr
                          ? (m_previousPosition - m_currentPosition) + m_currentPosition.GetRegionPosition()
                          : m_currentPosition.GetRegionPosition();
    Vec3 const to = m_currentPosition.GetRegionPosition();
    // Once the array is full the rest of the count is spent without particles.
    for (int32_t i = 0; i < count && m_activeCount < m_particles.size(); ++i) {
        // Spreading the spawns over the path closes the gaps behind a fast emitter. A count of 4
        // gives 0, 0.25, 0.5 and 0.75; 1 is left out because the next frame starts there.
        float const u = static_cast<float>(i) / static_cast<float>(count);
        if (plain) {
            if (m_emitLocally) {
                EmitParticle(Coords(), definition);
            } else {
                spawn.origin = from * (1.0f - u) + to * u;
                EmitParticle(spawn, definition);
            }
        } else {
            // Both trails are read at the same fraction of the frame, so each particle lies
            // between two anchor points that belong to the same moment.
            EmitAnchoredParticle(PickAnchor(0, u), PickAnchor(1, u), definition);
        }
    }
    m_emittedCount += count;
}

void Emitter::EmitParticle(Coords const& frame, EmitterData const& definition)
{
    if (m_activeCount >= m_particles.size())
        return;
    m_orientVertically = definition.GetBoolean(EmitterData::orientVertically);
    Particle& particle = m_particles[m_activeCount++];

    float const cone = definition.GetCurve(EmitterData::coneAngle).GetYFast(m_age) * kDegreesToRadians;
    // The tilt lies within half the cone on either side of the frame's Y axis: a cone of 60
    // degrees leans up to 30 degrees. The elevation is measured from the horizontal plane, hence
    // the near quarter turn added to it; a zero cone fires practically straight up.
    float const tilt = cone == 0.0f ? 0.0f : static_cast<float>(Rand()) * kUnitRandom * cone - cone * 0.5f;
    float const elevation = tilt + 1.57f;
    float const azimuth = static_cast<float>(Rand()) * kRandomTurn - cone * 0.5f;
    Vec3 direction(std::cos(azimuth) * std::cos(elevation),
                   definition.GetBoolean(EmitterData::flatEmission) ? 0.0f : std::sin(elevation),
                   std::sin(azimuth) * std::cos(elevation));
    // Flat emission drops the vertical part, so what remains is short and must be stretched to
    // unit length before the speed is applied.
    float const length = Length(direction);
    if (length > 0.0f)
        direction /= length;
    direction *= definition.GetCurve(EmitterData::speed).GetYFast(m_age);

    Vec3 point = m_offset * m_scale;
    float const radius = std::max(m_scale * definition.GetCurve(EmitterData::emissionRadius).GetYFast(m_age), 0.01f);
    auto randomInBall = [radius](bool flat) {
        // Points are drawn in the enclosing cube and rejected outside the ball, which keeps them
        // evenly spread. The ball fills about 52 percent of the cube, so ten misses in a row
        // happen roughly 6 times in 10000, and the centre is used then.
        for (int attempt = 0; attempt < 10; ++attempt) {
            Vec3 p(static_cast<float>(Rand()) * kUnitRandom * 2.0f * radius - radius,
                   static_cast<float>(Rand()) * kUnitRandom * 2.0f * radius - radius,
                   static_cast<float>(Rand()) * kUnitRandom * 2.0f * radius - radius);
            if (flat)
                p.y = 0.0f;
            if (Length(p) <= radius)
                return p;
        }
        return Vec3();
    };
    // An anchored emitter gets here in the editor or before its first anchor is recorded. It then
    // spreads along its own Z axis over the stored distance instead of using an emission shape.
    if (m_anchored) {
        point.z =
            m_anchorDistance != 0.0f ? point.z + static_cast<float>(Rand()) * kUnitRandom * m_anchorDistance : 0.0f;
    } else {
        // Shape 0 fills a ball, 1 a flat disc, 2 the rim of a circle, 3 a line rising from the
        // offset point, and 4 the surface of a sphere. Other values leave the particle at the
        // offset point itself.
        switch (definition.GetInteger(EmitterData::emissionShape)) {
        case 0:
            point += randomInBall(false);
            break;
        case 1:
            point += randomInBall(true);
            break;
        case 2: {
            float const angle = static_cast<float>(Rand()) * kRandomTurn;
            point.x += std::cos(angle) * radius;
            point.z += std::sin(angle) * radius;
            break;
        }
        case 3:
            point.y += static_cast<float>(Rand()) * kUnitRandom * radius;
            break;
        case 4: {
            Vec3 p = randomInBall(false);
            float const pl = Length(p);
            if (pl > 0.0f)
                p = p / pl * radius;
            point += p;
            break;
        }
        default:
            break;
        }
    }

    particle.life = definition.GetFloat(EmitterData::particleLife);
    // The emitter's own rotation applies first, then the frame passed in, which is identity for
    // local emitters and the placement for world ones.
    Vec3 velocity = frame.TransformVector(m_localFrame.TransformVector(direction));
    if (velocity == Vec3())
        velocity = Vec3(0.001f, 0.001f, 0.001f);
    Vec3 const position = frame.TransformPoint(m_localFrame.TransformPoint(point));
    Vec3 const target = frame.TransformPoint(m_localFrame.TransformPoint(m_offset));
    particle.Initialize(position, target, velocity, definition);
    if (definition.GetBoolean(EmitterData::randomRotation))
        particle.rotation = static_cast<float>(Rand() % 360);
}

// Writes the next slot without a bounds check, so callers must first see that m_activeCount is
// below the array size. The position is used as given, without the emitter's frame, and the
// direction is random.
void Emitter::LaunchBetween(Vec3 const& position, EmitterData const& definition)
{
    Particle& particle = m_particles[m_activeCount++];
    particle.life = definition.GetFloat(EmitterData::particleLife);
    float const x = static_cast<float>(Rand() % 1000) * 0.001f - 0.5f;
    float const y = static_cast<float>(Rand() % 1000) * 0.001f - 0.5f;
    float const z = static_cast<float>(Rand() % 1000) * 0.001f - 0.5f;
    Vec3 direction(x, y, z);
    float const length = Length(direction);
    Vec3 velocity(0.0f, 0.001f, 0.0f);
    if (length > 0.0f) {
        Vec3 const scaled = direction / length * definition.GetCurve(EmitterData::speed).GetYFast(m_age);
        // Velocities too small to give a usable direction are replaced by a slight upward one:
        // speed 0.03 squares to 0.0009 and is replaced, while 0.04 squares to 0.0016 and stays.
        if (LengthSquared(scaled) >= 0.001f)
            velocity = scaled;
    }
    particle.Initialize(position, m_offset, velocity, definition);
    if (definition.GetBoolean(EmitterData::randomRotation))
        particle.rotation = static_cast<float>(Rand() % 360);
}

void Emitter::EmitAnchoredParticle(Vec3 a, Vec3 b, EmitterData const& definition)
{
    // The control points live in their anchor's region; emission is in the
    // placement's.
    Region* const placed = m_placement.GetRegion();
    if (m_anchorRegion[0] != nullptr && placed != nullptr)
        a += GetOffsetDifference(m_anchorRegion[0], placed);
    if (m_anchorRegion[1] != nullptr && placed != nullptr)
        b += GetOffsetDifference(m_anchorRegion[1], placed);
    if (a == b)
        b.x += 0.01f;
    if (m_activeCount >= m_particles.size())
        return;
    // The fraction runs from 0 to 0.999 along the segment, so 0.25 between x = 0 and x = 10
    // launches at 2.5.
    float const t = static_cast<float>(Rand() % 1000) * 0.001f;
    LaunchBetween(a + (b - a) * t, definition);
}

void Emitter::EmitBoneParticles(int32_t count, EmitterData const& definition)
{
    for (EmitterBone& bone : m_bones) {
        // Every bone receives the count multiplied by its length and carries its own remainder:
        // length 0.5 and count 3 give 1.5, so one particle now and a half kept for later.
        bone.budget = AddToBudget(bone.budget, bone.length * static_cast<float>(count));
        int32_t const due = TruncatedCount(bone.budget - static_cast<float>(bone.emitted));
        if (!bone.active) {
            // The share of an inactive bone is written off as emitted; otherwise it would pile up
            // and burst out when the bone becomes active.
            bone.emitted += due;
            continue;
        }
        Vec3 const along = bone.firstPoint - bone.secondPoint;
        float const length = Length(along);
        Vec3 const unit = length > 0.0f ? along / length : Vec3();
        int32_t const steps = TruncatedCount(bone.length * 1000.0f);
        for (int32_t k = 0; k < due && m_activeCount < m_particles.size(); ++k) {
            // Positions along the bone are picked in thousandths, starting from secondPoint. A
            // bone shorter than that has zero steps, and the test avoids a modulo by zero.
            float const distance = steps > 0 ? static_cast<float>(Rand() % steps) * 0.001f : 0.0f;
            LaunchBetween(bone.secondPoint + unit * distance, definition);
            // Emitted grows only for particles really launched, so when the array is full the rest
            // stays owed to this bone for the next frame.
            ++bone.emitted;
        }
    }
}

void Emitter::RecordAnchor(int which, WorldVec3 const& position)
{
    mem::vector<WorldVec3>& history = m_anchorHistory[which];
    history.push_back(position);
    // The fifth record pushes out the first, so from then on the four newest positions are the
    // control points: after A, B, C, D, E they are B, C, D, E. All are expressed in the newest
    // one's region, because the curve mixes their coordinates.
    if (history.size() >= 5) {
        history.erase(history.begin());
        m_anchorRegion[which] = history.back().GetRegion();
        for (int k = 0; k < 4; ++k) {
            WorldVec3 entry = history[k];
            entry.MakeRelative(m_anchorRegion[which]);
            m_anchorPoints[which][k] = entry.GetRegionPosition();
        }
        return;
    }
    // With fewer than five records the curve has too few points, so all four are set to the oldest
    // one and PickAnchor returns that position for every t.
    m_anchorRegion[which] = history.front().GetRegion();
    for (int k = 0; k < 4; ++k)
        m_anchorPoints[which][k] = history.front().GetRegionPosition();
}

// A Catmull-Rom curve through four points that runs from p[1] at t = 0 to p[2] at t = 1, with the
// outer two shaping the tangents. When the next record shifts the points, the new stretch begins
// where the old one ended, so the trail stays smooth but lags behind the newest anchor.
Vec3 Emitter::PickAnchor(int which, float t) const
{
    Vec3 const* p = m_anchorPoints[which];
    float const t2 = t * t, t3 = t2 * t;
    return (p[1] * 2.0f + (p[2] - p[0]) * t + (p[0] * 2.0f - p[1] * 5.0f + p[2] * 4.0f - p[3]) * t2 +
            (p[1] * 3.0f - p[0] - p[2] * 3.0f + p[3]) * t3) *
           0.5f;
}

void Emitter::UpdateParticles(EmitterData const& definition)
{
    // Particles age and die with or without a texture, so that an effect
    // whose texture failed to load still completes.
    int frames = 0;
    if (m_texture != nullptr) {
        m_texture->EnsureAvailable();
        frames = m_texture->GetNumFrames();
    }
    m_brightestAlpha = 0.0f;
    CurveData const& sizeCurve = definition.GetCurve(EmitterData::size);
    CurveData const& factorCurve = definition.GetCurve(EmitterData::shaderFactor);
    CurveData const& orbitCurve = definition.GetCurve(EmitterData::orbitSpeed);
    CurveData const& spinCurve = definition.GetCurve(EmitterData::particleSpin);
    CurveData const& gravityCurve = definition.GetCurve(EmitterData::gravity);
    CurveData const& dragCurve = definition.GetCurve(EmitterData::drag);
    CurveData const& alphaCurve = definition.GetCurve(EmitterData::alpha);
    CurveData const& redCurve = definition.GetCurve(EmitterData::red);
    CurveData const& greenCurve = definition.GetCurve(EmitterData::green);
    CurveData const& blueCurve = definition.GetCurve(EmitterData::blue);
    bool const toTarget = definition.GetBoolean(EmitterData::travelToTarget);
    // A particle bound for its target gets neither gravity nor drag, since its life was computed
    // for a straight path at constant speed.
    float const gravityStep = toTarget ? 0.0f : m_frameStep;
    float const dragScale = toTarget ? 0.0f : 1.0f;
    float const frameRate = static_cast<float>(definition.GetInteger(EmitterData::frameRate));
    float const step = m_rawStep;
    float const halfOrbit = orbitCurve.GetRange() * 0.5f;
    float const halfSpin = spinCurve.GetRange() * 0.5f;
    float const halfGravity = gravityCurve.GetRange() * 0.5f;

    // The bounds start from the first particle before it moves, so they hold a real position even
    // if every particle dies in this pass.
    Vec3 lo(m_particles[0].position), hi(m_particles[0].position);
    uint32_t i = 0;
    while (i < m_activeCount) {
        Particle& p = m_particles[i];
        p.age += step;
        // A dead particle is overwritten by the last live one, and i stays put so that the moved
        // particle gets its own update. The decal must be dropped before the overwrite. Removal
        // therefore changes the order of the particles.
        if (p.life <= p.age) {
            if (m_dropDecal != nullptr)
                DropDecal(p);
            if (i + 1 < m_activeCount)
                p = m_particles[m_activeCount - 1];
            --m_activeCount;
            continue;
        }
        float const age = p.age;
        p.size = m_scale * sizeCurve.GetYFast(age);
        p.shaderFactor = factorCurve.GetYFast(age);
        p.position += p.velocity * step;
        // The orbit turns the position about the Y axis through the origin, which is the entity
        // only for local particles. Very slow orbits are skipped to save the trigonometry.
        if (m_emitLocally) {
            float const orbit = orbitCurve.GetYFast(age) - halfOrbit;
            if (std::fabs(orbit) >= 0.01f) {
                float const a = orbit * step, c = std::cos(a), s = std::sin(a);
                float const x = p.position.x, z = p.position.z;
                p.position.x = x * c + z * s;
                p.position.z = -x * s + z * c;
            }
        }
        p.rotation += (spinCurve.GetYFast(age) - halfSpin) * step;
        // A value above the middle of the curve pulls down, one below it lifts.
        p.velocity.y -= (gravityCurve.GetYFast(age) - halfGravity) * gravityStep;
        p.velocity *= 1.0f - dragCurve.GetYFast(age) * dragScale;
        p.color[0] = redCurve.GetYFast(age);
        p.color[1] = greenCurve.GetYFast(age);
        p.color[2] = blueCurve.GetYFast(age);
        p.color[3] = alphaCurve.GetYFast(age);
        m_brightestAlpha = std::max(m_brightestAlpha, p.color[3]);
        // With a frame rate the animation repeats: rate 10 at age 1.25 is frame 12, which is 4 in
        // an 8-frame texture. With rate 0 it plays once over the life, so half the life shows
        // frame 4 of 8.
        if (frames <= 0)
            p.frame = 0;
        else if (frameRate != 0.0f)
            p.frame = static_cast<int32_t>(frameRate * age) % frames;
        else
            p.frame = static_cast<int32_t>(age / p.life * static_cast<float>(frames)) % frames;
        lo = Vec3(std::min(lo.x, p.position.x), std::min(lo.y, p.position.y), std::min(lo.z, p.position.z));
        hi = Vec3(std::max(hi.x, p.position.x), std::max(hi.y, p.position.y), std::max(hi.z, p.position.z));
        ++i;
    }
    // The box is widened by the curve's largest size instead of each particle's own, so it does
    // not depend on which particle is at the edge.
    float const grow = sizeCurve.GetMaxY() * m_scale;
    ABBox const positions = ABBox::FromMinMax(lo, hi);
    m_boundingBox = ABBox(positions.center, positions.half + Vec3(grow, grow, grow));
}

void Emitter::DropDecal(Particle const& particle)
{
    float const angle = static_cast<float>(Rand() % 360) * kDegreesToRadians;
    Vec3 const d(std::cos(angle), 0.0f, std::sin(angle));
    auto frameFor = [&d](Vec3 const& n, Vec3 const& origin) {
        // The normal becomes the frame's Y axis, and the random horizontal direction, projected
        // onto the ground plane, gives its X axis, so decals lie on the slope with varied
        // headings.
        Vec3 const z = Cross(n, d);
        return Coords(Cross(z, n), n, z, origin);
    };
    World* world = CurrentWorld();
    if (world == nullptr)
        return;
    DecalType* type = const_cast<DecalType*>(m_dropDecal);
    if (IsEditorMode()) {
        Region* first = world->GetNumRegions() > 0 ? world->GetRegion(0) : nullptr;
        Vec3 const origin(particle.position.x, 0.0f, particle.position.z);
        world->PlaceDecal(WorldCoords(first, frameFor(Vec3(0, 1, 0), origin)), type, 0);
        return;
    }
    if (m_parent == nullptr)
        return;
    WorldCoords const parentCoords = m_parent->GetCoords();
    WorldVec3 point = parentCoords.GetOrigin();
    // World emitters hold region positions; local ones are relative to the
    // entity.
    Vec3 const offset = m_emitLocally ? particle.position : particle.position - point.GetRegionPosition();
    point.Translate(offset, false);
    Region* region = point.GetRegion();
    // A point that left the region's box gets no decal, since the ground normal below is asked of
    // this region's level.
    if (region == nullptr || !region->GetBoundingBox().Contains(point.GetRegionPosition()))
        return;
    Vec3 normal;
    {
        // The lock covers fetching the level and reading its normal, and its scope ends before the
        // decal is placed. While the level is loading, the decal is skipped, not postponed.
        CriticalSectionLock lock(region->GetLock());
        Level* level = region->GetLevelPtr();
        if (region->IsLevelLoading() || level == nullptr)
            return;
        normal = level->GetGroundNormal(point.GetRegionPosition().x, point.GetRegionPosition().z);
    }
    world->PlaceDecalOnGround(WorldCoords(region, frameFor(normal, point.GetRegionPosition())), type, 0);
}

void Emitter::UpdateTexture(EmitterData const& definition)
{
    std::string const& name = definition.GetTextureName();
    // An unchanged name ends the call only if the texture is held or none is wanted. A failed load
    // leaves the stored name empty, so the next call tries again.
    if (name == m_textureName && (m_texture != nullptr || name.empty()))
        return;
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    if (m_texture != nullptr && graphics != nullptr)
        graphics->UnloadTexture(m_texture);
    m_texture = nullptr;
    m_textureName.clear();
    if (name.empty() || graphics == nullptr)
        return;
    m_texture = graphics->LoadTexture(name);
    if (m_texture != nullptr)
        m_textureName = name;
}

void Emitter::UpdateShader(EmitterData const& definition)
{
    Options const* options = ExistingOptions();
    bool const softOption = options != nullptr && options->GetBool(Options::softParticles);
    // This is worked out on every call, even with the same shader name, because the option or the
    // depth buffer may have changed. Hard and soft shaders are loaded together, so switching needs
    // no load.
    m_softInUse = m_canBeSoft && !IsEditorMode() && softOption && UsesHighPrecisionDepthBuffer();
    if (definition.GetShaderName() != m_shaderName) {
        m_shaderName = definition.GetShaderName();
        ReloadShader();
    }
}

void Emitter::UpdateDropDecal(EmitterData const& definition)
{
    std::string const& name = definition.GetDropDecalName();
    // The name is stored only after a successful load, so a decal that failed is tried again at
    // the next call.
    if (name == m_dropDecalName)
        return;
    if (m_dropDecal != nullptr)
        DecalTypeMgr::Get().UnloadDecalType(m_dropDecal);
    m_dropDecal = nullptr;
    m_dropDecalName.clear();
    if (name.empty())
        return;
    m_dropDecal = DecalTypeMgr::Get().LoadDecalType(name);
    if (m_dropDecal != nullptr)
        m_dropDecalName = name;
}

std::string Emitter::GetHardShaderName(std::string const& name)
{
    std::string normal = name;
    ToForwardSlashes(normal);
    std::transform(normal.begin(), normal.end(), normal.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    static char const* const kPrefix = "shaders/particle/soft";
    // A definition may name a soft shader directly. These three are mapped to their hard partner,
    // so softparticlelit.ssh becomes particlelit.ssh in the same folder; other names are only
    // normalised in case and slashes.
    if (normal == "shaders/particle/softparticleadditive.ssh" || normal == "shaders/particle/softparticlecombine.ssh" ||
        normal == "shaders/particle/softparticlelit.ssh")
        normal = "shaders/particle/" + normal.substr(std::char_traits<char>::length(kPrefix));
    return normal;
}

std::string Emitter::GetSoftShaderName(std::string const& hardName)
{
    // Expects a name from GetHardShaderName, as the comparison is exact. An empty result means
    // that there is no soft partner, and ReloadShader then leaves m_softShader null.
    if (hardName == "shaders/particle/particleadditive.ssh" || hardName == "shaders/particle/particlecombine.ssh" ||
        hardName == "shaders/particle/particlelit.ssh")
        return "shaders/particle/soft" + hardName.substr(std::char_traits<char>::length("shaders/particle/"));
    return std::string();
}

void Emitter::ReloadShader()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    if (graphics == nullptr)
        return;
    if (m_shader != nullptr)
        graphics->UnloadShader2(m_shader);
    if (m_softShader != nullptr)
        graphics->UnloadShader2(m_softShader);
    m_shader = nullptr;
    m_softShader = nullptr;
    std::string const hard = GetHardShaderName(m_shaderName);
    if (!hard.empty())
        m_shader = graphics->LoadShader2(hard);
    std::string const soft = GetSoftShaderName(hard);
    if (!soft.empty())
        m_softShader = graphics->LoadShader2(soft);
}

void Emitter::PreLoad(bool preload)
{
    ResourceLoader* loader = preload ? CurrentResourceLoader() : nullptr;
    if (loader == nullptr)
        return;
    Resource const* resources[3] = {m_texture, m_shader, m_softShader};
    for (Resource const* resource : resources) {
        if (resource != nullptr)
            loader->EnqueueResource(resource, RESOURCE_PRIORITY_HIGH, true, false);
    }
}

uint64_t Emitter::ReadCostClock()
{
    // A steady clock does not run backwards, so the unsigned difference taken in Update cannot
    // wrap.
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

float Emitter::NextFrameScore(float score, uint64_t costTicks)
{
    // Nanoseconds become whole microseconds, and the score moves a tenth of the way towards a
    // hundredth of them. A steady 500 microseconds aims at 5: from 0 the score goes to 0.5, then
    // 0.95.
    float const t = static_cast<float>(costTicks / 1000);
    return score + (t * 0.01f - score) * 0.1f;
}

float Emitter::GetFrameScore()
{
    // Reading the score also advances it, so a second call in the same frame counts that frame's
    // cost twice.
    m_frameScore = NextFrameScore(m_frameScore, m_costTicks);
    return m_frameScore;
}

uint32_t Emitter::CalculateMemoryUsage() const
{
    // Vectors and strings are counted by capacity, since the spare room is allocated too.
    size_t bytes = sizeof(*this) + m_particles.capacity() * sizeof(Particle) +
                   (m_anchorHistory[0].capacity() + m_anchorHistory[1].capacity()) * sizeof(WorldVec3) +
                   m_bones.capacity() * sizeof(EmitterBone) + m_textureName.capacity() + m_shaderName.capacity();
    if (m_hasFaceGroups) {
        for (FaceGroup const& group : m_faceGroups)
            bytes += sizeof(FaceGroup) + group.count * sizeof(uint32_t);
    }
    return static_cast<uint32_t>(bytes);
}

} // namespace GAME
