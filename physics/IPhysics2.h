#pragma once

#include "core/Vec3.h"
#include "physics/PhysicsSurface.h"

#include <atomic>
#include <cstdint>

namespace GAME {

class PhysicsObject2;
class PhysicsRigidBody2;
class PhysicsSystem2;

// The simple shapes an entity declares.
enum PhysicsShape : uint32_t
{
    PHYSICS_SHAPE_BOX = 0,
    PHYSICS_SHAPE_CYLINDER = 1,
    PHYSICS_SHAPE_SPHERE = 2,
    PHYSICS_SHAPE_CAPSULE = 3,
};

// One side of a new contact, delivered after the step on the main thread.
struct PhysicsCollision2
{
    // The receiver and its body that touched.
    PhysicsObject2* object = nullptr;
    PhysicsRigidBody2* body = nullptr;
    // Null when the other body belongs to no owner (a static body).
    PhysicsObject2* other = nullptr;
    // On the receiver's body, in physics world coordinates.
    Vec3 point;
    // From the other body towards the receiver.
    Vec3 normal;
    // Triangle of the contact on the other body, for the other owner's
    // PhysicsGetSurfaceType.
    int index = 0;
};

// The callbacks through which the physics engine sets up, steps and reports
// on the bodies of one simulated owner. Every call comes on the main thread
// except PhysicsTest and PhysicsResponse: the pair filter asks those on the
// physics thread during the step, so they may read only owner state that
// stays frozen between the engine's BeginUpdate and EndUpdate.
class IPhysics2
{
public:
    // Builds the owner's bodies into `system`; true makes the owner one of
    // the engine's callback objects (sync, update and step counting).
    virtual bool PhysicsSetup(PhysicsSystem2* system) = 0;
    // Once, when the owner leaves the simulation; callbacks end here.
    virtual void PhysicsPost(PhysicsSystem2* /*system*/) {}
    // Before the step: push game-side state into the bodies.
    virtual void PhysicsSync(PhysicsSystem2* /*system*/) {}
    // After the step: read the bodies back.
    virtual void PhysicsUpdate(PhysicsSystem2* /*system*/) {}
    // Physics thread. True when this owner's bodies may collide with
    // `other`'s.
    virtual bool PhysicsTest(PhysicsSystem2* /*system*/, PhysicsObject2* /*other*/) { return true; }
    // Physics thread. True when a contact with `other` may push the bodies
    // apart.
    virtual bool PhysicsResponse(PhysicsSystem2* /*system*/, PhysicsObject2* /*other*/) { return true; }
    virtual void PhysicsCollision(PhysicsSystem2* /*system*/, PhysicsCollision2 const& /*collision*/) {}
    // The surface of this owner's triangle `index`.
    virtual PhysicsSurface PhysicsGetSurfaceType(int /*index*/) { return PHYSICS_SURFACE_NONE; }

protected:
    ~IPhysics2() = default;
};

// One owner's entry in the physics engine. The engine creates and deletes it;
// the forwarding calls reach the owner only while the entry is active, and
// the active flag is read by the pair filter on the physics thread.
class PhysicsObject2
{
public:
    explicit PhysicsObject2(IPhysics2* owner, bool dynamic = false) : m_owner(owner), m_dynamic(dynamic) {}
    virtual ~PhysicsObject2() = default;
    PhysicsObject2(PhysicsObject2 const&) = delete;
    PhysicsObject2& operator=(PhysicsObject2 const&) = delete;

    IPhysics2* GetOwner() const { return m_owner; }
    // Null until the engine applies the object's addition.
    PhysicsSystem2* GetPhysicsSystem() const { return m_system; }
    void SetPhysicsSystem(PhysicsSystem2* system) { m_system = system; }
    bool IsDynamic() const { return m_dynamic; }
    bool IsActive() const { return m_active.load(std::memory_order_relaxed); }
    // Stops every callback; the entry itself stays until it is removed.
    void Detach() { m_active.store(false, std::memory_order_relaxed); }

    bool PhysicsSetup();
    void PhysicsPost();
    void PhysicsSync();
    void PhysicsUpdate();
    bool PhysicsTest(PhysicsObject2* other);
    bool PhysicsResponse(PhysicsObject2* other);
    void PhysicsCollision(PhysicsCollision2 const& collision);
    PhysicsSurface PhysicsGetSurfaceType(int index);

private:
    PhysicsSystem2* m_system = nullptr;
    IPhysics2* m_owner;
    bool m_dynamic;
    std::atomic<bool> m_active{true};
};

} // namespace GAME
