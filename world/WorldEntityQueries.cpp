// The world's entity queries, ray tests, picking and floor tests: each walks
// the regions concerned, takes its geometry into each region's frame by the
// difference of the integer offsets and asks that region's level.

#include "world/World.h"

#include "core/Frustum.h"
#include "core/Intersection.h"
#include "core/Ray.h"
#include "core/Sphere.h"
#include "core/WorldFrustum.h"
#include "core/WorldIntersection.h"
#include "core/WorldRay.h"
#include "environment/TerrainBase.h"
#include "environment/Water.h"
#include "world/Actor.h"
#include "world/Entity.h"
#include "world/GridBase.h"
#include "world/Level.h"
#include "world/Portal.h"
#include "world/Region.h"
#include "world/Space.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace GAME {

namespace {

// Stands for "no limit" as well as "nothing hit", so hits are told apart by a strict `<
// kUnbounded`.
constexpr float kUnbounded = std::numeric_limits<float>::infinity();
// Floor tests start this far above the position.
constexpr float kFloorRayLift = 2.5f;
// As a ray filter: the surface the floor tests leave out, and every surface.
constexpr PhysicsSurface kFloorSurface = PhysicsSurface(7);
constexpr PhysicsSurface kAnySurface = PHYSICS_SURFACE_NONE;
constexpr float kNoTerrainHeight = -9999999.0f;

// Region frames differ by their offsets alone, so the direction stays as it is and distances found
// in different regions can be compared directly.
Ray RayIn(WorldRay const& ray, Region const& region)
{
    return Ray(region.GetRelativePosition(ray.origin), ray.direction);
}

// The region's level for a query: null while it is loading or without one.
// Unless `keepIdle`, the region counts as used.
Level* QueryLevel(Region& region, bool keepIdle)
{
    // Tested before GetLevel, so that a region still loading does not have its idle count
    // restarted.
    if (region.IsLoadingMarked())
        return nullptr;
    return region.GetLevel(keepIdle);
}

// The cone test of one candidate: q is the bottom middle of its box from the
// apex, r its radius in x and z.
float ConeSide(Vec3 const& q, Vec3 const& direction, float halfAngle)
{
    // The distance along the axis, negative behind the apex; it is a true length only for a unit
    // `direction`.
    float const a = Dot(q, direction);
    // For a point on the axis, rounding can bring a * a just above the squared length; without the
    // clamp the root would be NaN.
    float const across = std::sqrt(std::max(0.0f, LengthSquared(q) - a * a));
    // The signed distance from the cone's side, negative inside. With a half angle of 30 degrees,
    // a point 10 along and 2 across gives 2 * 0.866 - 10 * 0.5 = -3.27.
    return across * std::cos(halfAngle) - a * std::sin(halfAngle);
}

// Shortens a floor ray's distance to the nearest actor stood on (a bridge,
// say) in the ray's level, then in each connected region whose bounds, grown
// by a margin in x and z, hold the ray.
float PathableFloorDistance(Region& region, Level const& level, Ray const& down, float distance)
{
    // Lets an actor that reaches past its region's bounds still count: a neighbour spanning x from
    // 0 to 100 is asked for rays from -16 to 116. Height is not compared.
    constexpr float kNeighbourMargin = 16.0f;
    distance = level.GetPathableActorIntersection(down, distance, false);
    for (Region* neighbour : region.GetConnectedRegions()) {
        // At zero the ray already starts on something, and no neighbour can offer anything nearer.
        if (!(distance > 0.0f))
            break;
        // The idle count is left alone, so a floor test near a border does not keep the
        // neighbours' levels loaded.
        Level const* const other = QueryLevel(*neighbour, true);
        if (other == nullptr)
            continue;
        // Only the origin moves between frames, so the distance found so far remains valid as the
        // limit for the next level.
        Vec3 const origin = down.origin + GetOffsetDifference(&region, neighbour);
        ABBox const& bounds = neighbour->GetBoundingBox();
        Vec3 const lo = bounds.GetMin();
        Vec3 const hi = bounds.GetMax();
        if (origin.x < lo.x - kNeighbourMargin || origin.x > hi.x + kNeighbourMargin ||
            origin.z < lo.z - kNeighbourMargin || origin.z > hi.z + kNeighbourMargin)
            continue;
        distance = other->GetPathableActorIntersection(Ray(origin, down.direction), distance, true);
    }
    return distance;
}

} // namespace

