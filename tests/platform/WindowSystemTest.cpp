/*
 * Checks the window system through a procedure that journals what each window receives and then
 * passes it to default processing. The fixture registers one window class, tracks the windows made
 * with it, and clears windows, class, monitors and queue after each test. Sent messages reach the
 * procedure at once, while posted ones wait in the queue of the thread that owns the window until
 * they are peeked and dispatched. The remaining tests cover frame sizes, child placement, the
 * foreground window, monitor choice and system commands.
 */
#include "platform/WindowSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

namespace WS = WindowSystem;

// Every message the test windows receive, as "window:message".
std::vector<std::string> gReceived;
// When set, the procedure answers Create with -1, which makes CreateWindow fail.
bool gRefuseCreation = false;

// Writes the journal entry first, so a refused Create is recorded too. An entry is the window's
// title and the message number, such as "w:256" for KeyDown.
intptr_t JournalProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    gReceived.push_back(WS::GetWindowText(window) + ":" + std::to_string(message));
    if (message == WindowMessages::Create && gRefuseCreation)
        return -1;
    return WS::DefaultWindowProcedure(window, message, wParam, lParam);
}

class WindowSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The journal and the flag are globals that outlive a test, so each test resets them
        // before its first window exists.
        gReceived.clear();
        gRefuseCreation = false;
        WS::WindowClass windowClass;
        windowClass.name = kClass;
        windowClass.procedure = &JournalProcedure;
        ASSERT_TRUE(WS::RegisterClass(windowClass));
    }
    void TearDown() override
    {
        // Windows go before the class, because UnregisterClass fails while one still uses it. Some
        // tests have already destroyed theirs; DestroyWindow then just returns false.
        for (WindowHandle window : created)
            WS::DestroyWindow(window);
        WS::UnregisterClass(kClass);
        WS::SetMonitors({});
        WindowMessage message;
        // Empties this thread's queue so that leftover messages don't turn up in the next test.
        while (WS::PeekMessage(message)) {
        }
    }

    WindowHandle Make(char const* title, uint32_t style, int x, int y, int width, int height,
                      WindowHandle parent = nullptr)
    {
        WindowHandle window = WS::CreateWindow(0, kClass, title, style, x, y, width, height, parent, nullptr);
        // Refused windows have no handle and are left out of the cleanup list.
        if (window != nullptr)
            created.push_back(window);
        return window;
    }

    static constexpr char const* kClass = "Journal";
    std::vector<WindowHandle> created;
};

TEST_F(WindowSystemTest, ClassesAreUniqueAndOutliveTheirWindows)
{
    WS::WindowClass again;
    again.name = kClass;
    again.procedure = &WS::DefaultWindowProcedure;
    EXPECT_FALSE(WS::RegisterClass(again));
    WindowHandle window = Make("w", 0, 0, 0, 10, 10);
    EXPECT_FALSE(WS::UnregisterClass(kClass)) << "a window still uses it";
    EXPECT_TRUE(WS::DestroyWindow(window));
    EXPECT_EQ(WS::CreateWindow(0, "Unknown", "x", 0, 0, 0, 1, 1, nullptr, nullptr), nullptr);
}

TEST_F(WindowSystemTest, CreationRefusedByTheProcedureLeavesNoWindow)
{
    gRefuseCreation = true;
    EXPECT_EQ(Make("refused", 0, 0, 0, 10, 10), nullptr);
    // The window hears Create, refuses it, and still gets message 2, the one DestroyWindow sends,
    // so a procedure can release what it set up.
    EXPECT_EQ(gReceived, (std::vector<std::string>{"refused:1", "refused:2"}));
}

