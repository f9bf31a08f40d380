// The level's side of entities: entering, moving in and leaving its space,
// the list and volume queries, picking and ray tests, and the client-side
// network update list.

#include "world/Level.h"

#include "core/Intersection.h"
#include "core/Log.h"
#include "core/Ray.h"
#include "core/Sphere.h"
#include "environment/Terrain.h"
#include "environment/TerrainObject.h"
#include "environment/Water.h"
#include "world/Entity.h"
#include "world/GridBase.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace GAME {

namespace {
// Both PickEntity overloads pass this, since they take no surface from their caller.
constexpr PhysicsSurface kDefaultSurface = static_cast<PhysicsSurface>(Intersection::kNoSurface);

// The comparison is exact, so a path that differs in case or slashes does not match. The result
// only decides whether AddEntityToNetworkList logs.
bool IsPlayerRecord(char const* name)
{
    return std::strcmp(name, "records/creatures/pc/femalepc01.dbr") == 0 ||
           std::strcmp(name, "records/creatures/pc/malepc01.dbr") == 0;
}

// Calls the filter through the tree's functor form.
struct FilterAdapter
{
    // Held by reference, so an adapter must not outlive the filter it was built from. PickEntity
    // builds one as a temporary for a single call.
    FilterFunction<Entity> const& filter;
    bool operator()(Entity const* entity) const { return filter(entity); }
};
} // namespace

// The frame is relative to this level's region. Coordinates and box are set before the insert, so
// the space files the entity by its new place, and OnAddToLevel comes last, when the entity is
// already held and counted. A level without a space still counts and notifies, and the result is
// always true.
bool Level::AddEntity(Entity* entity, Coords const& frame)
{
    entity->SetCoords(WorldCoords(m_region, frame));
    entity->UpdateBoundingBox();
    if (m_space)
        m_space->Insert(entity);
    ++m_entityCount;
    entity->OnAddToLevel(this);
    return true;
}

// The callbacks run first, while the entity still has its coordinates and its place in the space.
void Level::RemoveEntity(Entity* entity, bool notifyWorld)
{
    entity->OnRemoveFromLevel(this);
    if (notifyWorld)
        entity->OnRemoveFromWorld();
    // Asked after the callbacks, so Remove is not called for an entity that one of them has
    // already taken out.
    bool const held = entity->IsInSpace();
    if (held && m_space)
        m_space->Remove(entity);
    // An entity the level does not hold must not wrap the count.
    if (m_entityCount > 0)
        --m_entityCount;
    m_seenByView.erase(entity);
    UnregisterPathableActor(entity);
    // Cleared only after Remove, which therefore still sees the entity at the position it was
    // filed under.
    entity->SetCoords(WorldCoords(WorldVec3(), Vec3(), Vec3(), Vec3()));
}

// For moves within this level: the region stays m_region and the entity count is untouched. The
// box must be refreshed before Move, or the space would refile the entity by its old extent.
void Level::MoveEntity(Entity* entity, Coords const& frame)
{
    entity->SetCoords(WorldCoords(m_region, frame));
    entity->UpdateBoundingBox();
    if (m_space)
        m_space->Move(entity);
    entity->OnMoveInLevel(this);
}

// Narrows only the entries from index first onwards, so whatever the caller already had in the
// list survives. List types other than the two tested here leave the list as it is.
void Level::ApplyListType(mem::vector<Entity*>& out, size_t first, EntityListType type)
{
    if (type != ENTITY_LIST_UPDATED && type != ENTITY_LIST_PART_OF_LEVEL)
        return;
    auto const keep = [type](Entity* entity) {
        // ENTITY_LIST_UPDATED asks only for the initial update; ENTITY_LIST_PART_OF_LEVEL asks for
        // that and the part-of-level mark.
        return entity->HasDoneInitialUpdate() && (type != ENTITY_LIST_PART_OF_LEVEL || entity->GetIsPartOfLevel());
    };
    // The stable form keeps the query's order. With first = 2 and five entries, of which the
    // fourth fails the test, the fifth moves up one place and the list ends with four.
    auto const end = std::stable_partition(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(), keep);
    out.erase(end, out.end());
}

// Appends to the list without clearing it; a level without a space adds nothing. The size taken
// before the query marks where ApplyListType may start to remove.
void Level::GetEntities(mem::vector<Entity*>& out, EntityListType type) const
{
    if (!m_space)
        return;
    size_t const first = out.size();
    m_space->GetAll(out);
    ApplyListType(out, first, type);
}

// The caller's filter runs before the list type is applied, so it must cope with entities that
// have not had their initial update.
void Level::GetEntities(mem::vector<Entity*>& out, FilterFunction<Entity> const& filter, EntityListType type) const
{
    if (!m_space)
        return;
    size_t const first = out.size();
    m_space->GetAll(out);
    auto const end = std::stable_partition(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                                           [&filter](Entity* entity) { return filter(entity); });
    out.erase(end, out.end());
    ApplyListType(out, first, type);
}

void Level::GetEntitiesInSphere(mem::vector<Entity*>& out, Sphere const& sphere, bool useAltBox,
                                EntityListType type) const
{
    if (!m_space)
        return;
    size_t const first = out.size();
    m_space->QuerySphere(out, sphere, useAltBox);
    ApplyListType(out, first, type);
}

void Level::GetEntitiesInBox(mem::vector<Entity*>& out, ABBox const& box, bool useAltBox, EntityListType type) const
{
    if (!m_space)
        return;
    size_t const first = out.size();
    m_space->QueryBox(out, box, useAltBox);
    ApplyListType(out, first, type);
}

