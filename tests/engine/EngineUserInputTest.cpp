#include "engine/Engine.h"

#include "core/Clock.h"
#include "core/ObjectManager.h"
#include "core/TestClock.h"
#include "core/UniqueIdMap.h"
#include "engine/DisplayWidget.h"
#include "engine/InputDevice.h"
#include "engine/SteamControllerDevice.h"
#include "engine/Steamworks.h"
#include "engine/WinWindow.h"
#include "platform/DynamicLibrary.h"
#include "platform/SteamStandIn.h"
#include "platform/ThreadControl.h"
#include "plugins/directinput/DirectInputControl.h"
#include "tests/support/EngineStart.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GAME {
namespace {

// The stand-in module's feeding functions, resolved by name as a host would.
struct Feed
{
    // The casts hide the real signatures from the compiler, so these function types must be kept
    // in step with what the module exports.
    Feed()
    {
        DynamicLibrary::Handle library = DynamicLibrary::Load("directinput.dll");
        button = reinterpret_cast<DirectInputFeedButtonEventFunction>(
            DynamicLibrary::GetSymbol(library, "DirectInputFeedButtonEvent"));
        mouse = reinterpret_cast<DirectInputFeedMouseEventFunction>(
            DynamicLibrary::GetSymbol(library, "DirectInputFeedMouseEvent"));
        joystick = reinterpret_cast<DirectInputFeedJoystickEventFunction>(
            DynamicLibrary::GetSymbol(library, "DirectInputFeedJoystickEvent"));
    }

    DirectInputFeedButtonEventFunction button = nullptr;
    DirectInputFeedMouseEventFunction mouse = nullptr;
    DirectInputFeedJoystickEventFunction joystick = nullptr;
};

// Takes mouse events (the first widget) or records what reaches it.
class InputWidget : public DisplayWidget
{
public:
    explicit InputWidget(bool takesMouse) : m_takesMouse(takesMouse) {}
    void Render(GraphicsCanvas&) override {}
    // Keys are taken whatever the constructor was told, so a widget added later sees none of them.
    bool HandleKeyEvent(InputDevice::ButtonEvent const&) override
    {
        events.push_back("key");
        return true;
    }
    bool HandleMouseEvent(InputDevice::MouseEvent const&) override
    {
        events.push_back("mouse");
        return m_takesMouse;
    }
    // Joystick events are recorded but not taken, so they go on to the next widget as well.
    bool HandleJoystickEvent(InputDevice::JoystickEvent const&) override
    {
        events.push_back("joystick");
        return false;
    }
    bool HandleControllerEvent(InputDevice::ControllerEvent const& event) override
    {
        // A press with event id 4 is recorded as "controller 4 1". Whether it is then taken
        // depends on the same flag as for the mouse.
        events.push_back("controller " + std::to_string(event.eventId) + " " + std::to_string(event.pressed));
        return m_takesMouse;
    }

    std::vector<std::string> events;

private:
    bool m_takesMouse;
};

class EngineUserInput : public testing::Test
{
protected:
    void SetUp() override
    {
        // The thread's processor set is saved before the engine starts and restored after it shuts
        // down, so a change made in between does not reach later tests.
        m_affinity = GetCurrentThreadProcessors();
        // A fatal failure here makes googletest skip the test body, though TearDown still runs.
        ASSERT_TRUE(m_window.Initialize("Input", 0, 0, 640, 480, nullptr, EWindow::StyleFixed, nullptr));
        GAME::Test::SetEnginePaths(m_engine, m_dir.Path().string(), m_dir.Path().string());
    }
    void TearDown() override
    {
        Steamworks::Destroy();
        SteamStandIn::TurnOff();
        m_engine.Shutdown();
        SetCurrentThreadProcessors(m_affinity);
    }

    void Frame()
    {
        // Time moves only by this step, so each frame has a later game time than the one before
        // and input stamps can be told apart.
        m_clock.AdvanceMilliseconds(10);
        m_engine.Update(nullptr, nullptr, true, nullptr);
    }

    InputDevice::MouseEvent MouseMove(float x, float y)
    {
        InputDevice::MouseEvent event;
        event.type = InputDevice::MouseEvent::Move;
        event.x = x;
        event.y = y;
        return event;
    }

