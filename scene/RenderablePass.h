#pragma once

#include "core/ABBox.h"
#include "core/Coords.h"
#include "core/Name.h"
#include "core/Sphere.h"

namespace GAME {

class GraphicsRenderable;
class GraphicsShader2;
class GraphicsTexture;
class Region;
struct LightEntry;

// One pass of one renderable as the renderer collects, sorts and draws it;
// copied by value while sorting. Written by the prepare job that collects it,
// read by the thread that draws.
struct RenderablePass
{
    GraphicsRenderable const* renderable = nullptr;
    // The region of the renderable's scene entry.
    Region* region = nullptr;
    // Within the renderable's passes for the style.
    int passIndex = 0;
    GraphicsShader2 const* shader = nullptr;
    // Within the shader; -1 for none.
    int styleIndex = -1;
    // The style asked for.
    Name style;
    // The entry's region-to-scene frame.
    Coords regionToScene;
    // The entry's bounds, in scene space.
    ABBox bounds;
    int sortOrder = 0;
    // The light's sphere less the entry frame's translation; all zero
    // without a sphere.
    Sphere lightSphere;
    GraphicsTexture const* texture = nullptr;
    float opacity = 1.0f;
    // Null for unlit passes.
    LightEntry const* light = nullptr;
    // Set only by the deferred renderer.
    unsigned stencilRef = 0;
};

} // namespace GAME