TEST_F(WindowSystemTest, MessagesQueueForTheOwningThreadWhoeverPostsThem)
{
    WindowHandle window = Make("w", 0, 0, 0, 10, 10);
    std::thread poster([window] {
        EXPECT_TRUE(WS::PostMessage(window, WindowMessages::KeyDown, 65, 0));
        // A quit message goes to the calling thread, so the test thread finds just the key message
        // below.
        WS::PostQuitMessage(7); // the poster's own queue
        WindowMessage message;
        EXPECT_TRUE(WS::PeekMessage(message));
        EXPECT_EQ(message.message, WindowMessages::Quit);
        EXPECT_EQ(message.wParam, 7u);
        EXPECT_FALSE(WS::PeekMessage(message));
    });
    // Once the poster has finished, its message must be in the queue, so the peek needs no
    // waiting.
    poster.join();

    WindowMessage message;
    ASSERT_TRUE(WS::PeekMessage(message));
    EXPECT_EQ(message.window, window);
    EXPECT_EQ(message.wParam, 65u);
    WS::DispatchMessage(message);
    EXPECT_EQ(gReceived.back(), "w:256");
    EXPECT_FALSE(WS::PeekMessage(message));
}

TEST_F(WindowSystemTest, ADestroyedHandleStaysInvalidAndItsMessagesGo)
{
    WindowHandle parent = Make("parent", WindowStyles::Popup, 0, 0, 100, 100);
    WindowHandle child = Make("child", WindowStyles::Child, 0, 0, 10, 10, parent);
    WS::PostMessage(child, WindowMessages::KeyDown, 1, 0);
    WS::PostMessage(parent, WindowMessages::KeyDown, 2, 0);
    gReceived.clear();
    EXPECT_TRUE(WS::DestroyWindow(parent));
    // The parent is told before its child. The two key messages posted earlier don't appear, as
    // they were never dispatched, and the empty queue below shows they were dropped with their
    // windows.
    EXPECT_EQ(gReceived, (std::vector<std::string>{"parent:2", "child:2"}));
    EXPECT_FALSE(WS::IsWindow(child));
    EXPECT_FALSE(WS::DestroyWindow(parent));
    EXPECT_FALSE(WS::PostMessage(parent, WindowMessages::KeyDown, 0, 0));
    WindowMessage message;
    EXPECT_FALSE(WS::PeekMessage(message));
    WindowHandle later = Make("later", 0, 0, 0, 1, 1);
    // Handle values aren't reused at once, so a stale handle can't reach the new window.
    EXPECT_NE(later, parent);
    EXPECT_NE(later, child);
}

TEST_F(WindowSystemTest, FramesGrowTheClientAreaByTheStyle)
{
    struct Case
    {
        uint32_t style;
        WindowRect outer;
    };
    // Each case gives the outer rectangle for a client area of 100 by 50 at the origin. A caption
    // with a system menu adds 3 on the left, right and bottom and 26 at the top, making 106 by 79.
    Case const cases[] = {
        {0, {0, 0, 100, 50}},
        {WindowStyles::Popup, {0, 0, 100, 50}},
        {WindowStyles::Caption | WindowStyles::SystemMenu, {-3, -26, 103, 53}},
        {WindowStyles::OverlappedWindow, {-8, -31, 108, 58}},
        {WindowStyles::Border, {-1, -1, 101, 51}},
    };
    for (Case const& test : cases) {
        WindowRect rect{0, 0, 100, 50};
        WS::AdjustWindowRect(rect, test.style, 0);
        EXPECT_EQ(rect.left, test.outer.left) << test.style;
        EXPECT_EQ(rect.top, test.outer.top) << test.style;
        EXPECT_EQ(rect.right, test.outer.right) << test.style;
        EXPECT_EQ(rect.bottom, test.outer.bottom) << test.style;

        // The way back: a window of the adjusted size must have the client area that the
        // calculation started from.
        WindowHandle window = Make("w", test.style, 5, 5, rect.right - rect.left, rect.bottom - rect.top);
        WindowRect client;
        ASSERT_TRUE(WS::GetClientRect(window, client));
        EXPECT_EQ(client.right, 100);
        EXPECT_EQ(client.bottom, 50);
    }
}

