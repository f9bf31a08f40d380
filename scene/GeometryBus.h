#pragma once

#include "core/Vec3.h"

#include <cstdint>
#include <vector>

namespace GAME {

class Region;
struct Sphere;

// The records that every geometry gathering appends to: meshes, actors,
// grids, terrain and the world add the triangles they have inside a box to
// the same caller's lists (decals, navigation-mesh building). Plain values.
struct GeometryBusAdvanced
{
    struct Vertex
    {
        Vec3 position;
        Vec3 normal;
        // 1 for every vertex a mesh adds.
        int32_t flag = 0;
    };

    // Indices into the caller's whole vertex list, including what other
    // participants added before.
    struct Face
    {
        uint16_t index[3] = {0, 0, 0};
    };
};

struct GeometryBus
{
    // One triangle by its corners.
    struct SimpleFace
    {
        Vec3 corners[3];
    };

    // Gathers the geometry of the engine's world around the sphere (in
    // `region`'s frame): the scene source's GeometryBusStop over the box of
    // the sphere's centre with its radius as half extents. Main thread.
    static void CollectGeometry(Region* region, Sphere const& sphere,
                                std::vector<GeometryBusAdvanced::Vertex>& vertices,
                                std::vector<GeometryBusAdvanced::Face>& faces, bool includeActors,
                                float minUpComponent);
};

} // namespace GAME
