#pragma once

#include "physics/BulletMath.h"
#include "physics/PhysicsShapeCache.h"
#include "physics/PhysicsSystem2.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <LinearMath/btTransform.h>

#include <memory>
#include <vector>

class btCollisionObject;
class btCollisionShape;
class btDiscreteDynamicsWorld;
class btMotionState;
class btRigidBody;
class btTypedConstraint;

namespace GAME {

class PhysicsMeshBase;

// A height field that owns (shares) its samples and splits each cell along
// the diagonal from (x, z) to (x + 1, z + 1), reporting each triangle with
// part x and index z. Read on the physics thread during the step.
class PhysicsHeightField : public btHeightfieldTerrainShape
{
public:
    BT_DECLARE_ALIGNED_ALLOCATOR();

    PhysicsHeightField(int width, int length, std::shared_ptr<float const[]> heights, float minHeight, float maxHeight);
    void processAllTriangles(btTriangleCallback* callback, btVector3 const& aabbMin,
                             btVector3 const& aabbMax) const override;

private:
    std::shared_ptr<float const[]> m_heights;
};

// One body over one library collision object; every library object carries
// its wrapper as user pointer, which the contact scan and the pair filter
// read on the physics thread. Main thread otherwise.
class PhysicsRigidBody2_Bullet : public PhysicsRigidBody2
{
public:
    // Takes over the object and the motion state; holds its shape and the
    // shapes of a compound's children, which other bodies may share.
    PhysicsRigidBody2_Bullet(Name name, PhysicsObject2* object, void* userdata, int group, int mask);
    ~PhysicsRigidBody2_Bullet() override;

    int GetMotionType() const override;
    Coords& GetTransform(Coords& out) const override;
    Vec3 GetLinearVelocity() const override;
    Vec3 GetAngularVelocity() const override;
    void SetTransform(Coords const& coords) override;
    void SetLinearVelocity(Vec3 const& velocity) override;
    void SetAngularVelocity(Vec3 const& velocity) override;
    void ApplyCentralImpulse(Vec3 const& impulse) override;
    void ApplyTorqueImpulse(Vec3 const& impulse) override;
    void Activate() override;
    void Deactivate() override;
    bool IsActive() const override;

    btCollisionObject* GetCollisionObject() const { return m_collisionObject; }
    // Null for a static or kinematic body.
    btRigidBody* GetRigidBody() const { return m_rigidBody; }
    int GetGroup() const { return m_group; }
    int GetMask() const { return m_mask; }

private:
    friend class PhysicsSystem2_Bullet;

    btCollisionObject* m_collisionObject = nullptr;
    btRigidBody* m_rigidBody = nullptr;
    btMotionState* m_motionState = nullptr;
    std::vector<PhysicsShapeCache::Shape> m_childShapes;
    // After the children: a compound goes before the shapes it lists.
    PhysicsShapeCache::Shape m_shape;
    int m_group;
    int m_mask;
};

class PhysicsConstraint2_Bullet : public PhysicsConstraint2
{
public:
    // Takes over the constraint, which may be null.
    PhysicsConstraint2_Bullet(Name name, btTypedConstraint* constraint, bool disableCollisionsBetweenLinkedBodies);
    ~PhysicsConstraint2_Bullet() override;

    // The second pivot of a point-to-point constraint; others ignore it.
    void SetPivot(Vec3 const& point) override;
    btTypedConstraint* GetConstraint() const { return m_constraint; }
    bool DisablesCollisionsBetweenLinkedBodies() const { return m_disableCollisionsBetweenLinkedBodies; }

private:
    btTypedConstraint* m_constraint;
    bool m_disableCollisionsBetweenLinkedBodies;
};

// An owner's bodies and constraints over the library, moved in and out of
// the dynamics world as a whole by the engine. Main thread, outside the step.
class PhysicsSystem2_Bullet : public PhysicsSystem2
{
public:
    // Primitive shapes come from `shapes`, shared with the other systems of
    // the same world; without a cache every body makes its own.
    explicit PhysicsSystem2_Bullet(PhysicsObject2* object, std::shared_ptr<PhysicsShapeCache> shapes = nullptr)
        : m_object(object), m_shapes(std::move(shapes))
    {}
    ~PhysicsSystem2_Bullet() override;

    PhysicsRigidBody2* CreateCompoundRigidBody(Name name, CompoundBodyDescription const& description) override;
    PhysicsRigidBody2* CreateRigidBody(Name name, MeshBodyDescription const& description) override;
    PhysicsConstraint2* CreateJoint(Name name, JointConstraintDescription const& description) override;
    PhysicsConstraint2* CreateAnchor(Name name, AnchorDescription const& description) override;
    void DestroyConstraint(Name name) override;
    PhysicsRigidBody2* FindRigidBody(Name name) const override;
    PhysicsRigidBody2* GetRigidBody(int index) const override;
    PhysicsConstraint2* FindConstraint(Name name) const override;
    PhysicsConstraint2* GetConstraint(int index) const override;
    int GetNumRigidBodies() const override { return static_cast<int>(m_bodies.size()); }
    int GetNumConstraints() const override { return static_cast<int>(m_constraints.size()); }
    void Clear() override;

    void AddToWorld(btDiscreteDynamicsWorld* world);
    void RemoveFromWorld();
    bool IsInWorld() const { return m_world != nullptr; }
    PhysicsObject2* GetObject() const { return m_object; }
    size_t GetNumMeshes() const { return m_meshes.size(); }

private:
    // The shape of a description's kind; compound children pass no heights.
    PhysicsShapeCache::Shape CreateShape(int kind, Vec3 const& size, PhysicsMeshBase* mesh,
                                         MeshBodyDescription const* heightSource);
    PhysicsRigidBody2_Bullet* MakeBody(Name name, PhysicsBodyDescription const& description,
                                       PhysicsShapeCache::Shape shape);
    void AddBody(PhysicsRigidBody2_Bullet* body);
    void AddConstraint(PhysicsConstraint2_Bullet* constraint, bool disableCollisions);

    btDiscreteDynamicsWorld* m_world = nullptr;
    PhysicsObject2* m_object;
    std::vector<std::unique_ptr<PhysicsRigidBody2_Bullet>> m_bodies;
    std::vector<std::unique_ptr<PhysicsConstraint2_Bullet>> m_constraints;
    // Not owned; referenced while the system is in the world.
    std::vector<PhysicsMeshBase*> m_meshes;
    std::shared_ptr<PhysicsShapeCache> m_shapes;
};

} // namespace GAME
