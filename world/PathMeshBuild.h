#pragma once

#include "core/Containers.h"
#include "core/OBBox.h"
#include "core/Vec3.h"
#include "navigation/NavMesh.h"

#include <functional>

namespace GAME {

// What a level's path-mesh build gathers for the navigation tile builder:
// the world bounds of the level, the walkable and blocking meshes (the
// level's, its neighbours' and its static blockers' with a collision mesh)
// and the hit boxes of blocking actors without one, all in the world's
// absolute frame.
struct PathMeshInputs
{
    Vec3 min;
    Vec3 max;
    mem::vector<NavMesh> meshes;
    mem::vector<OBBox> boxes;
};

// Turns gathered inputs into a navigation blob: `data` an ArrayAllocate
// block the caller then owns (null when nothing was built) of `size` bytes.
// The level's own build hands the inputs to the navigation manager; an
// editor tool or a test may put another in its place.
using PathMeshBuildStep = std::function<void(PathMeshInputs const& inputs, void*& data, unsigned& size)>;

} // namespace GAME
