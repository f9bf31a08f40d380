#pragma once

#include <cstdint>

namespace GAME {

// Handles of the headless window system. Like the system handles they stand
// for, they are opaque numbers: a handle of a destroyed window stays invalid
// (calls on it fail) and is never given to another window.
using WindowHandle = struct WindowHandleTag*;
using IconHandle = struct IconHandleTag*;
using CursorHandle = struct CursorHandleTag*;

// A window procedure: answers one message sent or dispatched to a window.
using WindowProcedure = intptr_t (*)(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// A rectangle in pixels; right and bottom are one past the last pixel.
struct WindowRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// The display's gamma ramp: 256 entries for each of red, green and blue.
struct GammaRamp
{
    uint16_t red[256];
    uint16_t green[256];
    uint16_t blue[256];
};

// One queued message. A quit message has no window.
struct WindowMessage
{
    WindowHandle window = nullptr;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// What a window's creation message carries (lParam points to it).
struct WindowCreateParams
{
    void* createParam = nullptr;
    WindowHandle parent = nullptr;
    uint32_t style = 0;
    uint32_t exStyle = 0;
};

// The size limits a window reports on a min/max size query (lParam points to it).
struct WindowMinMaxInfo
{
    int32_t maxSizeX = 0;
    int32_t maxSizeY = 0;
    int32_t minTrackSizeX = 0;
    int32_t minTrackSizeY = 0;
    int32_t maxTrackSizeX = 0;
    int32_t maxTrackSizeY = 0;
};

// Message numbers, with the values the engine's window procedures were written for.
namespace WindowMessages {
constexpr uint32_t Create = 0x0001;
constexpr uint32_t Destroy = 0x0002;
constexpr uint32_t Activate = 0x0006;
constexpr uint32_t Close = 0x0010;
constexpr uint32_t Quit = 0x0012;
constexpr uint32_t ActivateApp = 0x001C;
constexpr uint32_t SetCursor = 0x0020;
constexpr uint32_t GetMinMaxInfo = 0x0024;
constexpr uint32_t NcActivate = 0x0086;
constexpr uint32_t KeyDown = 0x0100;
constexpr uint32_t KeyUp = 0x0101;
constexpr uint32_t SysKeyDown = 0x0104;
constexpr uint32_t SysCommand = 0x0112;
constexpr uint32_t MouseMove = 0x0200;
constexpr uint32_t LeftButtonDown = 0x0201;
constexpr uint32_t RightButtonDown = 0x0204;
constexpr uint32_t MiddleButtonDown = 0x0207;
} // namespace WindowMessages

// Activation states in the low word of an activation message's wParam.
namespace WindowActivation {
constexpr uintptr_t Inactive = 0;
constexpr uintptr_t Active = 1;
constexpr uintptr_t ClickActive = 2;
} // namespace WindowActivation

// System commands (the wParam of a system-command message; the low four bits
// are the system's own and are ignored).
namespace SystemCommands {
constexpr uintptr_t Size = 0xF000;
constexpr uintptr_t Move = 0xF010;
constexpr uintptr_t Minimize = 0xF020;
constexpr uintptr_t Maximize = 0xF030;
constexpr uintptr_t Close = 0xF060;
constexpr uintptr_t KeyMenu = 0xF100;
constexpr uintptr_t Restore = 0xF120;
constexpr uintptr_t ScreenSave = 0xF140;
constexpr uintptr_t MonitorPower = 0xF170;
constexpr uintptr_t Mask = 0xFFF0;
} // namespace SystemCommands

// Virtual key codes used by the engine's window procedures.
namespace VirtualKeys {
constexpr uintptr_t Return = 0x0D;
constexpr uintptr_t Escape = 0x1B;
constexpr uintptr_t Space = 0x20;
} // namespace VirtualKeys

// Bit 29 of a key message's lParam: the Alt key was held.
constexpr intptr_t kKeyContextAlt = intptr_t(1) << 29;

// Window styles.
namespace WindowStyles {
constexpr uint32_t Popup = 0x80000000u;
constexpr uint32_t Child = 0x40000000u;
constexpr uint32_t Visible = 0x10000000u;
constexpr uint32_t Caption = 0x00C00000u; // border and dialog frame
constexpr uint32_t Border = 0x00800000u;
constexpr uint32_t DialogFrame = 0x00400000u;
constexpr uint32_t SystemMenu = 0x00080000u;
constexpr uint32_t ThickFrame = 0x00040000u;
constexpr uint32_t MinimizeBox = 0x00020000u;
constexpr uint32_t MaximizeBox = 0x00010000u;
constexpr uint32_t OverlappedWindow = Caption | SystemMenu | ThickFrame | MinimizeBox | MaximizeBox;
constexpr uint32_t ExTopmost = 0x00000008u;
} // namespace WindowStyles

// How ShowWindow changes a window.
enum class ShowCommand
{
    Hide,
    Show,
    Minimize,
    Maximize,
    Restore,
};

// Where SetWindowPosition puts the window in the z-order.
enum class WindowOrder
{
    Keep,
    Topmost,
    NotTopmost,
};

// Flags of SetWindowPosition.
namespace WindowPositionFlags {
constexpr uint32_t NoSize = 0x0001;
constexpr uint32_t NoMove = 0x0002;
constexpr uint32_t ShowWindow = 0x0040;
constexpr uint32_t FrameChanged = 0x0020;
} // namespace WindowPositionFlags

// One monitor of the headless display: its whole rectangle and its work
// area (the rectangle without the task bar).
struct MonitorInfo
{
    WindowRect monitor;
    WindowRect workArea;
};

} // namespace GAME
