#pragma once

#include "core/Color.h"
#include "core/Containers.h"
#include "core/Vec3.h"

#include <cstdint>
#include <string>

namespace GAME {

class GraphicsRenderable;
class GraphicsScene;
class LoadTable;
class WorldCoords;

// One light of a rig: an offset from the rig's frame, a radius and a colour.
struct RiggedLight
{
    Vec3 offset;
    float radius = 0.0f;
    Color color;
    // Carried with the light; the rig does not use it.
    uint8_t flags = 0;
};

// Up to three coloured point lights from one record, placed relative to an
// object (or to the camera) and lighting only the renderables the host names:
// the portrait and item lighting of a host's interface. A plain value owned
// by whoever makes it; it holds no device resources. Main thread only.
class LightRig
{
public:
    static constexpr int kMaxLights = 3;

    LightRig() = default;
    // The record's lights whose radius is above 0.0001, then its
    // "cameraRelative" and "useSpecular" flags.
    explicit LightRig(std::string const& recordName);
    explicit LightRig(LoadTable const& table) { Load(table); }

    void AddLight(RiggedLight const& light) { m_lights.push_back(light); }
    // A group of its own in the scene, so that its lights reach only its
    // renderables.
    void AssignLightGroup(GraphicsScene& scene);
    // Nothing without lights or renderables.
    void AddToScene(GraphicsScene& scene, WorldCoords const& frame,
                    mem::vector<GraphicsRenderable const*> const& targets) const;
    bool ShouldRender() const { return !m_lights.empty(); }
    unsigned GetLightGroup() const { return m_lightGroup; }
    mem::vector<GraphicsRenderable const*>& GetSceneRenderablesList() { return m_renderables; }
    mem::vector<RiggedLight> const& GetLights() const { return m_lights; }
    bool IsCameraRelative() const { return m_cameraRelative; }
    void Clear();

private:
    void Load(LoadTable const& table);

    mem::vector<RiggedLight> m_lights;
    mem::vector<GraphicsRenderable const*> m_renderables;
    bool m_cameraRelative = false;
    bool m_useSpecular = false;
    unsigned m_lightGroup = 0;
};

} // namespace GAME
