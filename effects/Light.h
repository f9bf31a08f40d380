#pragma once

#include "core/Color.h"
#include "core/WorldVec3.h"
#include "world/Entity.h"

#include <cstdint>

namespace GAME {

struct Frustum;
class GraphicsLight;
class GraphicsScene;
class WorldCoords;

// A dynamic point light placed in the world: its record gives a radius, a
// colour and a shadow priority, and every frame its level is drawn it copies
// itself into the scene as a point light. The derived classes move its
// colour, radius or intensity over time. Main thread only.
class Light : public Entity
{
    RTTI_DECLARE_CLASS(Light)

public:
    enum Type : int32_t
    {
        kPoint = 0,
    };

    // Radius-and-colour motion never steps more than this per update.
    static constexpr int kMaxMotionStepMs = 100;

    // In editor mode the light leaves the editor's filter.
    ~Light() override;

    void Load(LoadTable const& table) override;
    // Nothing while disabled or outside the frustum (a frustum without planes
    // holds nothing; no frustum at all holds everything).
    void AddToScene(GraphicsScene& scene, Frustum const* frustum) override;
    void UpdateBoundingBox() override;
    // Only the editor picks lights, and only with a surface filter: the ray
    // against the light's sphere.
    void GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface filter, bool exact) const override;
    // In editor mode the light joins the editor's filter under the light kind.
    void InitialUpdate() override;
    float GetRadius() const override { return m_radius; }
    bool GetShouldRenderAcrossPortals() const override { return true; }

    // A slot of its own beside the entity's const one, which stays visible.
    using Entity::IncludeInMinimap;
    virtual bool IncludeInMinimap() { return true; }
    virtual void Enable() { m_enabled = true; }
    virtual void Disable() { m_enabled = false; }
    bool IsEnabled() const { return m_enabled; }

    void SetColor(Color const& color) { m_color = color; }
    Color const& GetColor() const { return m_color; }
    // Kept in [0, 1].
    void SetIntensity(float intensity);
    float GetIntensity() const { return m_intensity; }
    void SetType(Type type) { m_type = type; }
    Type GetType() const { return m_type; }
    void SetRadius(float radius);
    void SetShadowPriority(int priority) { m_shadowPriority = priority; }
    int GetShadowPriority() const { return m_shadowPriority; }
    void SetForceShadows(bool force) { m_forceShadows = force; }
    // No specular and no shadow.
    void SetSimpleMode(bool simple) { m_simpleMode = simple; }
    float GetShadowIntensity() const { return m_shadowIntensity; }

protected:
    // The sphere of the light's radius around `center` touches the frustum.
    bool TouchesFrustum(Vec3 const& center, Frustum const* frustum) const;
    // A point light at the placement with the colour times the intensity.
    GraphicsLight MakeSceneLight(WorldCoords const& coords) const;
    // Into the scene, and the debug sphere when the scene asks for it.
    static void Submit(GraphicsScene& scene, GraphicsLight const& light, Region* region, Vec3 const& center);
    static bool UsesLowQualityLighting();
    // Seconds of motion for a frame of `ms` milliseconds.
    static float MotionStep(int ms);

public:
    // Uniform in [low, high] from the 15-bit generator.
    static float RandomBetween(float low, float high);

protected:
    // The keys of a plain light: radius, colour and shadow priority.
    void LoadLightKeys(LoadTable const& table);
    void LoadColorKeys(LoadTable const& table, char const* prefix, Color& color);

    Type m_type = kPoint;
    Color m_color{1.0f, 1.0f, 1.0f, 1.0f};
    float m_intensity = 1.0f;
    float m_radius = 10.0f;
    float m_shadowIntensity = 1.0f;
    int32_t m_shadowPriority = 0;
    bool m_forceShadows = false;
    bool m_enabled = true;
    bool m_simpleMode = false;
};

