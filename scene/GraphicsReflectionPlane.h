#pragma once

#include "core/ABBox.h"
#include "core/Plane.h"

namespace GAME {

class Region;
class RenderSurface;

// A reflecting plane that its owner (a water element) registers with the scene
// renderer while a camera view is built. The renderer groups planes that face
// one way at one height, renders each group once and hands every plane of the
// group the group's surface. The surface belongs to the canvas's pool of
// temporary surfaces, so the owner clears it before each reflection pass.
// Thread that drives the frame.
struct GraphicsReflectionPlane
{
    // In the region's frame.
    Plane plane{Vec3(0.0f, 1.0f, 0.0f), 0.0f};
    // In the region's frame; the centre's y is the plane's height.
    ABBox bounds;
    // A plane without a region is ignored by the renderer.
    Region* region = nullptr;
    RenderSurface* surface = nullptr;

    void ResetReflectionSurface() { surface = nullptr; }
};

} // namespace GAME
