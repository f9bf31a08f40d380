#pragma once

#include <cstdint>
#include <string>

namespace GAME {

class EWindow;
struct Vec2;

// The input plug-in's interface and the event records that travel between the
// plug-in, the engine and the overlay widgets. The plug-in is the module
// "directinput.dll", loaded by name at start-up; the engine polls the device
// once a frame from its main thread. The records are plain data; any thread
// may use its own copies.
class InputDevice
{
public:
    // Keyboard scan codes 1 to 83, then the engine's own codes for the other
    // keys, the mouse and the gamepad. Codes without a name here are valid too.
    enum Button : int32_t
    {
        ButtonNone = 0,
        ButtonEscape = 1,
        ButtonKey1 = 2,
        ButtonKey2,
        ButtonKey3,
        ButtonKey4,
        ButtonKey5,
        ButtonKey6,
        ButtonKey7,
        ButtonKey8,
        ButtonKey9,
        ButtonKey0,
        ButtonMinus = 12,
        ButtonEquals = 13,
        ButtonBackspace = 14,
        ButtonTab = 15,
        ButtonQ = 16,
        ButtonW,
        ButtonE,
        ButtonR,
        ButtonT,
        ButtonY,
        ButtonU,
        ButtonI,
        ButtonO,
        ButtonP,
        ButtonLeftBracket = 26,
        ButtonRightBracket = 27,
        ButtonEnter = 28,
        ButtonLeftControl = 29,
        ButtonA = 30,
        ButtonS,
        ButtonD,
        ButtonF,
        ButtonG,
        ButtonH,
        ButtonJ,
        ButtonK,
        ButtonL,
        ButtonSemicolon = 39,
        ButtonApostrophe = 40,
        ButtonGrave = 41,
        ButtonLeftShift = 42,
        ButtonBackslash = 43,
        ButtonZ = 44,
        ButtonX,
        ButtonC,
        ButtonV,
        ButtonB,
        ButtonN,
        ButtonM,
        ButtonComma = 51,
        ButtonPeriod = 52,
        ButtonSlash = 53,
        ButtonRightShift = 54,
        ButtonNumpadMultiply = 55,
        ButtonLeftAlt = 56,
        ButtonSpace = 57,
        ButtonCapsLock = 58,
        ButtonF1 = 59,
        ButtonF2,
        ButtonF3,
        ButtonF4,
        ButtonF5,
        ButtonF6,
        ButtonF7,
        ButtonF8,
        ButtonF9,
        ButtonF10,
        ButtonNumLock = 69,
        ButtonScrollLock = 70,
        ButtonNumpad7 = 71,
        ButtonNumpad8 = 72,
        ButtonNumpad9 = 73,
        ButtonNumpadMinus = 74,
        ButtonNumpad4 = 75,
        ButtonNumpad5 = 76,
        ButtonNumpad6 = 77,
        ButtonNumpadPlus = 78,
        ButtonNumpad1 = 79,
        ButtonNumpad2 = 80,
        ButtonNumpad3 = 81,
        ButtonNumpad0 = 82,
        ButtonNumpadPeriod = 83,
        ButtonNumpadEnter = 106,
        ButtonRightControl = 107,
        ButtonNumpadDivide = 116,
        ButtonRightAlt = 118,
        ButtonPause = 119,
        ButtonHome = 120,
        ButtonUp = 121,
        ButtonPageUp = 122,
        ButtonLeft = 123,
        ButtonRight = 124,
        ButtonEnd = 125,
        ButtonDown = 126,
        ButtonPageDown = 127,
        ButtonInsert = 128,
        ButtonDelete = 129,
        ButtonLeftWindows = 130,
        ButtonRightWindows = 131,
        ButtonWheelUp = 145,
        ButtonWheelDown = 146,
        ButtonMouseMiddle = 147,
        ButtonMouse4 = 148,
        ButtonMouse5,
        ButtonMouse6,
        ButtonMouse7,
        ButtonMouse8,
        ButtonGamepadUp = 153,
        ButtonGamepadDown,
        ButtonGamepadLeft,
        ButtonGamepadRight,
        ButtonGamepadStart,
        ButtonGamepadBack,
        ButtonGamepadLeftThumb,
        ButtonGamepadRightThumb,
        ButtonGamepadLeftBumper,
        ButtonGamepadRightBumper,
        ButtonGamepadLeftTrigger,
        ButtonGamepadRightTrigger,
        ButtonGamepadA,
        ButtonGamepadB,
        ButtonGamepadX,
        ButtonGamepadY = 168,
    };

