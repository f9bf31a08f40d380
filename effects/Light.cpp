/*
 * Animates point lights and copies them into a scene for drawing. Load fills a light from its
 * record, UpdateSelf changes its colour, radius, intensity or shadow intensity over time, and
 * AddToScene turns the current values into a GraphicsLight. The base class does the culling,
 * scaling and submitting, so most derived lights only change the shared fields. Radius breathing,
 * flicker timing and colour blending are helpers shared between kinds. The night lights read the
 * ambiance manager and keep their last values while there is none.
 */
#include "effects/Light.h"

#include "core/Frustum.h"
#include "core/Intersection.h"
#include "core/Ray.h"
#include "core/Rand.h"
#include "core/Singleton.h"
#include "core/Sphere.h"
#include "engine/EngineAccess.h"
#include "environment/AmbianceManager.h"
#include "graphics/DebugRenderManager.h"
#include "graphics/GraphicsEngine.h"
#include "resources/LoadTable.h"
#include "scene/GraphicsLight.h"
#include "scene/GraphicsScene.h"
#include "world/EditorFilter.h"
#include "world/Level.h"
#include "world/Region.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace GAME {

RTTI_DEFINE_CLASS(Light, Entity)
RTTI_DEFINE_CLASS(FlickerLight, Light)
RTTI_DEFINE_CLASS(FireLight, Light)
RTTI_DEFINE_CLASS(PulseLight, Light)
RTTI_DEFINE_CLASS(NightLight, Light)
RTTI_DEFINE_CLASS(DayNightLight, Light)