void World::GetEntities(mem::vector<Entity*>& out, FilterFunction<Entity> const& filter, int listType) const
{
    for (Region* region : m_loadedRegions)
        if (Level* level = QueryLevel(*region, false))
            level->GetEntities(out, filter, static_cast<EntityListType>(listType));
}

void World::GetEntitiesInSphere(mem::vector<Entity*>& out, Region* start, Sphere const& sphere, bool useAltBox,
                                EntityListType type) const
{
    if (start == nullptr)
        return;
    for (Region* region : m_loadedRegions) {
        // Into the region's frame: with `start` at x = 100 and the region at x = 300, a centre at
        // x = 50 becomes -150.
        Vec3 const centre = sphere.center + GetOffsetDifference(start, region);
        ABBox const& bounds = region->GetBoundingBox();
        // Comes before QueryLevel so that regions out of reach go on counting idle frames. A
        // sphere that just touches the bounds still counts.
        if (SpaceDetail::SquaredDistanceToBox(centre, bounds.center, bounds.half) > sphere.radius * sphere.radius)
            continue;
        if (Level* level = QueryLevel(*region, false))
            level->GetEntitiesInSphere(out, Sphere(centre, sphere.radius), useAltBox, type);
    }
}

void World::GetEntitiesInBox(mem::vector<Entity*>& out, ABBox const& box, Region* start, bool load, bool useAltBox,
                             EntityListType type) const
{
    if (start == nullptr)
        return;
    mem::vector<Region*> regions;
    GetRegionsInBox(regions, start, box);
    for (Region* region : regions) {
        // When the load leaves the region without a level, QueryLevel returns null below and the
        // region is passed over.
        if (load)
            region->LoadLevel(false, false);
        else if (!region->IsLevelLoaded())
            continue;
        if (Level* level = QueryLevel(*region, false))
            level->GetEntitiesInBox(out, ABBox(box.center + GetOffsetDifference(start, region), box.half), useAltBox,
                                    type);
    }
}

// The candidate regions come from the loaded list, in the frame of the frustum's region; each then
// gets the frustum in its own frame and appends what it finds.
void World::GetEntitiesInFrustum(mem::vector<Entity*>& out, WorldFrustum const& frustum, bool useAltBox,
                                 EntityListType type, bool neighboursOnly, bool followPortals) const
{
    mem::vector<Region const*> regions;
    GetLoadedRegionsInFrustum(regions, frustum.GetRegion(), frustum.GetFrustum(), neighboursOnly);
    bool const throughPortals = followPortals && !neighboursOnly;
    // Where this call's entries begin; what the caller already had in `out` lies before it.
    size_t const first = out.size();
    for (Region const* found : regions) {
        // The loaded list holds the world's own regions; the lookup hands
        // them out read-only.
        Region* region = const_cast<Region*>(found);
        Frustum local;
        frustum.GetRelativeFrustum(region, local);
        region->GetEntitiesInFrustum(out, local, useAltBox, nullptr, type, false, throughPortals);
    }
    // Without portals no region reaches into another, so there are no repeats to remove.
    if (!throughPortals)
        return;
    // A region in view is also reached through the openings of another: its
    // entities are kept once, where they came first.
    RemoveRepeatedEntries(out, first);
}

