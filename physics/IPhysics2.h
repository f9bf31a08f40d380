#pragma once

#include "physics/PhysicsSurface.h"

namespace GAME {

class PhysicsObject2;
class PhysicsSystem2;
struct PhysicsCollision2;

// The callbacks through which the physics engine sets up, steps and reports
// on the bodies of one simulated owner. Set-up, test and collision calls come
// while the engine ends its step on the main thread.
class IPhysics2
{
public:
    virtual bool PhysicsSetup(PhysicsSystem2* system) = 0;
    virtual void PhysicsPost(PhysicsSystem2* system) = 0;
    virtual void PhysicsSync(PhysicsSystem2* /*system*/) {}
    virtual void PhysicsUpdate(PhysicsSystem2* system) = 0;
    // True when this owner's bodies may collide with `other`'s.
    virtual bool PhysicsTest(PhysicsSystem2* system, PhysicsObject2* other) = 0;
    virtual bool PhysicsResponse(PhysicsSystem2* /*system*/) { return true; }
    virtual void PhysicsCollision(PhysicsSystem2* system, PhysicsCollision2 const& collision) = 0;
    virtual PhysicsSurface PhysicsGetSurfaceType(int /*part*/) { return PHYSICS_SURFACE_NONE; }

protected:
    ~IPhysics2() = default;
};

// One owner's entry in the physics engine: who owns it and whether the owner
// reports a surface kind per part.
class PhysicsObject2
{
public:
    explicit PhysicsObject2(IPhysics2* owner, bool reportsSurfaces = false)
        : m_owner(owner), m_reportsSurfaces(reportsSurfaces)
    {}
    IPhysics2* GetOwner() const { return m_owner; }
    bool ReportsSurfaces() const { return m_reportsSurfaces; }

private:
    IPhysics2* m_owner;
    bool m_reportsSurfaces;
};

} // namespace GAME
