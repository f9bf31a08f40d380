#pragma once

#include <cstdint>

namespace GAME {

// The input plug-in's interface and the event records that travel between the
// plug-in, the engine and the overlay widgets. The records are plain data; any
// thread may use its own copies.
class InputDevice
{
public:
    // Keyboard scan codes 1 to 83, then the engine's own codes for the other
    // keys, the mouse and the gamepad.
    enum Button : int32_t
    {
    };

    class ButtonEvent
    {
    public:
        virtual ~ButtonEvent() = default;
        char16_t const* GetText() const { return text; }

        Button button = Button(0);
        uint32_t released = 0; // 0 pressed, 1 released
        uint8_t modifiers[4] = {};
        char16_t text[10] = {}; // UTF-16, terminated
    };

    struct MouseEvent
    {
        int32_t type = 0;
        float x = 0.0f;
        float y = 0.0f;
        int32_t wheelDelta = 0;
        uint32_t words[2] = {}; // words[0] is 1 when a gamepad button stands in for the left button
        uint8_t modifiers[4] = {};
    };

    struct JoystickEvent
    {
        int32_t type = -1; // 0 stick movement, 1 to 16 the gamepad buttons
        uint8_t stickData[28] = {};
        uint8_t pressed = 0;
    };

    struct ControllerEvent
    {
        int32_t eventId = -1;
        float x = 0.0f; // analog bindings only; 0 for buttons
        float y = 0.0f;
        int32_t pressed = 0; // 1 press, 0 release
    };

    virtual ~InputDevice() = default;
};

} // namespace GAME
