#pragma once

#include "engine/DisplayWidget.h"

#include <functional>
#include <string>
#include <vector>

namespace GAME {

class Engine;
class RenderDevice;
struct RenderStateSnapshot;

// The overlay that steps through a frame's draw calls: the device executes
// only the first `limit` of them, and the panels name the shader, pass and
// object of the last one executed, the device's render and sampler states,
// and switch the device's debugging aids. Main thread only.
class RenderDebugger : public DisplayWidget
{
public:
    using ButtonReader = std::function<bool(InputDevice::Button)>;

    static constexpr int kRepeatInterval = 80;
    static constexpr int kFastRepeatInterval = 20;
    static constexpr unsigned kThumbWidth = 15;

    // The limit keys and the switch keys (A, P, T, C, U, S).
    enum Key : int
    {
        KeyMinus1 = 26,
        KeyPlus1 = 27,
        KeyMinus10 = 51,
        KeyPlus10 = 52,
        KeyMinus100 = 53,
        KeyPlus100 = 43,
        KeyZero = 120,
        KeyAll = 125,
        KeyFastRepeat = 42,
        KeyAlpha = 30,
        KeyPixelShaders = 25,
        KeyTextures = 20,
        KeyCullPixels = 46,
        KeyCullPrimitives = 22,
        KeyShowStates = 31,
    };

    enum Switch : unsigned
    {
        SwitchAlpha,
        SwitchPixelShaders,
        SwitchTextures,
        SwitchCullPixels,
        SwitchCullPrimitives,
        SwitchShowStates,
        SwitchCount
    };

    // A horizontal bar whose thumb picks a value from 0 to the maximum; a
    // negative value stands for all of them.
    struct Slider
    {
        // The thumb's distance from the left edge.
        unsigned ThumbOffset() const;
        // True when the event is taken.
        bool HandleMouseEvent(InputDevice::MouseEvent const& event);

        float x = 0.0f;
        float y = 0.0f;
        unsigned width = 0;
        unsigned height = 0;
        bool dragging = false;
        int value = 0;
        int maximum = 0;
    };

    // Reads the held keys from `engine`'s input device.
    explicit RenderDebugger(Engine& engine);
    RenderDebugger(Engine& engine, ButtonReader buttons);
    virtual ~RenderDebugger();
    RenderDebugger(RenderDebugger const&) = delete;
    RenderDebugger& operator=(RenderDebugger const&) = delete;

    void Show(bool show) { m_shown = show; }
    bool IsShown() const { return m_shown; }
    int GetLimit() const { return m_limit; }
    void SetLimit(int limit) { m_limit = limit; }
    bool GetSwitch(Switch which) const { return m_switches[which]; }
    Slider const& GetSlider() const { return m_slider; }

    void Update(int elapsed) override;
    void Render(GraphicsCanvas& canvas) override;
    bool HandleKeyEvent(InputDevice::ButtonEvent const& event) override;
    bool HandleMouseEvent(InputDevice::MouseEvent const& event) override;
    bool HandleJoystickEvent(InputDevice::JoystickEvent const& event) override;

    // The lines of the render-state panels for `snapshot`, in drawing order:
    // the render states, then the sampler states.
    static void FormatStates(RenderStateSnapshot const& snapshot, std::vector<std::string>& renderLines,
                             std::vector<std::string>& samplerLines);
    // The texts the latest Render drew, in order.
    std::vector<std::string> const& GetLastTexts() const { return m_lastTexts; }

private:
    void ApplyLimitKeys();
    void SetLimitAndSlider(int limit);
    void Text(GraphicsCanvas& canvas, float x, float y, std::string const& text);
    void DrawStates(GraphicsCanvas& canvas, RenderDevice& device, float y);

    Engine& m_engine;
    ButtonReader m_buttons;
    bool m_shown = false;
    int m_drawCalls = 0;
    int m_limit = -1;
    bool m_switches[SwitchCount] = {};
    // Milliseconds since the limit keys last acted.
    int m_repeatElapsed = 0;
    Slider m_slider;
    std::vector<std::string> m_lastTexts;
};

} // namespace GAME
