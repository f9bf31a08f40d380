/*
 * Passes size, centring and quit requests on for a window that the host runs, and remembers no
 * size or position. Width and height are those of the whole window, frame included.
 */
#include "engine/HwndWindow.h"

#include "platform/WindowSystem.h"

namespace GAME {

bool HwndWindow::Initialize(char const*, int, int, int, int, IconHandle, Style, WindowHandle)
{
    return true;
}

void HwndWindow::SetSize(int width, int height, Style style)
{
    ApplySize(width, height, style);
}

void HwndWindow::Center()
{
    int x = 0;
    int y = 0;
    CenterOnMonitor(x, y);
}

void HwndWindow::Close()
{
    // Ends the calling thread's message loop; it does not destroy the window.
    WindowSystem::PostQuitMessage(0);
}

int HwndWindow::GetWidth()
{
    WindowRect rect;
    return WindowSystem::GetWindowRect(m_window, rect) ? rect.right - rect.left : 0;
}

int HwndWindow::GetHeight()
{
    WindowRect rect;
    return WindowSystem::GetWindowRect(m_window, rect) ? rect.bottom - rect.top : 0;
}

} // namespace GAME
