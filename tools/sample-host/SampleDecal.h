#pragma once

namespace GAME {
class World;
}

// Places a Decal entity (record defaults, 4 by 4, not turned) on the start
// level's ground at the middle of it, prints the mesh it laid there and its
// pass, and leaves it in the world to be drawn with the frames.
void PrintPlacedDecal(GAME::World& world, float middle);