    class ButtonEvent
    {
    public:
        virtual ~ButtonEvent() = default;
        char16_t const* GetText() const { return text; }

        Button button = ButtonNone;
        uint32_t released = 0; // 0 pressed, 1 released
        uint8_t modifiers[4] = {};
        char16_t text[10] = {}; // UTF-16, terminated
    };

    struct MouseEvent
    {
        enum Type : int32_t
        {
            Move = 0,
            LeftDown = 1,
            RightDown = 2,
            MiddleDown = 3,
            Button4Down = 4,
            Button5Down,
            Button6Down,
            Button7Down,
            Button8Down,
            LeftUp = 9,
            RightUp = 10,
            MiddleUp = 11,
            Button4Up = 12,
            Button5Up,
            Button6Up,
            Button7Up,
            Button8Up,
            WheelUp = 17,
            WheelDown = 18,
        };

        // Mouse buttons 3 to 8 as buttons; the wheel as a press of its
        // button. Other types leave the button and its state as they are.
        void ConvertToButtonEvent(ButtonEvent& event) const;

        int32_t type = Move;
        float x = 0.0f;
        float y = 0.0f;
        int32_t wheelDelta = 0;
        uint32_t gamepadClick = 0; // 1 when a gamepad button stands in for the left button
        uint32_t reserved = 0;
        uint8_t modifiers[4] = {};
    };

    struct JoystickEvent
    {
        // 0 stick movement; 1 to 16 the gamepad buttons in the order of
        // ButtonGamepadUp to ButtonGamepadY.
        static constexpr int32_t kStickMovement = 0;

        // The gamepad button's code; false (button 0) for other types.
        bool ConvertToButtonEvent(ButtonEvent& event) const;
        // The gamepad driving the pointer at `position`: the stick moves it,
        // up and down scroll, the thumbs, the left bumper and trigger, A and X
        // click. False when the event means nothing to a mouse.
        bool ConvertToMouseEvent(MouseEvent& event, Vec2 const& position) const;

        int32_t type = -1;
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

    using CreateFunction = InputDevice* (*)();
    using DestroyFunction = void (*)(InputDevice*& device);

    virtual ~InputDevice() = default;

    // The engine passes its window and 256, 256.
    virtual bool Initialize(EWindow* window, int arg1, int arg2) = 0;
    // Polls the devices and collects this frame's events.
    virtual void Update() = 0;
    virtual bool IsButtonDown(Button button) = 0;
    virtual int GetNumButtonEvents() = 0;
    virtual ButtonEvent& GetButtonEvent(ButtonEvent& event, int index) = 0;
    virtual int GetNumMouseEvents() = 0;
    virtual void GetMouseEvent(MouseEvent& event, int index) = 0;
    virtual unsigned GetNumJoystickEvents() = 0;
    virtual JoystickEvent const& GetJoystickEvent(int index) = 0;
    // The rest is for hosts; the engine never calls it.
    virtual bool GetButtonName(Button button, std::u16string& name) = 0;
    virtual bool GetShortButtonName(Button button, std::u16string& name) = 0;
    virtual void GetMousePosition(Vec2& position) = 0;
    virtual void SetMousePosition(Vec2 const& position) = 0;
    virtual bool IsJoystickConnected() = 0;
    // Takes or gives back the devices; a device given back reports nothing.
    virtual void Acquire(bool acquire) = 0;
    // Forgets every pending and collected event and every held button.
    virtual void Flush() = 0;
    virtual void SetJoystickDeadZone(float deadZone) = 0;

    // Loads "directinput.dll" and makes its device; null when the module or
    // one of its exports "CreateInputDevice" and "DestroyInputDevice" is
    // missing (the engine then runs without input). The module stays loaded.
    static InputDevice* Create();
    // The same with another module, for tools and tests.
    static InputDevice* CreateFromLibrary(char const* libraryName);
    // Destroys the device through its module and forgets the module's functions.
    static void Destroy(InputDevice*& device);

    static CreateFunction createImpl;
    static DestroyFunction destroyImpl;

protected:
    // The names of the mouse and gamepad buttons (codes 145 to 168).
    static bool GetDefaultButtonName(Button button, std::u16string& name);
    // The two-letter names of the keys that have one, and of the mouse and
    // gamepad buttons.
    static bool GetDefaultShortButtonName(Button button, std::u16string& name);
};

} // namespace GAME
