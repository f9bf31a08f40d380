/*
 * Decides for each pair Bullet offers whether it collides and whether the contact pushes back,
 * with state checks first and the owners asked last. A body without an owning object has no say,
 * so such a pair passes once the state checks do. A pair refused in needsResponse alone still
 * keeps its contact points, so a collision can be reported without the bodies being pushed apart.
 */
#include "physics/PhysicsDispatcher.h"

#include "physics/IPhysics2.h"
#include "physics/PhysicsSystem2_Bullet.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>

namespace GAME {

namespace {

PhysicsObject2* ObjectOf(btCollisionObject const* body)
{
    // A body's user pointer must be null or a PhysicsRigidBody2_Bullet; the cast checks nothing.
    auto const* const wrapper = static_cast<PhysicsRigidBody2_Bullet const*>(body->getUserPointer());
    return wrapper != nullptr ? wrapper->GetObject() : nullptr;
}

bool AsleepOrExcluded(btCollisionObject const* body)
{
    int const state = body->getActivationState();
    return state == ISLAND_SLEEPING || state == DISABLE_SIMULATION;
}

} // namespace

bool PhysicsDispatcher::OwnersAgree(PhysicsObject2* first, PhysicsObject2* second, bool response)
{
    bool const firstAgrees = response ? first->PhysicsResponse(second) : first->PhysicsTest(second);
    if (!second->IsActive())
        return false;
    bool const secondAgrees = response ? second->PhysicsResponse(first) : second->PhysicsTest(first);
    return firstAgrees && secondAgrees;
}

bool PhysicsDispatcher::needsCollision(btCollisionObject const* body0, btCollisionObject const* body1)
{
    // One side awake is enough to go on, so a moving body still hits a sleeping one.
    if (AsleepOrExcluded(body0) && AsleepOrExcluded(body1))
        return false;
    if (!body0->checkCollideWith(body1))
        return false;
    PhysicsObject2* const object0 = ObjectOf(body0);
    PhysicsObject2* const object1 = ObjectOf(body1);
    if (object0 == nullptr || object1 == nullptr)
        return true;
    return OwnersAgree(object0, object1, false);
}

bool PhysicsDispatcher::needsResponse(btCollisionObject const* body0, btCollisionObject const* body1)
{
    if (!body0->hasContactResponse() || !body1->hasContactResponse())
        return false;
    // The solver could move neither body.
    if (body0->isStaticOrKinematicObject() && body1->isStaticOrKinematicObject())
        return false;
    PhysicsObject2* const object0 = ObjectOf(body0);
    PhysicsObject2* const object1 = ObjectOf(body1);
    if (object0 == nullptr || object1 == nullptr)
        return true;
    return OwnersAgree(object0, object1, true);
}

} // namespace GAME
