#pragma once

#include "core/ABBox.h"
#include "core/Coords.h"
#include "core/Frustum.h"
#include "core/WorldVec3.h"
#include "engine/DisplayWidget.h"
#include "graphics/Camera.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/Viewport.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/GraphicsMeshInstance.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderFlag.h"
#include "tests/support/HeadlessControl.h"
#include "tools/sample-host/SampleSummary.h"
#include "world/Region.h"

#include <algorithm>
#include <string_view>

namespace GAME {

// The host's world view: the first widget of the display draws the camera
// view behind the viewer each frame with the scene renderer, as a game's
// world-view widget does, and counts what the headless device drew for it.
class SceneViewWidget final : public DisplayWidget, public SceneViewTotals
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
        m_headless.ClearDrawLog(m_device);
        GraphicsMTRenderer* const renderer = GraphicsMTRenderer::Of(canvas, false, true);
        if (m_mesh != nullptr) {
            // The viewer's region with its contents and the host's own mesh
            // instance, placed in that region.
            GraphicsScene* scene = renderer->GetCustomScene(camera, region, viewport, frustum, RENDER_FLAG_DEFAULT);
            scene->AddRegion(region, true);
            scene->AddRenderable(m_mesh, region);
            renderer->RenderCustomScene(scene);
        } else {
            renderer->Render(camera, region, viewport, frustum, RENDER_FLAG_DEFAULT, false, nullptr);
        }
        HeadlessCounters const after = m_headless.GetCounters(m_device);
        drawCalls += after.executedDrawCalls - before.executedDrawCalls;
        faces += after.faces - before.faces;
        CountGroundDraws();
        CountEmitterDraws();
        ++frames;
    }

    // A mesh instance in the viewer's region to draw with the view, or null.
    void SetMeshInstance(GraphicsMeshInstance const* mesh) { m_mesh = mesh; }

private:
    void CountGroundDraws()
    {
        unsigned const count = m_headless.GetDrawCount(m_device);
        for (unsigned i = 0; i < count; ++i) {
            HeadlessDrawRecord const record = m_headless.GetDraw(m_device, i);
            std::string_view const label = record.objectName != nullptr ? record.objectName : "";
            if (label.substr(0, 7) != "Terrain")
                continue;
            ++groundDraws;
            groundSolidDraws += label == "TerrainGroundSolid" ? 1 : 0;
            grassDraws += label.substr(0, 12) == "TerrainGrass" || label == "TerrainClutter" ? 1 : 0;
        }
    }

    // The particle emitters label their draws.
    void CountEmitterDraws()
    {
        emitterDraws = 0;
        unsigned const count = m_headless.GetDrawCount(m_device);
        for (unsigned i = 0; i < count; ++i) {
            char const* label = m_headless.GetDraw(m_device, i).objectName;
            emitterDraws += label != nullptr && std::string_view(label) == "Emitter" ? 1 : 0;
        }
        mostEmitterDraws = std::max(mostEmitterDraws, emitterDraws);
    }

    Test::HeadlessControl const& m_headless;
    RenderDevice* m_device;
    WorldVec3 const& m_viewer;
    GraphicsMeshInstance const* m_mesh = nullptr;
};

} // namespace GAME
