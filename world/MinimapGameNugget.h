#pragma once

#include "core/Vec3.h"
#include "core/WorldVec3.h"

#include <cstdint>
#include <string>

namespace GAME {

class GraphicsTexture;

// One marker of the map, as entities report them (Entity::AppendDetailMapData).
struct MinimapGameNugget
{
    // -1 none; the map's marker kinds otherwise.
    int32_t type = -1;
    std::wstring text;
    std::wstring secondText;
    // Not owned.
    GraphicsTexture const* customBitmap = nullptr;
    WorldVec3 position;
    Vec3 facing;
    float iconScale = 1.0f;
};

} // namespace GAME
