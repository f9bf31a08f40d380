#include "engine/Display.h"

#include "core/Clock.h"
#include "engine/DisplayWidget.h"
#include "graphics/GraphicsCanvas.h"

#include <algorithm>

namespace GAME {

Display::Display() : m_lastUpdateTime(static_cast<int32_t>(GetMachineTime())) {}

void Display::AddWidget(DisplayWidget* widget)
{
    m_widgets.push_back(widget);
}

void Display::RemoveWidget(DisplayWidget* widget)
{
    auto const found = std::find(m_widgets.begin(), m_widgets.end(), widget);
    if (found == m_widgets.end())
        return;
    int32_t const index = static_cast<int32_t>(found - m_widgets.begin());
    m_widgets.erase(found);
    // Removing the updating widget or one before it shifts the rest down by
    // one; stepping back keeps the update loop on the widget that followed.
    if (index <= m_updateIndex)
        --m_updateIndex;
}

template <class Event> bool Display::Offer(bool (DisplayWidget::*handler)(Event const&), Event const& event)
{
    // By index: a handler may add or remove widgets.
    for (size_t i = 0; i < m_widgets.size(); ++i) {
        if ((m_widgets[i]->*handler)(event))
            return true;
    }
    return false;
}

bool Display::HandleKeyEvent(InputDevice::ButtonEvent const& event)
{
    return Offer(&DisplayWidget::HandleKeyEvent, event);
}

bool Display::HandleMouseEvent(InputDevice::MouseEvent const& event)
{
    return Offer(&DisplayWidget::HandleMouseEvent, event);
}

bool Display::HandleJoystickEvent(InputDevice::JoystickEvent const& event)
{
    return Offer(&DisplayWidget::HandleJoystickEvent, event);
}

bool Display::HandleControllerEvent(InputDevice::ControllerEvent const& event)
{
    return Offer(&DisplayWidget::HandleControllerEvent, event);
}

void Display::Update()
{
    int32_t const now = static_cast<int32_t>(GetMachineTime());
    int32_t const elapsed = MachineTimeElapsed(m_lastUpdateTime, now);
    // The length is read again each time: a widget may remove itself.
    for (m_updateIndex = 0; m_updateIndex < static_cast<int32_t>(m_widgets.size()); ++m_updateIndex)
        m_widgets[m_updateIndex]->Update(elapsed);
    m_lastUpdateTime = now;
}

void Display::Render(GraphicsCanvas& canvas) const
{
    for (auto widget = m_widgets.rbegin(); widget != m_widgets.rend(); ++widget)
        (*widget)->Render(canvas);
    // Over everything drawn, widgets included, so that the colour-blind
    // option reaches the whole screen.
    canvas.ApplyColorRemap();
}

} // namespace GAME
