#pragma once

#include <vector>

namespace GAME {

class PhysicsMeshBase;
class PhysicsObject2;
class PhysicsSystem2;
struct PhysicsCollision2;

// The world behind the physics engine. The engine calls it on the main
// thread; between BeginStep and EndStep the world belongs to the step.
class PhysicsEngine2Impl
{
public:
    enum Type : int
    {
        Bullet = 0,
    };

    virtual ~PhysicsEngine2Impl() = default;

    // Gravity along y.
    virtual bool InitializeWorld(float gravityY) = 0;
    virtual void ShutdownWorld() = 0;
    virtual void BeginStep(int ms) = 0;
    // Returns when the world is idle again; `updateTime` gets the step's
    // duration in ms.
    virtual void EndStep(int ms, int& updateTime) = 0;
    // A new, empty system of this implementation, owned by the caller.
    virtual PhysicsSystem2* CreateSystem(PhysicsObject2* object) = 0;
    virtual void AddSystem(PhysicsSystem2* system) = 0;
    virtual void RemoveSystem(PhysicsSystem2* system) = 0;
    // The new contacts of the last step, both sides of each.
    virtual std::vector<PhysicsCollision2> const& GetCollisions() const = 0;
    virtual PhysicsMeshBase* CreatePhysicsMesh() = 0;
    virtual void DebugRender() = 0;
};

} // namespace GAME
