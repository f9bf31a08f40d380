/*
 * Cuts a frame off after a chosen number of draw calls and shows what the device was doing at that
 * point. Held keys read in Update, the slider and the joystick all move one limit, which Render
 * caps at the frame's draw call count. Render lifts the device's limit before it draws its own
 * panels and hands over the new limit and the switches only at the very end, so the order of its
 * steps matters. The slider's place and range are set by Render and read by the input handlers,
 * which therefore work with the last frame drawn.
 */
#include "engine/RenderDebugger.h"

#include "core/Color.h"
#include "core/Rect.h"
#include "engine/Engine.h"
#include "engine/ProfilerDisplay.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsFont2.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderStates.h"

#include <algorithm>
#include <cstdio>

namespace GAME {

namespace {

// The distance between text rows. Render also sizes its panels with it, so rows and backgrounds
// grow together.
constexpr float kLineStep = 20.0f;
constexpr unsigned kMaxSamplers = 8;

// The arguments go straight to snprintf, so they must match the format's types: a std::string has
// to be passed as c_str(). Text beyond 511 characters is cut off.
template <typename... Args> std::string RenderDebuggerFormat(char const* format, Args... arguments)
{
    char text[512];
    std::snprintf(text, sizeof(text), format, arguments...);
    return text;
}

char const* OnOff(bool on)
{
    return on ? "On" : "Off";
}

Color PanelColor()
{
    return Color(0, 0, 0, 0.5f);
}

// The limit after subtracting `step`: 0 rather than anything below 1, and
// nothing at all from 0.
int LowerLimit(int limit, int step)
{
    if (limit == 0)
        return 0;
    // A step that lands on or below 0 stops at 0, so the result never turns negative, which would
    // mean "all": 25 less 10 gives 15, while 10 or 7 less 10 gives 0.
    return limit - step < 1 ? 0 : limit - step;
}

} // namespace

// Scales the value to the thumb's travel, which is the bar's width less the thumb's own. With a
// width of 1270 and a maximum of 500 the travel is 1255, so 250 gives 627 (627.5 cut down) and 500
// gives 1255, the thumb's right edge then meeting the bar's.
unsigned RenderDebugger::Slider::ThumbOffset() const
{
    // Guards the division by the maximum and the unsigned subtraction below, which would wrap
    // round to a huge travel on a bar narrower than the thumb.
    if (maximum <= 0 || width < kThumbWidth)
        return 0;
    // "All" (a negative value) sits at the right end.
    long long const position = value < 0 ? maximum : value;
    // The product is formed in 64 bits because travel times position can exceed an int when the
    // draw call count is large.
    return unsigned((long long)(width - kThumbWidth) * position / maximum);
}

// A drag starts with a press on the thumb and lasts until the button comes up, wherever the
// pointer goes meanwhile. Moves and releases outside a drag are not taken, so other widgets can
// have them.
bool RenderDebugger::Slider::HandleMouseEvent(InputDevice::MouseEvent const& event)
{
    switch (event.type) {
    case InputDevice::MouseEvent::LeftDown: {
        float const left = x + float(ThumbOffset());
        // Only the thumb itself can be grabbed; a press elsewhere on the bar is left alone and
        // does not make the thumb jump.
        if (event.x >= left && event.x <= left + float(kThumbWidth) && event.y >= y && event.y < y + float(height)) {
            dragging = true;
            return true;
        }
        return false;
    }
    case InputDevice::MouseEvent::LeftUp:
        if (!dragging)
            return false;
        dragging = false;
        return true;
    case InputDevice::MouseEvent::Move:
        if (!dragging)
            return false;
        // Without any travel there is nothing to divide by, so the value stays, but the move still
        // counts as taken because the drag goes on.
        if (width > kThumbWidth) {
            // The inverse of ThumbOffset, with the pointer standing for the thumb's left edge.
            // With the bar at x 5, a width of 1270 and a maximum of 500, a pointer at 1260 is 1255
            // along and picks 500.
            double const picked = double(event.x - x) * maximum / double(width - kThumbWidth);
            // The pointer may leave the bar at either end during a drag, hence the clamp. The
            // inner max keeps the upper bound from falling below the lower one, which std::clamp
            // does not allow.
            value = int(std::clamp(picked, 0.0, double(std::max(maximum, 0))));
        }
        return true;
    default:
        return false;
    }
}

RenderDebugger::RenderDebugger(Engine& engine) : RenderDebugger(engine, ProfilerDisplay::EngineButtons(engine)) {}

RenderDebugger::RenderDebugger(Engine& engine, ButtonReader buttons) : m_engine(engine), m_buttons(std::move(buttons))
{
    // At "all", as the limit is, until the first frame gives it the count.
    m_slider.value = m_limit;
}

RenderDebugger::~RenderDebugger() = default;

// Polls held keys at a fixed pace instead of reacting to key events, so holding a key repeats its
// step. A negative elapsed time counts as 0.
void RenderDebugger::Update(int elapsed)
{
    m_repeatElapsed += std::max(elapsed, 0);
    auto const down = [this](int key) { return m_buttons && m_buttons(InputDevice::Button(key)); };
    // The fast key shortens the wait from 80 to 20 ms. With updates 16 ms apart a held key then
    // acts on every second update instead of every fifth.
    int const interval = down(KeyFastRepeat) ? kFastRepeatInterval : kRepeatInterval;
    if (m_repeatElapsed < interval)
        return;
    // Restarted even when no limit key is down, so time does not pile up while idle. One key acts
    // per interval, the first match in the chain winning when several are held.
    m_repeatElapsed = 0;
    if (down(KeyMinus1)) {
        // Zero has to be the floor here: one step further gives -1, which Render takes as the
        // whole frame.
        if (m_limit != 0)
            --m_limit;
    } else if (down(KeyPlus1)) {
        ++m_limit;
    } else if (down(KeyMinus10)) {
        m_limit = LowerLimit(m_limit, 10);
    } else if (down(KeyPlus10)) {
        // No upper bound is needed at this point, since Render brings the limit back to the draw
        // call count while the debugger is shown.
        m_limit += 10;
    } else if (down(KeyMinus100)) {
        m_limit = LowerLimit(m_limit, 100);
    } else if (down(KeyPlus100)) {
        m_limit += 100;
    } else if (down(KeyZero)) {
        m_limit = 0;
    } else if (down(KeyAll)) {
        m_limit = -1;
    }
}

// Flips a switch on the press and ignores the release, which would otherwise flip it straight
// back. The device learns of the change at the end of the next Render.
bool RenderDebugger::HandleKeyEvent(InputDevice::ButtonEvent const& event)
{
    if (!m_shown || event.released != 0)
        return false;
    // Must list the keys in the order of the Switch enum, because the position found here is used
    // directly as the index into m_switches.
    static constexpr int kSwitchKeys[SwitchCount] = {KeyAlpha,      KeyPixelShaders,   KeyTextures,
                                                     KeyCullPixels, KeyCullPrimitives, KeyShowStates};
    for (unsigned i = 0; i < SwitchCount; ++i) {
        if (int(event.button) == kSwitchKeys[i]) {
            m_switches[i] = !m_switches[i];
            return true;
        }
    }
    return false;
}

bool RenderDebugger::HandleMouseEvent(InputDevice::MouseEvent const& event)
{
    if (!m_shown)
        return false;
    // Only a drag moves the limit: the slider's value is last frame's limit,
    // and any other event (a move before the first frame is drawn) would cut
    // the next frame to it.
    if (!m_slider.HandleMouseEvent(event))
        return false;
    m_limit = m_slider.value;
    return true;
}

// Moves both together because HandleMouseEvent copies the slider's value into the limit. If only
// the limit changed, grabbing the thumb before the next Render would bring the old value back.
void RenderDebugger::SetLimitAndSlider(int limit)
{
    m_limit = limit;
    m_slider.value = limit;
}

// Steps the limit on presses only, between 0 and the draw call count that the last Render stored
// in the slider. Several buttons return false when the limit is already at their end, which leaves
// the event to others.
bool RenderDebugger::HandleJoystickEvent(InputDevice::JoystickEvent const& event)
{
    if (!m_shown || event.pressed == 0)
        return false;
    int const maximum = m_slider.maximum;
    switch (event.type) {
    case 9: // left bumper
        if (m_limit <= 0)
            return false;
        SetLimitAndSlider(m_limit - 1);
        return true;
    case 10: // right bumper
        if (m_limit >= maximum)
            return false;
        SetLimitAndSlider(m_limit + 1);
        return true;
    case 11: // left trigger
        if (m_limit <= 0)
            return false;
        SetLimitAndSlider(LowerLimit(m_limit, 10));
        return true;
    case 12: // right trigger
        // Steps up stop at the frame's count: with 500 draw calls, 495 goes to 500 and not to 505.
        SetLimitAndSlider(std::min(m_limit + 10, maximum));
        return true;
    case 13: // A
        SetLimitAndSlider(maximum);
        return true;
    case 14: // B
        SetLimitAndSlider(std::min(m_limit + 100, maximum));
        return true;
    case 15: // X
        if (m_limit <= 0)
            return false;
        SetLimitAndSlider(LowerLimit(m_limit, 100));
        return true;
    case 16: // Y
        SetLimitAndSlider(0);
        return true;
    default:
        return false;
    }
}

// Every text goes through here so that m_lastTexts mirrors what was drawn, in drawing order. A
// direct canvas call would be missing from GetLastTexts.
void RenderDebugger::Text(GraphicsCanvas& canvas, float x, float y, std::string const& text)
{
    canvas.RenderColoredText2d(x, y, text, m_engine.GetUtilityFontStyle(), Color(1, 1, 1, 1), FONT_LAYOUT_LINE_BOX);
    m_lastTexts.push_back(text);
}

// Works from the snapshot alone, without device or canvas. Both lists are cleared first, so the
// caller may reuse them.
void RenderDebugger::FormatStates(RenderStateSnapshot const& s, std::vector<std::string>& renderLines,
                                  std::vector<std::string>& samplerLines)
{
    renderLines.clear();
    samplerLines.clear();
    renderLines.push_back("--- Render States");
    renderLines.push_back(RenderDebuggerFormat("AlphaBlend: %s", OnOff(s.alphaBlend)));
    renderLines.push_back(RenderDebuggerFormat("SrcBlend: %s", BlendFactorName(s.srcBlend)));
    renderLines.push_back(RenderDebuggerFormat("DstBlend: %s", BlendFactorName(s.dstBlend)));
    // The blend factor's colour has an effect only if the source or the destination factor refers
    // to it, so its line is left out otherwise.
    auto const constant = [](int32_t factor) { return factor == RBF_CONSTANT || factor == RBF_INV_CONSTANT; };
    if (constant(s.srcBlend) || constant(s.dstBlend))
        renderLines.push_back(RenderDebuggerFormat("BlendFactor: %08X", s.blendFactor));
    renderLines.push_back(RenderDebuggerFormat("AlphaTest: %s (%u, %s)", OnOff(s.alphaTest), unsigned(s.alphaRef),
                                               CompareFunctionName(s.alphaFunc)));
    renderLines.push_back(
        RenderDebuggerFormat("DepthTest: %s (%s)", OnOff(s.depthTest), CompareFunctionName(s.depthFunc)));
    renderLines.push_back(RenderDebuggerFormat("DepthWrite: %s", OnOff(s.depthWrite)));
    renderLines.push_back(RenderDebuggerFormat("CullMode: %s", CullModeName(s.cullMode)));
    renderLines.push_back(
        RenderDebuggerFormat("DepthBias: %.4f (s%.4f)", double(s.depthBias), double(s.slopeScaledDepthBias)));
    renderLines.push_back(RenderDebuggerFormat("StencilEnabled: %s", OnOff(s.stencil)));
    renderLines.push_back(RenderDebuggerFormat("StencilTest: %s", CompareFunctionName(s.stencilFunc)));
    renderLines.push_back(RenderDebuggerFormat("StencilRef: %u", s.stencilRef));
    renderLines.push_back(RenderDebuggerFormat("StencilMask: %u", s.stencilMask));
    renderLines.push_back(RenderDebuggerFormat("StencilPass: %s", StencilOpName(s.stencilPass)));
    renderLines.push_back(RenderDebuggerFormat("StencilFail: %s", StencilOpName(s.stencilFail)));
    renderLines.push_back(RenderDebuggerFormat("AlphaToCoverage: %s", OnOff(s.alphaToCoverage)));

    samplerLines.push_back("--- Sampler States");
    auto const filter = [&samplerLines](char const* name, unsigned index, int32_t value, int32_t anisotropy) {
        // The anisotropy level matters only for anisotropic filtering, so other filters are listed
        // without it.
        if (value == RTS_ANISOTROPIC)
            samplerLines.push_back(RenderDebuggerFormat("%s[%u]: %s (%ux)", name, index, TextureStateValueName(value),
                                                        unsigned(anisotropy)));
        else
            samplerLines.push_back(RenderDebuggerFormat("%s[%u]: %s", name, index, TextureStateValueName(value)));
    };
    // Lists at most eight samplers with three lines each, and fewer if the snapshot holds fewer.
    unsigned const samplers = unsigned(std::min<size_t>(s.samplers.size(), kMaxSamplers));
    for (unsigned i = 0; i < samplers; ++i) {
        RenderSamplerSnapshot const& sampler = s.samplers[i];
        filter("MinFilter", i, sampler.minFilter, sampler.anisotropy);
        filter("MagFilter", i, sampler.magFilter, sampler.anisotropy);
        samplerLines.push_back(RenderDebuggerFormat("MipFilter[%u]: %s", i, TextureStateValueName(sampler.mipFilter)));
    }
    // Shown as left, top, right and bottom rather than as a size: x 10 with a width of 100 prints
    // 10 and 110.
    samplerLines.push_back(RenderDebuggerFormat("Scissor: %.0f %.0f %.0f %.0f (%s)", double(s.scissorX),
                                                double(s.scissorY), double(s.scissorX + s.scissorWidth),
                                                double(s.scissorY + s.scissorHeight), s.scissor ? "ON" : "OFF"));
}

// Draws the two state panels side by side from y down. Render picks y so that they start below the
// panel of the current draw call.
void RenderDebugger::DrawStates(GraphicsCanvas& canvas, RenderDevice& device, float y)
{
    RenderStateSnapshot snapshot;
    device.GetDebugRenderStates(snapshot);
    // A device may have no snapshot to give; one line then says so, and the snapshot's other
    // fields are not read.
    if (!snapshot.valid) {
        canvas.RenderRect(Rect(5, y, 250, 20), PanelColor());
        Text(canvas, 10, y, "No state information available!");
        return;
    }
    std::vector<std::string> renderLines, samplerLines;
    FormatStates(snapshot, renderLines, samplerLines);
    canvas.RenderRect(Rect(5, y, 250, 320), PanelColor());
    float line = y;
    for (std::string const& text : renderLines) {
        Text(canvas, 10, line, text);
        line += kLineStep;
    }
    canvas.RenderRect(Rect(265, y, 200, 500), PanelColor());
    line = y;
    for (std::string const& text : samplerLines) {
        Text(canvas, 270, line, text);
        line += kLineStep;
    }
}

// Starts by undoing last frame's settings and leaves early without a device or while hidden, so
// hiding the debugger also lifts the draw call limit. When shown, it caps the limit, draws the
// panels and the slider, and then sets up the device again.
void RenderDebugger::Render(GraphicsCanvas& canvas)
{
    // Cleared ahead of the early returns, so a Render that draws nothing also reports no texts.
    m_lastTexts.clear();
    RenderDevice* device = canvas.GetRenderDevice();
    if (device == nullptr)
        return;
    // Whatever the debugger asked for last frame must not touch the drawing
    // of the overlays that follow in this one.
    device->SetDrawCallLimit(-1);
    device->SetDebugAlpha(true);
    device->SetDebugPixelShaders(false);
    device->SetDebugCullPixels(false);
    device->SetDebugCullPrimitives(false);
    if (!m_shown)
        return;

    // Read again in each shown frame, since it caps the limit and becomes the slider's maximum.
    // With 500 draw calls a limit of 700 drops to 500, and -1, huge as an unsigned number, becomes
    // 500 as well; 300 stays.
    m_drawCalls = device->GetDrawCallCount();
    // Unsigned, so that "all" (-1) becomes the frame's count.
    m_limit = int(std::min(unsigned(m_limit), unsigned(m_drawCalls)));
    int const faces = device->GetFaceCount();
    GraphicsStats stats;
    if (GraphicsEngine* graphics = m_engine.GetGraphicsEngine())
        graphics->GetStats(stats);
    float const width = float(canvas.GetWidth());
    float const height = float(canvas.GetHeight());

    canvas.RenderRect(Rect(5, 5, width - 10, 65), PanelColor());
    Text(canvas, 10, 10,
         "Render Debugger - Press key to toggle: (A)lpha, (P)ixel Shaders, (T)extures, (C)ull Pixels, C(u)ll "
         "Primitives, (S)how States");
    Text(canvas, 10, 30,
         RenderDebuggerFormat("%0.2f FPS, %d faces, %02fM faces per second", double(stats.framesPerSecond), faces,
                              double(stats.facesPerSecond) / 1000000.0));
    Text(canvas, 10, 50, RenderDebuggerFormat("%0.2f MB video memory free", double(stats.freeVideoMemoryMB)));

    // The device's names may be null, and a std::string must not be built from a null pointer. An
    // empty name means that its row is left out.
    auto const text = [](char const* value) { return std::string(value != nullptr ? value : ""); };
    std::string const shader = text(device->GetDebugShaderName());
    std::string const style = text(device->GetDebugStyleName());
    std::string const object = text(device->GetDebugObjectName());
    unsigned const sortOrder = device->GetDebugSortOrder();
    unsigned const pass = device->GetDebugPass();
    int const extraLines = std::max(device->GetDebugTextLineCount(), 0);
    // Room for the draw call row, and for the shader row if there is one. With a shader, an object
    // and two extra lines the height is 45 + 20 + 40 = 105, so the panel runs from 75 to 180 and
    // the state panels start at 190.
    float panelHeight = shader.empty() ? 25.0f : 45.0f;
    if (!object.empty())
        panelHeight += kLineStep;
    canvas.RenderRect(Rect(5, 75, width - 10, panelHeight + kLineStep * float(extraLines)), PanelColor());
    Text(canvas, 10, 80, RenderDebuggerFormat("Rendering %d out of %d draw calls", m_limit, m_drawCalls));
    // The next free row. It moves on only when a row is really drawn, so missing names leave no
    // gap.
    float y = 100;
    if (!shader.empty()) {
        if (!style.empty())
            Text(canvas, 10, y,
                 RenderDebuggerFormat("Shader: %s, Style: %s, Sort: %u, Pass: %u", shader.c_str(), style.c_str(),
                                      sortOrder, pass));
        else
            Text(canvas, 10, y,
                 RenderDebuggerFormat("Shader: %s, Sort: %u, Pass: %u", shader.c_str(), sortOrder, pass));
        y += kLineStep;
    }
    if (!object.empty()) {
        Text(canvas, 10, y, "Object: " + object);
        y += kLineStep;
    }
    for (int i = 0; i < extraLines; ++i) {
        // A null line takes no row, although the panel's height has already counted it.
        if (char const* line = device->GetDebugTextLine(i)) {
            Text(canvas, 20, y, line);
            y += kLineStep;
        }
    }

    if (m_switches[SwitchShowStates])
        DrawStates(canvas, *device, 75 + panelHeight + kLineStep * float(extraLines) + 10);

    m_slider.x = 5;
    // The bar is placed anew each frame, so it follows a change of the canvas size: 25 high and 5
    // above the bottom edge.
    m_slider.y = height - 30;
    // Kept from going negative before the conversion, because a negative float has no defined
    // unsigned value.
    m_slider.width = unsigned(std::max(width - 10, 0.0f));
    m_slider.height = 25;
    // Takes over what the keys or SetLimit changed since the last frame, already capped, so the
    // thumb cannot pass the end of the bar.
    m_slider.value = m_limit;
    m_slider.maximum = m_drawCalls;
    canvas.RenderRect(Rect(m_slider.x, m_slider.y, float(m_slider.width), float(m_slider.height)), PanelColor());
    // The track, 2 high and centred in the bar: (25 - 2) / 2 puts it 11.5 below the top.
    canvas.RenderRect(Rect(m_slider.x, m_slider.y + float(m_slider.height - 2) / 2, float(m_slider.width), 2),
                      Color(1, 1, 1, 0.5f));
    canvas.RenderRect(
        Rect(m_slider.x + float(m_slider.ThumbOffset()), m_slider.y, float(kThumbWidth), float(m_slider.height)),
        Color(1, 1, 1, 0.75f));

    // Set last, after the debugger's own panels. Moved further up, the limit could cut off the
    // very drawing that reports it.
    device->SetDrawCallLimit(m_limit);
    device->SetDebugAlpha(m_switches[SwitchAlpha]);
    device->SetDebugPixelShaders(m_switches[SwitchPixelShaders]);
    device->SetDebugTextures(m_switches[SwitchTextures]);
    // Culling primitives turns pixel culling on as well, so the U switch works without the C
    // switch.
    device->SetDebugCullPixels(m_switches[SwitchCullPixels] || m_switches[SwitchCullPrimitives]);
    device->SetDebugCullPrimitives(m_switches[SwitchCullPrimitives]);
}

} // namespace GAME
