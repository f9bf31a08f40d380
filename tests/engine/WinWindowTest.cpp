/*
 * Tests the game window against the window system layer underneath: creation, messages turned into
 * events, and the effect of size, monitor, cursor and gamma calls. A test opens the fixture's
 * window, then either posts a message and pumps it with ProcessMessages, whose false result means
 * the loop should end, or sends it straight to the window procedure to see the answer. Events
 * appear as letters in a handler's journal, and system state is read back through the layer.
 * Queue, monitors and cursor outlive a single window, so the fixture resets them after each test.
 */
#include "engine/WinWindow.h"

#include "engine/WindowEventHandler.h"
#include "platform/WindowSystem.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>

namespace GAME {
namespace {

namespace WS = WindowSystem;

// Notes each event as a letter: F toggle full screen, M minimise, R restore,
// A1/A0 activate.
class JournalHandler : public WindowEventHandler
{
public:
    void OnToggleFullscreen() override { journal += "F"; }
    void OnMinimize() override { journal += "M"; }
    void OnRestore() override { journal += "R"; }
    void OnActivate(bool active) override { journal += active ? "A1" : "A0"; }

    std::string journal;
};

// Takes pending messages off the queue and drops them without passing them to a window, so one
// test's leftovers cannot reach the next.
void DrainMessages()
{
    WindowMessage message;
    while (WS::PeekMessage(message)) {
    }
}

class WinWindowTest : public ::testing::Test
{
protected:
    void SetUp() override { DrainMessages(); }
    // Monitors and cursor belong to the layer and not to the window, so a test's own settings
    // would otherwise last. The first centring test counts on a 1920 by 1080 screen.
    void TearDown() override
    {
        DrainMessages();
        WS::SetMonitors({});
        WS::SetCursor(nullptr);
    }

    // A window of `style` with a client area of 640 by 480, its handler
    // registered and the start-up activation forgotten.
    void Open(EWindow::Style style)
    {
        // In gtest a failed ASSERT leaves just this helper; the calling test goes on.
        ASSERT_TRUE(window.Initialize("Test Window", 10, 20, 640, 480, nullptr, style, nullptr));
        // Some tests call Open several times with the same handler, which works because a second
        // registration changes nothing. Registering comes before the pump so that the activation
        // lands in the journal and is cleared with it.
        window.RegisterEventHandler(&handler);
        ASSERT_TRUE(window.ProcessMessages());
        handler.journal.clear();
    }

    // Posts the message as the user's input would and pumps it.
    bool Deliver(uint32_t message, uintptr_t wParam, intptr_t lParam)
    {
        // Posting goes through the queue, so whatever else is waiting is pumped by the same call.
        // The result is that of ProcessMessages, false once the loop should end.
        WS::PostMessage(window.GetSystemWindow(), message, wParam, lParam);
        return window.ProcessMessages();
    }

