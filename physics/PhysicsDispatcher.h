#pragma once

#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>

namespace GAME {

class PhysicsObject2;

// The collision dispatcher with the owners' pair filter: owners veto
// collisions (PhysicsTest) and push-back (PhysicsResponse). Runs on the
// physics thread during the step.
class PhysicsDispatcher : public btCollisionDispatcher
{
public:
    explicit PhysicsDispatcher(btCollisionConfiguration* configuration) : btCollisionDispatcher(configuration) {}

    bool needsCollision(btCollisionObject const* body0, btCollisionObject const* body1) override;
    bool needsResponse(btCollisionObject const* body0, btCollisionObject const* body1) override;

    // Both owners' answer: the first is asked only while its object is
    // active; an inactive second object answers false unasked; otherwise the
    // second is asked whatever the first said.
    static bool OwnersAgree(PhysicsObject2* first, PhysicsObject2* second, bool response);
};

} // namespace GAME
