#pragma once

#include "core/Vec3.h"
#include "core/WorldVec3.h"
#include "physics/PhysicsSurface.h"

namespace GAME {

class Entity;
class PhysicsRigidBody2;

// What an entity's collision callback receives for one new contact, made
// from the physics engine's report on the main thread.
struct CollisionData
{
    // The entity's own body that touched.
    PhysicsRigidBody2* body = nullptr;
    // Null when the other party is not an entity.
    Entity* other = nullptr;
    // In the entity's region, carried across regions.
    WorldVec3 point;
    // From the other party towards the entity.
    Vec3 normal;
    // The other party's surface at the contact; none when it reports none.
    PhysicsSurface surface = PHYSICS_SURFACE_NONE;
};

} // namespace GAME
