/*
 * Creates the system window, runs its message loop and turns raw messages into handler events or a
 * request to close. Initialize hands the object itself over as the creation parameter; OwnerOf
 * stores that pointer as the window's user data when the create message comes, and the two static
 * procedures then use it to reach the instance. ProcessMessages drives all this by dispatching
 * queued messages. Close both posts a quit message and sets a flag, and either one makes the loop
 * answer false. The window and the class it registered are released before a new Initialize and in
 * the destructor.
 */
#include "engine/WinWindow.h"

#include "engine/WindowEventHandler.h"
#include "platform/WindowSystem.h"

#include <algorithm>
#include <climits>

namespace GAME {

namespace WS = WindowSystem;

namespace {

constexpr int kScreenSaverMoves = 25;

uint32_t LowWord(uintptr_t value)
{
    return uint32_t(value & 0xFFFF);
}

uint32_t HighWord(uintptr_t value)
{
    return uint32_t((value >> 16) & 0xFFFF);
}

// Messages that come before the create message find no user data yet and yield null, which is why
// both procedures test for it.
WinWindow* OwnerOf(WindowHandle window, uint32_t message, intptr_t lParam)
{
    if (message == WindowMessages::Create) {
        auto const* params = reinterpret_cast<WindowCreateParams const*>(lParam);
        WS::SetUserData(window, params == nullptr ? nullptr : params->createParam);
    }
    // The stored pointer started as the WinWindow pointer given to CreateWindow, so it has to be
    // cast back to exactly that type.
    return static_cast<WinWindow*>(WS::GetUserData(window));
}

} // namespace

WinWindow::WinWindow() : HandleWindow(nullptr) {}

WinWindow::~WinWindow()
{
    DestroySystemWindow();
}

void WinWindow::DestroySystemWindow()
{
    if (m_window != nullptr) {
        // The window's last messages go to default processing: tearing down our
        // own window is no request to end the application.
        WS::SetUserData(m_window, nullptr);
        WS::DestroyWindow(m_window);
        m_window = nullptr;
    }
    // The window goes first, because the system refuses to unregister a class that still has
    // windows. The name is empty when the registration did not succeed, and then the class is left
    // alone.
    if (!m_registeredClass.empty()) {
        WS::UnregisterClass(m_registeredClass);
        m_registeredClass.clear();
    }
}

bool WinWindow::Initialize(char const* caption, int x, int y, int width, int height, IconHandle icon, Style style,
                           WindowHandle parent)
{
    DestroySystemWindow();
    m_closed = false;
    m_screenSaverMovesLeft = kScreenSaverMoves;

    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
    m_style = style;
    m_parent = parent;
    // A preview fills its parent and ignores the caller's rectangle. A client rectangle starts at
    // 0, 0, so its right and bottom are the width and height.
    if (style == StyleScreenSaverPreview) {
        WindowRect client;
        WS::GetClientRect(parent, client);
        m_x = client.left;
        m_y = client.top;
        m_width = client.right;
        m_height = client.bottom;
    }

    // One string serves as class name, menu name and title. Null is replaced first because a
    // std::string must not be built from a null pointer.
    std::string const name = caption == nullptr ? "" : caption;
    WS::WindowClass windowClass;
    windowClass.name = name;
    windowClass.menuName = name;
    bool const screenSaver = style == StyleScreenSaver || style == StyleScreenSaverPreview;
    // The procedure belongs to the class and not to the window, so the style has to be known
    // before the class is registered.
    windowClass.procedure = screenSaver ? &WinWindow::ScreenSaverProcedure : &WinWindow::WindowProcedure;
    windowClass.icon = icon != nullptr ? icon : WS::StandardApplicationIcon();
    // A class left by another window keeps serving; the failure is no error.
    if (WS::RegisterClass(windowClass))
        m_registeredClass = name;

    // Resizable windows start fixed; SetSize gives them their frame.
    uint32_t const windowStyle = SystemStyle(style == StyleResizable ? StyleFixed : style);
    uint32_t const exStyle = screenSaver ? WindowStyles::ExTopmost : 0;
    // The requested size is that of the client area, and the frame is added around it. If the
    // frame widens 0, 0, 800, 600 to -8, -31, 808, 608, the window is created 816 by 639.
    WindowRect outer{0, 0, m_width, m_height};
    WS::AdjustWindowRect(outer, windowStyle, exStyle);

    m_window = WS::CreateWindow(exStyle, name, name, windowStyle, m_x, m_y, outer.right - outer.left,
                                outer.bottom - outer.top, parent, this);
    // A class registered above stays recorded on this path; the next Initialize or the destructor
    // releases it.
    if (m_window == nullptr)
        return false;

    Center();
    WS::SetForegroundWindow(m_window);
    Show(true);
    return true;
}

// A quit message ends the loop at once and leaves later messages in the queue. m_closed stays set
// until the next Initialize, so after Close further calls keep answering false even when the quit
// message has been consumed.
bool WinWindow::ProcessMessages()
{
    WindowMessage message;
    while (WS::PeekMessage(message)) {
        if (message.message == WindowMessages::Quit)
            return false;
        WS::DispatchMessage(message);
    }
    return !m_closed;
}

void WinWindow::RegisterEventHandler(WindowEventHandler* handler)
{
    if (std::find(m_handlers.begin(), m_handlers.end(), handler) == m_handlers.end())
        m_handlers.push_back(handler);
}

void WinWindow::UnregisterEventHandler(WindowEventHandler* handler)
{
    m_handlers.erase(std::remove(m_handlers.begin(), m_handlers.end(), handler), m_handlers.end());
}

// The fields are stored before ApplySize, so a message handled while it runs already sees the new
// style.
void WinWindow::SetSize(int width, int height, Style style)
{
    m_width = width;
    m_height = height;
    m_style = style;
    ApplySize(width, height, style);
}

void WinWindow::Center()
{
    CenterOnMonitor(m_x, m_y);
}

void WinWindow::Close()
{
    WS::PostQuitMessage(0);
    m_closed = true;
}

// Walks a copy, so changes to m_handlers cannot invalidate the loop, and looks each handler up
// again before calling it. With A and B registered, if A unregisters B, B is still in the copy but
// is skipped and not called through a stale pointer. A handler added during the walk is first told
// of the next event.
template <typename Notify> void WinWindow::NotifyHandlers(Notify notify)
{
    // A handler may unregister itself (or another) while it is told.
    std::vector<WindowEventHandler*> const handlers = m_handlers;
    for (WindowEventHandler* handler : handlers)
        if (std::find(m_handlers.begin(), m_handlers.end(), handler) != m_handlers.end())
            notify(*handler);
}

void WinWindow::OnToggleFullscreen()
{
    NotifyHandlers([](WindowEventHandler& handler) { handler.OnToggleFullscreen(); });
}

void WinWindow::OnMinimize()
{
    NotifyHandlers([](WindowEventHandler& handler) { handler.OnMinimize(); });
}

void WinWindow::OnRestore()
{
    NotifyHandlers([](WindowEventHandler& handler) { handler.OnRestore(); });
}

void WinWindow::OnActivate(bool active)
{
    NotifyHandlers([active](WindowEventHandler& handler) { handler.OnActivate(active); });
}

intptr_t WinWindow::WindowProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    WinWindow* owner = OwnerOf(window, message, lParam);
    if (owner == nullptr || message == WindowMessages::Create)
        return WS::DefaultWindowProcedure(window, message, wParam, lParam);
    return owner->HandleMessage(window, message, wParam, lParam);
}

