// The sample host's own widgets on the engine's display: its screen of
// shapes and coloured text, and the debug view drawn last, which draws what
// the frame queued for debugging and, when asked, a glow over the frame.

#pragma once

#include "core/WorldVec3.h"
#include "engine/DisplayWidget.h"
#include "tests/support/HeadlessControl.h"

#include <string>

namespace GAME {

class RenderDevice;

// The host's screen: a gradient backdrop, a panel, a line of coloured text in
// the utility font style and a circle that turns a little every frame, drawn
// on the canvas the display hands it. The headless device's face count tells
// how many glyph quads the text made.
class SampleWidget final : public DisplayWidget
{
public:
    SampleWidget(Test::HeadlessControl const& headless, RenderDevice* device, std::string styleName);
    void Update(int) override { ++m_frame; }
    void Render(GraphicsCanvas& canvas) override;

    int renders = 0;
    long long glyphQuads = 0;

private:
    Test::HeadlessControl const& m_headless;
    RenderDevice* m_device;
    std::string m_styleName;
    int m_frame = 0;
};

// The last widget of the display: draws what the frame queued for debugging
// with the host's camera, a little behind and above the viewer, and with the
// glow on lays a blurred glow of the frame over it.
class DebugViewWidget final : public DisplayWidget
{
public:
    DebugViewWidget(Test::HeadlessControl const& headless, RenderDevice* device, WorldVec3 const& viewer, bool glow)
        : m_headless(headless), m_device(device), m_viewer(viewer), m_glow(glow)
    {}
    void Render(GraphicsCanvas& canvas) override;

    long long debugDrawCalls = 0;
    long long glowDrawCalls = 0;

private:
    Test::HeadlessControl const& m_headless;
    RenderDevice* m_device;
    WorldVec3 const& m_viewer;
    bool m_glow;
};

} // namespace GAME
