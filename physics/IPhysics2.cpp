/*
 * Forwards the engine's calls to an entry's owner, with the entry's system where the callback
 * takes it, and lets none through once Detach has cleared the active flag or when there is no
 * owner. With the gate shut the yes/no calls answer false, so a detached object vetoes its pairs
 * in the filter.
 */
#include "physics/IPhysics2.h"

#include "physics/PhysicsSystem2.h"

namespace GAME {

bool PhysicsObject2::PhysicsSetup()
{
    return IsActive() && m_owner != nullptr && m_owner->PhysicsSetup(m_system);
}

void PhysicsObject2::PhysicsPost()
{
    if (IsActive() && m_owner != nullptr)
        m_owner->PhysicsPost(m_system);
}

void PhysicsObject2::PhysicsSync()
{
    if (IsActive() && m_owner != nullptr)
        m_owner->PhysicsSync(m_system);
}

void PhysicsObject2::PhysicsUpdate()
{
    if (IsActive() && m_owner != nullptr)
        m_owner->PhysicsUpdate(m_system);
}

bool PhysicsObject2::PhysicsTest(PhysicsObject2* other)
{
    return IsActive() && m_owner != nullptr && m_owner->PhysicsTest(m_system, other);
}

bool PhysicsObject2::PhysicsResponse(PhysicsObject2* other)
{
    return IsActive() && m_owner != nullptr && m_owner->PhysicsResponse(m_system, other);
}

void PhysicsObject2::PhysicsCollision(PhysicsCollision2 const& collision)
{
    if (IsActive() && m_owner != nullptr)
        m_owner->PhysicsCollision(m_system, collision);
}

PhysicsSurface PhysicsObject2::PhysicsGetSurfaceType(int index)
{
    if (!IsActive() || m_owner == nullptr)
        return PHYSICS_SURFACE_NONE;
    return m_owner->PhysicsGetSurfaceType(index);
}

bool PhysicsSystem2::IsActive() const
{
    // One awake body makes the whole system active; a system with no bodies is inactive.
    int const count = GetNumRigidBodies();
    for (int i = 0; i < count; ++i) {
        if (GetRigidBody(i)->IsActive())
            return true;
    }
    return false;
}

} // namespace GAME
