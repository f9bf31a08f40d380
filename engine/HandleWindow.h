#pragma once

#include "engine/EWindow.h"

namespace GAME {

// What every window over a system window handle does the same way, whoever
// owns the handle. Main thread only.
class HandleWindow : public EWindow
{
public:
    void SetCaption(char const* caption) override;
    void SetTopmost(bool topmost) override;
    void Maximize() override;
    void Minimize() override;
    void Show(bool show) override;
    void Activate() override;
    // The foreground window, visible and not minimised.
    bool IsActive() override;
    int GetClientWidth() override;
    int GetClientHeight() override;
    void GetMonitorRect(WindowRect& rect, bool workArea) override;
    int GetX() override;
    int GetY() override;
    void SetGammaRamp(GammaRamp const* ramp) override;
    WindowHandle GetSystemWindow() override { return m_window; }

    // The system window style of an engine style: fixed and resizable frames,
    // the child style for a preview, the pop-up style for borderless windows
    // and screen savers, and any larger value as the style itself.
    static uint32_t SystemStyle(Style style);

protected:
    explicit HandleWindow(WindowHandle window) : m_window(window) {}

    // Gives the window the frame of `style` around a client area of `width`
    // by `height` (screen savers keep theirs), without moving it.
    void ApplySize(int width, int height, Style style);
    // Centres the window on its whole monitor, keeping its size and z-order,
    // and gives the new position.
    void CenterOnMonitor(int& x, int& y);

    WindowHandle m_window;
};

} // namespace GAME
