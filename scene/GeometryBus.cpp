/*
 * Turns a sphere query into a box query and passes it to the current scene source; without a
 * source the caller's lists stay unchanged.
 */
#include "scene/GeometryBus.h"

#include "core/ABBox.h"
#include "core/Sphere.h"
#include "engine/EngineAccess.h"
#include "scene/SceneSource.h"

namespace GAME {

void GeometryBus::CollectGeometry(Region* region, Sphere const& sphere,
                                  std::vector<GeometryBusAdvanced::Vertex>& vertices,
                                  std::vector<GeometryBusAdvanced::Face>& faces, bool includeActors,
                                  float minUpComponent)
{
    SceneSource* const source = CurrentSceneSource();
    if (source == nullptr)
        return;
    // The box encloses the sphere, so geometry near its corners may lie outside the radius.
    ABBox const box(sphere.center, Vec3(sphere.radius, sphere.radius, sphere.radius));
    source->GeometryBusStop(region, box, vertices, faces, includeActors, minUpComponent);
}

} // namespace GAME
