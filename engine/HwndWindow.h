#pragma once

#include "engine/HandleWindow.h"

namespace GAME {

// A window that the host created and pumps itself: the engine uses it through
// the EWindow interface but neither owns it, pumps it nor hears its events.
// Main thread only.
class HwndWindow : public HandleWindow
{
public:
    explicit HwndWindow(WindowHandle window) : HandleWindow(window) {}

    bool Initialize(char const* caption, int x, int y, int width, int height, IconHandle icon, Style style,
                    WindowHandle parent) override;
    bool ProcessMessages() override { return true; }
    void RegisterEventHandler(WindowEventHandler*) override {}
    void UnregisterEventHandler(WindowEventHandler*) override {}
    // Resizes the host's window without remembering the size.
    void SetSize(int width, int height, Style style) override;
    void Center() override;
    void Close() override;
    Style GetStyle() override { return StyleFixed; }
    int GetWidth() override;
    int GetHeight() override;
    void SetCursor(CursorHandle) override {}
    void DisableSetCursor() override {}
};

} // namespace GAME