// The sphere query gathers candidates, the cone test thins them out, and the survivors are sorted
// and written back over `out`. Two measures are used: the cosine to the box centre gives the order
// and a coarse check, while the box's bottom middle and horizontal radius decide how it lies to
// the cone's side.
void World::GetEntitiesInCone(mem::vector<Entity*>& out, WorldVec3 const& apex, Vec3 const& direction, float angle,
                              float range, bool useAltBox, EntityListType type) const
{
    Region* const apexRegion = apex.GetRegion();
    GetEntitiesInSphere(out, apexRegion, Sphere(apex.GetRegionPosition(), range), useAltBox, type);
    float const halfAngle = angle * 0.5f;
    Vec3 const unit = Normalize(direction);
    struct Kept
    {
        Entity* entity;
        float cosine;
    };
    mem::vector<Kept> kept;
    kept.reserve(out.size());
    for (Entity* entity : out) {
        Region const* region = entity->GetRegion();
        if (entity->IsStatic() || region == nullptr)
            continue;
        // Takes a point of the entity's region to its place relative to the apex. With the
        // entity's region at x = 200, the apex region at x = 100 and the apex at x = 30 within it,
        // the shift is 70, so a centre at x = 10 lies 80 from the apex.
        Vec3 const shift = GetOffsetDifference(region, apexRegion) - apex.GetRegionPosition();
        // The order is taken from the ordinary box whatever `useAltBox` says; that choice affects
        // only the cone test below.
        Vec3 const v = entity->GetRegionBoundingBox(false).center + shift;
        float const length = Length(v);
        // At the apex itself every direction is as good as the axis.
        float const cosine = length > 0.0f ? Dot(unit, v) / length : 1.0f;
        ABBox const box = entity->GetRegionBoundingBox(useAltBox);
        // The radius of the upright cylinder around the box: half extents of 3 and 4 give 5.
        float const r = std::sqrt(box.half.x * box.half.x + box.half.z * box.half.z);
        Vec3 const q = Vec3(box.center.x, box.center.y - box.half.y, box.center.z) + shift;
        bool keep;
        if (halfAngle <= std::numbers::pi_v<float> * 0.5f) {
            float const s = ConeSide(q, direction, halfAngle);
            // Kept when inside or when the side is within r. The cosine limit, about 135 degrees
            // from the axis, drops what lies behind the apex and would pass by its size alone: at
            // a half angle of 30 degrees, a box 4 straight behind has s = 2, which r = 3 would let
            // in.
            keep = cosine > -0.707f && (s < 0.0f || std::fabs(s) <= r);
        } else if (cosine >= 0.707f) {
            keep = true;
        } else {
            // Wider than a half space: out only when well inside the cone
            // that is left behind.
            float const s = ConeSide(q, -direction, std::numbers::pi_v<float> - halfAngle);
            // A half angle of 120 degrees leaves a cone of 60 about the reversed direction. With r
            // = 3, a candidate at s = -5 lies wholly in it and is dropped; one at s = -2 reaches
            // out of it and stays.
            keep = !(s < 0.0f && std::fabs(s) > r);
        }
        if (keep)
            kept.push_back({entity, cosine});
    }
    std::stable_sort(kept.begin(), kept.end(), [](Kept const& a, Kept const& b) { return a.cosine > b.cosine; });
    // Entities the caller had put in `out` went through the same test, so those that failed it are
    // gone too.
    out.clear();
    for (Kept const& k : kept)
        out.push_back(k.entity);
}

void World::GetEntitiesAroundRay(WorldRay const& ray, mem::vector<Entity*>& out, bool useAltBox, float length,
                                 float radius) const
{
    // An origin without a region has no offset from which to carry it into other frames.
    if (ray.origin.GetRegion() == nullptr)
        return;
    for (Region* region : m_loadedRegions) {
        Ray const local = RayIn(ray, *region);
        ABBox const& bounds = region->GetBoundingBox();
        // The bounds grow by the radius because a ray passing just outside them can still come
        // near enough to entities within. The negated comparison also turns away a miss when
        // `length` is infinite.
        if (!(ABBox(bounds.center, bounds.half + Vec3(radius, radius, radius)).IntersectRay(local) < length))
            continue;
        if (Level* level = QueryLevel(*region, false))
            level->GetEntitiesAroundRay(local, out, useAltBox, length, radius);
    }
}

// Each loaded region is asked for its own nearest hit and the smallest distance wins; on a tie the
// region earlier in the list keeps it. The point is given in the frame of the region that was hit.
void World::GetIntersection(WorldRay const& ray, WorldIntersection& out, PhysicsSurface surface, bool ignoreEntities,
                            float maxDistance, bool flag) const
{
    // Resetting here lets a caller use one result for several rays, as GetNearestFloorHeight does.
    // The point and surface are not reset, so they mean something only when the distance is
    // finite.
    out.distance = kUnbounded;
    out.entity = nullptr;
    for (Region* region : m_loadedRegions) {
        Ray const local = RayIn(ray, *region);
        float const enter = region->GetBoundingBox().IntersectRay(local);
        // Both halves are needed: a missed box gives infinity, which `enter <= maxDistance` alone
        // would accept when `maxDistance` is kUnbounded.
        if (!(enter < kUnbounded && enter <= maxDistance))
            continue;
        Level* const level = QueryLevel(*region, true);
        if (level == nullptr)
            continue;
        Intersection hit;
        Entity* entity = nullptr;
        // With `ignoreEntities` the level gets no place to report an entity, so `out.entity` stays
        // null even when something is hit.
        level->GetIntersection(local, hit, surface, ignoreEntities ? nullptr : &entity, maxDistance, nullptr, flag);
        if (hit.distance < out.distance) {
            out.distance = hit.distance;
            out.point = WorldVec3(region, hit.point);
            out.entity = entity;
            out.surface = hit.surface;
        }
    }
}

