#pragma once

#include "engine/InputDevice.h"

namespace GAME {

class GraphicsCanvas;

// An overlay on the engine's display: the host's screens and the engine's
// debug overlays. The display does not own its widgets; a concrete widget is
// deleted through its own type, so the destructor here is protected. Main
// thread only.
class DisplayWidget
{
public:
    // Milliseconds of machine time since the previous display update.
    virtual void Update(int elapsed) { (void)elapsed; }
    virtual void Render(GraphicsCanvas& canvas) = 0;
    // Each returns true when the widget takes the event, which then goes no
    // further.
    virtual bool HandleKeyEvent(InputDevice::ButtonEvent const& event);
    virtual bool HandleMouseEvent(InputDevice::MouseEvent const& event);
    virtual bool HandleJoystickEvent(InputDevice::JoystickEvent const& event);
    virtual bool HandleControllerEvent(InputDevice::ControllerEvent const& event);

protected:
    DisplayWidget() = default;
    ~DisplayWidget() = default;
    DisplayWidget(DisplayWidget const&) = default;
    DisplayWidget& operator=(DisplayWidget const&) = default;
};

} // namespace GAME
