#include "engine/SteamControllerDevice.h"

#include "core/Clock.h"
#include "core/TestClock.h"
#include "engine/Steamworks.h"
#include "platform/SteamStandIn.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace GAME {
namespace {

using Device = SteamControllerDevice;

class SteamControllerDeviceTest : public testing::Test
{
protected:
    // A connected controller with two sets, four digital actions and a stick.
    void SetUp() override
    {
        SteamStandInSettings settings;
        settings.controller.connected = true;
        settings.controller.actionSets = {"menu", "game"};
        // Each row reads name, analog or not, held or not, x, y and the glyph origins. Origin 39
        // of "fire" has no picture, which the glyph test relies on.
        settings.controller.actions = {
            {"press", false, false, 0, 0, {}}, {"pressrelease", false, false, 0, 0, {}},
            {"held", false, false, 0, 0, {}},  {"fire", false, false, 0, 0, {1, 39, 26}},
            {"move", true, false, 0, 0, {29}},
        };
        SteamStandIn::TurnOn(settings);
        m_steam = Steamworks::Get();
        ASSERT_TRUE(m_steam->Initialize());
        // A borrowed pointer: there is no device before Initialize has succeeded, and this one
        // must not be used once Steamworks is shut down or destroyed.
        m_device = m_steam->ControllerGetDevice();
        ASSERT_NE(m_device, nullptr);
    }
    void TearDown() override
    {
        // Steamworks goes first, while the client it talks to is still on.
        Steamworks::Destroy();
        SteamStandIn::TurnOff();
    }

    // One frame of `milliseconds`, on the engine clocks and the device.
    std::vector<InputDevice::ControllerEvent> Frame(int milliseconds = 16)
    {
        // The order matters: the engine's time must have moved before the device is updated, or
        // the pause after a set switch would be measured with the previous frame's time.
        m_clock.AdvanceMilliseconds(milliseconds);
        UpdateTime();
        m_steam->Update(milliseconds);
        return m_device->GetEvents();
    }

    // The statistics lines added since `from` lines.
    std::vector<std::string> LinesSince(size_t from) const
    {
        // `from` must not exceed the number of lines so far; callers take it from the same list
        // just before the frame.
        std::vector<std::string> const lines = m_engine.StatisticLines();
        return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end());
    }

    TestClock m_clock;
    GAME::Test::RecordingEngine m_engine;
    Steamworks* m_steam = nullptr;
    Device* m_device = nullptr;
};

// Event id, x, y, pressed.
using Events = std::vector<std::tuple<int, float, float, int>>;

// Tuples compare as a whole, so one EXPECT_EQ checks ids, axes, pressed flags and the order of
// events.
Events Flatten(std::vector<InputDevice::ControllerEvent> const& events)
{
    Events flat;
    for (InputDevice::ControllerEvent const& event : events)
        flat.emplace_back(event.eventId, event.x, event.y, event.pressed);
    return flat;
}

// The same button course gives three results: a press binding reports the first update alone, a
// press-release binding the first and the fourth, and a held binding each update while the button
// is down. The set index -1 ties a binding to no particular set.
TEST_F(SteamControllerDeviceTest, DigitalKindsTurnHeldButtonsIntoTheirEvents)
{
    m_device->AddBinding(10, "press", Device::DigitalPress, -1, 0.0f);
    m_device->AddBinding(11, "pressrelease", Device::DigitalPressRelease, -1, 0.0f);
    m_device->AddBinding(12, "held", Device::DigitalHeld, -1, 0.0f);
    EXPECT_TRUE(Frame().empty());
    EXPECT_TRUE(m_device->IsConnected());

    // Held for three updates, then let go for two.
    std::vector<Events> updates;
    for (int update = 0; update < 5; ++update) {
        bool const down = update < 3;
        for (char const* action : {"press", "pressrelease", "held"})
            SteamStandIn::SetAction(action, down);
        updates.push_back(Flatten(Frame()));
    }
    std::vector<Events> const expected = {
        {{10, 0.0f, 0.0f, 1}, {11, 0.0f, 0.0f, 1}, {12, 0.0f, 0.0f, 1}},
        {{12, 0.0f, 0.0f, 1}},
        {{12, 0.0f, 0.0f, 1}},
        {{11, 0.0f, 0.0f, 0}},
        {},
    };
    EXPECT_EQ(updates, expected);
}

