/*
 * Disturbs the world around a placed entity at timed intervals. Load converts the record's seconds
 * and degrees to milliseconds and radians. UpdateSelf counts the timer down and calls Push, which
 * chooses a position, strength and radius for the mode and hands them to the current world. In
 * editor mode the same radii are also drawn as outlines, and the entity can be picked with a ray.
 */
#include "effects/PointDisturbance.h"

#include "core/Color.h"
#include "core/FloatToInt.h"
#include "core/Intersection.h"
#include "core/Rand.h"
#include "core/Ray.h"
#include "core/Singleton.h"
#include "engine/EngineAccess.h"
#include "environment/Water.h"
#include "graphics/DebugRenderManager.h"
#include "graphics/GraphicsEngine.h"
#include "resources/LoadTable.h"
#include "world/World.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace GAME {

RTTI_DEFINE_CLASS(PointDisturbance, Entity)

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// The widest wait the 15-bit rand can spread.
constexpr int kMaxPeriodSpread = 32765;

// Maps Rand() linearly, so that 0 gives `low` and kRandMax gives `high`.
float Uniform(float low, float high)
{
    return static_cast<float>(Rand()) / static_cast<float>(kRandMax) * (high - low) + low;
}

// Records give periods in seconds, but the timer counts milliseconds: 2.5 becomes 2500.
int Milliseconds(float seconds)
{
    return SaturateToInt(seconds * 1000.0f);
}

} // namespace

// The random start angle, from 0 to a full turn, lets several circling entities run out of step.
PointDisturbance::PointDisturbance() : m_angle(static_cast<float>(Rand()) * 2.0f * kPi / static_cast<float>(kRandMax))
{}

PointDisturbance::~PointDisturbance() = default;

int PointDisturbance::ResolveEnum_Mode(char const* word)
{
    // strcmp must not be given null, so a null word is settled as radial first.
    if (word == nullptr)
        return MODE_RADIAL;
    if (std::strcmp(word, "Directional") == 0)
        return MODE_DIRECTIONAL;
    if (std::strcmp(word, "Circle") == 0)
        return MODE_CIRCLE;
    return MODE_RADIAL;
}

// Only its own keys: a disturbance runs no script hooks.
void PointDisturbance::Load(LoadTable const& table)
{
    // The defaults here replace the member initialisers: a record without these keys gives a
    // radial mode and periods of 0, which means a push on each update.
    m_mode = ResolveEnum_Mode(table.GetValue("mode", ""));
    m_minPeriod = Milliseconds(table.GetFloat("minPeriod", 0.0f));
    m_maxPeriod = Milliseconds(table.GetFloat("maxPeriod", 0.0f));
    m_minRadius = table.GetFloat("minRadius", 0.0f);
    m_maxRadius = table.GetFloat("maxRadius", 0.0f);
    m_minStrength = table.GetFloat("minStrength", 0.0f);
    m_maxStrength = table.GetFloat("maxStrength", 0.0f);
    m_fallOff = table.GetBool("fallOff", false);
    m_randomizePosition = table.GetBool("randomizePosition", true);
    m_randomizeRadius = table.GetFloat("randomizeRadius", 0.0f);
    // Degrees in the record, radians from here on: 90 becomes about 1.571.
    m_step = table.GetFloat("step", 0.0f) * kPi / 180.0f;
}

void PointDisturbance::UpdateSelf(int dt)
{
    // The timer starts at 0, so the first update already pushes.
    m_timer -= dt;
    if (m_timer <= 0) {
        Push();
        int const spread = m_maxPeriod - m_minPeriod;
        // Periods of 2000 and 5000 give 2000 + Rand() % 3001, so both ends can occur. The + 1 also
        // keeps equal periods from dividing by 0. A maximum below the minimum, or too wide a
        // spread, gives the plain minimum. Time overshot by a long frame is not carried over.
        m_timer = spread >= 0 && spread <= kMaxPeriodSpread ? m_minPeriod + Rand() % (spread + 1) : m_minPeriod;
    }
    if (IsEditorMode())
        DrawForEditor();
}

