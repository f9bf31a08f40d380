#include "physics/PhysicsEngine2.h"

#include "physics/PhysicsMesh_Bullet.h"

namespace GAME {

PhysicsMeshBase* PhysicsEngine2::CreatePhysicsMesh()
{
    return new PhysicsMesh_Bullet;
}

} // namespace GAME