// Times count from the switch. The press at 0 ms, the release at 50 ms and the press at 100 ms
// give no event; the release at 116 ms does. The stick is reported in each of these frames, and
// its binding to set -1 stays active after the switch.
TEST_F(SteamControllerDeviceTest, DigitalEventsPauseForAFifthOfASecondAfterASetSwitchWhileTheStickGoesOn)
{
    EXPECT_EQ(m_device->AddActionSet("menu"), 0u);
    EXPECT_EQ(m_device->AddActionSet("game"), 1u);
    m_device->AddBinding(1, "fire", Device::DigitalPressRelease, 1, 0.0f);
    m_device->AddBinding(2, "move", Device::Analog, -1, 0.0f);
    SteamStandIn::SetAction("move", false, 0.5f, 0.25f);
    Frame();

    m_device->SetActionSet(1);
    SteamStandIn::SetAction("fire", true);
    Events const stickOnly = {{2, 0.5f, 0.25f, 0}};
    EXPECT_EQ(Flatten(Frame(0)), stickOnly);
    // The client is given the set's handle, not the device's index: "game" has index 1 and handle
    // 2.
    EXPECT_EQ(SteamStandIn::GetRecord().activeActionSet, 2u);
    SteamStandIn::SetAction("fire", false);
    EXPECT_EQ(Flatten(Frame(50)), stickOnly);
    // The press at the 100 ms mark is still quiet, but it is tracked: its
    // release afterwards is heard.
    SteamStandIn::SetAction("fire", true);
    EXPECT_EQ(Flatten(Frame(50)), stickOnly);
    SteamStandIn::SetAction("fire", false);
    EXPECT_EQ(Flatten(Frame()), (Events{{1, 0.0f, 0.0f, 0}, {2, 0.5f, 0.25f, 0}}));

    // Setting the current set again is no switch.
    m_device->SetActionSet(1);
    // No time passes in this frame, so a new pause would swallow the press.
    SteamStandIn::SetAction("fire", true);
    EXPECT_EQ(Flatten(Frame(0)), (Events{{1, 0.0f, 0.0f, 1}, {2, 0.5f, 0.25f, 0}}));
}

// The dead zone works on each axis by itself: with 0.2, x = 0.1 becomes 0 while y = -0.5 passes
// unscaled. The whole deflection is about 0.51, so a round dead zone would have kept x.
TEST_F(SteamControllerDeviceTest, TheDeadZoneAppliesToTheEventWhileTheDebugLineShowsTheRawValue)
{
    m_device->AddBinding(7, "move", Device::Analog, -1, 0.2f);
    m_device->AddBinding(8, "fire", Device::DigitalPress, -1, 0.0f);
    SteamStandIn::SetAction("move", false, 0.1f, -0.5f);
    SteamStandIn::SetAction("fire", true);
    m_engine.SetControllerDebugging(true);
    size_t const before = m_engine.StatisticLines().size();
    EXPECT_EQ(Flatten(Frame()), (Events{{7, 0.0f, -0.5f, 0}, {8, 0.0f, 0.0f, 1}}));
    // The button line already shows prev 1 on the very update that reports the press, so it is
    // written after the new state has been stored.
    EXPECT_EQ(LinesSince(before),
              (std::vector<std::string>{"Controller: Connected", "DisconnectTimer: 5000", "CurrentSet: -1",
                                        "[-1] Binding move: 0.100000, -0.500000", "[-1] Binding fire: 1 (prev 1)"}));
    m_engine.SetControllerDebugging(false);
    size_t const quiet = m_engine.StatisticLines().size();
    Frame();
    EXPECT_EQ(m_engine.StatisticLines().size(), quiet);
}

TEST_F(SteamControllerDeviceTest, GlyphsComeFromTheFirstBindingOfAnEventId)
{
    m_device->AddActionSet("game");
    EXPECT_EQ(m_device->AddBinding(5, "fire", Device::DigitalPress, 0, 0.0f), 0);
    EXPECT_EQ(m_device->AddBinding(5, "move", Device::Analog, 0, 0.0f), 1);
    // One update lets the device find its controller before glyphs are asked for.
    Frame();

    // Glyphs are appended, so "kept" survives. Event 5 uses its first binding, "fire" with origins
    // 1, 39 and 26: 1 and 26 give a path, 39 is left out, and origin 29 of "move" never shows.
    // Event 6 has no binding and adds nothing.
    std::vector<std::string> glyphs = {"kept"};
    m_device->GetGlyphs(0, 5, false, glyphs);
    m_device->GetGlyphs(0, 5, true, glyphs);
    m_device->GetGlyphs(0, 6, false, glyphs);
    EXPECT_EQ(glyphs, (std::vector<std::string>{
                          "kept", "ui/hud/gamepad/button_a.tex", "ui/hud/gamepad/trigger_l_click.tex",
                          "ui/hud/gamepad/large/button_a.tex", "ui/hud/gamepad/large/trigger_l_click.tex"}));
}

