#pragma once

namespace GAME {

class PhysicsMeshBase;

// The physics engine: the simulation and its thread. For now it only makes
// the collision meshes that mesh resources load. Any thread may call
// CreatePhysicsMesh.
class PhysicsEngine2
{
public:
    // A new, empty collision mesh of the physics library's form, owned by the
    // caller until it is given to the physics-mesh cache. Static because a
    // mesh needs nothing of a running simulation: mesh resources load before,
    // and without, a physics engine.
    static PhysicsMeshBase* CreatePhysicsMesh();
};

} // namespace GAME
