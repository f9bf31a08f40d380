/*
 * Keeps a copy of each compound or mesh body request, in call order, and builds nothing, so the
 * caller gets null for every body.
 */
#include "tests/support/RecordingPhysicsSystem.h"

namespace GAME::Test {

PhysicsRigidBody2* RecordingPhysicsSystem::CreateCompoundRigidBody(Name name,
                                                                   CompoundBodyDescription const& description)
{
    compoundBodies.push_back({name, description});
    return nullptr;
}

PhysicsRigidBody2* RecordingPhysicsSystem::CreateRigidBody(Name name, MeshBodyDescription const& description)
{
    meshBodies.push_back({name, description});
    return nullptr;
}

} // namespace GAME::Test
