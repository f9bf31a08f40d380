#include "tools/sample-host/SampleView.h"

#include "core/Coords.h"
#include "core/Frustum.h"
#include "graphics/Camera.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/Viewport.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/RenderFlag.h"
#include "world/Region.h"

namespace GAME {

void RenderBoxView(GraphicsCanvas& canvas, Test::HeadlessControl const& headless, RenderDevice* device,
                   Region* region, ABBox const& box, Vec3 const& eye, float farPlane,
                   std::function<void(char const* label)> const& count)
{
    Camera camera;
    camera.SetCoords(Coords::LookAt(box.center + eye, box.center, Vec3(0.0f, 1.0f, 0.0f)));
    camera.SetFarPlane(farPlane);
    Viewport const viewport{0, 0, canvas.GetWidth(), canvas.GetHeight()};
    unsigned const first = headless.GetDrawCount(device);
    GraphicsMTRenderer::Of(canvas, false, true)
        ->Render(camera, region, viewport, GetBoxFrustum(box), RENDER_FLAG_DEFAULT, false, nullptr);
    unsigned const last = headless.GetDrawCount(device);
    for (unsigned i = first; i < last; ++i) {
        HeadlessDrawRecord const record = headless.GetDraw(device, i);
        count(record.objectName != nullptr ? record.objectName : "");
    }
}

std::string LetGoNote(int letGoFrame)
{
    return letGoFrame < 0 ? std::string() : " (when it let the level go at frame " + std::to_string(letGoFrame) + ")";
}

} // namespace GAME
