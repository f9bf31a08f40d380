/*
 * Counts physics callbacks, gives back answers the test has chosen and describes simple bodies for
 * such an owner to create. A test sets the `setup` function and the answers first, runs the
 * system, then reads the counters and collisions.
 */
#include "tests/support/PhysicsOwners.h"

namespace GAME::Test {

bool RecordingPhysicsOwner::PhysicsSetup(PhysicsSystem2* system)
{
    ++setups;
    // Calling an empty std::function would throw, so an owner without one just adds no bodies.
    if (setup)
        setup(system);
    return m_accept;
}

void RecordingPhysicsOwner::PhysicsPost(PhysicsSystem2*)
{
    ++posts;
}

void RecordingPhysicsOwner::PhysicsSync(PhysicsSystem2*)
{
    ++syncs;
}

void RecordingPhysicsOwner::PhysicsUpdate(PhysicsSystem2*)
{
    ++updates;
}

// Runs on the physics thread, so this and PhysicsResponse touch only atomics.
bool RecordingPhysicsOwner::PhysicsTest(PhysicsSystem2*, PhysicsObject2*)
{
    ++tests;
    return testAnswer.load();
}

bool RecordingPhysicsOwner::PhysicsResponse(PhysicsSystem2*, PhysicsObject2*)
{
    ++responses;
    return responseAnswer.load();
}

void RecordingPhysicsOwner::PhysicsCollision(PhysicsSystem2*, PhysicsCollision2 const& collision)
{
    // Stores a copy, so the entry stays readable after the callback returns.
    collisions.push_back(collision);
}

PhysicsSurface RecordingPhysicsOwner::PhysicsGetSurfaceType(int)
{
    ++surfaceQueries;
    return surface;
}

MeshBodyDescription MakeBoxBody(Vec3 const& position, Vec3 const& halfExtents, float mass)
{
    MeshBodyDescription description;
    // A mass of zero or less makes the box static. The size is in half extents: (1, 1, 1) is a
    // cube 2 wide.
    description.motionType = mass > 0.0f ? PHYSICS_MOTION_DYNAMIC : PHYSICS_MOTION_STATIC;
    description.shapeKind = PHYSICS_KIND_BOX;
    description.coords.origin = position;
    description.size = halfExtents;
    description.mass = mass;
    description.group = 1;
    description.mask = 0xFFFF;
    return description;
}

MeshBodyDescription MakeGroundPlane()
{
    MeshBodyDescription description;
    description.motionType = PHYSICS_MOTION_STATIC;
    description.shapeKind = PHYSICS_KIND_PLANE;
    description.group = 1;
    description.mask = 0xFFFF;
    return description;
}

} // namespace GAME::Test