namespace {

constexpr uint32_t kDebugLightsFlag = 0x80000000u;
constexpr float kDebugSphereRadius = 0.25f;

float ClampUnit(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

// Seconds in the record, whole milliseconds here.
int32_t SpanMilliseconds(LoadTable const& table, char const* key)
{
    return static_cast<int32_t>(table.GetFloat(key, 0.0f) * 1000.0f);
}

Color BlendColors(Color const& from, Color const& to, float f)
{
    // f is not limited here, so a value above 1 runs past the second colour. Red from 0.2 to 0.6
    // at f 0.25 gives 0.3.
    return Color(from.r + (to.r - from.r) * f, from.g + (to.g - from.g) * f, from.b + (to.b - from.b) * f,
                 from.a + (to.a - from.a) * f);
}

} // namespace

// Turns only after a limit is reached or passed, without clamping. With limits 2 and 5 and a step
// of 0.4, 4.8 grows to 5.2 and turns, and the next call gives 4.8 again.
void BreatheRadius(float& radius, bool& expanding, float minRadius, float maxRadius, float step)
{
    if (expanding) {
        radius += step;
        if (radius >= maxRadius)
            expanding = false;
    } else {
        radius -= step;
        if (minRadius >= radius)
            expanding = true;
    }
}

float Light::MotionStep(int ms)
{
    // A 250 ms frame counts as 0.1 s, so a stall cannot make the radius jump. Flicker countdowns
    // use the full time instead.
    return static_cast<float>(std::min(ms, kMaxMotionStepMs)) * 0.001f;
}

float Light::RandomBetween(float low, float high)
{
    return low + (high - low) * static_cast<float>(Rand()) / static_cast<float>(kRandMax);
}

// Alpha is left as it was, and a channel without a key becomes 0, so a record with no colour keys
// gives black.
void Light::LoadColorKeys(LoadTable const& table, char const* prefix, Color& color)
{
    std::string const base(prefix);
    color.r = table.GetFloat(base + ".r", 0.0f);
    color.g = table.GetFloat(base + ".g", 0.0f);
    color.b = table.GetFloat(base + ".b", 0.0f);
}

void Light::LoadLightKeys(LoadTable const& table)
{
    m_radius = table.GetFloat("radius", 0.0f);
    LoadColorKeys(table, "color", m_color);
    m_shadowPriority = table.GetInt("shadowPriority", 0);
}

void Light::Load(LoadTable const& table)
{
    LoadLightKeys(table);
}

void Light::SetIntensity(float intensity)
{
    m_intensity = ClampUnit(intensity);
}

void Light::SetRadius(float radius)
{
    m_radius = radius;
    UpdateBoundingBox();
}

// The box is a cube with the radius as half extent: radius 3 gives sides of 6. GetIntersection
// takes its sphere centre from this box.
void Light::UpdateBoundingBox()
{
    Vec3 const center = GetCoords().GetRegionCoords().origin;
    SetRegionBoundingBox(ABBox(center, Vec3(m_radius, m_radius, m_radius)), false);
}

Light::~Light()
{
    if (IsEditorMode() && EditorFilter::HasInstance())
        EditorFilter::Get()->RemoveFilterObject(GetObjectId());
}

bool Light::TouchesFrustum(Vec3 const& center, Frustum const* frustum) const
{
    if (frustum == nullptr)
        return true;
    uint32_t const planes = frustum->GetPlaneCount();
    if (planes == 0)
        return false;
    // The sphere is outside once its centre lies more than the radius behind one plane: with
    // radius 10, a distance of -8 passes and -12 rejects. This needs inward normals of unit
    // length.
    for (uint32_t i = 0; i < planes; ++i)
        if (Dot(frustum->planes[i].normal, center) + frustum->planes[i].d < -m_radius)
            return false;
    return true;
}

GraphicsLight Light::MakeSceneLight(WorldCoords const& coords) const
{
    GraphicsLight light;
    light.SetType(GraphicsLight::LIGHT_POINT);
    light.SetObjectToWorldCoords(coords);
    // Intensity reaches the scene light only through the colour, so 0.5 halves each channel; alpha
    // is fixed at 1.
    light.SetColor(Color(m_color.r * m_intensity, m_color.g * m_intensity, m_color.b * m_intensity, 1.0f));
    light.SetRadius(m_radius);
    light.SetCastsShadows(false);
    light.SetCastsSpecular(false);
    return light;
}

void Light::Submit(GraphicsScene& scene, GraphicsLight const& light, Region* region, Vec3 const& center)
{
    scene.AddLight(light, false);
    if ((scene.GetRenderFlags() & kDebugLightsFlag) != 0)
        Singleton<DebugRenderManager>::Get()->RenderSphere(region, Sphere(center, kDebugSphereRadius),
                                                           light.GetColor());
}

bool Light::UsesLowQualityLighting()
{
    GraphicsEngine const* graphics = CurrentGraphicsEngine();
    return graphics != nullptr && graphics->UseLowQualityLighting();
}

void Light::AddToScene(GraphicsScene& scene, Frustum const* frustum)
{
    if (!m_enabled)
        return;
    WorldCoords const coords = GetCoords();
    Vec3 const center = coords.GetRegionCoords().origin;
    if (!TouchesFrustum(center, frustum))
        return;
    GraphicsLight light = MakeSceneLight(coords);
    light.SetShadowIntensity(m_shadowIntensity);
    light.SetId(GetObjectId());
    if (!m_simpleMode) {
        bool const lowQuality = UsesLowQualityLighting();
        light.SetCastsSpecular(!lowQuality);
        // Low quality drops the shadow priority unless shadows are forced, so priority 2 with
        // m_forceShadows is still passed on, though specular stays off.
        if (m_shadowPriority > 0 && (!lowQuality || m_forceShadows))
            light.SetShadowPriority(m_shadowPriority);
    }
    Submit(scene, light, coords.GetRegion(), center);
}

// Projects the centre onto the ray, so the direction must have unit length. For a centre 10 ahead
// and radius 3, b is 10, m is 0, q is 3 and the result is 7.
float IntersectPickSphere(Ray const& ray, Vec3 const& centre, float radius)
{
    float const none = std::numeric_limits<float>::infinity();
    Vec3 const d = centre - ray.origin;
    float const b = Dot(ray.direction, d);
    float const c = Dot(d, d);
    float const r2 = radius * radius;
    // A centre behind the origin rules out a hit only when the origin is outside the sphere.
    if (b < 0.0f && c > r2)
        return none;
    if (c < r2)
        return 0.0f;
    float const m = c - b * b;
    if (m > r2)
        return none;
    float const q = std::sqrt(r2 - m);
    // A ray starting exactly on the surface takes the far crossing: pointing inward gives 2b,
    // pointing outward gives 0.
    return c == r2 ? b + q : b - q;
}

void Light::GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface filter, bool) const
{
    // Infinity is set before the early returns, so each of them reports a miss.
    hit.distance = std::numeric_limits<float>::infinity();
    if (!IsEditorMode() || filter == 0)
        return;
    float const distance = IntersectPickSphere(ray, GetRegionBoundingBox(false).center, GetRadius());
    if (distance == std::numeric_limits<float>::infinity())
        return;
    hit.distance = distance;
    hit.point = ray.origin + ray.direction * distance;
    hit.surface = 0;
}