    // Members are destroyed in reverse order, so the engine goes before the window and folder it
    // was given, and the clock goes last. Keep that in mind when adding or moving members.
    TestClock m_clock;
    GAME::Test::TempDir m_dir;
    WinWindow m_window;
    GAME::Test::RecordingEngine m_engine;
    ProcessorSet m_affinity;
};

TEST_F(EngineUserInput, EventsReachTheWidgetsAndStampTheLastInputTime)
{
    GAME::Test::InitializeEngine(m_engine, nullptr, &m_window);
    ASSERT_NE(m_engine.GetInputDevice(), nullptr);
    EXPECT_TRUE(m_engine.Logged("Input Device initialized successfully."));
    InputWidget first(true);
    InputWidget second(false);
    m_engine.GetDisplay().AddWidget(&first);
    m_engine.GetDisplay().AddWidget(&second);
    Feed feed;
    InputDevice* device = m_engine.GetInputDevice();

    InputDevice::MouseEvent const move = MouseMove(5.0f, 6.0f);
    ASSERT_EQ(feed.mouse(device, &move), 1);
    Frame();
    int const moved = GetGameTime();
    // With no input the last input time is 0, so a game time of 0 would let the next check pass
    // with nothing stamped.
    EXPECT_GT(moved, 0);
    EXPECT_EQ(m_engine.GetLastUserInputTime(), moved);
    EXPECT_EQ(first.events, std::vector<std::string>{"mouse"});
    EXPECT_TRUE(second.events.empty());

    // A move to where the mouse already is reaches the widgets but is no
    // user input.
    ASSERT_EQ(feed.mouse(device, &move), 1);
    Frame();
    // The clock has moved on 10 milliseconds since the first move, so an unchanged stamp shows
    // that the repeated move was not counted.
    EXPECT_EQ(m_engine.GetLastUserInputTime(), moved);

    InputDevice::ButtonEvent key;
    key.button = InputDevice::Button(30);
    ASSERT_EQ(feed.button(device, &key), 1);
    InputDevice::JoystickEvent stick;
    stick.type = InputDevice::JoystickEvent::kStickMovement;
    ASSERT_EQ(feed.joystick(device, &stick), 1);
    Frame();
    EXPECT_GT(m_engine.GetLastUserInputTime(), moved);
    EXPECT_EQ(first.events, (std::vector<std::string>{"mouse", "mouse", "key", "joystick"}));
    // The first widget took both mouse moves and the key, so only the joystick event, which it
    // declined, came this far.
    EXPECT_EQ(second.events, std::vector<std::string>{"joystick"});
    EXPECT_FALSE(m_engine.IsUserIdle(1));

    // The widgets are locals whose addresses the display was given, while the engine lives on into
    // TearDown, so they are removed before they go out of scope.
    m_engine.GetDisplay().RemoveWidget(&first);
    m_engine.GetDisplay().RemoveWidget(&second);
}

TEST_F(EngineUserInput, SteamControllerEventsReachTheWidgetsOnlyWithTheClientRunning)
{
    GAME::Test::InitializeEngine(m_engine, nullptr, &m_window);
    ASSERT_NE(m_engine.GetInputDevice(), nullptr);
    InputWidget first(true);
    InputWidget second(false);
    m_engine.GetDisplay().AddWidget(&first);
    m_engine.GetDisplay().AddWidget(&second);

    // Off: the services cannot start and the frame's controller step is empty.
    EXPECT_FALSE(Steamworks::Get()->Initialize());
    Steamworks::Get()->Update(10);
    Frame();
    EXPECT_TRUE(first.events.empty());
    EXPECT_EQ(m_engine.GetLastUserInputTime(), 0);

    SteamStandInSettings settings;
    settings.controller.connected = true;
    settings.controller.actions = {{"jump", false, true, 0, 0, {}}};
    SteamStandIn::TurnOn(settings);
    ASSERT_TRUE(Steamworks::Get()->Initialize());
    Steamworks::Get()->ControllerGetDevice()->AddBinding(4, "jump", SteamControllerDevice::DigitalPress, -1, 0.0f);
    Steamworks::Get()->Update(10);
    Frame();
    EXPECT_EQ(first.events, std::vector<std::string>{"controller 4 1"});
    EXPECT_TRUE(second.events.empty());
    // The stamp equals this frame's time, so a controller press counts as user input just as a
    // mouse move does.
    EXPECT_EQ(m_engine.GetLastUserInputTime(), GetGameTime());

    m_engine.GetDisplay().RemoveWidget(&first);
    m_engine.GetDisplay().RemoveWidget(&second);
}

TEST_F(EngineUserInput, NoInputDeviceWithoutAWindowOrInEditorMode)
{
    struct Case
    {
        bool window;
        bool editor;
    };
    // The first case lacks only the window and the second differs only by editor mode, so each
    // condition is shown to be enough to leave out the device.
    for (Case const& test : {Case{false, false}, Case{true, true}}) {
        GAME::Test::InitializeEngine(m_engine, nullptr, test.window ? &m_window : nullptr, test.editor);
        EXPECT_EQ(m_engine.GetInputDevice(), nullptr);
        EXPECT_FALSE(m_engine.Logged("Input Device"));
        Frame();
        EXPECT_EQ(m_engine.GetLastUserInputTime(), 0);
        // Both rounds use the fixture's one engine, so it is shut down before the next round
        // initializes it again.
        m_engine.Shutdown();
    }
}

} // namespace
} // namespace GAME