intptr_t WinWindow::ScreenSaverProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    WinWindow* owner = OwnerOf(window, message, lParam);
    if (owner == nullptr || message == WindowMessages::Create)
        return WS::DefaultWindowProcedure(window, message, wParam, lParam);
    return owner->HandleScreenSaverMessage(window, message, wParam, lParam);
}

// A case that returns has consumed the message; one that breaks also gets the default processing
// at the end.
intptr_t WinWindow::HandleMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case WindowMessages::Activate:
        // While the window is being minimised the activation says nothing.
        if (HighWord(wParam) == 0)
            OnActivate(LowWord(wParam) != WindowActivation::Inactive);
        break;
    // Default processing would destroy the window here. Returning early keeps it alive until
    // DestroySystemWindow.
    case WindowMessages::Close:
        Close();
        return 1;
    // Answering 1 stops the default processing from putting the class cursor back. A null m_cursor
    // hides the pointer.
    case WindowMessages::SetCursor:
        if (m_setCursorDisabled)
            break;
        WS::SetCursor(m_cursor);
        return 1;
    // The default processing fills the structure first and the limits are raised afterwards; in
    // the other order it could overwrite them. This lets the window grow larger than the screen.
    case WindowMessages::GetMinMaxInfo: {
        WS::DefaultWindowProcedure(window, message, wParam, lParam);
        if (auto* info = reinterpret_cast<WindowMinMaxInfo*>(lParam)) {
            info->maxTrackSizeX = INT_MAX;
            info->maxTrackSizeY = INT_MAX;
        }
        return 0;
    }
    case WindowMessages::SysKeyDown:
        if (wParam == VirtualKeys::Return && (lParam & kKeyContextAlt) != 0)
            OnToggleFullscreen();
        break;
    // The low four bits of wParam are used by the system itself and must be masked off before
    // comparing.
    case WindowMessages::SysCommand:
        switch (wParam & SystemCommands::Mask) {
        case SystemCommands::Size:
        case SystemCommands::Move:
        case SystemCommands::Maximize:
        case SystemCommands::ScreenSave:
        case SystemCommands::MonitorPower:
            // A borderless full-screen window is neither moved, sized nor blanked.
            if (m_style == StyleBorderless)
                return 1;
            // Handlers can therefore get OnRestore without an earlier OnMinimize, for instance
            // when a framed window is moved.
            OnRestore();
            break;
        case SystemCommands::Restore:
            OnRestore();
            break;
        // Handlers hear of this before the default processing minimises the window.
        case SystemCommands::Minimize:
            OnMinimize();
            break;
        case SystemCommands::KeyMenu:
            // The Alt key alone opens no menu.
            return 0;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return WS::DefaultWindowProcedure(window, message, wParam, lParam);
}

