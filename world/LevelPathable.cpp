// The level's registry of actors that others stand on, and the downward ray
// test against their collision meshes.

#include "world/Level.h"

#include "core/Intersection.h"
#include "core/Ray.h"
#include "core/Singleton.h"
#include "graphics/DebugRenderManager.h"
#include "physics/PhysicsMeshBase.h"
#include "world/Actor.h"

#include <algorithm>

namespace GAME {

namespace {
// The set starts over with this many buckets when the level unloads.
constexpr size_t kPathableBuckets = 8;
} // namespace

// The set decides whether an actor is new, so the list that the other methods walk holds it once
// however often it registers; null is ignored.
void Level::RegisterPathableActor(Actor* actor)
{
    if (actor == nullptr || !m_pathableActorSet.insert(actor).second)
        return;
    m_pathableActors.push_back(actor);
}

void Level::RenderPathableActors()
{
    Color const red(1.0f, 0.0f, 0.0f, 1.0f);
    DebugRenderManager* const debug = Singleton<DebugRenderManager>::Get();
    for (Actor* actor : m_pathableActors) {
        // An attached actor is drawn in its parent's region.
        Entity const* const parent = actor->GetParent();
        Region* const region = parent != nullptr ? parent->GetRegion() : actor->GetRegion();
        debug->RenderBox(region, actor->GetRegionBoundingBox(true), red);
    }
}

// An index past the end gives null.
Actor* Level::GetPathableActor(size_t index) const
{
    return index < m_pathableActors.size() ? m_pathableActors[index] : nullptr;
}

// The entity is matched by address alone, so it need not be cast to an actor.
void Level::UnregisterPathableActor(Entity const* entity)
{
    if (m_pathableActorSet.erase(entity) == 0)
        return;
    auto const found = std::find_if(m_pathableActors.begin(), m_pathableActors.end(),
                                    [entity](Actor const* actor) { return actor == entity; });
    if (found == m_pathableActors.end())
        return;
    *found = m_pathableActors.back();
    // The last actor fills the gap, which avoids shifting the list but changes its order: removing
    // A from A, B, C leaves C, B. Indices held for GetPathableActor may then name another actor.
    m_pathableActors.pop_back();
}

void Level::ClearPathableActors()
{
    m_pathableActors.clear();
    m_pathableActorSet.clear();
    // Clearing keeps the buckets a large level grew, so the table is also cut back.
    m_pathableActorSet.rehash(kPathableBuckets);
}

// Returns the distance to the nearest mesh hit, or maxDistance when nothing closer is found.
float Level::GetPathableActorIntersection(Ray const& ray, float maxDistance, bool) const
{
    float result = maxDistance;
    for (Actor* actor : m_pathableActors) {
        ABBox const box = actor->GetRegionBoundingBox(false);
        Vec3 const lo = box.GetMin();
        Vec3 const hi = box.GetMax();
        Vec3 const& o = ray.origin;
        // Treats the ray as pointing straight down: the origin must lie within the box in x and z
        // and not below it, and the top must be in reach. From y 10 with a reach of 4, a box
        // topped at 5 is skipped, since 5 is less than 6.
        if (o.x < lo.x || o.x > hi.x || o.z < lo.z || o.z > hi.z || o.y < lo.y || hi.y < o.y - result)
            continue;
        PhysicsMeshBase const* const mesh = actor->GetPhysicsMesh();
        if (mesh == nullptr)
            continue;
        Coords const frame = actor->GetCoords().GetRegionCoords();
        // Dot products with the frame's axes bring origin and direction into the mesh's space;
        // scale is passed separately.
        Vec3 const relative = o - frame.origin;
        Ray const local(Vec3(Dot(relative, frame.X), Dot(relative, frame.Y), Dot(relative, frame.Z)),
                        Vec3(Dot(ray.direction, frame.X), Dot(ray.direction, frame.Y), Dot(ray.direction, frame.Z)));
        Intersection hit;
        mesh->GetIntersection(local, hit, static_cast<PhysicsSurface>(Intersection::kNoSurface),
                              actor->GetCurrentScale(), result);
        // Each nearer hit shortens the reach for the actors that follow, and at zero none can be
        // nearer.
        if (hit.distance < result) {
            result = hit.distance;
            if (result <= 0.0f)
                break;
        }
    }
    return result;
}

} // namespace GAME
