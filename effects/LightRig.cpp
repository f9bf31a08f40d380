/*
 * Turns a record into a small set of point lights and adds them to a scene around a given frame,
 * aimed at a list of renderables. The constructors load the lights once, and AddToScene then
 * builds fresh scene lights from them on each call without changing the rig. AssignLightGroup has
 * to come before AddToScene for the lights to carry a group of their own; until then, and after
 * Clear, the group is 0.
 */
#include "effects/LightRig.h"

#include "core/ABBox.h"
#include "core/ObjectManager.h"
#include "core/Sphere.h"
#include "core/WorldCoords.h"
#include "engine/EngineAccess.h"
#include "engine/Options.h"
#include "graphics/GraphicsRenderable.h"
#include "resources/LoadTable.h"
#include "scene/GraphicsLight.h"
#include "scene/GraphicsScene.h"

#include <algorithm>
#include <cstdio>

namespace GAME {

namespace {

constexpr float kSmallestRadius = 0.0001f;

} // namespace

LightRig::LightRig(std::string const& recordName)
{
    Load(ObjectManager::Get()->GetLoadTable(recordName));
}

void LightRig::Load(LoadTable const& table)
{
    for (int i = 1; i <= kMaxLights; ++i) {
        char key[32];
        std::snprintf(key, sizeof(key), "radius%d", i);
        float const radius = table.GetFloat(key, 0.0f);
        // The negated test also skips a NaN radius. A skipped slot does not end the loop, so a
        // record with only radius2 still gives one light.
        if (!(radius > kSmallestRadius))
            continue;
        RiggedLight light;
        light.radius = radius;
        float* const offset[3] = {&light.offset.x, &light.offset.y, &light.offset.z};
        char const axes[3] = {'x', 'y', 'z'};
        for (int a = 0; a < 3; ++a) {
            std::snprintf(key, sizeof(key), "position%d.%c", i, axes[a]);
            *offset[a] = table.GetFloat(key, 0.0f);
        }
        float* const channel[3] = {&light.color.r, &light.color.g, &light.color.b};
        char const channels[3] = {'r', 'g', 'b'};
        for (int c = 0; c < 3; ++c) {
            std::snprintf(key, sizeof(key), "color%d.%c", i, channels[c]);
            *channel[c] = table.GetFloat(key, 0.0f);
        }
        light.color.a = 1.0f;
        m_lights.push_back(light);
    }
    m_cameraRelative = table.GetBool("cameraRelative", false);
    m_useSpecular = table.GetBool("useSpecular", false);
}

void LightRig::AssignLightGroup(GraphicsScene& scene)
{
    m_lightGroup = scene.AddLightGroup();
}

void LightRig::Clear()
{
    m_lights.clear();
    m_renderables.clear();
    m_cameraRelative = false;
    m_useSpecular = false;
    m_lightGroup = 0;
}

void LightRig::AddToScene(GraphicsScene& scene, WorldCoords const& frame,
                          mem::vector<GraphicsRenderable const*> const& targets) const
{
    if (m_lights.empty() || targets.empty())
        return;
    ABBox bounds = targets.front()->GetRenderPassBoundingBox();
    for (GraphicsRenderable const* target : targets)
        bounds = bounds.Merge(target->GetRenderPassBoundingBox());
    float const largest = std::max({bounds.half.x, bounds.half.y, bounds.half.z}) * 2.0f;
    // The sphere's radius is the largest half extent of the merged box: halves of 1, 3 and 2 give
    // 6, then 3.
    Sphere const sphere(bounds.center, largest * 0.5f);

    bool specular = m_useSpecular && AllowsLightRigSpecular();
    if (specular) {
        Options const* options = ExistingOptions();
        // Specular needs the record's flag, the engine's permission and high lighting quality;
        // missing options count as a refusal.
        specular = options != nullptr && options->GetQuality(Options::lightingQuality) >= Options::QUALITY_HIGH;
    }

    Coords const placement = frame.GetRegionCoords();
    // Camera-relative rigs borrow only the camera's directions, while the origin stays that of the
    // frame. An offset of (0, 2, 1) lands two units along the chosen Y axis and one along Z from
    // the frame's origin.
    Coords const& axes = m_cameraRelative ? scene.GetCamera().GetCoords() : placement;
    for (RiggedLight const& rigged : m_lights) {
        GraphicsLight light;
        light.SetType(GraphicsLight::LIGHT_POINT);
        light.SetTargets(targets, sphere);
        light.SetGroup(m_lightGroup);
        light.SetColor(rigged.color);
        light.SetRadius(rigged.radius);
        light.SetCastsShadows(false);
        light.SetCastsSpecular(specular);
        Vec3 const position =
            placement.origin + axes.X * rigged.offset.x + axes.Y * rigged.offset.y + axes.Z * rigged.offset.z;
        light.SetObjectToWorldCoords(WorldCoords(frame.GetRegion(), Coords::Translation(position)));
        scene.AddLight(light, false);
    }
}

} // namespace GAME