void Light::InitialUpdate()
{
    Entity::InitialUpdate();
    if (IsEditorMode())
        EditorFilter::Get()->AddFilterObject(GetObjectId(), EditorFilter::kLightType);
    // Load writes m_radius directly, so the loaded radius reaches the box here.
    UpdateBoundingBox();
}

EmitterLight::~EmitterLight() = default;

void EmitterLight::AddToScene(GraphicsScene& scene, Frustum const* frustum)
{
    if (!m_enabled)
        return;
    Vec3 const center = m_position.GetRegionPosition();
    if (!TouchesFrustum(center, frustum))
        return;
    WorldCoords const coords(m_position.GetRegion(), Coords::Translation(center));
    GraphicsLight light = MakeSceneLight(coords);
    // m_forceShadows is not consulted here, unlike in the base version: low quality drops the
    // shadow priority together with specular.
    if (!m_simpleMode && !UsesLowQualityLighting()) {
        light.SetCastsSpecular(true);
        light.SetShadowPriority(m_shadowPriority);
    }
    Submit(scene, light, m_position.GetRegion(), center);
}

void FlickerSpans::Load(LoadTable const& table)
{
    minOff = SpanMilliseconds(table, "minOff");
    maxOff = SpanMilliseconds(table, "maxOff");
    minOn = SpanMilliseconds(table, "minOn");
    maxOn = SpanMilliseconds(table, "maxOn");
}

// Overshoot is dropped: a countdown of 30 and a frame of 50 ms flip once and start a fresh span.
// If the spans are 0, the state flips on every update.
bool FlickerSpans::Step(int ms, float (*random)(float, float))
{
    countdown -= ms;
    if (countdown > 0)
        return false;
    bool const wasLit = lit;
    lit = !lit;
    countdown = wasLit ? static_cast<int>(random(static_cast<float>(minOff), static_cast<float>(minOn)))
                       : static_cast<int>(random(static_cast<float>(maxOff), static_cast<float>(maxOn)));
    return true;
}

void FlickerLight::Load(LoadTable const& table)
{
    Light::Load(table);
    m_spans.Load(table);
}

void FlickerLight::AddToScene(GraphicsScene& scene, Frustum const* frustum)
{
    if (m_spans.lit)
        Light::AddToScene(scene, frustum);
}

void FlickerLight::UpdateSelf(int ms)
{
    Light::UpdateSelf(ms);
    m_spans.Step(ms, &Light::RandomBetween);
}

// The radius is drawn between the two limits, not read from a radius key, so Light::Load is not
// called. The limits must be read before that draw.
void FireLight::Load(LoadTable const& table)
{
    LoadColorKeys(table, "color", m_color);
    m_shadowPriority = table.GetInt("shadowPriority", 0);
    m_spans.Load(table);
    m_flickerMin = table.GetFloat("flickerMin", 0.0f);
    m_flickerMax = table.GetFloat("flickerMax", 0.0f);
    m_minRadius = table.GetFloat("minRadius", 0.0f);
    m_maxRadius = table.GetFloat("maxRadius", 0.0f);
    m_expandSpeed = table.GetFloat("expandSpeed", 0.0f);
    m_radius = RandomBetween(m_minRadius, m_maxRadius);
    m_baseColor = Color(m_color.r, m_color.g, m_color.b, 1.0f);
}

