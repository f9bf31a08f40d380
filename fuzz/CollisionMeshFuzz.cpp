// Bytes of any kind as a mesh file's collision-mesh block, in both forms of
// the mesh: a block is refused or gives faces whose vertices exist, and rays
// through it stay inside the mesh's arrays and end however its tree is
// linked.

#include "core/Intersection.h"
#include "core/Ray.h"
#include "physics/PhysicsMesh.h"
#include "physics/PhysicsMesh_Bullet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

void Check(GAME::PhysicsMesh& mesh, uint8_t const* data, size_t size)
{
    if (!mesh.Initialize(data, static_cast<int>(size)))
        return;
    int const vertices = mesh.GetNumVertices();
    for (int i = 0; i < mesh.GetNumFaces(); ++i)
        for (uint32_t index : mesh.GetFace(i).index)
            if (index >= static_cast<uint32_t>(vertices))
                std::abort();
    GAME::ABBox const box = mesh.GetBoundingBox();
    GAME::Vec3 const through[] = {{1, -1, 0.5f}, {-0.3f, 0.2f, 1}, {0, -1, 0}};
    for (GAME::Vec3 const& direction : through) {
        GAME::Intersection result;
        GAME::Ray const ray(box.center - direction * 100.0f, direction);
        mesh.GetIntersection(ray, result, GAME::PHYSICS_SURFACE_NONE, {1, 1, 1},
                             std::numeric_limits<float>::infinity());
        mesh.GetIntersection(ray, result, GAME::PhysicsSurface(0), {-2, 1, 0.5f}, 50.0f);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    GAME::PhysicsMesh plain;
    Check(plain, data, size);
    GAME::PhysicsMesh_Bullet bullet;
    Check(bullet, data, size);
    return 0;
}