    WinWindow window;
    JournalHandler handler;
};

TEST_F(WinWindowTest, InitializeMakesAVisibleCentredForegroundWindowOfTheClientSize)
{
    ASSERT_TRUE(window.Initialize("Grim Window", 10, 20, 640, 480, nullptr, EWindow::StyleFixed, nullptr));
    WindowHandle const handle = window.GetSystemWindow();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(WS::GetWindowText(handle), "Grim Window");
    EXPECT_EQ(WS::GetClassName(handle), "Grim Window");
    EXPECT_EQ(WS::GetStyle(handle) & ~WindowStyles::Visible, 0x00CA0000u);
    EXPECT_EQ(window.GetClientWidth(), 640);
    EXPECT_EQ(window.GetClientHeight(), 480);
    EXPECT_EQ(window.GetWidth(), 640);
    EXPECT_EQ(window.GetHeight(), 480);
    EXPECT_EQ(window.GetStyle(), EWindow::StyleFixed);
    EXPECT_TRUE(window.IsActive());

    // Centring goes by the outer rectangle, frame and title bar included, and the position 10, 20
    // given above is not kept.
    WindowRect outer;
    ASSERT_TRUE(WS::GetWindowRect(handle, outer));
    int const outerWidth = outer.right - outer.left;
    int const outerHeight = outer.bottom - outer.top;
    EXPECT_EQ(window.GetX(), (1920 - outerWidth) / 2);
    EXPECT_EQ(window.GetY(), (1080 - outerHeight) / 2);

    window.Minimize();
    EXPECT_FALSE(window.IsActive());
    // Activate does not restore a minimised window; it takes the restore below to make it active
    // again.
    window.Activate();
    EXPECT_FALSE(window.IsActive()) << "a minimised window is not active";
    WS::ShowWindow(handle, ShowCommand::Restore);
    EXPECT_TRUE(window.IsActive());
}

struct MessageCase
{
    char const* name;
    EWindow::Style style;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    char const* events;
    // The window's show state afterwards: 'n' normal, 'x' maximised, 'm' minimised.
    char state;
};

// gtest finds this by argument-dependent lookup and prints the case's name in place of its raw
// bytes.
void PrintTo(MessageCase const& test, std::ostream* out)
{
    *out << test.name;
}

class WinWindowMessageTest : public WinWindowTest, public ::testing::WithParamInterface<MessageCase>
{};

constexpr intptr_t kAlt = kKeyContextAlt;
constexpr uint32_t kSysKey = WindowMessages::SysKeyDown;
constexpr uint32_t kSysCommand = WindowMessages::SysCommand;
constexpr uint32_t kActivate = WindowMessages::Activate;

// Alt+Return toggles in each of the three styles but needs the Alt bit in lParam. Move, size,
// maximise, screen saver and monitor power are heard as a restore by framed windows and swallowed
// by a borderless one: MaximizeFixed ends in x, MaximizeBorderless in n. Minimise and restore do
// reach a borderless window's handler. In an activation the low half of wParam is the kind, and a
// nonzero high half says the window is minimised, so Active with bit 16 set gives no event.
MessageCase const kMessageCases[] = {
    {"AltReturnFixed", EWindow::StyleFixed, kSysKey, VirtualKeys::Return, kAlt, "F", 'n'},
    {"AltReturnResizable", EWindow::StyleResizable, kSysKey, VirtualKeys::Return, kAlt, "F", 'n'},
    {"AltReturnBorderless", EWindow::StyleBorderless, kSysKey, VirtualKeys::Return, kAlt, "F", 'n'},
    {"ReturnWithoutAlt", EWindow::StyleFixed, kSysKey, VirtualKeys::Return, 0, "", 'n'},
    {"AltOtherKey", EWindow::StyleFixed, kSysKey, VirtualKeys::Space, kAlt, "", 'n'},
    {"MoveFixed", EWindow::StyleFixed, kSysCommand, SystemCommands::Move, 0, "R", 'n'},
    {"MoveBorderless", EWindow::StyleBorderless, kSysCommand, SystemCommands::Move, 0, "", 'n'},
    {"SizeFixed", EWindow::StyleFixed, kSysCommand, SystemCommands::Size, 0, "R", 'n'},
    {"SizeBorderless", EWindow::StyleBorderless, kSysCommand, SystemCommands::Size, 0, "", 'n'},
    {"MaximizeFixed", EWindow::StyleFixed, kSysCommand, SystemCommands::Maximize, 0, "R", 'x'},
    {"MaximizeBorderless", EWindow::StyleBorderless, kSysCommand, SystemCommands::Maximize, 0, "", 'n'},
    {"ScreenSaveResizable", EWindow::StyleResizable, kSysCommand, SystemCommands::ScreenSave, 0, "R", 'n'},
    {"ScreenSaveBorderless", EWindow::StyleBorderless, kSysCommand, SystemCommands::ScreenSave, 0, "", 'n'},
    {"MonitorPowerFixed", EWindow::StyleFixed, kSysCommand, SystemCommands::MonitorPower, 2, "R", 'n'},
    {"MonitorPowerBorderless", EWindow::StyleBorderless, kSysCommand, SystemCommands::MonitorPower, 2, "", 'n'},
    // The system's own low bits of the command do not matter.
    {"MoveByKeyboardFixed", EWindow::StyleFixed, kSysCommand, SystemCommands::Move | 2, 0, "R", 'n'},
    // The deactivation sent while minimising says nothing.
    {"MinimizeFixed", EWindow::StyleFixed, kSysCommand, SystemCommands::Minimize, 0, "M", 'm'},
    {"MinimizeBorderless", EWindow::StyleBorderless, kSysCommand, SystemCommands::Minimize, 0, "M", 'm'},
    {"RestoreBorderless", EWindow::StyleBorderless, kSysCommand, SystemCommands::Restore, 0, "R", 'n'},
    {"KeyMenu", EWindow::StyleFixed, kSysCommand, SystemCommands::KeyMenu, 0, "", 'n'},
    {"Activated", EWindow::StyleFixed, kActivate, WindowActivation::Active, 0, "A1", 'n'},
    {"ClickActivated", EWindow::StyleFixed, kActivate, WindowActivation::ClickActive, 0, "A1", 'n'},
    {"Deactivated", EWindow::StyleFixed, kActivate, WindowActivation::Inactive, 0, "A0", 'n'},
    {"ActivatedWhileMinimising", EWindow::StyleFixed, kActivate, WindowActivation::Active | (1u << 16), 0, "", 'n'},
};

TEST_P(WinWindowMessageTest, TheMessageReachesTheHandlersAsTheTableSays)
{
    MessageCase const& test = GetParam();
    Open(test.style);
    EXPECT_TRUE(Deliver(test.message, test.wParam, test.lParam));
    EXPECT_EQ(handler.journal, test.events);
    WindowHandle const handle = window.GetSystemWindow();
    EXPECT_EQ(WS::IsMaximized(handle), test.state == 'x');
    EXPECT_EQ(WS::IsMinimized(handle), test.state == 'm');
}

INSTANTIATE_TEST_SUITE_P(Messages, WinWindowMessageTest, ::testing::ValuesIn(kMessageCases),
                         GAME::Test::CaseName());

TEST_F(WinWindowTest, KeyMenuAndMinMaxAnswersAreTheWindowsOwn)
{
    Open(EWindow::StyleFixed);
    WindowHandle const handle = window.GetSystemWindow();
    // SendMessage skips the queue and returns the window procedure's own answer, which Deliver
    // cannot show.
    EXPECT_EQ(WS::SendMessage(handle, WindowMessages::SysCommand, SystemCommands::KeyMenu, 0), 0);

    WindowMinMaxInfo info;
    // The message carries the address of info, which is filled in before SendMessage returns. The
    // track limits are raised to INT_MAX, so the window may be made larger than the screen.
    EXPECT_EQ(WS::SendMessage(handle, WindowMessages::GetMinMaxInfo, 0, reinterpret_cast<intptr_t>(&info)), 0);
    EXPECT_EQ(info.maxTrackSizeX, INT_MAX);
    EXPECT_EQ(info.maxTrackSizeY, INT_MAX);
    EXPECT_EQ(info.maxSizeX, 1920) << "the rest is the system's default";

    Open(EWindow::StyleBorderless);
    EXPECT_EQ(WS::SendMessage(window.GetSystemWindow(), WindowMessages::SysCommand, SystemCommands::Size, 0), 1);
}

TEST_F(WinWindowTest, TheStoredCursorIsSetUnlessDisabled)
{
    Open(EWindow::StyleFixed);
    WindowHandle const handle = window.GetSystemWindow();
    CursorHandle const cursor = WS::StandardArrowCursor();
    window.SetCursor(cursor);
    EXPECT_EQ(WS::SendMessage(handle, WindowMessages::SetCursor, 0, 0), 1);
    EXPECT_EQ(WS::GetCursor(), cursor);

    // Cleared first, so that a null cursor afterwards shows that the window left it alone.
    WS::SetCursor(nullptr);
    window.DisableSetCursor();
    EXPECT_EQ(WS::SendMessage(handle, WindowMessages::SetCursor, 0, 0), 0);
    EXPECT_EQ(WS::GetCursor(), nullptr);
}

TEST_F(WinWindowTest, ACloseRequestEndsTheLoopAndKeepsTheWindow)
{
    Open(EWindow::StyleFixed);
    // A close request makes the pump return false but does not destroy the window, so its handle
    // stays valid while the caller shuts down.
    EXPECT_FALSE(Deliver(WindowMessages::Close, 0, 0));
    EXPECT_TRUE(WS::IsWindow(window.GetSystemWindow()));
    EXPECT_FALSE(window.ProcessMessages()) << "closed stays closed with no quit message pending";
}

TEST_F(WinWindowTest, CloseEndsProcessMessagesEvenWithoutAQuitMessage)
{
    Open(EWindow::StyleFixed);
    window.Close();
    EXPECT_FALSE(window.ProcessMessages());
    WindowMessage message;
    EXPECT_FALSE(WS::PeekMessage(message));
    // The queue was just seen to be empty, so this false comes from the window's own closed state.
    EXPECT_FALSE(window.ProcessMessages());
}

TEST_F(WinWindowTest, AQuitMessageFromElsewhereEndsOnePumpAndLeavesTheRest)
{
    Open(EWindow::StyleFixed);
    // The quit message is queued ahead of the key. The pump stops at it and leaves the key
    // waiting; as the quit did not close the window, the next pump runs normally and delivers the
    // F.
    WS::PostQuitMessage(3);
    WS::PostMessage(window.GetSystemWindow(), WindowMessages::SysKeyDown, VirtualKeys::Return, kAlt);
    EXPECT_FALSE(window.ProcessMessages());
    EXPECT_EQ(handler.journal, "");
    EXPECT_TRUE(window.ProcessMessages()) << "the window itself was not closed";
    EXPECT_EQ(handler.journal, "F");
}

TEST_F(WinWindowTest, AHandlerIsRegisteredOnceAndUnregisteredEntirely)
{
    Open(EWindow::StyleFixed);
    JournalHandler second;
    // Open has registered this handler already, so a list that kept duplicates would give FF
    // below.
    window.RegisterEventHandler(&handler);
    window.RegisterEventHandler(&second);
    window.RegisterEventHandler(&second);
    EXPECT_TRUE(Deliver(WindowMessages::SysKeyDown, VirtualKeys::Return, kAlt));
    EXPECT_EQ(handler.journal, "F");
    EXPECT_EQ(second.journal, "F");

    window.UnregisterEventHandler(&handler);
    window.UnregisterEventHandler(&handler);
    EXPECT_TRUE(Deliver(WindowMessages::SysCommand, SystemCommands::Restore, 0));
    EXPECT_EQ(handler.journal, "F");
    EXPECT_EQ(second.journal, "FR");
}

// Unregisters a handler when it hears of a restore.
class UnregisteringHandler : public JournalHandler
{
public:
    // Writes its own letter first, then changes the window's handler list while the window is
    // still telling its handlers. Both pointers must be set before the event arrives.
    void OnRestore() override
    {
        JournalHandler::OnRestore();
        window->UnregisterEventHandler(target);
    }