// The random on and off spans of the flickering lights: dark for "minOff" to
// "minOn" seconds, lit for "maxOff" to "maxOn" (as the records have always
// been tuned), starting dark with the countdown run out.
struct FlickerSpans
{
    void Load(LoadTable const& table);
    // Counts the full frame down; at most one flip an update. True when it
    // flipped; `random` draws the next span.
    bool Step(int ms, float (*random)(float, float));

    int32_t minOff = 0;
    int32_t minOn = 0;
    int32_t maxOff = 0;
    int32_t maxOn = 0;
    bool lit = false;
    int countdown = 0;
};

// Switches on and off at random: dark for "minOff" to "minOn" seconds, lit
// for "maxOff" to "maxOn".
class FlickerLight : public Light
{
    RTTI_DECLARE_CLASS(FlickerLight)

public:
    void Load(LoadTable const& table) override;
    void AddToScene(GraphicsScene& scene, Frustum const* frustum) override;
    bool IsLit() const { return m_spans.lit; }
    int GetCountdown() const { return m_spans.countdown; }

    // Public so that the host's tools can step a light on its own.
    void UpdateSelf(int ms) override;

protected:
    FlickerSpans m_spans;
};

// A fire: the colour flickers brighter at random and the radius breathes.
class FireLight : public Light
{
    RTTI_DECLARE_CLASS(FireLight)

public:
    void Load(LoadTable const& table) override;
    bool IsLit() const { return m_spans.lit; }

    // Public so that the host's tools can step a light on its own.
    void UpdateSelf(int ms) override;

protected:
    FlickerSpans m_spans;
    Color m_baseColor;
    float m_flickerMin = 0.0f;
    float m_flickerMax = 0.0f;
    float m_minRadius = 0.0f;
    float m_maxRadius = 0.0f;
    float m_expandSpeed = 0.0f;
    bool m_expanding = true;
};

// The radius breathes and the colour pulses between two colours.
class PulseLight : public Light
{
    RTTI_DECLARE_CLASS(PulseLight)

public:
    void Load(LoadTable const& table) override;

    // Public so that the host's tools can step a light on its own.
    void UpdateSelf(int ms) override;

protected:
    float m_minRadius = 0.0f;
    float m_maxRadius = 0.0f;
    float m_expandSpeed = 0.0f;
    bool m_expanding = true;
    Color m_firstColor;
    Color m_secondColor;
    float m_colorPeriod = 0.0f;
    float m_colorTimer = 0.0f;
    bool m_towardSecond = true;
};

// Brightness follows the night-light scale of its environment.
class NightLight : public Light
{
    RTTI_DECLARE_CLASS(NightLight)

public:
    void Load(LoadTable const& table) override;

    // Public so that the host's tools can step a light on its own.
    void UpdateSelf(int ms) override;

protected:
    bool m_useInterpolatedEnvironment = false;
};

// Colour blends from the day colour to the night colour by the outdoor
// night-light scale.
class DayNightLight : public Light
{
    RTTI_DECLARE_CLASS(DayNightLight)

public:
    void Load(LoadTable const& table) override;

    // Public so that the host's tools can step a light on its own.
    void UpdateSelf(int ms) override;

protected:
    Color m_dayColor;
    Color m_nightColor;
};

// The particle emitter's light: placed at the point the emitter gives it, not
// by the entity placement, and not registered (it reports the class of
// Light).
class EmitterLight final : public Light
{
public:
    ~EmitterLight() override;

    void SetPosition(WorldVec3 const& position) { m_position = position; }
    WorldVec3 const& GetPosition() const { return m_position; }
    void AddToScene(GraphicsScene& scene, Frustum const* frustum) override;

private:
    WorldVec3 m_position;
};

// The editor's pick of a sphere: the distance along the ray to its surface,
// 0 when the ray starts inside, infinity when it misses or the sphere lies
// behind.
float IntersectPickSphere(Ray const& ray, Vec3 const& centre, float radius);

// Shared by the radius-breathing lights: one step towards the far end,
// turning once it is reached (the radius may overshoot by one step).
void BreatheRadius(float& radius, bool& expanding, float minRadius, float maxRadius, float step);

} // namespace GAME
