/*
 * Carries out the engine's window requests as window-system calls on one stored handle, which is
 * neither created nor destroyed here. A resize translates the engine style into a system style,
 * works out the outer size from the wanted client size and then applies both. Centring reads the
 * monitor and window rectangles and moves the window between them. Queries ask the system afresh
 * at each call and give 0 or false when it cannot answer, so there is no cached state to keep in
 * step.
 */
#include "engine/HandleWindow.h"

#include "platform/WindowSystem.h"

namespace GAME {

namespace WS = WindowSystem;

namespace {

// Caption, system menu and minimise box: a frame the user cannot resize.
constexpr uint32_t kFixedWindowStyle = 0x00CA0000u;

} // namespace

uint32_t HandleWindow::SystemStyle(Style style)
{
    switch (style) {
    case StyleFixed:
        return kFixedWindowStyle;
    case StyleResizable:
        return WindowStyles::OverlappedWindow;
    case StyleBorderless:
    case StyleScreenSaver:
        return WindowStyles::Popup;
    case StyleScreenSaverPreview:
        return WindowStyles::Child;
    }
    return uint32_t(style);
}

void HandleWindow::ApplySize(int width, int height, Style style)
{
    uint32_t const systemStyle = SystemStyle(style);
    WindowRect outer{0, 0, width, height};
    // Grows the client rectangle by the frame of this style. If the frame takes 8 units on each
    // side, a width of 800 becomes left -8 and right 808, and the window is set 816 wide.
    WS::AdjustWindowRect(outer, systemStyle, 0);
    if (style == StyleScreenSaver || style == StyleScreenSaverPreview)
        return;
    // The style must be in place before the position call, whose FrameChanged flag makes the
    // system recompute the frame from it. That call also shows a hidden window and ends any
    // topmost state set by SetTopmost.
    WS::SetStyle(m_window, systemStyle);
    WS::SetWindowPosition(m_window, WindowOrder::NotTopmost, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                          WindowPositionFlags::NoMove | WindowPositionFlags::ShowWindow |
                              WindowPositionFlags::FrameChanged);
}

void HandleWindow::CenterOnMonitor(int& x, int& y)
{
    WindowRect monitor;
    GetMonitorRect(monitor, false);
    WindowRect window;
    WS::GetWindowRect(m_window, window);
    // The monitor's own origin is added because a second monitor need not start at 0. With a
    // monitor from 1920 to 3840 and a window 800 wide, x is 1920 + (1920 - 800) / 2 = 2480. A
    // window wider than the monitor hangs over both sides equally.
    x = monitor.left + ((monitor.right - monitor.left) - (window.right - window.left)) / 2;
    y = monitor.top + ((monitor.bottom - monitor.top) - (window.bottom - window.top)) / 2;
    WS::SetWindowPosition(m_window, WindowOrder::Keep, x, y, 0, 0, WindowPositionFlags::NoSize);
}

void HandleWindow::SetCaption(char const* caption)
{
    WS::SetWindowText(m_window, caption == nullptr ? "" : caption);
}

void HandleWindow::SetTopmost(bool topmost)
{
    WS::SetWindowPosition(m_window, topmost ? WindowOrder::Topmost : WindowOrder::NotTopmost, 0, 0, 0, 0,
                          WindowPositionFlags::NoMove | WindowPositionFlags::NoSize);
}

void HandleWindow::Maximize()
{
    WS::ShowWindow(m_window, ShowCommand::Maximize);
}

void HandleWindow::Minimize()
{
    WS::ShowWindow(m_window, ShowCommand::Minimize);
}

void HandleWindow::Show(bool show)
{
    WS::ShowWindow(m_window, show ? ShowCommand::Show : ShowCommand::Hide);
}

void HandleWindow::Activate()
{
    WS::SetForegroundWindow(m_window);
}

bool HandleWindow::IsActive()
{
    // The null test comes first so that a null handle cannot match a null foreground window.
    return m_window != nullptr && WS::GetForegroundWindow() == m_window && WS::IsVisible(m_window) &&
           !WS::IsMinimized(m_window);
}

int HandleWindow::GetClientWidth()
{
    WindowRect rect;
    // A client rectangle starts at 0, 0, so its right edge is the width.
    return WS::GetClientRect(m_window, rect) ? rect.right : 0;
}

int HandleWindow::GetClientHeight()
{
    WindowRect rect;
    return WS::GetClientRect(m_window, rect) ? rect.bottom : 0;
}

void HandleWindow::GetMonitorRect(WindowRect& rect, bool workArea)
{
    MonitorInfo info;
    // When the lookup fails, rect keeps what the caller had in it.
    if (WS::GetMonitorInfo(m_window, info))
        rect = workArea ? info.workArea : info.monitor;
}

int HandleWindow::GetX()
{
    WindowRect rect;
    return WS::GetWindowRect(m_window, rect) ? rect.left : 0;
}

int HandleWindow::GetY()
{
    WindowRect rect;
    return WS::GetWindowRect(m_window, rect) ? rect.top : 0;
}

void HandleWindow::SetGammaRamp(GammaRamp const* ramp)
{
    // A null ramp changes nothing; it does not restore a default ramp.
    if (ramp != nullptr)
        WS::SetDeviceGammaRamp(m_window, *ramp);
}

} // namespace GAME
