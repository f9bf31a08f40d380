#include "scene/GeometryBus.h"

#include "core/ABBox.h"
#include "core/Sphere.h"
#include "engine/EngineAccess.h"
#include "world/World.h"

namespace GAME {

void GeometryBus::CollectGeometry(Region* region, Sphere const& sphere,
                                  std::vector<GeometryBusAdvanced::Vertex>& vertices,
                                  std::vector<GeometryBusAdvanced::Face>& faces, bool includeActors,
                                  float minUpComponent)
{
    World* world = CurrentWorld();
    if (world == nullptr)
        return;
    ABBox const box(sphere.center, Vec3(sphere.radius, sphere.radius, sphere.radius));
    world->GeometryBusStop(region, box, vertices, faces, includeActors, minUpComponent);
}

} // namespace GAME
