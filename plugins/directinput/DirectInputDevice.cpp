/*
 * Turns events fed from other threads into what the engine reads each frame. Feed appends to a
 * queue guarded by a mutex; Update takes the whole queue, and Collect sorts it into one list per
 * event kind while updating the held buttons and the mouse position. The getters read those
 * results by index until the next Update or Flush. Only the queue is locked, so all other state
 * relies on being used by one thread.
 */
#include "plugins/directinput/DirectInputDevice.h"

#include <utility>

namespace GAME::DirectInput {

bool DirectInputDevice::Initialize(EWindow* window, int arg1, int arg2)
{
    // Recorded before the result is decided, so a failed call counts too: Initialize(nullptr, 1,
    // 2) stores its arguments, raises the count and returns false.
    m_initializeArguments.window = window;
    m_initializeArguments.arg1 = arg1;
    m_initializeArguments.arg2 = arg2;
    ++m_initializeArguments.count;
    // Like the system's input, the device needs a window to attach to.
    return window != nullptr && m_initializeResult;
}

void DirectInputDevice::Feed(FedEvent const& event)
{
    std::lock_guard lock(m_pendingMutex);
    m_pending.push_back(event);
}

void DirectInputDevice::Update()
{
    std::vector<FedEvent> pending;
    {
        std::lock_guard lock(m_pendingMutex);
        pending.swap(m_pending);
    }
    // Emptied before the acquired check, so a released device reports no events; those just taken
    // from the queue are dropped, not saved for a later Acquire(true).
    m_buttonEvents.clear();
    m_mouseEvents.clear();
    m_joystickEvents.clear();
    // A device given back hears nothing until taken again.
    if (!m_acquired)
        return;
    for (FedEvent const& event : pending)
        Collect(event);
}

void DirectInputDevice::Collect(FedEvent const& event)
{
    if (auto const* button = std::get_if<ButtonEvent>(&event)) {
        m_buttonEvents.push_back(*button);
        // Events apply in feeding order: a press and release within one frame leave two listed
        // events, but the button ends up not held.
        SetHeld(button->button, button->released == 0);
    } else if (auto const* mouse = std::get_if<MouseEvent>(&event)) {
        m_mouseEvents.push_back(*mouse);
        m_mousePosition = Vec2(mouse->x, mouse->y);
        // The wheel has no held state; the other buttons with codes do.
        ButtonEvent asButton;
        mouse->ConvertToButtonEvent(asButton);
        // This range test, not the conversion's result, decides whether the held set changes.
        if (asButton.button >= ButtonMouseMiddle && asButton.button <= ButtonMouse8)
            SetHeld(asButton.button, asButton.released == 0);
    } else if (auto const* joystick = std::get_if<JoystickEvent>(&event)) {
        m_joystickEvents.push_back(*joystick);
        ButtonEvent asButton;
        if (joystick->ConvertToButtonEvent(asButton))
            SetHeld(asButton.button, asButton.released == 0);
    }
}

void DirectInputDevice::SetHeld(Button button, bool held)
{
    if (held)
        m_held.insert(button);
    else
        m_held.erase(button);
}

bool DirectInputDevice::IsButtonDown(Button button)
{
    return m_held.count(button) != 0;
}

InputDevice::ButtonEvent& DirectInputDevice::GetButtonEvent(ButtonEvent& event, int index)
{
    if (index >= 0 && size_t(index) < m_buttonEvents.size())
        event = m_buttonEvents[size_t(index)];
    // Refers to the caller's own event, which a bad index leaves unchanged.
    return event;
}

void DirectInputDevice::GetMouseEvent(MouseEvent& event, int index)
{
    if (index >= 0 && size_t(index) < m_mouseEvents.size())
        event = m_mouseEvents[size_t(index)];
}

InputDevice::JoystickEvent const& DirectInputDevice::GetJoystickEvent(int index)
{
    // Static, so the reference returned for a bad index stays valid after the call.
    static JoystickEvent const kNoEvent;
    if (index < 0 || size_t(index) >= m_joystickEvents.size())
        return kNoEvent;
    return m_joystickEvents[size_t(index)];
}

bool DirectInputDevice::GetButtonName(Button button, std::u16string& name)
{
    return GetDefaultButtonName(button, name);
}

bool DirectInputDevice::GetShortButtonName(Button button, std::u16string& name)
{
    return GetDefaultShortButtonName(button, name);
}

void DirectInputDevice::Acquire(bool acquire)
{
    m_acquired = acquire;
    // Releases fed while the device is given back are discarded by Update, so a button kept here
    // would stay held after reacquiring.
    if (!acquire)
        m_held.clear();
}

void DirectInputDevice::Flush()
{
    {
        std::lock_guard lock(m_pendingMutex);
        m_pending.clear();
    }
    m_buttonEvents.clear();
    m_mouseEvents.clear();
    m_joystickEvents.clear();
    m_held.clear();
}

} // namespace GAME::DirectInput
