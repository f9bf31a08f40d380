/*
 * Checks HwndWindow, which wraps a window that the host made and pumps itself. The fixture plays
 * the host: it registers a class, creates the window and later removes both. The tests wrap that
 * handle and compare what the wrapper reports with what WindowSystem says about the window itself.
 */
#include "engine/HwndWindow.h"

#include "engine/WindowEventHandler.h"
#include "platform/WindowSystem.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

namespace WS = WindowSystem;

// A window the host made and pumps itself.
class HwndWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WS::WindowClass hostClass;
        hostClass.name = kClassName;
        hostClass.procedure = &WS::DefaultWindowProcedure;
        WS::RegisterClass(hostClass);
        hostWindow =
            WS::CreateWindow(0, kClassName, "host", WindowStyles::OverlappedWindow, 50, 60, 816, 639, nullptr, nullptr);
        ASSERT_NE(hostWindow, nullptr);
    }
    void TearDown() override
    {
        // The window goes before its class, and the queue is drained last so that leftover
        // messages do not reach the next test.
        WS::DestroyWindow(hostWindow);
        WS::UnregisterClass(kClassName);
        WindowMessage message;
        while (WS::PeekMessage(message)) {
        }
    }

    static constexpr char const* kClassName = "Host Window";
    WindowHandle hostWindow = nullptr;
};

TEST_F(HwndWindowTest, TheHostKeepsPumpingAndOwningItsWindow)
{
    HwndWindow window(hostWindow);
    // The caption and style passed here have no effect: the window keeps its title, and the style
    // reads as fixed although borderless was asked for.
    EXPECT_TRUE(window.Initialize("ignored", 0, 0, 1, 1, nullptr, EWindow::StyleBorderless, nullptr));
    EXPECT_EQ(WS::GetWindowText(hostWindow), "host");
    EXPECT_EQ(window.GetSystemWindow(), hostWindow);
    EXPECT_EQ(window.GetStyle(), EWindow::StyleFixed);

    WS::PostMessage(hostWindow, WindowMessages::KeyDown, VirtualKeys::Space, 0);
    EXPECT_TRUE(window.ProcessMessages());
    WindowMessage message;
    ASSERT_TRUE(WS::PeekMessage(message)) << "the host's messages stay for the host";
    EXPECT_EQ(message.message, WindowMessages::KeyDown);

    // Close posts Quit with exit code 0 to the host's queue. ProcessMessages still answers true
    // afterwards, as ending the loop is up to the host.
    window.Close();
    ASSERT_TRUE(WS::PeekMessage(message));
    EXPECT_EQ(message.message, WindowMessages::Quit);
    EXPECT_EQ(message.wParam, 0u);
    EXPECT_TRUE(window.ProcessMessages());
}

TEST_F(HwndWindowTest, SizesAreMeasuredFromTheWindowAndNothingIsStored)
{
    HwndWindow window(hostWindow);
    EXPECT_EQ(window.GetWidth(), 816);
    EXPECT_EQ(window.GetHeight(), 639);
    // The outer width is 816 and the frame takes 16 of it, which leaves 800 for the client area.
    EXPECT_EQ(window.GetClientWidth(), 800);
    EXPECT_EQ(window.GetX(), 50);

    // SetSize takes the size of the client area, while GetWidth and GetHeight include the frame.
    window.SetSize(1024, 768, EWindow::StyleFixed);
    // Visible is masked out, so the comparison covers the other style bits only.
    EXPECT_EQ(WS::GetStyle(hostWindow) & ~WindowStyles::Visible, 0x00CA0000u);
    EXPECT_EQ(window.GetClientWidth(), 1024);
    EXPECT_EQ(window.GetClientHeight(), 768);
    EXPECT_EQ(window.GetStyle(), EWindow::StyleFixed);
    EXPECT_EQ(window.GetX(), 50) << "resizing does not move";

    window.Center();
    // Centring uses the outer size on a screen of 1920 by 1080.
    EXPECT_EQ(window.GetX(), (1920 - window.GetWidth()) / 2);
    EXPECT_EQ(window.GetY(), (1080 - window.GetHeight()) / 2);
}

TEST_F(HwndWindowTest, SharedOperationsActOnTheHostsWindow)
{
    HwndWindow window(hostWindow);
    window.SetCaption("renamed");
    EXPECT_EQ(WS::GetWindowText(hostWindow), "renamed");
    EXPECT_FALSE(window.IsActive());
    window.Show(true);
    window.Activate();
    EXPECT_TRUE(window.IsActive());
    window.Show(false);
    EXPECT_FALSE(window.IsActive());
    window.Maximize();
    EXPECT_TRUE(WS::IsMaximized(hostWindow));
    window.Minimize();
    EXPECT_TRUE(WS::IsMinimized(hostWindow));
    window.SetTopmost(true);
    EXPECT_TRUE(WS::IsTopmost(hostWindow));

    // One entry differs from zero, so reading it back from the device shows that this ramp was
    // applied.
    GammaRamp ramp{};
    ramp.green[7] = 1234;
    window.SetGammaRamp(&ramp);
    GammaRamp device;
    ASSERT_TRUE(WS::GetDeviceGammaRamp(hostWindow, device));
    EXPECT_EQ(device.green[7], 1234);
}

} // namespace
} // namespace GAME
