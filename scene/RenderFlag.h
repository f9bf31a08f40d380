#pragma once

#include <cstdint>

namespace GAME {

// The bits a scene carries to say what goes into it. The renderer tests the
// sun and weather bits; the objects that add or draw themselves test theirs.
enum RenderFlag : uint32_t
{
    RENDER_FLAG_TERRAIN = 0x1,
    RENDER_FLAG_TERRAIN_DETAIL = 0x2,
    RENDER_FLAG_GRID = 0x4,
    RENDER_FLAG_ACTORS = 0x8,
    RENDER_FLAG_PARTICLES = 0x10,
    RENDER_FLAG_DECALS = 0x20,
    RENDER_FLAG_WATER = 0x40,
    // The sun light and the water reflection planes.
    RENDER_FLAG_SUN = 0x80,
    RENDER_FLAG_WEATHER = 0x100,
    RENDER_FLAG_SHADOW_REFLECTION = 0x200,
    RENDER_FLAG_MESH_INSTANCES = 0x400,
    // What a released scene holds: bits 0 to 10.
    RENDER_FLAG_DEFAULT = 2047,
    RENDER_FLAG_LIGHTS_AND_EFFECTS = 0x80000000u,
};

} // namespace GAME