// Improves a hit the caller already has: `hit.distance` must be set beforehand, and `hit` stays
// untouched unless something nearer is found behind the portal.
void World::GetIntersectionThroughPortals(Region* region, Ray const& ray, WorldIntersection& hit,
                                          PhysicsSurface surface, bool flag) const
{
    if (region == nullptr)
        return;
    float length = kUnbounded;
    Portal* const portal = region->TraceSegmentAgainstPortals(ray, length, false);
    Coords frontToBack;
    Region* behind = nullptr;
    // `behind` and the transform are used only once GetFrontToBackCoords has succeeded.
    if (portal == nullptr || !portal->GetFrontToBackCoords(frontToBack, behind))
        return;
    Level* const level = QueryLevel(*behind, true);
    if (level == nullptr)
        return;
    // The whole ray is carried over, origin included, so distances behind the portal count from
    // the ray's start rather than from the opening and compare with `hit.distance`.
    Ray const through(frontToBack.TransformPoint(ray.origin), frontToBack.TransformVector(ray.direction));
    Intersection found;
    Entity* entity = nullptr;
    level->GetIntersection(through, found, surface, &entity, kUnbounded, nullptr, flag);
    if (found.distance < hit.distance) {
        hit.distance = found.distance;
        hit.point = WorldVec3(behind, found.point);
        hit.entity = entity;
        hit.surface = found.surface;
    }
}

Portal* World::TraceRayAgainstPortals(WorldRay const& ray, float& length, bool bothSides) const
{
    length = kUnbounded;
    for (Region* region : m_loadedRegions) {
        Ray const local = RayIn(ray, *region);
        if (!(region->GetBoundingBox().IntersectRay(local) < length))
            continue;
        // The search ends at the first region in list order with a portal hit; later regions are
        // not checked for a nearer one.
        if (Portal* portal = region->TraceSegmentAgainstPortals(local, length, bothSides))
            return portal;
    }
    return nullptr;
}

void World::GetAllIntersections(WorldRay const& ray, mem::vector<Entity*>& out, bool useAltBox, float length) const
{
    if (ray.origin.GetRegion() == nullptr)
        return;
    for (Region* region : m_loadedRegions) {
        Ray const local = RayIn(ray, *region);
        if (!(region->GetBoundingBox().IntersectRay(local) < length))
            continue;
        if (Level* level = QueryLevel(*region, false))
            level->GetAllIntersections(local, out, useAltBox, length);
    }
}

// Sight counts as clear unless a level says otherwise: an origin without a region, and regions
// that are loading or have no level, block nothing.
bool World::CheckLOS(WorldRay const& ray, float length) const
{
    if (ray.origin.GetRegion() == nullptr)
        return true;
    for (Region* region : m_loadedRegions) {
        Ray const local = RayIn(ray, *region);
        if (!(region->GetBoundingBox().IntersectRay(local) < length))
            continue;
        Level* const level = QueryLevel(*region, false);
        if (level != nullptr && !level->CheckLOS(local, length))
            return false;
    }
    return true;
}

// Returns the pick of the first region in list order that has one; distances are not compared
// between regions.
Entity* World::PickEntity(WorldRay const& ray) const
{
    for (Region* region : m_loadedRegions) {
        Ray const local = RayIn(ray, *region);
        if (!(region->GetBoundingBox().IntersectRay(local) < kUnbounded) || !region->IsLevelLoaded())
            continue;
        if (Level* level = QueryLevel(*region, false))
            if (Entity* entity = level->PickEntity(local))
                return entity;
    }
    return nullptr;
}

Entity* World::PickEntity(WorldRay const& ray, FilterFunction<Entity> const& filter) const
{
    for (Region* region : m_loadedRegions) {
        Ray const local = RayIn(ray, *region);
        if (!(region->GetBoundingBox().IntersectRay(local) < kUnbounded) || !region->IsLevelLoaded())
            continue;
        if (Level* level = QueryLevel(*region, false))
            if (Entity* entity = level->PickEntity(local, filter))
                return entity;
    }
    return nullptr;
}

