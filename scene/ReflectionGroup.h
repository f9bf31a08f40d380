#pragma once

#include "core/ABBox.h"
#include "core/Containers.h"
#include "core/Plane.h"

namespace GAME {

struct GraphicsReflectionPlane;
class Region;
class RenderSurface;

// The reflection planes that face the same way at the same height, drawn
// once per frame into one surface. Pooled by the scene renderer, which
// clears a group when its frame ends. Thread that drives the frame.
struct ReflectionGroup
{
    // The first plane's plane and bounds, in the group region's frame.
    Plane plane;
    ABBox bounds;
    // The first plane's height in the group region's frame, which joining
    // planes are held to: the bounds' centre would drift as they grow.
    float height = 0.0f;
    Region* region = nullptr;
    RenderSurface* surface = nullptr;
    mem::vector<GraphicsReflectionPlane*> planes;
    mem::vector<ABBox> boxes;

    // Empties the group for reuse; the vectors keep their capacity.
    void Clear()
    {
        plane = Plane();
        bounds = ABBox();
        height = 0.0f;
        region = nullptr;
        surface = nullptr;
        planes.clear();
        boxes.clear();
    }
};

} // namespace GAME
