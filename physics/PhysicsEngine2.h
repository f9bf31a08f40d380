#pragma once

#include "core/CriticalSection.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace GAME {

class IPhysics2;
class PhysicsMeshBase;
class PhysicsObject2;
template <class T> class Singleton;

// The physics engine: the simulation and its thread. It keeps one entry per
// simulated owner; the stepping joins it with the simulation thread. Reached
// through Singleton<PhysicsEngine2>::Get; the entry list has its own lock.
class PhysicsEngine2
{
public:
    // A new, empty collision mesh of the physics library's form, owned by the
    // caller until it is given to the physics-mesh cache. Static because a
    // mesh needs nothing of a running simulation: mesh resources load before,
    // and without, a physics engine.
    static PhysicsMeshBase* CreatePhysicsMesh();

    // Enters the owner; an immediate entry is set up at the next step rather
    // than queued for the loader's batch. The engine owns the entry.
    PhysicsObject2* AddToSimulation(IPhysics2* owner, bool immediate);
    // Frees the entry; an entry the engine does not hold is ignored.
    void RemoveFromSimulation(PhysicsObject2* object);
    size_t GetNumObjects() const;

private:
    friend class Singleton<PhysicsEngine2>;
    PhysicsEngine2();
    ~PhysicsEngine2();

    mutable CriticalSection m_lock;
    std::vector<std::unique_ptr<PhysicsObject2>> m_objects;
};

} // namespace GAME
