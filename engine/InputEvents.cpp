/*
 * Rewrites mouse and gamepad records as button events, and gamepad records as mouse events. The
 * codes of each kind follow the same order on both sides, so most conversions are a shift between
 * two ranges, and reordering either enum would break them. The caller's record is partly written
 * even when a conversion finds no match.
 */
#include "core/Vec2.h"
#include "engine/InputDevice.h"

#include <cstring>

namespace GAME {
namespace {

// The joystick event type of a gamepad button.
constexpr int32_t JoystickType(InputDevice::Button button)
{
    // ButtonGamepadUp gives 1 and ButtonGamepadA gives 165 - 153 + 1 = 13. Being constexpr, it can
    // serve in the case labels below.
    return button - InputDevice::ButtonGamepadUp + 1;
}

} // namespace

void InputDevice::MouseEvent::ConvertToButtonEvent(ButtonEvent& event) const
{
    std::memcpy(event.modifiers, modifiers, sizeof(modifiers));
    if (type >= MiddleDown && type <= Button8Down) {
        // Button4Down is 4, one past MiddleDown, so it becomes 147 + 1 = 148, ButtonMouse4. The
        // left and right buttons fall outside both ranges.
        event.button = Button(ButtonMouseMiddle + (type - MiddleDown));
        event.released = 0;
    } else if (type >= MiddleUp && type <= Button8Up) {
        event.button = Button(ButtonMouseMiddle + (type - MiddleUp));
        event.released = 1;
    } else if (type == WheelUp || type == WheelDown) {
        event.button = type == WheelUp ? ButtonWheelUp : ButtonWheelDown;
        event.released = 0;
    }
}

bool InputDevice::JoystickEvent::ConvertToButtonEvent(ButtonEvent& event) const
{
    // The two records have opposite senses: pressed is nonzero for a press, released is 0 for one.
    event.released = pressed ? 0 : 1;
    std::memset(event.modifiers, 0, sizeof(event.modifiers));
    if (type >= JoystickType(ButtonGamepadUp) && type <= JoystickType(ButtonGamepadY)) {
        event.button = Button(ButtonGamepadUp + (type - JoystickType(ButtonGamepadUp)));
        return true;
    }
    event.button = ButtonNone;
    return false;
}

bool InputDevice::JoystickEvent::ConvertToMouseEvent(MouseEvent& event, Vec2 const& position) const
{
    // Filled in before the type is looked at, so a false return still changes these fields but
    // leaves event.type as it was.
    event.x = position.x;
    event.y = position.y;
    event.wheelDelta = 0;
    event.gamepadClick = 0;
    event.reserved = 0;
    std::memset(event.modifiers, 0, sizeof(event.modifiers));

    constexpr int32_t kDpadUp = JoystickType(ButtonGamepadUp);
    constexpr int32_t kDpadDown = JoystickType(ButtonGamepadDown);
    switch (type) {
    case kStickMovement:
        event.type = MouseEvent::Move;
        return true;
    case kDpadUp:
    case kDpadDown:
        // A wheel step has no release, so only the press of the pad scrolls.
        if (!pressed)
            return false;
        event.type = type == kDpadUp ? MouseEvent::WheelUp : MouseEvent::WheelDown;
        event.wheelDelta = type == kDpadUp ? 100 : -100;
        return true;
    case JoystickType(ButtonGamepadRightThumb):
    case JoystickType(ButtonGamepadLeftBumper):
    case JoystickType(ButtonGamepadLeftTrigger):
    case JoystickType(ButtonGamepadA):
    case JoystickType(ButtonGamepadX):
        event.type = pressed ? MouseEvent::LeftDown : MouseEvent::LeftUp;
        event.gamepadClick = pressed ? 1 : 0;
        return true;
    default:
        return false;
    }
}

} // namespace GAME
