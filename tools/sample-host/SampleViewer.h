// What goes with the sample host's walking viewer: the game camera following
// it, the mesh instance walking ahead of it and the host's own event sent
// each time it moves, with the handler counting those events.

#pragma once

#include "core/EventManager.h"
#include "core/WorldVec3.h"
#include "scene/GraphicsMeshInstance.h"
#include "scene/WorldCamera.h"

#include <cstdint>

namespace GAME {

// The host's game camera: it follows the viewer from the east and above,
// looking back along the road it walks, where the lamps stand.
class SampleCamera final : public WorldCamera
{
public:
    explicit SampleCamera(WorldVec3 const& viewer) : m_viewer(viewer)
    {
        SetCameraYaw(1.5707964f);
        // Low enough that the view reaches down the road.
        SetCameraPitch(0.15f);
        SetCameraFarPlane(400.0f);
    }
    WorldVec3 GetTargetPosition() const override { return m_viewer; }

protected:
    void ProcessInput() override {}

private:
    WorldVec3 const& m_viewer;
};

// The walking mesh instance of the host; it counts the passes the scene view
// draws of it (each drawn pass sets its per-instance parameters once).
class SampleWalker final : public GraphicsMeshInstance
{
public:
    void SetShaderParameters(GraphicsShader2 const* shader, int material, int pass,
                             GraphicsMesh::MeshRenderInfo const& info) const override
    {
        ++passesDrawn;
        GraphicsMeshInstance::SetShaderParameters(shader, material, pass, info);
    }

    mutable long long passesDrawn = 0;
};

// The host's own event, sent once a frame to its own handler.
inline constexpr uint32_t kViewerMovedEvent = 0x53480001;

struct ViewerMovedEvent : GameEvent
{
    int frame = 0;
};

class ViewerMovedHandler : public EventHandlerInterface
{
public:
    void HandleEvent(GameEvent const* event) override
    {
        if (event->kind == kViewerMovedEvent)
            ++handled;
    }
    char const* GetHandlerTypeName() const override { return "SampleHostViewer"; }

    int handled = 0;
};

} // namespace GAME