TEST_F(SteamControllerDeviceTest, GlyphPathsCoverOriginsOneToThirtyEight)
{
    struct Case
    {
        int32_t origin;
        char const* path;
    };
    // The cases take the ends of the runs of origins and the values just outside, where the path
    // is empty. Origins 35 and 38 share one picture.
    Case const cases[] = {
        {0, ""},
        {1, "ui/hud/gamepad/button_a.tex"},
        {8, "ui/hud/gamepad/grip_r.tex"},
        {10, "ui/hud/gamepad/button_select.tex"},
        {17, "ui/hud/gamepad/pad_l_dpad_e.tex"},
        {18, "ui/hud/gamepad/pad_r_touch.tex"},
        {24, "ui/hud/gamepad/pad_r_dpad_e.tex"},
        {25, "ui/hud/gamepad/trigger_l_pull.tex"},
        {28, "ui/hud/gamepad/trigger_r_click.tex"},
        {29, "ui/hud/gamepad/stick_move.tex"},
        {34, "ui/hud/gamepad/stick_dpad_e.tex"},
        {35, "ui/hud/gamepad/gyro.tex"},
        {38, "ui/hud/gamepad/gyro.tex"},
        {39, ""},
        {-1, ""},
    };
    for (Case const& test : cases)
        EXPECT_EQ(Device::GetGlyphPath(test.origin, false), test.path) << test.origin;
    EXPECT_EQ(Device::GetGlyphPath(12, true), "ui/hud/gamepad/large/pad_l_swipe.tex");
}

TEST_F(SteamControllerDeviceTest, NothingAfterADisconnectUntilTheControllerIsBack)
{
    m_device->AddBinding(2, "move", Device::Analog, -1, 0.0f);
    m_device->AddBinding(3, "fire", Device::DigitalHeld, -1, 0.0f);
    SteamStandIn::SetAction("move", false, 0.5f, 0.5f);
    SteamStandIn::SetAction("fire", true);
    // This frame connects the controller and sets the disconnect timer to 5000; the two frames
    // after the unplugging use up 4000 and 1000 of it.
    EXPECT_EQ(Frame().size(), 2u);

    SteamStandIn::SetControllerConnected(false);
    // The check comes only every 5000 units.
    Frame(4000);
    EXPECT_TRUE(m_device->IsConnected());
    Frame(1000);
    EXPECT_FALSE(m_device->IsConnected());
    m_engine.SetControllerDebugging(true);
    size_t const before = m_engine.StatisticLines().size();
    EXPECT_TRUE(Frame().empty());
    // The reconnect timer counts on from 0, so one 16 ms frame leaves -16.
    EXPECT_EQ(LinesSince(before), (std::vector<std::string>{"Controller: Disconnected", "ReconnectTimer: -16"}));
    m_engine.SetControllerDebugging(false);
    for (int update = 0; update < 3; ++update)
        EXPECT_TRUE(Frame().empty());

    SteamStandIn::SetControllerConnected(true);
    // The controller is found in the first update after its return, without another wait of 5000.
    EXPECT_EQ(Frame().size(), 2u);
    EXPECT_TRUE(m_device->IsConnected());
}

TEST_F(SteamControllerDeviceTest, WithoutTheClientTheDeviceStaysDisconnectedAndQuiet)
{
    // SetUp has started the client, so it is taken down here and m_device must not be touched any
    // more. TearDown repeats both calls, which must therefore bear being made twice.
    Steamworks::Destroy();
    SteamStandIn::TurnOff();
    SteamControllerDevice device;
    device.AddActionSet("game");
    device.AddBinding(1, "move", Device::Analog, -1, 0.0f);
    device.SetActionSet(0);
    for (int update = 0; update < 3; ++update) {
        // Steps of 5000 use up a whole connection check interval each time.
        device.Update(5000);
        EXPECT_TRUE(device.GetEvents().empty());
    }
    EXPECT_FALSE(device.IsConnected());
    std::vector<std::string> glyphs;
    device.GetGlyphs(0, 1, false, glyphs);
    EXPECT_TRUE(glyphs.empty());
}

} // namespace
} // namespace GAME
