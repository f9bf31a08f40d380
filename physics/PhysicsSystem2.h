#pragma once

#include "core/Coords.h"
#include "core/Name.h"
#include "core/Vec3.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace GAME {

class PhysicsMeshBase;
class PhysicsObject2;
class PhysicsRigidBody2;

// Motion types of a body.
enum PhysicsMotionType : int
{
    PHYSICS_MOTION_STATIC = 0,
    PHYSICS_MOTION_DYNAMIC = 1,
    PHYSICS_MOTION_KINEMATIC = 2,
};

// Shape kinds of a body description; any other value is a box.
enum PhysicsShapeKind : int
{
    PHYSICS_KIND_BOX = 0,
    PHYSICS_KIND_CYLINDER = 1,
    PHYSICS_KIND_SPHERE = 2,
    PHYSICS_KIND_CAPSULE_FROM_BOX = 3,
    PHYSICS_KIND_CAPSULE_X = 4,
    PHYSICS_KIND_CAPSULE_Y = 5,
    PHYSICS_KIND_CAPSULE_Z = 6,
    PHYSICS_KIND_CONVEX_HULL = 7,
    PHYSICS_KIND_MESH = 8,
    PHYSICS_KIND_PLANE = 9,
    PHYSICS_KIND_HEIGHT_FIELD = 10,
    PHYSICS_KIND_FLAT_BOX = 11,
};

// What every body description holds: motion, placement and material.
struct PhysicsBodyDescription
{
    int motionType = PHYSICS_MOTION_STATIC;
    bool useGravity = true;
    Coords coords;
    float mass = 0.0f;
    float friction = 1.0f;
    float restitution = 0.0f;
    uint16_t group = 0;
    uint16_t mask = 0;
    float linearSleepingThreshold = 0.0f;
    float angularSleepingThreshold = 0.0f;
    // For a height field these two are its lowest and highest height.
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    float deactivationTime = 0.0f;
    bool startAsleep = false;
    void* userdata = nullptr;
};

// A body made of one shape. Plain value, filled by the owner in PhysicsSetup.
struct MeshBodyDescription : PhysicsBodyDescription
{
    int shapeKind = PHYSICS_KIND_BOX;
    // Half extents of the box and box-derived shapes; scale of mesh shapes;
    // for a height field, x and z are the sample counts across and along.
    Vec3 size;
    // Kinds 7 and 8. Not owned.
    PhysicsMeshBase* mesh = nullptr;
    // Bit 0: the body reports contacts but never pushes back.
    uint32_t flags = 0;

    // Kind 10: the samples, row by row along z, size.x to a row. The shape
    // made from the description shares them, so they live as long as it.
    void SetHeights(std::shared_ptr<float const[]> heights, size_t count)
    {
        m_heights = std::move(heights);
        m_heightCount = count;
    }
    std::shared_ptr<float const []> const& GetHeights() const { return m_heights; } size_t GetHeightCount() const
    {
        return m_heightCount;
    }

private:
    std::shared_ptr<float const[]> m_heights;
    size_t m_heightCount = 0;
};

// One shape of a compound body, placed relative to the body.
struct CompoundChildDescription
{
    int shapeKind = PHYSICS_KIND_BOX;
    Coords coords;
    Vec3 size;
    PhysicsMeshBase* mesh = nullptr;
};

struct CompoundBodyDescription : PhysicsBodyDescription
{
    std::vector<CompoundChildDescription> children;
};

// A joint between two dynamic bodies of one system. Type numbers as
// JointType; axes 0, 1, 2 are x, y, z.
struct JointConstraintDescription
{
    PhysicsRigidBody2* bodyA = nullptr;
    PhysicsRigidBody2* bodyB = nullptr;
    int type = 0;
    // Carried for the caller; the physics system does not read them.
    int32_t reserved0 = 0;
    int32_t reserved1 = 0;
    int axis1 = 0;
    float low1 = 0.0f;
    float high1 = 0.0f;
    int axis2 = 0;
    float low2 = 0.0f;
    float high2 = 0.0f;
    // The joint frame in world space.
    Coords coords;
};

// Holds a dynamic body at a world point; only type 1 (ball) holds anything.
struct AnchorDescription
{
    PhysicsRigidBody2* body = nullptr;
    int type = 0;
    // Carried for the caller; the physics system does not read them.
    uint8_t reserved[68] = {};
    Vec3 point;
};

