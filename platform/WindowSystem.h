#pragma once

#include "platform/WindowTypes.h"

#include <string>
#include <vector>

// The headless window system: windows with positions, sizes, styles, show
// states, a gamma ramp and per-thread message queues, with no display server
// behind them. The engine's windows are built on it, and a host or a test
// drives them by posting messages as the user's input would. A window belongs
// to the thread that created it: its messages are queued for that thread and
// its procedure runs on it. Posting works from any thread.
namespace GAME::WindowSystem {

// A window class: the procedure and look shared by the windows created with it.
struct WindowClass
{
    std::string name;
    std::string menuName;
    WindowProcedure procedure = nullptr;
    void* instance = nullptr;
    IconHandle icon = nullptr;
    CursorHandle cursor = nullptr;
    uint32_t backgroundColor = 0;
};

// False when a class of that name exists or the class has no procedure.
bool RegisterClass(WindowClass const& windowClass);
// False when no such class exists or a window still uses it.
bool UnregisterClass(std::string const& name);

// Creates a window of a registered class, `width` and `height` being its outer
// size, and sends it the creation message carrying `createParam`. Null when the
// class is unknown, the parent is not a window, or the procedure answers the
// creation message with -1.
WindowHandle CreateWindow(uint32_t exStyle, std::string const& className, std::string const& title, uint32_t style,
                          int32_t x, int32_t y, int32_t width, int32_t height, WindowHandle parent, void* createParam);
// Sends the destroy message, then destroys the window and its children. False
// for a handle that is not (or no longer) a window.
bool DestroyWindow(WindowHandle window);
bool IsWindow(WindowHandle window);

// The system's standard application icon and arrow cursor.
IconHandle StandardApplicationIcon();
CursorHandle StandardArrowCursor();

// Messages. Posting queues the message for the window's thread; sending calls
// the window's procedure at once. A quit message goes to the calling thread.
bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void PostQuitMessage(int32_t exitCode);
// Removes the calling thread's oldest message into `message`; false when none.
bool PeekMessage(WindowMessage& message);
// Calls the procedure of the message's window; 0 for a message without a window.
intptr_t DispatchMessage(WindowMessage const& message);
intptr_t SendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// What the system does with a message a procedure passes on.
intptr_t DefaultWindowProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The pointer a window keeps for its owner.
void SetUserData(WindowHandle window, void* userData);
void* GetUserData(WindowHandle window);

bool SetWindowText(WindowHandle window, std::string const& text);
std::string GetWindowText(WindowHandle window);
std::string GetClassName(WindowHandle window);

// The window's style bits; SetStyle changes no frame until the next
// SetWindowPosition with FrameChanged.
bool SetStyle(WindowHandle window, uint32_t style);
uint32_t GetStyle(WindowHandle window);
uint32_t GetExStyle(WindowHandle window);

// Grows `rect` from a client rectangle to the outer rectangle of a window with
// these styles.
void AdjustWindowRect(WindowRect& rect, uint32_t style, uint32_t exStyle);

// Moves and sizes the window (screen coordinates for a top-level window,
// the parent's client coordinates for a child), changes its z-order and shows it
// as the flags say.
bool SetWindowPosition(WindowHandle window, WindowOrder order, int32_t x, int32_t y, int32_t width, int32_t height,
                       uint32_t flags);
bool ShowWindow(WindowHandle window, ShowCommand command);
bool IsVisible(WindowHandle window);
bool IsMinimized(WindowHandle window);
bool IsMaximized(WindowHandle window);
bool IsTopmost(WindowHandle window);
WindowHandle GetParent(WindowHandle window);

// Makes the window the foreground window, sending the activation message to the
// window losing the foreground and then to this one.
bool SetForegroundWindow(WindowHandle window);
WindowHandle GetForegroundWindow();

// The client rectangle (left and top 0) and the outer rectangle in screen
// coordinates.
bool GetClientRect(WindowHandle window, WindowRect& rect);
bool GetWindowRect(WindowHandle window, WindowRect& rect);

// The monitor that the window overlaps most, or the nearest one.
bool GetMonitorInfo(WindowHandle window, MonitorInfo& info);
// Replaces the display's monitors; an empty list restores the single default
// monitor of 1920 by 1080 pixels.
void SetMonitors(std::vector<MonitorInfo> const& monitors);

// The gamma ramp of the display the window draws on.
bool SetDeviceGammaRamp(WindowHandle window, GammaRamp const& ramp);
bool GetDeviceGammaRamp(WindowHandle window, GammaRamp& ramp);

// The cursor shown over the engine's windows and its show count (shown while
// the count is not negative).
CursorHandle SetCursor(CursorHandle cursor);
CursorHandle GetCursor();
int32_t ShowCursor(bool show);

} // namespace GAME::WindowSystem
