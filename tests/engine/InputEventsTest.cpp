/*
 * Checks how mouse and joystick events are turned into button events, and joystick events into
 * pointer events. Each test runs through a set of type codes, fills the target event with values a
 * correct conversion would not leave by accident, converts it, and compares the fields one by one.
 * That prefill is what tells a field left alone from a field written with its default. Mouse to
 * button leaves button and state alone for a type it does not know, while the joystick conversions
 * still clear or write fields when they return false.
 */
#include "core/Vec2.h"
#include "engine/InputDevice.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

using Button = InputDevice::Button;

TEST(MouseEventTest, ConvertToButtonEventFollowsTheTypeTable)
{
    struct Case
    {
        int32_t type;
        // In a row with -1 the released column is not compared; the test expects the prefilled
        // state instead.
        int32_t button; // -1: unchanged
        uint32_t released;
    };
    Case const cases[] = {
        {0, -1, 0},   {1, -1, 0},   {2, -1, 0},   {3, 147, 0},  {4, 148, 0},  {8, 152, 0}, {9, -1, 0},  {10, -1, 0},
        {11, 147, 1}, {12, 148, 1}, {16, 152, 1}, {17, 145, 0}, {18, 146, 0}, {19, -1, 0}, {-1, -1, 0},
    };
    for (Case const& test : cases) {
        InputDevice::MouseEvent mouse;
        mouse.type = test.type;
        mouse.modifiers[0] = 1;
        mouse.modifiers[3] = 9;
        InputDevice::ButtonEvent event;
        // Starts from ButtonEscape so that the rows with -1 can show the button was not written.
        event.button = InputDevice::ButtonEscape;
        // A state that only the conversion changes.
        event.released = test.button == -1 ? 1 : 1 - test.released;
        // The state starts opposite to the expected one: type 11 starts at 0 and must become 1,
        // type 3 starts at 1 and must become 0. The rows with -1 start at 1 and must stay there.
        mouse.ConvertToButtonEvent(event);
        if (test.button == -1) {
            EXPECT_EQ(event.button, InputDevice::ButtonEscape) << test.type;
            EXPECT_EQ(event.released, 1u) << test.type;
        } else {
            EXPECT_EQ(event.button, test.button) << test.type;
            EXPECT_EQ(event.released, test.released) << test.type;
        }
        EXPECT_EQ(event.modifiers[0], 1) << "modifiers are copied whatever the type";
        EXPECT_EQ(event.modifiers[3], 9);
    }
}

TEST(JoystickEventTest, ConvertToButtonEventGivesTheGamepadCodes)
{
    for (int32_t type = -1; type <= 18; ++type) {
        for (bool pressed : {false, true}) {
            InputDevice::JoystickEvent joystick;
            joystick.type = type;
            joystick.pressed = pressed ? 1 : 0;
            InputDevice::ButtonEvent event;
            event.button = InputDevice::ButtonEscape;
            event.modifiers[2] = 5;
            bool const converted = joystick.ConvertToButtonEvent(event);
            // The loop runs one past the lower end and two past the upper end of the valid range.
            // Type 1 gives 153 and type 16 gives 168; for the others the button is set to 0, not
            // left at ButtonEscape.
            bool const isButton = type >= 1 && type <= 16;
            EXPECT_EQ(converted, isButton) << type;
            EXPECT_EQ(event.button, isButton ? 152 + type : 0) << type;
            // The state is the inverse of pressed and is written even when the conversion returns
            // false.
            EXPECT_EQ(event.released, pressed ? 0u : 1u) << type;
            EXPECT_EQ(event.modifiers[2], 0);
        }
    }
}

TEST(JoystickEventTest, ConvertToMouseEventDrivesThePointer)
{
    struct Case
    {
        int32_t type;
        bool pressed;
        bool converted;
        // A value of -7 is the prefilled type, so it marks a row whose type must stay unwritten.
        int32_t mouseType;
        int32_t wheelDelta;
        uint32_t gamepadClick;
    };
    using Mouse = InputDevice::MouseEvent;
    Case const cases[] = {
        {0, false, true, Mouse::Move, 0, 0},
        {1, true, true, Mouse::WheelUp, 100, 0},
        {1, false, false, -7, 0, 0},
        {2, true, true, Mouse::WheelDown, -100, 0},
        {2, false, false, -7, 0, 0},
        {8, true, true, Mouse::LeftDown, 0, 1},
        {8, false, true, Mouse::LeftUp, 0, 0},
        {9, true, true, Mouse::LeftDown, 0, 1},
        {11, true, true, Mouse::LeftDown, 0, 1},
        {13, true, true, Mouse::LeftDown, 0, 1},
        {13, false, true, Mouse::LeftUp, 0, 0},
        {15, true, true, Mouse::LeftDown, 0, 1},
        {3, true, false, -7, 0, 0},
        {10, true, false, -7, 0, 0},
        {14, true, false, -7, 0, 0},
        {16, true, false, -7, 0, 0},
        {-1, true, false, -7, 0, 0},
    };
    for (Case const& test : cases) {
        InputDevice::JoystickEvent joystick;
        joystick.type = test.type;
        joystick.pressed = test.pressed ? 1 : 0;
        Mouse event;
        event.type = -7;
        event.wheelDelta = 55;
        event.gamepadClick = 3;
        event.reserved = 4;
        event.modifiers[1] = 8;
        // A refused conversion still writes everything but the type. For type 3 the call returns
        // false and type stays -7, yet wheelDelta goes from 55 to 0, gamepadClick from 3 to 0, and
        // the position becomes the one passed in.
        EXPECT_EQ(joystick.ConvertToMouseEvent(event, Vec2(31.0f, 64.5f)), test.converted) << test.type;
        EXPECT_EQ(event.type, test.mouseType) << test.type << " " << test.pressed;
        EXPECT_EQ(event.wheelDelta, test.wheelDelta) << test.type;
        EXPECT_EQ(event.gamepadClick, test.gamepadClick) << test.type;
        EXPECT_EQ(event.reserved, 0u);
        EXPECT_EQ(event.modifiers[1], 0);
        EXPECT_EQ(event.x, 31.0f);
        EXPECT_EQ(event.y, 64.5f);
    }
}

} // namespace
} // namespace GAME