TEST_F(WindowSystemTest, AChildIsPlacedInItsParentsClientArea)
{
    WindowHandle parent = Make("parent", WindowStyles::Caption, 100, 200, 406, 326);
    WindowHandle child = Make("child", WindowStyles::Child, 10, 20, 50, 60, parent);
    WindowRect rect;
    ASSERT_TRUE(WS::GetWindowRect(child, rect));
    // The child's position is counted from the parent's client corner, inside a frame 3 wide and
    // 26 high: 100 + 3 + 10 = 113 across and 200 + 26 + 20 = 246 down.
    EXPECT_EQ(rect.left, 100 + 3 + 10);
    EXPECT_EQ(rect.top, 200 + 26 + 20);
    EXPECT_EQ(rect.right, rect.left + 50);
}

TEST_F(WindowSystemTest, TheForegroundMovesWithActivationMessages)
{
    WindowHandle first = Make("first", 0, 0, 0, 10, 10);
    WindowHandle second = Make("second", 0, 0, 0, 10, 10);
    gReceived.clear();
    EXPECT_TRUE(WS::SetForegroundWindow(first));
    EXPECT_TRUE(WS::SetForegroundWindow(first));
    EXPECT_TRUE(WS::SetForegroundWindow(second));
    // Message 6 is the activation. It comes again for a window already in front, and the window
    // that loses the foreground gets none.
    EXPECT_EQ(gReceived, (std::vector<std::string>{"first:6", "first:6", "second:6"}));
    EXPECT_EQ(WS::GetForegroundWindow(), second);
    WS::DestroyWindow(second);
    // Destroying the foreground window leaves none in front; the earlier one isn't brought back.
    EXPECT_EQ(WS::GetForegroundWindow(), nullptr);
}

TEST_F(WindowSystemTest, TheMonitorIsTheOneOverlappedMostOrTheNearest)
{
    MonitorInfo const left{{0, 0, 1000, 800}, {0, 0, 1000, 760}};
    MonitorInfo const right{{1000, 0, 2000, 800}, {1000, 0, 2000, 760}};
    WS::SetMonitors({left, right});
    struct Case
    {
        int x;
        int y;
        int expectedLeft;
    };
    // Windows are 200 wide and the monitors meet at x = 1000. At 950 the overlap is 50 on the left
    // and 150 on the right, so the right one wins; at 850 it is the reverse. The last two windows
    // touch neither monitor and get the nearest.
    Case const cases[] = {{100, 100, 0}, {950, 100, 1000}, {850, 100, 0}, {2500, 100, 1000}, {-500, 900, 0}};
    for (Case const& test : cases) {
        WindowHandle window = Make("w", 0, test.x, test.y, 200, 100);
        MonitorInfo info;
        ASSERT_TRUE(WS::GetMonitorInfo(window, info));
        EXPECT_EQ(info.monitor.left, test.expectedLeft) << test.x << "," << test.y;
    }
}

TEST_F(WindowSystemTest, DefaultProcessingCarriesOutSystemCommands)
{
    WindowHandle window = Make("w", WindowStyles::OverlappedWindow, 10, 10, 300, 200);
    // No monitors are set in this test, so the window fills the default one, down to 1040.
    WS::SendMessage(window, WindowMessages::SysCommand, SystemCommands::Maximize, 0);
    WindowRect rect;
    WS::GetWindowRect(window, rect);
    EXPECT_EQ(rect.right, 1920);
    EXPECT_EQ(rect.bottom, 1040);
    WS::SendMessage(window, WindowMessages::SysCommand, SystemCommands::Minimize, 0);
    EXPECT_TRUE(WS::IsMinimized(window));
    // Minimizing remembers the maximized state, so the first Restore returns to that and the
    // second to the original position, 10 to 310 across.
    WS::SendMessage(window, WindowMessages::SysCommand, SystemCommands::Restore, 0);
    EXPECT_TRUE(WS::IsMaximized(window));
    WS::SendMessage(window, WindowMessages::SysCommand, SystemCommands::Restore, 0);
    WS::GetWindowRect(window, rect);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.right, 310);
    // Default processing of Close destroys the window, so its handle is invalid afterwards.
    WS::SendMessage(window, WindowMessages::SysCommand, SystemCommands::Close, 0);
    EXPECT_FALSE(WS::IsWindow(window));
}

} // namespace
} // namespace GAME