// Unlike the sphere and box queries, this one does not narrow its result by list type.
void Level::GetEntitiesInFrustum(mem::vector<Entity*>& out, Frustum const* frustums, unsigned int count, bool useAltBox,
                                 EntityListType, bool exact)
{
    if (m_space)
        m_space->GetEntitiesInFrustums(out, frustums, count, useAltBox, exact, nullptr);
}

// Compares addresses in a full copy of the space's list, so the cost grows with the number of
// entities held.
bool Level::HasEntity(Entity const& entity) const
{
    if (!m_space)
        return false;
    mem::vector<Entity*> all;
    m_space->GetAll(all);
    return std::find(all.begin(), all.end(), &entity) != all.end();
}

// One hit record passes through the stages in order: terrain or else grid, then entities, then
// water. The terrain branch resets distance and surface itself before testing; the grid receives
// the record as the caller left it.
void Level::GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface surface, Entity** hitEntity,
                            float maxDistance, Entity const* excluded, bool flag)
{
    if (m_terrain) {
        hit.distance = std::numeric_limits<float>::infinity();
        hit.surface = Intersection::kNoSurface;
        if (Space<TerrainObject>* ground = m_terrain->GetSpace())
            ground->GetRoot()->GetIntersection(ray, hit, surface, maxDistance, nullptr, false);
    } else if (m_grid) {
        m_grid->GetIntersection(ray, hit, surface, maxDistance);
    }
    // A null hitEntity skips the entity test altogether, not just the report. Without a space,
    // *hitEntity keeps the caller's value unless water turns out nearer.
    if (m_space && hitEntity != nullptr) {
        Entity* const found = m_space->GetRoot()->GetIntersection(ray, hit, surface, maxDistance, excluded, flag);
        *hitEntity = found;
    }
    if (m_water) {
        Intersection scratch;
        // Water is tested into a separate record, so a miss cannot disturb the hit found so far.
        // It wins only when strictly nearer: with ground at 12, water at 9 replaces the hit and
        // clears the entity, while water at 12 changes nothing.
        if (m_water->GetIntersection(ray, scratch, surface, maxDistance) && scratch.distance < hit.distance) {
            hit = scratch;
            if (hitEntity != nullptr)
                *hitEntity = nullptr;
        }
    }
}

// The space exists before loading has finished, because Level::Load creates it ahead of reading
// the entities, so m_loaded is tested as well. The hit details are discarded.
Entity* Level::PickEntity(Ray const& ray)
{
    if (!m_loaded || !m_space)
        return nullptr;
    Intersection hit;
    return m_space->GetRoot()->GetIntersection(ray, hit, kDefaultSurface, std::numeric_limits<float>::infinity(),
                                               nullptr, false);
}

// The filter is handed down into the tree's search instead of being applied to a finished pick.
Entity* Level::PickEntity(Ray const& ray, FilterFunction<Entity> const& filter)
{
    if (!m_loaded || !m_space)
        return nullptr;
    Intersection hit;
    return m_space->GetRoot()->PickFiltered(ray, hit, FilterAdapter{filter}, kDefaultSurface);
}

void Level::PickEntities(Ray const& ray, mem::vector<Entity*>& out, bool useAltBox)
{
    if (!m_loaded || !m_space)
        return;
    m_space->GetRoot()->GetAllIntersections(ray, out, useAltBox, std::numeric_limits<float>::infinity());
}

// Differs from PickEntities in taking a distance limit and in not waiting for m_loaded.
void Level::GetAllIntersections(Ray const& ray, mem::vector<Entity*>& out, bool useAltBox, float maxDistance) const
{
    if (m_space)
        m_space->GetRoot()->GetAllIntersections(ray, out, useAltBox, maxDistance);
}

void Level::GetEntitiesAroundRay(Ray const& ray, mem::vector<Entity*>& out, bool useAltBox, float maxDistance,
                                 float radius) const
{
    if (m_space)
        m_space->GetRoot()->GetEntitiesAroundRay(ray, out, useAltBox, maxDistance, radius);
}

// With no space there is nothing to block the ray, so the line of sight counts as clear.
bool Level::CheckLOS(Ray const& ray, float maxDistance) const
{
    return !m_space || m_space->GetRoot()->CheckLOS(ray, maxDistance);
}

// Keeps each pointer in the list at most once. Player records are logged on every call, with a
// different message when already listed; other entities are added or ignored silently.
void Level::AddEntityToNetworkList(Entity* entity)
{
    bool const listed = IsInNetworkList(entity);
    if (IsPlayerRecord(entity->GetObjectName())) {
        if (listed)
            Log(LOG_WARNING, "Level: Player %d added to NetworkUpdateList more than once!.",
                static_cast<int>(entity->GetObjectId()));
        else
            Log(LOG_WARNING, "Level: Player %d added to NetworkUpdateList.", static_cast<int>(entity->GetObjectId()));
    }
    if (!listed)
        m_networkList.push_back(entity);
}

// Erasing the one match is enough because adding refuses duplicates. An entity that is not listed
// is ignored.
void Level::RemoveEntityFromNetworkList(Entity* entity)
{
    auto const found = std::find(m_networkList.begin(), m_networkList.end(), entity);
    if (found != m_networkList.end())
        m_networkList.erase(found);
}

bool Level::IsInNetworkList(Entity* entity) const
{
    return std::find(m_networkList.begin(), m_networkList.end(), entity) != m_networkList.end();
}

} // namespace GAME
