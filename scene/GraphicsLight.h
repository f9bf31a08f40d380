#pragma once

#include "core/Color.h"
#include "core/Containers.h"
#include "core/Mat4.h"
#include "core/Rect.h"
#include "core/Sphere.h"
#include "core/WorldCoords.h"

#include <cstdint>
#include <unordered_set>

namespace GAME {

class GraphicsRenderable;
class RenderSurface;

// The render-side description of one light: light entities, light rigs,
// effects and the renderer's sun fill one (usually on the stack) and copy it
// into a scene with GraphicsScene::AddLight. A copy duplicates the target
// set. Plain value of the thread that fills it; scene copies are read by the
// renderer's worker threads.
class GraphicsLight
{
public:
    enum LightType : int32_t
    {
        LIGHT_DIRECTIONAL = 0,
        LIGHT_POINT = 1,
    };

    GraphicsLight() = default;
    GraphicsLight(GraphicsLight const&) = default;
    GraphicsLight(GraphicsLight&&) = default;
    GraphicsLight& operator=(GraphicsLight const&) = default;
    GraphicsLight& operator=(GraphicsLight&&) = default;
    ~GraphicsLight() = default;

    LightType GetType() const { return m_type; }
    void SetType(LightType type) { m_type = type; }
    // The point light's position is the frame's origin; a directional light
    // shines along its frame.
    WorldCoords const& GetObjectToWorldCoords() const { return m_coords; }
    void SetObjectToWorldCoords(WorldCoords const& coords) { m_coords = coords; }

    // Also keeps the linear copy: red, green and blue to the power 2.2.
    void SetColor(Color const& color);
    Color const& GetColor() const { return m_color; }
    Color const& GetLinearColor() const { return m_linearColor; }
    void SetRadius(float radius) { m_radius = radius; }
    float GetRadius() const { return m_radius; }
    void SetShadowIntensity(float intensity) { m_shadowIntensity = intensity; }
    float GetShadowIntensity() const { return m_shadowIntensity; }
    void SetCastsShadows(bool casts) { m_castsShadows = casts; }
    bool GetCastsShadows() const { return m_castsShadows; }
    void SetCastsSpecular(bool casts) { m_castsSpecular = casts; }
    bool GetCastsSpecular() const { return m_castsSpecular; }
    // Decides the casts-shadows flag from the "shadowQuality" option (its
    // default, medium, without options); the priority itself is not kept.
    void SetShadowPriority(int priority);
    // Whether a light of the priority casts at the quality (0 low .. 4 ultra).
    static bool CastsShadowsAtQuality(int priority, int quality);

    // A light with targets lights only them (a light rig).
    void SetTargets(mem::vector<GraphicsRenderable const*> const& renderables, Sphere const& sphere);
    bool IsTargeted() const { return !m_targets.empty(); }
    bool HasTargetRenderable(GraphicsRenderable const* renderable) const { return m_targets.count(renderable) != 0; }
    Sphere const& GetTargetSphere() const { return m_targetSphere; }

    void SetId(unsigned id) { m_id = id; }
    unsigned GetId() const { return m_id; }
    void SetGroup(unsigned group) { m_group = group; }
    unsigned GetGroup() const { return m_group; }

private:
    LightType m_type = LIGHT_POINT;
    WorldCoords m_coords;
    Color m_color;
    Color m_linearColor;
    float m_radius = 10.0f;
    float m_shadowIntensity = 1.0f;
    bool m_castsShadows = false;
    bool m_castsSpecular = true;
    std::unordered_set<GraphicsRenderable const*> m_targets;
    Sphere m_targetSphere;
    // Shadow building reads it before anyone may have set it.
    unsigned m_id = 0;
    unsigned m_group = 0;
};

// One set-up light of the renderer's frame light list. Written by the
// thread that sets the lights up (and its shadow fields by shadow building),
// read by the prepare jobs.
struct LightEntry
{
    // The position in the list when it was entered.
    unsigned index = 0;
    unsigned group = 0;
    // Into the scene's light list.
    GraphicsLight const* light = nullptr;
    // Viewport pixels.
    Rect scissorRect;
    // The renderer's white surface until the light gets a shadow map.
    RenderSurface* shadowTarget = nullptr;
    Mat4 shadowMatrix;
    // Scene space; point lights only.
    Sphere bounds;
};

} // namespace GAME
