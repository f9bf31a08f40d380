/*
 * Default input handlers that decline every event, so a widget overrides just the kinds it wants
 * and the rest pass on.
 */
#include "engine/DisplayWidget.h"

namespace GAME {

bool DisplayWidget::HandleKeyEvent(InputDevice::ButtonEvent const&)
{
    return false;
}

bool DisplayWidget::HandleMouseEvent(InputDevice::MouseEvent const&)
{
    return false;
}

bool DisplayWidget::HandleJoystickEvent(InputDevice::JoystickEvent const&)
{
    return false;
}

bool DisplayWidget::HandleControllerEvent(InputDevice::ControllerEvent const&)
{
    return false;
}

} // namespace GAME