void World::PickEntities(WorldRay const& ray, mem::vector<Entity*>& out) const
{
    for (Region* region : m_loadedRegions) {
        Ray const local = RayIn(ray, *region);
        if (!(region->GetBoundingBox().IntersectRay(local) < kUnbounded) || !region->IsLevelLoaded())
            continue;
        if (Level* level = QueryLevel(*region, false))
            level->PickEntities(local, out, false);
    }
}

// Goes through all the world's regions rather than the loaded list, and keeps the nearest. A level
// with neither grid nor terrain stays at infinity and is never chosen.
int World::PickRegion(WorldRay const& ray) const
{
    int best = -1;
    float nearest = kUnbounded;
    for (auto const& held : m_regions) {
        Region& region = *held;
        if (!region.IsLevelLoaded())
            continue;
        Level* const level = QueryLevel(region, false);
        if (level == nullptr)
            continue;
        Ray const local = RayIn(ray, region);
        float distance = kUnbounded;
        if (level->GetGrid() != nullptr) {
            // A grid level counts from where the ray enters its box, a terrain level from the
            // ground itself: a grid box entered at 60 beats terrain hit at 80, even if the terrain
            // region's box was entered at 50.
            distance = region.GetBoundingBox().IntersectRay(local);
        } else if (TerrainBase const* terrain = level->GetTerrain()) {
            Intersection hit;
            terrain->GetIntersection(local, hit, kAnySurface, kUnbounded);
            distance = hit.distance;
        }
        if (distance < nearest) {
            nearest = distance;
            best = region.GetWorldIndex();
        }
    }
    return best;
}

// The regions append their ground faces first, then the actors add theirs; faces already in the
// list are kept.
void World::GeometryBusStop(ABBox const& box, mem::vector<GeometryBus::SimpleFace>& faces, Region* region,
                            bool includeActors)
{
    mem::vector<Region*> regions;
    GetRegionsInBox(regions, region, box);
    for (Region* found : regions)
        found->GeometryBusStop(box, faces, region);
    if (!includeActors)
        return;
    // Collecting the actors loads the level of each region the box overlaps, on the calling
    // thread.
    mem::vector<ActorInBox> actors;
    GetActorsInBox(region, box, actors);
    for (ActorInBox const& entry : actors) {
        // Marks where this actor's faces begin, so that the shift below is not applied again to
        // those added earlier.
        size_t const first = faces.size();
        // The actor works in its own region's frame, so the box goes there by subtracting the
        // shift, and the corners come back by adding it. With a shift of 200 in x, a box at 210 is
        // asked for at 10.
        entry.actor->GeometryBusStop(ABBox(box.center - entry.shift, box.half), faces);
        for (size_t i = first; i < faces.size(); ++i) {
            for (Vec3& corner : faces[i].corners)
                corner += entry.shift;
        }
    }
}

// Finds the smallest distance down a single ray, first to the terrain (or to the grid when there
// is no terrain), then to water, then to pathable actors, each step only able to shorten it. The
// position is written at the very end, so a failure leaves it as it was.
bool World::PutOnFloor(WorldVec3& position) const
{
    Region* const region = position.GetRegion();
    if (region == nullptr)
        return false;
    Level* const level = QueryLevel(*region, true);
    if (level == nullptr)
        return false;
    Vec3 const p = position.GetRegionPosition();
    // Starting above the position finds the floor even for one that has sunk up to 2.5 below it.
    Ray const down(Vec3(p.x, p.y + kFloorRayLift, p.z), Vec3(0.0f, -1.0f, 0.0f));
    float distance = kUnbounded;
    if (TerrainBase const* terrain = level->GetTerrain()) {
        Intersection hit;
        terrain->GetIntersection(down, hit, kFloorSurface, kUnbounded);
        distance = hit.distance;
    } else if (GridBase* grid = level->GetGrid()) {
        Intersection hit;
        grid->GetIntersection(down, hit, kFloorSurface, kUnbounded);
        distance = hit.distance;
    }
    // The distance to the ground is the limit, so water counts only where it lies above the
    // ground: ground at 5 and water at 3 gives 3.
    if (Water* water = level->GetWater()) {
        Intersection hit;
        if (water->GetIntersection(down, hit, kFloorSurface, distance) && hit.distance < distance)
            distance = hit.distance;
    }
    if (distance > 0.0f)
        distance = PathableFloorDistance(*region, *level, down, distance);
    if (!(distance < kUnbounded))
        return false;
    // Undoes the lift: from y = 10 the ray starts at 12.5, meets a floor at 9 after 3.5, and the
    // position ends at 9.
    position.SetRegionPosition(Vec3(p.x, p.y + kFloorRayLift - distance, p.z));
    return true;
}