    WinWindow* window = nullptr;
    WindowEventHandler* target = nullptr;
};

TEST_F(WinWindowTest, HandlersMayUnregisterWhileBeingTold)
{
    Open(EWindow::StyleFixed);
    // Open registered handler first. It is taken out and added again behind the other one, because
    // a handler can be dropped before its turn only if it comes later in the order.
    window.UnregisterEventHandler(&handler);
    UnregisteringHandler first;
    first.window = &window;
    first.target = &handler;
    window.RegisterEventHandler(&first);
    window.RegisterEventHandler(&handler);
    EXPECT_TRUE(Deliver(WindowMessages::SysCommand, SystemCommands::Restore, 0));
    EXPECT_EQ(first.journal, "R");
    EXPECT_EQ(handler.journal, "") << "a handler unregistered during the event is not told";
}

TEST_F(WinWindowTest, SetSizeGivesTheFrameOfTheStyleWithoutMoving)
{
    Open(EWindow::StyleFixed);
    WindowHandle const handle = window.GetSystemWindow();
    window.SetTopmost(true);
    EXPECT_TRUE(WS::IsTopmost(handle));
    int const x = window.GetX();
    int const y = window.GetY();

    window.SetSize(800, 600, EWindow::StyleResizable);
    EXPECT_EQ(WS::GetStyle(handle) & ~WindowStyles::Visible, WindowStyles::OverlappedWindow);
    EXPECT_EQ(window.GetClientWidth(), 800);
    EXPECT_EQ(window.GetClientHeight(), 600);
    EXPECT_EQ(window.GetWidth(), 800);
    EXPECT_EQ(window.GetStyle(), EWindow::StyleResizable);
    EXPECT_EQ(window.GetX(), x);
    EXPECT_EQ(window.GetY(), y);
    EXPECT_FALSE(WS::IsTopmost(handle));

    window.SetSize(1024, 768, EWindow::StyleBorderless);
    EXPECT_EQ(WS::GetStyle(handle) & ~WindowStyles::Visible, WindowStyles::Popup);
    EXPECT_EQ(window.GetClientWidth(), 1024);

    // A screen saver's frame stays; only the stored values change.
    window.SetSize(320, 200, EWindow::StyleScreenSaver);
    EXPECT_EQ(WS::GetStyle(handle) & ~WindowStyles::Visible, WindowStyles::Popup);
    EXPECT_EQ(window.GetClientWidth(), 1024);
    // GetWidth returns the stored request and GetClientWidth the real area, so after this call
    // they differ: 320 against 1024.
    EXPECT_EQ(window.GetWidth(), 320);
    EXPECT_EQ(window.GetStyle(), EWindow::StyleScreenSaver);

    // A number above the styles is a system style of its own.
    uint32_t const ownStyle = WindowStyles::Border | WindowStyles::SystemMenu;
    window.SetSize(300, 200, EWindow::Style(ownStyle));
    EXPECT_EQ(WS::GetStyle(handle) & ~WindowStyles::Visible, ownStyle);
    EXPECT_EQ(window.GetClientWidth(), 300);
}

TEST_F(WinWindowTest, CenterUsesTheMonitorTheWindowIsOn)
{
    MonitorInfo const left{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
    MonitorInfo const right{{1920, 0, 3200, 1024}, {1920, 0, 3200, 1000}};
    WS::SetMonitors({left, right});
    Open(EWindow::StyleBorderless);
    WindowHandle const handle = window.GetSystemWindow();
    // NoSize makes the zero width and height count for nothing. The window now spans 2500 to 3140,
    // wholly on the right monitor.
    WS::SetWindowPosition(handle, WindowOrder::Keep, 2500, 100, 0, 0, WindowPositionFlags::NoSize);

    WindowRect rect;
    window.GetMonitorRect(rect, true);
    EXPECT_EQ(rect.left, 1920);
    EXPECT_EQ(rect.bottom, 1000);
    window.GetMonitorRect(rect, false);
    EXPECT_EQ(rect.bottom, 1024);

    window.Center();
    // This is 1920 + 320 = 2240. The height used is the full monitor's, giving 272 below, where
    // the work area would give 260.
    EXPECT_EQ(window.GetX(), 1920 + (1280 - 640) / 2);
    EXPECT_EQ(window.GetY(), (1024 - 480) / 2);
}

TEST_F(WinWindowTest, TheGammaRampReachesTheWindowsDevice)
{
    Open(EWindow::StyleFixed);
    GammaRamp ramp;
    // Each channel has its own slope, so swapped channels would show. The highest green is 255 *
    // 200 = 51000, which still fits in 16 bits.
    for (int i = 0; i < 256; ++i) {
        ramp.red[i] = uint16_t(i * 100);
        ramp.green[i] = uint16_t(i * 200);
        ramp.blue[i] = uint16_t(65535 - i);
    }
    window.SetGammaRamp(&ramp);
    // A null ramp leaves the one already set in place.
    window.SetGammaRamp(nullptr);
    GammaRamp device;
    ASSERT_TRUE(WS::GetDeviceGammaRamp(window.GetSystemWindow(), device));
    EXPECT_EQ(device.red[255], 25500);
    EXPECT_EQ(device.green[10], 2000);
    EXPECT_EQ(device.blue[0], 65535);
}

TEST_F(WinWindowTest, ScreenSaverClosesOnTheTwentyFifthMoveOrAnyKey)
{
    Open(EWindow::StyleScreenSaver);
    EXPECT_TRUE(WS::IsTopmost(window.GetSystemWindow()));
    // Messages are counted, not distance: each move carries the same position. Moves 1 to 24 keep
    // the loop going and the 25th ends it.
    for (int move = 1; move < 25; ++move)
        ASSERT_TRUE(Deliver(WindowMessages::MouseMove, 0, 0)) << "move " << move;
    EXPECT_FALSE(Deliver(WindowMessages::MouseMove, 0, 0));

    uint32_t const closers[] = {WindowMessages::KeyDown, WindowMessages::SysKeyDown, WindowMessages::LeftButtonDown,
                                WindowMessages::RightButtonDown, WindowMessages::MiddleButtonDown};
    for (uint32_t message : closers) {
        // A closed saver stays closed, so each message gets a new window, which starts out open
        // again.
        Open(EWindow::StyleScreenSaver);
        EXPECT_FALSE(Deliver(message, 0, 0)) << message;
    }
    EXPECT_EQ(handler.journal, "") << "a screen saver has no full-screen toggle";
}

TEST_F(WinWindowTest, ScreenSaverCountsDeactivationAsAMoveAndHidesTheCursor)
{
    Open(EWindow::StyleScreenSaver);
    WindowHandle const handle = window.GetSystemWindow();
    WS::SetCursor(WS::StandardArrowCursor());
    EXPECT_EQ(WS::SendMessage(handle, WindowMessages::SetCursor, 0, 0), 1);
    EXPECT_EQ(WS::GetCursor(), nullptr);
    EXPECT_EQ(WS::SendMessage(handle, WindowMessages::NcActivate, 0, 0), 0);
    EXPECT_EQ(WS::SendMessage(handle, WindowMessages::SysCommand, SystemCommands::ScreenSave, 0), 0);

    // After 23 moves, the application's deactivation counts as the 24th and the window's as the
    // 25th, which ends the loop.
    for (int move = 1; move < 24; ++move)
        ASSERT_TRUE(Deliver(WindowMessages::MouseMove, 0, 0));
    EXPECT_TRUE(Deliver(WindowMessages::ActivateApp, 1, 0)) << "an activation is no move";
    EXPECT_TRUE(Deliver(WindowMessages::ActivateApp, 0, 0));
    EXPECT_FALSE(Deliver(WindowMessages::Activate, WindowActivation::Inactive, 0));
}

TEST_F(WinWindowTest, APreviewIgnoresMovesAndKeysButNotACloseRequest)
{
    WS::WindowClass hostClass;
    hostClass.name = "Host Preview Pane";
    hostClass.procedure = &WS::DefaultWindowProcedure;
    WS::RegisterClass(hostClass);
    WindowHandle const pane =
        WS::CreateWindow(0, hostClass.name, "pane", WindowStyles::Popup, 100, 100, 152, 112, nullptr, nullptr);
    ASSERT_NE(pane, nullptr);

    // Open is not used here because a preview needs a parent. The requested 1 by 1 gives way to
    // the pane's 152 by 112.
    ASSERT_TRUE(window.Initialize("Preview", 0, 0, 1, 1, nullptr, EWindow::StyleScreenSaverPreview, pane));
    EXPECT_EQ(WS::GetParent(window.GetSystemWindow()), pane);
    EXPECT_EQ(window.GetWidth(), 152) << "a preview fills its parent";
    EXPECT_EQ(window.GetHeight(), 112);
    EXPECT_TRUE(window.ProcessMessages());
    for (int move = 0; move < 30; ++move)
        ASSERT_TRUE(Deliver(WindowMessages::MouseMove, 0, 0));
    EXPECT_TRUE(Deliver(WindowMessages::KeyDown, VirtualKeys::Escape, 0));
    EXPECT_TRUE(Deliver(WindowMessages::LeftButtonDown, 0, 0));
    EXPECT_FALSE(Deliver(WindowMessages::Close, 0, 0));
    EXPECT_FALSE(WS::IsWindow(window.GetSystemWindow())) << "the close request went on to default processing";

    // The pane has to go first: a class cannot be unregistered while a window of it exists.
    WS::DestroyWindow(pane);
    WS::UnregisterClass(hostClass.name);
}

TEST_F(WinWindowTest, InitializeAgainReplacesTheWindowWithTheNewStylesProcedure)
{
    Open(EWindow::StyleFixed);
    WindowHandle const first = window.GetSystemWindow();
    Open(EWindow::StyleScreenSaver);
    EXPECT_FALSE(WS::IsWindow(first));
    EXPECT_NE(window.GetSystemWindow(), first);
    EXPECT_TRUE(window.ProcessMessages()) << "replacing the window is no request to end";
    // The same key goes to both styles. It ends the saver but leaves the fixed window below
    // running, so the result tells which procedure is installed.
    EXPECT_FALSE(Deliver(WindowMessages::KeyDown, VirtualKeys::Space, 0)) << "the screen saver procedure runs";

    Open(EWindow::StyleFixed);
    EXPECT_TRUE(Deliver(WindowMessages::KeyDown, VirtualKeys::Space, 0));
}

TEST_F(WinWindowTest, DestroyingTheObjectDestroysItsWindowAndPostsNothing)
{
    WindowHandle handle = nullptr;
    {
        WinWindow saver;
        ASSERT_TRUE(saver.Initialize("Saver", 0, 0, 320, 200, nullptr, EWindow::StyleScreenSaver, nullptr));
        handle = saver.GetSystemWindow();
        WS::PostMessage(handle, WindowMessages::MouseMove, 0, 0);
    }
    EXPECT_FALSE(WS::IsWindow(handle));
    WindowMessage message;
    // Neither the mouse move queued before the destruction nor a quit message is left, so a loop
    // that runs on is not ended by a window that is gone.
    EXPECT_FALSE(WS::PeekMessage(message));
}

TEST_F(WinWindowTest, AFailedCreationReportsFalse)
{
    // The parent handle belongs to no window, which makes the creation fail.
    EXPECT_FALSE(window.Initialize("Orphan", 0, 0, 100, 100, nullptr, EWindow::StyleFixed,
                                   reinterpret_cast<WindowHandle>(uintptr_t(0xDEAD0000))));
    EXPECT_EQ(window.GetSystemWindow(), nullptr);
    // A failed creation is no request to close, so pumping may go on.
    EXPECT_TRUE(window.ProcessMessages());
}

} // namespace
} // namespace GAME
