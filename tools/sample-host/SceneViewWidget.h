#pragma once

#include "core/ABBox.h"
#include "core/Coords.h"
#include "core/Frustum.h"
#include "engine/DisplayWidget.h"
#include "graphics/GraphicsCanvas.h"
#include "scene/Camera.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/RenderFlag.h"
#include "scene/Viewport.h"
#include "tests/support/HeadlessControl.h"
#include "world/Region.h"
#include "world/WorldVec3.h"

namespace GAME {

// The host's world view: the first widget of the display draws the camera
// view behind the viewer each frame with the scene renderer, as a game's
// world-view widget does, and counts what the headless device drew for it.
class SceneViewWidget : public DisplayWidget
{
public:
    SceneViewWidget(Test::HeadlessControl const& headless, RenderDevice* device, WorldVec3 const& viewer)
        : m_headless(headless), m_device(device), m_viewer(viewer)
    {}
    void Render(GraphicsCanvas& canvas) override
    {
        Region* const region = m_viewer.GetRegion();
        if (region == nullptr)
            return;
        Vec3 const target = m_viewer.GetRegionPosition();
        Camera camera;
        camera.SetCoords(Coords::LookAt(target + Vec3(0.0f, 10.0f, -30.0f), target, Vec3(0.0f, 1.0f, 0.0f)));
        camera.SetFarPlane(400.0f);
        Viewport const viewport{0, 0, canvas.GetWidth(), canvas.GetHeight()};
        // The view: a box of half size 150 centred 100 ahead of the viewer.
        Frustum const frustum = GetBoxFrustum(ABBox(target + Vec3(100.0f, 0.0f, 0.0f), Vec3(150.0f, 150.0f, 150.0f)));
        HeadlessCounters const before = m_headless.GetCounters(m_device);
        canvas.GetSceneRenderer(false, true)
            ->Render(camera, region, viewport, frustum, RENDER_FLAG_DEFAULT, false, nullptr);
        HeadlessCounters const after = m_headless.GetCounters(m_device);
        drawCalls += after.executedDrawCalls - before.executedDrawCalls;
        faces += after.faces - before.faces;
        ++frames;
    }

    long long drawCalls = 0;
    long long faces = 0;
    int frames = 0;

private:
    Test::HeadlessControl const& m_headless;
    RenderDevice* m_device;
    WorldVec3 const& m_viewer;
};

} // namespace GAME
