#pragma once

#include "core/Vec2.h"
#include "engine/InputDevice.h"

#include <mutex>
#include <set>
#include <variant>
#include <vector>

namespace GAME::DirectInput {

// The stand-in input device: instead of reading hardware it hands out the
// events a host or test fed it, a frame's worth per Update, and keeps the
// held buttons from them. Feeding may come from any thread; the InputDevice
// operations belong to the thread that drives the frame.
class DirectInputDevice : public InputDevice
{
public:
    bool Initialize(EWindow* window, int arg1, int arg2) override;
    void Update() override;
    bool IsButtonDown(Button button) override;
    int GetNumButtonEvents() override { return int(m_buttonEvents.size()); }
    ButtonEvent& GetButtonEvent(ButtonEvent& event, int index) override;
    int GetNumMouseEvents() override { return int(m_mouseEvents.size()); }
    void GetMouseEvent(MouseEvent& event, int index) override;
    unsigned GetNumJoystickEvents() override { return unsigned(m_joystickEvents.size()); }
    JoystickEvent const& GetJoystickEvent(int index) override;
    bool GetButtonName(Button button, std::u16string& name) override;
    bool GetShortButtonName(Button button, std::u16string& name) override;
    void GetMousePosition(Vec2& position) override { position = m_mousePosition; }
    void SetMousePosition(Vec2 const& position) override { m_mousePosition = position; }
    bool IsJoystickConnected() override { return m_joystickConnected; }
    void Acquire(bool acquire) override;
    void Flush() override;
    void SetJoystickDeadZone(float deadZone) override { m_joystickDeadZone = deadZone; }

    // The control interface's side.
    using FedEvent = std::variant<ButtonEvent, MouseEvent, JoystickEvent>;
    void Feed(FedEvent const& event);
    struct InitializeArguments
    {
        EWindow* window = nullptr;
        int arg1 = 0;
        int arg2 = 0;
        int count = 0;
    };
    InitializeArguments const& GetInitializeArguments() const { return m_initializeArguments; }
    void SetInitializeResult(bool result) { m_initializeResult = result; }
    void SetJoystickConnected(bool connected) { m_joystickConnected = connected; }
    float GetJoystickDeadZone() const { return m_joystickDeadZone; }

private:
    void Collect(FedEvent const& event);
    void SetHeld(Button button, bool held);

    std::mutex m_pendingMutex;
    std::vector<FedEvent> m_pending;

    std::vector<ButtonEvent> m_buttonEvents;
    std::vector<MouseEvent> m_mouseEvents;
    std::vector<JoystickEvent> m_joystickEvents;
    std::set<int32_t> m_held;
    Vec2 m_mousePosition;
    bool m_acquired = true;
    bool m_joystickConnected = false;
    float m_joystickDeadZone = 0.0f;
    bool m_initializeResult = true;
    InitializeArguments m_initializeArguments;
};

} // namespace GAME::DirectInput
