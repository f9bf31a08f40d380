/*
 * Pairs each actor an overlap query finds with the offset from its own region's frame into that of
 * the region asked about, so callers can place its geometry.
 */
#include "world/World.h"

#include "core/IntVec3.h"
#include "core/ObjectManager.h"
#include "world/Actor.h"
#include "world/Region.h"

namespace GAME {

void World::GetActorsInBox(Region* region, ABBox const& box, mem::vector<ActorInBox>& out) const
{
    if (region == nullptr)
        return;
    mem::vector<Entity*> entities;
    GetEntitiesInBox(entities, box, region, true, false, static_cast<EntityListType>(0));
    Vec3 const reference = ToVec3(region->GetOffsetFromWorld());
    for (Entity* entity : entities) {
        Actor* const actor = RegistryCast<Actor>(entity);
        Region* const own = actor != nullptr ? actor->GetRegion() : nullptr;
        // With `region` at x = 100 and the actor's region at x = 300, the shift is (200, 0, 0).
        if (own != nullptr)
            out.push_back({actor, ToVec3(own->GetOffsetFromWorld()) - reference});
    }
}

} // namespace GAME
