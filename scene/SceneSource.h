#pragma once

#include "core/Containers.h"
#include "scene/GeometryBus.h"

#include <cstdint>

namespace GAME {

class Entity;
class GraphicsMTRenderer;
class GraphicsScene;
class Region;
class WorldFrustum;
struct ABBox;
struct Coords;
struct Frustum;
struct Sphere;

// What the scene renderer traverses: the regions a view reaches, what each
// holds for a scene, and the shadow casters and ground triangles around a
// place. The world implements it; the renderer and the geometry bus meet the
// world only through it, and a test may hand the renderer a source of its own.
// Regions are opaque here: the renderer reads nothing of them but their
// offsets. The thread that drives the frame (the main thread), as the world.
class SceneSource
{
public:
    // Appends the regions whose bounds meet the frustum (in `start`'s frame);
    // with `connectedOnly` only those a few connectivity steps from the start.
    // Nothing for a null start.
    virtual void GetRegionsInFrustum(mem::vector<Region*>& out, Region const* start, Frustum const& frustum,
                                     bool connectedOnly) const = 0;
    // What the region holds (its sky box, its level) into the scene; `frame`
    // carries the region into the scene, `frustum` is the view in the
    // region's own frame and `viewer` the viewer's frustum or null.
    virtual void AddRegionContents(Region* region, GraphicsScene& scene, Coords const& frame, Frustum const& frustum,
                                   WorldFrustum const* viewer) = 0;
    // Whether the region lies underground; its level may be loaded on the
    // calling thread to answer.
    virtual bool IsRegionUnderground(Region* region) = 0;
    // The planes of the water in the region's level go to the renderer's
    // reflection groups (the frustum in the region's frame); nothing while
    // the level is loading or has no water.
    virtual void AddReflectionPlanes(Region* region, GraphicsMTRenderer& renderer, Frustum const& frustum) = 0;
    // The actors of the shadow scene's camera region in the caster volume
    // (in that region's frame) that show themselves and cast shadows are
    // added to the scene, each region given its frame first; `boxes` gets
    // each one's box in scene space, in the order they were added.
    // `entities` is the caller's scratch list.
    virtual void AddDirectionalShadowCasters(GraphicsScene& shadowScene, Frustum const& volume,
                                             mem::vector<Entity*>& entities, mem::vector<ABBox>& boxes) = 0;
    // The same for the actors in the sphere (in the camera region's frame)
    // that cast shadows, and whose mesh casts them for the light.
    virtual void AddPointShadowCasters(GraphicsScene& shadowScene, Sphere const& sphere, unsigned lightId,
                                       mem::vector<Entity*>& entities) = 0;
    // The ground triangles under the box (in `region`'s frame), in that frame,
    // with `includeActors` also those of the static actors there; each
    // participant applies `minNormalY` to its faces.
    virtual void GeometryBusStop(Region* region, ABBox const& box, mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                                 mem::vector<GeometryBusAdvanced::Face>& faces, bool includeActors,
                                 float minNormalY) = 0;

protected:
    SceneSource() = default;
    SceneSource(SceneSource const&) = default;
    SceneSource& operator=(SceneSource const&) = default;
    ~SceneSource() = default;
};

} // namespace GAME