void FireLight::UpdateSelf(int ms)
{
    Light::UpdateSelf(ms);
    // The flickered colour is drawn before the span that follows it.
    bool const lighting = !m_spans.lit && m_spans.countdown - ms <= 0;
    // The test above predicts that Step will flip to lit, the only case that uses the offset;
    // otherwise no random number is spent.
    float const offset = lighting ? RandomBetween(m_flickerMin, m_flickerMax) : 0.0f;
    // The colour changes only on a flip, and dark spans show the base colour instead of nothing.
    // An offset of 0.2 takes a base green of 0.4 to 0.6, and a red of 0.9 to the limit of 1.
    if (m_spans.Step(ms, &Light::RandomBetween))
        m_color = m_spans.lit ? Color(ClampUnit(m_baseColor.r + offset), ClampUnit(m_baseColor.g + offset),
                                      ClampUnit(m_baseColor.b + offset), m_baseColor.a)
                              : m_baseColor;
    BreatheRadius(m_radius, m_expanding, m_minRadius, m_maxRadius, m_expandSpeed * MotionStep(ms));
}

void PulseLight::Load(LoadTable const& table)
{
    LoadColorKeys(table, "firstColor", m_firstColor);
    LoadColorKeys(table, "secondColor", m_secondColor);
    m_colorPeriod = table.GetFloat("colorPeriod", 0.0f);
    m_minRadius = table.GetFloat("minRadius", 0.0f);
    m_maxRadius = table.GetFloat("maxRadius", 0.0f);
    m_expandSpeed = table.GetFloat("expandSpeed", 0.0f);
    m_shadowPriority = table.GetInt("shadowPriority", 0);
    m_radius = m_minRadius;
    // A random point in the period keeps lights of the same record from pulsing together;
    // m_colorPeriod must be read first.
    m_colorTimer = RandomBetween(0.0f, m_colorPeriod);
}

void PulseLight::UpdateSelf(int ms)
{
    Light::UpdateSelf(ms);
    float const dt = MotionStep(ms);
    BreatheRadius(m_radius, m_expanding, m_minRadius, m_maxRadius, m_expandSpeed * dt);
    m_colorTimer += dt;
    if (m_colorTimer > m_colorPeriod) {
        m_colorTimer = 0.0f;
        m_towardSecond = !m_towardSecond;
    }
    // Seconds, not a share of the period: a long period holds the far colour.
    float const f = ClampUnit(m_colorTimer);
    // With a period of 3 the blend ends after one second and the reached colour holds for the
    // other two.
    m_color =
        m_towardSecond ? BlendColors(m_firstColor, m_secondColor, f) : BlendColors(m_secondColor, m_firstColor, f);
}

void NightLight::Load(LoadTable const& table)
{
    Light::Load(table);
    m_useInterpolatedEnvironment = table.GetBool("useInterpolatedEnvironment", false);
}

void NightLight::UpdateSelf(int ms)
{
    Light::UpdateSelf(ms);
    AmbianceManager const* ambiance = CurrentAmbianceManager();
    if (ambiance == nullptr)
        return;
    m_shadowIntensity = ambiance->GetShadowIntensity();
    float scale = 0.0f;
    if (m_useInterpolatedEnvironment) {
        scale = ambiance->GetInterpolatedNightLightScale();
    } else {
        // A region counts as indoor only when its level has a grid; a missing region, level or
        // grid leaves Outdoor.
        AmbianceManager::Environment environment = AmbianceManager::Outdoor;
        if (Region* region = GetRegion()) {
            region->LoadLevel(false, false);
            Level const* level = region->GetLevel(false);
            if (level != nullptr && level->GetGrid() != nullptr)
                environment = AmbianceManager::Indoor;
        }
        scale = ambiance->GetNightLightScale(environment);
    }
    SetIntensity(scale);
}

void DayNightLight::Load(LoadTable const& table)
{
    LoadColorKeys(table, "dayColor", m_dayColor);
    LoadColorKeys(table, "nightColor", m_nightColor);
    m_radius = table.GetFloat("radius", 0.0f);
    m_shadowPriority = table.GetInt("shadowPriority", 0);
}

void DayNightLight::UpdateSelf(int ms)
{
    Light::UpdateSelf(ms);
    AmbianceManager const* ambiance = CurrentAmbianceManager();
    if (ambiance == nullptr)
        return;
    float const s = ambiance->GetNightLightScale(AmbianceManager::Outdoor);
    // Only the colour follows the scale, with m_intensity left alone: 0 shows the day colour, 1
    // the night colour.
    m_color = BlendColors(m_dayColor, m_nightColor, s);
}

} // namespace GAME
