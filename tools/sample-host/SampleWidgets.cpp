// How the sample host's own widgets draw.

#include "tools/sample-host/SampleWidgets.h"

#include "core/Color.h"
#include "core/Coords.h"
#include "core/Rect.h"
#include "core/Vec3.h"
#include "graphics/Camera.h"
#include "graphics/DebugRenderManager.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsFont2.h"
#include "graphics/RenderSurface.h"
#include "graphics/Viewport.h"

#include <cmath>
#include <utility>

namespace GAME {

// Draws two display widgets and measures their output by reading the headless device's running
// counters before and after a step, then adding the difference to public totals. One widget draws
// shapes and text that change with the frame number its Update advances. The other flushes queued
// debug shapes, then optionally adds glow, so its two totals stay separate.
SampleWidget::SampleWidget(Test::HeadlessControl const& headless, RenderDevice* device, std::string styleName)
    : m_headless(headless), m_device(device), m_styleName(std::move(styleName))
{}

void SampleWidget::Render(GraphicsCanvas& canvas)
{
    canvas.RenderVerticalGradient(Rect(0, 0, 1024, 96), Color(0.1f, 0.2f, 0.4f, 1), Color(0, 0, 0, 1), false);
    canvas.RenderRect(Rect(32, 24, 160, 48), Color(0.9f, 0.8f, 0.2f, 0.75f));
    // Read after the gradient and panel calls and before the text, so the difference covers the
    // text call alone.
    int const facesBefore = m_headless.GetCounters(m_device).faces;
    canvas.RenderText2d(40, 36, std::wstring(L"^rSample ^ghost ^-frame ^b") + std::to_wstring(m_frame), m_styleName,
                        1.0f, GRAPHICS_X_ALIGN_LEFT, GRAPHICS_Y_ALIGN_TOP, FONT_LAYOUT_LINE_BOX);
    // A glyph quad is two triangles, so 24 new faces add 12 quads.
    glyphQuads += (m_headless.GetCounters(m_device).faces - facesBefore) / 2;
    // Runs from 0 to 6.3 radians, just past a full turn (about 6.283), so the wrap from frame 63
    // to 64 barely shows.
    float const turn = static_cast<float>(m_frame % 64) * 0.1f;
    canvas.RenderCircle(512, 48, 0, 0, 32, Color(1, 1, 1, 1), Vec3(std::sin(turn), 0, std::cos(turn)));
    ++renders;
}

void DebugViewWidget::Render(GraphicsCanvas& canvas)
{
    // The viewer is held by reference, so the camera follows it each frame and it must outlive
    // this widget.
    Vec3 const target = m_viewer.GetRegionPosition();
    Camera camera;
    camera.SetCoords(Coords::LookAt(target + Vec3(0.0f, 10.0f, -30.0f), target, Vec3(0.0f, 1.0f, 0.0f)));
    Viewport const viewport{0, 0, canvas.GetWidth(), canvas.GetHeight()};
    int const before = m_headless.GetCounters(m_device).executedDrawCalls;
    Singleton<DebugRenderManager>::Get()->Flush(canvas, m_viewer.GetRegion(), camera, viewport);
    int const flushed = m_headless.GetCounters(m_device).executedDrawCalls;
    debugDrawCalls += flushed - before;
    if (!m_glow)
        return;
    // The glow layer: the frame at a quarter of its size.
    RenderSurface* layer =
        canvas.CreateTemporaryTextureSurface(viewport.width / 4, viewport.height / 4, RTF_A8R8G8B8, RTF_NONE, false);
    if (layer != nullptr && canvas.GetColorTarget() != nullptr)
        canvas.GetColorTarget()->Copy(layer, nullptr, 0);
    canvas.ApplyGlow(layer, 1.0f, 1.0f);
    // Counting from the value read after the flush includes draws made by the copy as well as by
    // the glow.
    glowDrawCalls += m_headless.GetCounters(m_device).executedDrawCalls - flushed;
}

} // namespace GAME
