#pragma once

#include "engine/HandleWindow.h"

#include <string>
#include <vector>

namespace GAME {

class WindowEventHandler;

// The engine's own window: it creates the system window, pumps its messages
// and turns them into the events of its WindowEventHandlers. Main thread only:
// the window procedure runs inside ProcessMessages on the creating thread.
class WinWindow : public HandleWindow
{
public:
    WinWindow();
    ~WinWindow() override;
    // Copies would share the handler list and the window; there is one owner.
    WinWindow(WinWindow const&) = delete;
    WinWindow& operator=(WinWindow const&) = delete;

    // Replaces any window made before.
    bool Initialize(char const* caption, int x, int y, int width, int height, IconHandle icon, Style style,
                    WindowHandle parent) override;
    // Dispatches every pending message; false after a quit message or Close.
    bool ProcessMessages() override;
    // A handler registered twice is notified once.
    void RegisterEventHandler(WindowEventHandler* handler) override;
    void UnregisterEventHandler(WindowEventHandler* handler) override;
    void SetSize(int width, int height, Style style) override;
    void Center() override;
    // Asks the application to end: posts a quit message.
    void Close() override;
    Style GetStyle() override { return m_style; }
    int GetWidth() override { return m_width; }
    int GetHeight() override { return m_height; }
    void SetCursor(CursorHandle cursor) override { m_cursor = cursor; }
    void DisableSetCursor() override { m_setCursorDisabled = true; }

    // Tell every registered handler, in registration order.
    void OnToggleFullscreen();
    void OnMinimize();
    void OnRestore();
    void OnActivate(bool active);

private:
    static intptr_t WindowProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    static intptr_t ScreenSaverProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    intptr_t HandleMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    intptr_t HandleScreenSaverMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    void DestroySystemWindow();
    template <typename Notify> void NotifyHandlers(Notify notify);

    std::vector<WindowEventHandler*> m_handlers;
    CursorHandle m_cursor = nullptr;
    bool m_setCursorDisabled = false;
    int m_x = 0;
    int m_y = 0;
    int m_width = 0;
    int m_height = 0;
    Style m_style = StyleFixed;
    WindowHandle m_parent = nullptr;
    bool m_closed = false;
    // The window class this window registered; it goes with the window, so a
    // later Initialize with another style gets that style's procedure.
    std::string m_registeredClass;
    // Mouse moves a screen saver still ignores: it starts with a few spurious ones.
    int m_screenSaverMovesLeft = 0;
};

} // namespace GAME