// A preview ends only through the destroy and close messages; input is left to default processing.
// A full screen saver also ends on a key, a mouse button or enough mouse moves.
intptr_t WinWindow::HandleScreenSaverMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    bool const preview = GetStyle() == StyleScreenSaverPreview;
    // Destruction by DestroySystemWindow does not get here, since the user data is cleared
    // beforehand. This covers a window that is destroyed from elsewhere.
    if (message == WindowMessages::Destroy || message == WindowMessages::Close) {
        Close();
        return WS::DefaultWindowProcedure(window, message, wParam, lParam);
    }
    if (preview)
        return WS::DefaultWindowProcedure(window, message, wParam, lParam);

    switch (message) {
    case WindowMessages::Activate:
    case WindowMessages::ActivateApp:
        if (wParam != 0)
            break;
        // Losing the foreground ends the screen saver like a mouse move.
        [[fallthrough]];
    case WindowMessages::MouseMove:
        // The count drops before the test: from 25, the first 24 events are swallowed and the 25th
        // closes. Deactivation messages draw on the same count.
        if (--m_screenSaverMovesLeft <= 0)
            Close();
        return 0;
    case WindowMessages::SetCursor:
        WS::SetCursor(nullptr);
        return 1;
    // Answering 0 refuses the change of the frame to its inactive state.
    case WindowMessages::NcActivate:
        if (wParam == 0)
            return 0;
        break;
    case WindowMessages::KeyDown:
    case WindowMessages::SysKeyDown:
    case WindowMessages::LeftButtonDown:
    case WindowMessages::RightButtonDown:
    case WindowMessages::MiddleButtonDown:
        Close();
        return 0;
    case WindowMessages::SysCommand: {
        uintptr_t const command = wParam & SystemCommands::Mask;
        // Swallowing the first command keeps the system from starting a screen saver over this
        // one. The close command is also ignored, while the close message was already handled
        // above.
        if (command == SystemCommands::ScreenSave || command == SystemCommands::Close)
            return 0;
        break;
    }
    default:
        break;
    }
    return WS::DefaultWindowProcedure(window, message, wParam, lParam);
}

} // namespace GAME