// A body of a physics system, owned by it. Main thread, outside the step.
class PhysicsRigidBody2
{
public:
    PhysicsRigidBody2(Name name, PhysicsObject2* object, void* userdata)
        : m_name(name), m_object(object), m_userdata(userdata)
    {}
    virtual ~PhysicsRigidBody2() = default;
    PhysicsRigidBody2(PhysicsRigidBody2 const&) = delete;
    PhysicsRigidBody2& operator=(PhysicsRigidBody2 const&) = delete;

    Name GetName() const { return m_name; }
    // Null for a static body.
    PhysicsObject2* GetObject() const { return m_object; }
    void* GetUserdata() const { return m_userdata; }
    void SetUserdata(void* userdata) { m_userdata = userdata; }

    virtual int GetMotionType() const = 0;
    virtual Coords& GetTransform(Coords& out) const = 0;
    // Zero for a body that is not dynamic.
    virtual Vec3 GetLinearVelocity() const = 0;
    virtual Vec3 GetAngularVelocity() const = 0;
    virtual void SetTransform(Coords const& coords) = 0;
    // These do nothing on a body that is not dynamic.
    virtual void SetLinearVelocity(Vec3 const& velocity) = 0;
    virtual void SetAngularVelocity(Vec3 const& velocity) = 0;
    virtual void ApplyCentralImpulse(Vec3 const& impulse) = 0;
    virtual void ApplyTorqueImpulse(Vec3 const& impulse) = 0;
    virtual void Activate() = 0;
    virtual void Deactivate() = 0;
    // Awake or never sleeping; false for a body that is not dynamic.
    virtual bool IsActive() const = 0;

private:
    Name m_name;
    PhysicsObject2* m_object;
    void* m_userdata;
};

// A joint or anchor of a physics system, owned by it. Main thread.
class PhysicsConstraint2
{
public:
    explicit PhysicsConstraint2(Name name) : m_name(name) {}
    virtual ~PhysicsConstraint2() = default;
    PhysicsConstraint2(PhysicsConstraint2 const&) = delete;
    PhysicsConstraint2& operator=(PhysicsConstraint2 const&) = delete;

    Name GetName() const { return m_name; }
    // Moves the world point an anchor holds.
    virtual void SetPivot(Vec3 const& point) = 0;

private:
    Name m_name;
};

// The bodies and constraints of one owner, created empty by the physics
// engine and filled in the owner's PhysicsSetup. Main thread, outside the
// step; bodies and constraints created while the system is in the world
// join it at once.
class PhysicsSystem2
{
public:
    PhysicsSystem2() = default;
    virtual ~PhysicsSystem2() = default;
    PhysicsSystem2(PhysicsSystem2 const&) = delete;
    PhysicsSystem2& operator=(PhysicsSystem2 const&) = delete;

    virtual PhysicsRigidBody2* CreateCompoundRigidBody(Name name, CompoundBodyDescription const& description) = 0;
    virtual PhysicsRigidBody2* CreateRigidBody(Name name, MeshBodyDescription const& description) = 0;
    // Null when the type makes no constraint or a body is not dynamic.
    virtual PhysicsConstraint2* CreateJoint(Name name, JointConstraintDescription const& description) = 0;
    virtual PhysicsConstraint2* CreateAnchor(Name name, AnchorDescription const& description) = 0;
    // Removes and deletes the first constraint of that name, if any; the
    // last constraint takes its place.
    virtual void DestroyConstraint(Name name) = 0;
    virtual PhysicsRigidBody2* FindRigidBody(Name name) const = 0;
    // Null for an index out of range.
    virtual PhysicsRigidBody2* GetRigidBody(int index) const = 0;
    virtual PhysicsConstraint2* FindConstraint(Name name) const = 0;
    virtual PhysicsConstraint2* GetConstraint(int index) const = 0;
    virtual int GetNumRigidBodies() const = 0;
    virtual int GetNumConstraints() const = 0;
    // Deletes every body and constraint; for a system outside the world.
    virtual void Clear() = 0;

    // True when some body is awake; false without bodies.
    bool IsActive() const;
    // Physics frames completed while the owner is a callback object.
    uint32_t GetStepsCompleted() const { return m_stepsCompleted; }
    void CountStepCompleted() { ++m_stepsCompleted; }
    void* GetUserdata() const { return m_userData; }
    void SetUserData(void* userData) { m_userData = userData; }

private:
    uint32_t m_stepsCompleted = 0;
    void* m_userData = nullptr;
};

} // namespace GAME
