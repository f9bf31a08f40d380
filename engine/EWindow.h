#pragma once

#include "platform/WindowTypes.h"

namespace GAME {

class WindowEventHandler;

// The engine's top-level window: everything the engine and its plug-ins need
// of it. The host creates one, hands it to the engine and pumps its messages
// once a frame. Main thread only (the thread that created the window).
class EWindow
{
public:
    // Values above 4 are taken as a window style of their own.
    enum Style : int32_t
    {
        StyleFixed = 0,
        StyleResizable = 1,
        StyleBorderless = 2,
        StyleScreenSaver = 3,
        StyleScreenSaverPreview = 4,
    };

    virtual ~EWindow() = default;

    virtual bool Initialize(char const* caption, int x, int y, int width, int height, IconHandle icon, Style style,
                            WindowHandle parent) = 0;
    // False when the application should end.
    virtual bool ProcessMessages() = 0;
    virtual void RegisterEventHandler(WindowEventHandler* handler) = 0;
    virtual void UnregisterEventHandler(WindowEventHandler* handler) = 0;
    virtual void SetCaption(char const* caption) = 0;
    virtual void SetSize(int width, int height, Style style) = 0;
    virtual void SetTopmost(bool topmost) = 0;
    virtual void Maximize() = 0;
    virtual void Minimize() = 0;
    virtual void Show(bool show) = 0;
    virtual void Center() = 0;
    virtual void Close() = 0;
    virtual void Activate() = 0;
    virtual bool IsActive() = 0;
    virtual int GetClientWidth() = 0;
    virtual int GetClientHeight() = 0;
    virtual Style GetStyle() = 0;
    virtual void GetMonitorRect(WindowRect& rect, bool workArea) = 0;
    virtual int GetX() = 0;
    virtual int GetY() = 0;
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    virtual void SetGammaRamp(GammaRamp const* ramp) = 0;
    virtual WindowHandle GetSystemWindow() = 0;
    virtual void SetCursor(CursorHandle cursor) = 0;
    virtual void DisableSetCursor() = 0;
};

} // namespace GAME
