#pragma once

namespace GAME {

// Receives the events of a window it is registered with (EWindow::RegisterEventHandler).
// Called on the thread that pumps the window's messages. The window does not
// own its handlers: a handler unregisters itself before it goes away.
class WindowEventHandler
{
public:
    virtual void OnToggleFullscreen() {}
    virtual void OnMinimize() {}
    virtual void OnRestore() {}
    virtual void OnActivate(bool active) { (void)active; }

protected:
    ~WindowEventHandler() = default;
};

} // namespace GAME