// Uses the general ray test, so entities count as floor or ceiling too. The height is in the frame
// of the position's region.
float World::GetNearestFloorHeight(WorldVec3 const& position) const
{
    Vec3 const p = position.GetRegionPosition();
    WorldIntersection hit;
    WorldRay const down{WorldVec3(position.GetRegion(), Vec3(p.x, p.y + kFloorRayLift, p.z)), Vec3(0, -1, 0)};
    GetIntersection(down, hit, PhysicsSurface(0), false, kUnbounded, false);
    if (hit.distance < kUnbounded)
        return p.y + kFloorRayLift - hit.distance;
    // Tried only when nothing lies below. Starting 2.5 under the position, a ray from y = 10
    // begins at 7.5, and a surface met after 4.5 gives a height of 12.
    WorldRay const up{WorldVec3(position.GetRegion(), Vec3(p.x, p.y - kFloorRayLift, p.z)), Vec3(0, 1, 0)};
    GetIntersection(up, hit, PhysicsSurface(0), false, kUnbounded, false);
    if (hit.distance < kUnbounded)
        return p.y - kFloorRayLift + hit.distance;
    return -kUnbounded;
}

float World::GetHighestTerrainHeight(Region* start, float x, float z) const
{
    if (start == nullptr)
        return kNoTerrainHeight;
    mem::vector<Region*> regions;
    // A vertical line as a box: no width, and endless height so that regions at any y offset are
    // found.
    GetRegionsInBox(regions, start, ABBox(Vec3(x, 0.0f, z), Vec3(0.0f, kUnbounded, 0.0f)));
    if (regions.empty())
        return kNoTerrainHeight;
    // Remains the answer when there are regions at the point but none has terrain, so callers must
    // expect -infinity as well as kNoTerrainHeight.
    float highest = -kUnbounded;
    for (Region* region : regions) {
        // This can load levels, unlike the queries that walk the loaded-region list.
        Level* const level = region->GuaranteedGetLevel(false);
        TerrainBase const* terrain = level != nullptr ? level->GetTerrain() : nullptr;
        if (terrain == nullptr)
            continue;
        Vec3 const shift = GetOffsetDifference(start, region);
        // The height comes back to `start`'s frame by subtracting the shift: for a region 20 above
        // `start`, shift.y is -20, so a local height of 5 reads as 25.
        highest = std::max(highest, terrain->GetHeightInterpolated(x + shift.x, z + shift.z) - shift.y);
    }
    return highest;
}

PhysicsSurface World::GetSurfaceTypeBelow(Entity* entity) const
{
    // The ray starts 1 above the origin, so a reach of 2 ends 1 below it: for an origin at y = 5
    // it covers 6 down to 4.
    constexpr float kReach = 2.0f;
    if (entity == nullptr)
        return kAnySurface;
    WorldVec3 const origin = entity->GetCoords().GetOrigin();
    WorldRay const down{WorldVec3(origin.GetRegion(), origin.GetRegionPosition() + Vec3(0, 1, 0)), Vec3(0, -1, 0)};
    float nearest = kUnbounded;
    // Stays the answer when no region reports a hit within reach.
    uint32_t surface = kAnySurface;
    for (Region* region : m_loadedRegions) {
        Ray const local = RayIn(down, *region);
        float const enter = region->GetBoundingBox().IntersectRay(local);
        // Skips regions the short ray does not enter before QueryLevel can restart their idle
        // counts.
        if (!(enter < kUnbounded && enter <= kReach))
            continue;
        Level* const level = QueryLevel(*region, false);
        if (level == nullptr)
            continue;
        Intersection hit;
        Entity* hitEntity = nullptr;
        level->GetIntersection(local, hit, kAnySurface, &hitEntity, kReach, entity, false);
        if (hit.distance < nearest) {
            nearest = hit.distance;
            surface = hit.surface;
        }
    }
    return PhysicsSurface(surface);
}

} // namespace GAME
