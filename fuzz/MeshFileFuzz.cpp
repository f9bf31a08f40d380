// Bytes of any kind as a mesh file for a mesh whose manager knows only a
// headless render device: the reader must stay inside the bytes, and what it
// builds must answer the skeleton and geometry queries without going out of
// bounds.

#include "core/Ray.h"
#include "graphics/GraphicsResourceManager.h"
#include "physics/PhysicsMeshCache.h"
#include "plugins/headless/HeadlessDevice.h"
#include "scene/GraphicsMesh.h"
#include "scene/SkeletalPose.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    using namespace GAME;
    static Headless::HeadlessDevice device(nullptr, 0);
    static DeviceResourceRegistry registry{&device, {}};
    static GraphicsResourceManager manager("- MeshResourceManager", nullptr, &CreateResourceOf<GraphicsMesh>,
                                           &registry);
    static unsigned inputs = 0;
    // A name per input, so that every collision mesh is read rather than
    // found in the cache.
    std::string const name = "fuzz/" + std::to_string(inputs++) + ".msh";
    {
        GraphicsMesh mesh(&manager, name);
        if (mesh.Initialize(name, data, static_cast<int>(size)) != Resource::INIT_NOT_INITIALIZED) {
            // Loaded as the loader would mark it, so that the queries do not
            // ask a loader for it.
            mesh.SetLoadedState(Resource::LOAD_STATE_LOADED);
            mesh.SetInitResult(Resource::INIT_SUCCESS);
            SkeletalPose pose;
            std::vector<Coords> skinning(mesh.GetMeshRenderInfo().numBones);
            mesh.GetAbsCoords(pose, skinning.data());
            for (uint32_t i = 0; i < mesh.GetMeshRenderInfo().numBones; ++i)
                mesh.GetAbsCoords(pose, static_cast<int>(i));
            for (uint32_t i = 0; i < mesh.GetNumHitBoxes(); ++i)
                mesh.GetHitBox(i, pose);
            std::vector<GeometryBus::SimpleFace> simple;
            mesh.GeometryBusStop(Coords(), Vec3(1, 1, 1), ABBox(Vec3(), Vec3(100, 100, 100)), simple);
            Vec3 normal;
            mesh.GetNormal(Ray(Vec3(0, 10, 0), Vec3(0, -1, 0)), Vec3(1, 1, 1), normal);
        }
    }
    PhysicsMeshCache::Get()->Update();
    return 0;
}