void PointDisturbance::Push()
{
    WorldCoords const coords = GetCoords();
    WorldVec3 position = coords.GetOrigin();
    World* world = CurrentWorld();
    if (m_mode == MODE_CIRCLE) {
        // The circle lies in the horizontal plane and ignores m_randomizePosition.
        position.Translate(Vec3(std::cos(m_angle), 0.0f, std::sin(m_angle)) * m_randomizeRadius, false);
        float const strength = Uniform(m_minStrength, m_maxStrength);
        float const radius = Uniform(m_minRadius, m_maxRadius);
        if (world != nullptr)
            world->CreatePointDisturbance(position, radius, strength, m_fallOff, SPLASH_TYPE_NONE);
        // Moves on even without a world. The angle is not wrapped, which sine and cosine do not
        // need; a step of 90 degrees visits four points in turn.
        m_angle += m_step;
        return;
    }
    if (m_randomizePosition && m_randomizeRadius > 0.0001f) {
        // Only the direction is random, from -pi to pi. The distance is exactly m_randomizeRadius,
        // so pushes land on a ring and not inside it.
        float const turn = static_cast<float>(Rand()) * 2.0f * kPi / static_cast<float>(kRandMax) - kPi;
        position.Translate(Vec3(std::cos(turn), 0.0f, std::sin(turn)) * m_randomizeRadius, false);
    }
    float const strength = Uniform(m_minStrength, m_maxStrength);
    float const radius = Uniform(m_minRadius, m_maxRadius);
    if (world == nullptr)
        return;
    if (m_mode == MODE_DIRECTIONAL)
        world->CreateDirectionalDisturbance(position, coords.GetRegionCoords().Z, radius, strength, m_fallOff,
                                            SPLASH_TYPE_NONE);
    else
        world->CreatePointDisturbance(position, radius, strength, m_fallOff, SPLASH_TYPE_NONE);
}

void PointDisturbance::DrawForEditor()
{
    Region* region = GetRegion();
    if (region == nullptr)
        return;
    Coords const frame = GetCoords().GetRegionCoords();
    Color const white(1.0f, 1.0f, 1.0f, 1.0f);
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    debug->RenderCircleXZ(region, frame.origin, m_minRadius, white);
    debug->RenderCircleXZ(region, frame.origin, m_maxRadius, white);
    if (m_mode != MODE_DIRECTIONAL)
        return;
    // The arrow ends one unit beyond the outer circle, so a maximum radius of 4 puts the cone at
    // 5.
    Vec3 const end = frame.origin + frame.Z * (m_maxRadius + 1.0f);
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    debug->RenderLine(region, frame.origin, end, white, graphics != nullptr ? graphics->GetBasicShader() : nullptr);
    debug->RenderCone(region, end, frame.Z, 0.5f, 0.5f, white);
}

void PointDisturbance::UpdateBoundingBox()
{
    Coords const frame = m_placement.GetRegionCoords();
    SetRegionBoundingBox(ABBox(frame.origin, Vec3(m_maxRadius, m_maxRadius, m_maxRadius)), false);
}

void PointDisturbance::GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface, bool) const
{
    // An infinite distance means a miss, and it stands unless the end of the method is reached.
    hit.distance = std::numeric_limits<float>::infinity();
    if (!IsEditorMode())
        return;
    Vec3 const centre = m_placement.GetRegionCoords().origin;
    Vec3 const toCentre = centre - ray.origin;
    // The ray direction is taken as a unit vector, so d is the distance along the ray to the point
    // nearest the centre.
    float const d = Dot(ray.direction, toCentre);
    float const c = Dot(toCentre, toCentre);
    float const r2 = m_maxRadius * m_maxRadius;
    float distance = 0.0f;
    // The centre lies behind an origin that is outside the sphere, so the ray cannot meet it.
    if (d < 0.0f && c > r2)
        return;
    // An origin inside the sphere skips this block and hits at distance 0.
    if (c >= r2) {
        if (c - d * d > r2)
            return;
        // With the centre 5 ahead and a radius of 2, d is 5, c is 25 and the root is 2, so the hit
        // is at 3.
        float const root = std::sqrt(r2 - c + d * d);
        distance = c > r2 ? d - root : d + root;
    }
    hit.distance = distance;
    hit.point = ray.GetPoint(distance);
    hit.surface = 0;
}

} // namespace GAME
