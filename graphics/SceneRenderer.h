#pragma once

#include <cstdint>

namespace GAME {

// What the canvas asks of the scene renderer it owns: its mode and threading
// switches, its shadow targets and its part in a device reset. The scene
// layer's renderers implement it and the scene hooks make them, so that the
// canvas never names them. Called from the thread that drives the frame.
class SceneRenderer
{
public:
    virtual ~SceneRenderer() = default;

    // 1 asks for the deferred path of a renderer that has one.
    virtual void SetRenderMode(int32_t mode) = 0;
    // Whether this frame's work may go to worker threads, and whether it may
    // at all; it goes only when both are on.
    virtual void SetMultithreaded(bool multithreaded) = 0;
    virtual void SetMultithreadingAllowed(bool allowed) = 0;
    // Stores the directional and point shadow-map sizes, then destroys and
    // creates the render targets.
    virtual void RecreateRenderTargets(unsigned directionalSize, unsigned pointSize) = 0;
    virtual void PreDeviceReset() = 0;
    virtual void PostDeviceReset() = 0;

protected:
    SceneRenderer() = default;
    SceneRenderer(SceneRenderer const&) = default;
    SceneRenderer& operator=(SceneRenderer const&) = default;
};

} // namespace GAME
