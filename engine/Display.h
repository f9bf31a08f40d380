#pragma once

#include "engine/InputDevice.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace GAME {

class DisplayWidget;
class GraphicsCanvas;

// The engine's ordered list of overlay widgets (not owned). Input goes to the
// widgets in the order they were added until one takes it; drawing runs the
// other way, so the first-added widget is drawn on top. Main thread only.
class Display
{
public:
    Display();
    Display(Display const&) = delete;
    Display& operator=(Display const&) = delete;

    void AddWidget(DisplayWidget* widget);
    // Removes the first entry equal to `widget`; a widget may remove itself
    // (or any other) from inside its Update.
    void RemoveWidget(DisplayWidget* widget);

    bool HandleKeyEvent(InputDevice::ButtonEvent const& event);
    bool HandleMouseEvent(InputDevice::MouseEvent const& event);
    bool HandleJoystickEvent(InputDevice::JoystickEvent const& event);
    bool HandleControllerEvent(InputDevice::ControllerEvent const& event);

    // Updates every widget in order with the machine time since the previous
    // update.
    void Update();
    void Render(GraphicsCanvas& canvas) const;

    size_t GetNumWidgets() const { return m_widgets.size(); }

private:
    template <class Event> bool Offer(bool (DisplayWidget::*handler)(Event const&), Event const& event);

    std::vector<DisplayWidget*> m_widgets;
    // The widget whose Update runs, kept in step when widgets are removed
    // during the update loop.
    int32_t m_updateIndex = 0;
    int32_t m_lastUpdateTime;
};

} // namespace GAME
