/*
 * Turns plain descriptions into Bullet bodies, shapes and constraints, and carries one owner's set
 * of them in and out of a Bullet world. A body passes from CreateShape through MakeBody to
 * AddBody, while joints and anchors end in AddConstraint; both store the new object first and then
 * join it to the world if m_world is set. That pointer is the shared state to watch: it also
 * decides whether the system holds references on its collision meshes. Only dynamic bodies get a
 * library rigid body. Static and kinematic ones are bare collision objects, so velocity, impulse
 * and sleep calls pass them by and joints refuse them.
 */
#include "physics/PhysicsSystem2_Bullet.h"

#include "core/Log.h"
#include "physics/IPhysics2.h"
#include "physics/PhysicsMesh_Bullet.h"

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionShapes/btBox2dShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>

#include <algorithm>
#include <cmath>

namespace GAME {

namespace {

// Guards the use of an axis number as a vector component or matrix column, where any other number
// would index out of bounds.
bool IsAxis(int axis)
{
    return axis >= 0 && axis <= 2;
}

// Joints and anchors join library rigid bodies, which only dynamic bodies
// have.
btRigidBody* DynamicBodyOf(PhysicsRigidBody2* body)
{
    // dynamic_cast turns a null body into null, so callers need one test for a missing body,
    // another implementation's body and a body without a rigid body.
    auto* const bullet = dynamic_cast<PhysicsRigidBody2_Bullet*>(body);
    return bullet != nullptr ? bullet->GetRigidBody() : nullptr;
}

// Goes through GetTransform, so for a dynamic body this is the placement held by its motion state.
btTransform PlacementOf(PhysicsRigidBody2 const& body)
{
    Coords coords;
    return ToTransform(body.GetTransform(coords));
}

// Decides which kinds may be shared through the shape cache. Hulls, meshes and height fields
// depend on data beyond kind and size, so they answer false, as does any unknown number. Keep the
// list in step with MakePrimitiveShape: a kind accepted here but without a case there becomes a
// box.
bool IsPrimitiveKind(int kind)
{
    switch (kind) {
    case PHYSICS_KIND_CYLINDER:
    case PHYSICS_KIND_SPHERE:
    case PHYSICS_KIND_CAPSULE_FROM_BOX:
    case PHYSICS_KIND_CAPSULE_X:
    case PHYSICS_KIND_CAPSULE_Y:
    case PHYSICS_KIND_CAPSULE_Z:
    case PHYSICS_KIND_PLANE:
    case PHYSICS_KIND_FLAT_BOX:
    case PHYSICS_KIND_BOX:
        return true;
    default:
        return false;
    }
}

// The shape of a kind IsPrimitiveKind accepts.
btCollisionShape* MakePrimitiveShape(int kind, Vec3 const& size)
{
    switch (kind) {
    case PHYSICS_KIND_CYLINDER:
        return new btCylinderShape(ToVector(size));
    case PHYSICS_KIND_SPHERE:
        // The sphere encloses the box of these half extents: size (1, 2, 2) gives radius 3, the
        // distance to a corner.
        return new btSphereShape(Length(size));
    case PHYSICS_KIND_CAPSULE_FROM_BOX:
        // The radius reaches the box's vertical edges, and the height is the distance between the
        // cap centres, without the caps. Size (3, 2, 4) gives radius 5 and height 2, so the
        // capsule is 12 tall.
        return new btCapsuleShape(std::sqrt(size.x * size.x + size.z * size.z), size.y);
    case PHYSICS_KIND_CAPSULE_X: {
        // The smaller cross extent is the radius, and the caps are taken off the full length, so
        // the capsule ends where the box does. Size (3, 1, 2) gives radius 1 and height 6 - 2 = 4,
        // 6 long in all. When the box is shorter than it is thick, the height is held at 0 and a
        // sphere remains. The y and z capsules work the same way.
        float const radius = std::min(size.y, size.z);
        return new btCapsuleShapeX(radius, std::max(0.0f, 2.0f * size.x - 2.0f * radius));
    }
    case PHYSICS_KIND_CAPSULE_Y: {
        float const radius = std::min(size.x, size.z);
        return new btCapsuleShape(radius, std::max(0.0f, 2.0f * size.y - 2.0f * radius));
    }
    case PHYSICS_KIND_CAPSULE_Z: {
        float const radius = std::min(size.x, size.y);
        return new btCapsuleShapeZ(radius, std::max(0.0f, 2.0f * size.z - 2.0f * radius));
    }
    case PHYSICS_KIND_PLANE:
        // The plane passes through the body's origin facing up its y axis; size plays no part in
        // it.
        return new btStaticPlaneShape(btVector3(0.0f, 1.0f, 0.0f), 0.0f);
    case PHYSICS_KIND_FLAT_BOX:
        return new btBox2dShape(ToVector(size));
    default:
        return new btBoxShape(ToVector(size));
    }
}

} // namespace

btTransform ToTransform(Coords const& c)
{
    // The matrix constructor takes rows while the axes of Coords are columns, hence the order X.x,
    // Y.x, Z.x. Passing the axes one after another would give the transpose, which is the opposite
    // rotation. ToCoords reads the columns back, so the two functions undo each other.
    btMatrix3x3 const basis(c.X.x, c.Y.x, c.Z.x, c.X.y, c.Y.y, c.Z.y, c.X.z, c.Y.z, c.Z.z);
    return btTransform(basis, ToVector(c.origin));
}

Coords ToCoords(btTransform const& t)
{
    btMatrix3x3 const& basis = t.getBasis();
    return {ToVec3(basis.getColumn(0)), ToVec3(basis.getColumn(1)), ToVec3(basis.getColumn(2)), ToVec3(t.getOrigin())};
}

// The base is built before m_heights, so it takes the raw pointer before the shared pointer is
// moved. The base only points at the samples; m_heights keeps them alive as long as the shape. The
// argument 1 makes y the up axis.
PhysicsHeightField::PhysicsHeightField(int width, int length, std::shared_ptr<float const[]> heights, float minHeight,
                                       float maxHeight)
    : btHeightfieldTerrainShape(width, length, heights.get(), minHeight, maxHeight, 1, false),
      m_heights(std::move(heights))
{}

// The library's walk, with the cell split along the other diagonal.
void PhysicsHeightField::processAllTriangles(btTriangleCallback* callback, btVector3 const& aabbMin,
                                             btVector3 const& aabbMax) const
{
    // Undoes the scaling and the library's centring of the field, which leaves the box in sample
    // coordinates. With 5 samples across and scale 1 the origin is 2, so x from -0.3 to 0.3
    // becomes 1.7 to 2.3.
    btVector3 const inverseScaling(1.0f / m_localScaling.x(), 1.0f / m_localScaling.y(), 1.0f / m_localScaling.z());
    btVector3 const localMin = aabbMin * inverseScaling + m_localOrigin;
    btVector3 const localMax = aabbMax * inverseScaling + m_localOrigin;
    int quantizedMin[3];
    int quantizedMax[3];
    quantizeWithClamp(quantizedMin, localMin, 0);
    quantizeWithClamp(quantizedMax, localMax, 1);
    // Quantizing rounds to the nearest sample, so a small box can collapse to one sample and cover
    // no cell. Above, 1.7 and 2.3 both round to 2; widening gives 1 to 3, and the walk visits
    // cells 1 and 2, which contain the box.
    for (int i = 0; i < 3; ++i) {
        --quantizedMin[i];
        ++quantizedMax[i];
    }
    int const startX = std::max(0, quantizedMin[0]);
    // The end is exclusive and stops at the last sample, because each cell also reads the corner
    // at x + 1. The y range is not used, so cells are passed on whatever their height.
    int const endX = std::min(m_heightStickWidth - 1, quantizedMax[0]);
    int const startZ = std::max(0, quantizedMin[2]);
    int const endZ = std::min(m_heightStickLength - 1, quantizedMax[2]);
    for (int z = startZ; z < endZ; ++z) {
        for (int x = startX; x < endX; ++x) {
            btVector3 corner00, corner01, corner11, corner10;
            getVertex(x, z, corner00);
            getVertex(x, z + 1, corner01);
            getVertex(x + 1, z + 1, corner11);
            getVertex(x + 1, z, corner10);
            // Both triangles share the diagonal from corner00 to corner11 and are wound to face
            // up. They also report the same x and z, so a hit names the cell but not which half of
            // it.
            btVector3 first[3] = {corner00, corner01, corner11};
            callback->processTriangle(first, x, z);
            btVector3 second[3] = {corner00, corner11, corner10};
            callback->processTriangle(second, x, z);
        }
    }
}

PhysicsRigidBody2_Bullet::PhysicsRigidBody2_Bullet(Name name, PhysicsObject2* object, void* userdata, int group,
                                                   int mask)
    : PhysicsRigidBody2(name, object, userdata), m_group(group), m_mask(mask)
{}

// The shapes go with their last holder, after the object that uses them.
PhysicsRigidBody2_Bullet::~PhysicsRigidBody2_Bullet()
{
    // For a dynamic body m_rigidBody points at this same object, so it must not be deleted again.
    // The motion state goes second because the rigid body points to it.
    delete m_collisionObject;
    delete m_motionState;
}

int PhysicsRigidBody2_Bullet::GetMotionType() const
{
    int const flags = m_collisionObject->getCollisionFlags();
    // Kinematic is tested first because a library collision object starts with the static flag set
    // and MakeBody only adds the kinematic one. With the tests swapped, kinematic bodies would
    // answer static.
    if (flags & btCollisionObject::CF_KINEMATIC_OBJECT)
        return PHYSICS_MOTION_KINEMATIC;
    if (flags & btCollisionObject::CF_STATIC_OBJECT)
        return PHYSICS_MOTION_STATIC;
    return PHYSICS_MOTION_DYNAMIC;
}

// For a dynamic body this reads the motion state, which the library fills with placements
// interpolated between its fixed steps. Other bodies have no motion state, so their collision
// object answers.
Coords& PhysicsRigidBody2_Bullet::GetTransform(Coords& out) const
{
    if (m_rigidBody != nullptr && m_motionState != nullptr) {
        btTransform transform;
        m_motionState->getWorldTransform(transform);
        out = ToCoords(transform);
    } else {
        out = ToCoords(m_collisionObject->getWorldTransform());
    }
    return out;
}

Vec3 PhysicsRigidBody2_Bullet::GetLinearVelocity() const
{
    return m_rigidBody != nullptr ? ToVec3(m_rigidBody->getLinearVelocity()) : Vec3();
}

Vec3 PhysicsRigidBody2_Bullet::GetAngularVelocity() const
{
    return m_rigidBody != nullptr ? ToVec3(m_rigidBody->getAngularVelocity()) : Vec3();
}

void PhysicsRigidBody2_Bullet::SetTransform(Coords const& coords)
{
    m_collisionObject->setWorldTransform(ToTransform(coords));
}

// The library changes the velocity without waking the body, so a sleeping body also needs Activate
// to move. The same holds for the angular velocity and both impulses.
void PhysicsRigidBody2_Bullet::SetLinearVelocity(Vec3 const& velocity)
{
    if (m_rigidBody != nullptr)
        m_rigidBody->setLinearVelocity(ToVector(velocity));
}

void PhysicsRigidBody2_Bullet::SetAngularVelocity(Vec3 const& velocity)
{
    if (m_rigidBody != nullptr)
        m_rigidBody->setAngularVelocity(ToVector(velocity));
}

void PhysicsRigidBody2_Bullet::ApplyCentralImpulse(Vec3 const& impulse)
{
    if (m_rigidBody != nullptr)
        m_rigidBody->applyCentralImpulse(ToVector(impulse));
}

void PhysicsRigidBody2_Bullet::ApplyTorqueImpulse(Vec3 const& impulse)
{
    if (m_rigidBody != nullptr)
        m_rigidBody->applyTorqueImpulse(ToVector(impulse));
}

void PhysicsRigidBody2_Bullet::Activate()
{
    // Without forcing, the library leaves a body flagged static alone, such as one described as
    // dynamic with zero mass.
    if (m_rigidBody != nullptr)
        m_rigidBody->activate(false);
}

void PhysicsRigidBody2_Bullet::Deactivate()
{
    if (m_rigidBody != nullptr)
        m_rigidBody->setActivationState(ISLAND_SLEEPING);
}

bool PhysicsRigidBody2_Bullet::IsActive() const
{
    if (m_rigidBody == nullptr)
        return false;
    int const state = m_rigidBody->getActivationState();
    // A body that is ready to sleep but still waiting for its island is in neither state, so it
    // already counts as inactive.
    return state == ACTIVE_TAG || state == DISABLE_DEACTIVATION;
}

PhysicsConstraint2_Bullet::PhysicsConstraint2_Bullet(Name name, btTypedConstraint* constraint,
                                                     bool disableCollisionsBetweenLinkedBodies)
    : PhysicsConstraint2(name), m_constraint(constraint),
      m_disableCollisionsBetweenLinkedBodies(disableCollisionsBetweenLinkedBodies)
{}

// The constraint must be out of the world by now. It is null for an anchor whose type holds
// nothing.
PhysicsConstraint2_Bullet::~PhysicsConstraint2_Bullet()
{
    delete m_constraint;
}

void PhysicsConstraint2_Bullet::SetPivot(Vec3 const& point)
{
    // An anchor's B side is the fixed world, so the point is in world space. A ball joint between
    // two bodies passes the same test, and there the point is taken in body B's own space.
    if (m_constraint != nullptr && m_constraint->getConstraintType() == POINT2POINT_CONSTRAINT_TYPE)
        static_cast<btPoint2PointConstraint*>(m_constraint)->setPivotB(ToVector(point));
}

PhysicsSystem2_Bullet::~PhysicsSystem2_Bullet()
{
    Clear();
    // Clear has already emptied the system but keeps m_world, so this only forgets the world.
    if (m_world != nullptr)
        RemoveFromWorld();
}

// Each case that cannot build its own shape breaks out of the switch and ends as a box with size
// as half extents, so the result is never null. A mesh kind without a mesh and size (1, 2, 3), for
// example, gives a box of 2 x 4 x 6. Hulls, meshes and height fields are made anew for each call,
// the rest come from the shared cache when there is one.
PhysicsShapeCache::Shape PhysicsSystem2_Bullet::CreateShape(int kind, Vec3 const& size, PhysicsMeshBase* mesh,
                                                            MeshBodyDescription const* heightSource)
{
    using Shape = PhysicsShapeCache::Shape;
    switch (kind) {
    case PHYSICS_KIND_CONVEX_HULL: {
        // A hull of no points has no extent to collide with.
        if (mesh == nullptr || mesh->GetNumVertices() == 0)
            break;
        auto* const hull = new btConvexHullShape();
        // Passing false puts off the bounds update for each point; recalcLocalAabb does it once
        // for all of them.
        for (int i = 0; i < mesh->GetNumVertices(); ++i)
            hull->addPoint(ToVector(mesh->GetVertex(i)), false);
        hull->recalcLocalAabb();
        hull->setLocalScaling(ToVector(size));
        return Shape(hull);
    }
    case PHYSICS_KIND_MESH: {
        auto* const bulletMesh = dynamic_cast<PhysicsMesh_Bullet*>(mesh);
        if (bulletMesh == nullptr || bulletMesh->GetCollisionShape() == nullptr) {
            if (mesh != nullptr)
                Log(LOG_WARNING, "PhysicsSystem2: collision mesh without a library shape; using a box");
            break;
        }
        // Each shape made adds an entry, so a mesh used twice is listed and counted twice, and
        // RemoveFromWorld releases it as often. The reference is taken here only inside a world;
        // otherwise AddToWorld takes it.
        m_meshes.push_back(mesh);
        if (m_world != nullptr)
            mesh->IncRefCount();
        return Shape(new btScaledBvhTriangleMeshShape(bulletMesh->GetCollisionShape(), ToVector(size)));
    }
    case PHYSICS_KIND_HEIGHT_FIELD: {
        if (heightSource == nullptr)
            break;
        // The fraction is cut off. Below 2 samples either way there is no cell to collide with,
        // and a 3 x 3 field needs at least 9 heights.
        int const width = static_cast<int>(size.x);
        int const length = static_cast<int>(size.z);
        // The shape reads width x length samples: fewer would be read past
        // their end.
        if (width < 2 || length < 2 || heightSource->GetHeights() == nullptr ||
            heightSource->GetHeightCount() < static_cast<size_t>(width) * static_cast<size_t>(length)) {
            Log(LOG_ERROR, "PhysicsSystem2: height field of %i x %i samples has %u heights; using a box", width, length,
                static_cast<unsigned>(heightSource->GetHeightCount()));
            break;
        }
        return Shape(new PhysicsHeightField(width, length, heightSource->GetHeights(), heightSource->linearDamping,
                                            heightSource->angularDamping));
    }
    default:
        break;
    }
    // What is left is fixed by kind and size; anything else falls back to a
    // box of the size.
    int const primitive = IsPrimitiveKind(kind) ? kind : PHYSICS_KIND_BOX;
    if (m_shapes == nullptr)
        return Shape(MakePrimitiveShape(primitive, size));
    // The lambda refers to the caller's size, so it must not be kept beyond the call to Get.
    return m_shapes->Get(primitive, size, [primitive, &size] { return MakePrimitiveShape(primitive, size); });
}

// Builds the library object and its wrapper but adds neither to the system or the world. Only a
// dynamic body is placed here, through its motion state; callers follow with SetTransform and then
// AddBody.
PhysicsRigidBody2_Bullet* PhysicsSystem2_Bullet::MakeBody(Name name, PhysicsBodyDescription const& d,
                                                          PhysicsShapeCache::Shape held)
{
    btCollisionShape* const shape = held.get();
    bool const dynamic = d.motionType == PHYSICS_MOTION_DYNAMIC;
    bool const kinematic = d.motionType == PHYSICS_MOTION_KINEMATIC;
    auto* const body =
        new PhysicsRigidBody2_Bullet(name, dynamic || kinematic ? m_object : nullptr, d.userdata, d.group, d.mask);
    if (dynamic) {
        btVector3 inertia(0.0f, 0.0f, 0.0f);
        // With zero mass the inertia stays zero and the library flags the rigid body static, so
        // GetMotionType answers static even though a rigid body exists.
        if (d.mass != 0.0f)
            shape->calculateLocalInertia(d.mass, inertia);
        body->m_motionState = new btDefaultMotionState(ToTransform(d.coords));
        btRigidBody::btRigidBodyConstructionInfo const info(d.mass, body->m_motionState, shape, inertia);
        auto* const rigidBody = new btRigidBody(info);
        // The world hands its gravity to a rigid body as it is added, unless this flag is set, so
        // it has to be set before AddBody.
        if (!d.useGravity)
            rigidBody->setFlags(rigidBody->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        rigidBody->setSleepingThresholds(d.linearSleepingThreshold, d.angularSleepingThreshold);
        rigidBody->setDamping(d.linearDamping, d.angularDamping);
        // Presets the library's running count of time spent below the sleeping thresholds; it is
        // not the time a body needs to fall asleep.
        rigidBody->setDeactivationTime(d.deactivationTime);
        rigidBody->setFriction(d.friction);
        rigidBody->setRestitution(d.restitution);
        if (d.startAsleep)
            rigidBody->setActivationState(ISLAND_SLEEPING);
        body->m_rigidBody = rigidBody;
        body->m_collisionObject = rigidBody;
    } else {
        auto* const object = new btCollisionObject();
        object->setCollisionShape(shape);
        object->setFriction(d.friction);
        object->setRestitution(d.restitution);
        if (kinematic) {
            object->forceActivationState(DISABLE_DEACTIVATION);
            object->setCollisionFlags(object->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        } else {
            object->forceActivationState(DISABLE_SIMULATION);
            object->setCollisionFlags(object->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
        }
        body->m_collisionObject = object;
    }
    // Leads from the library's object back to the wrapper.
    body->m_collisionObject->setUserPointer(body);
    // The library object holds only a raw pointer to the shape, so the wrapper's share must last
    // as long as the object does.
    body->m_shape = std::move(held);
    return body;
}

void PhysicsSystem2_Bullet::AddBody(PhysicsRigidBody2_Bullet* body)
{
    m_bodies.emplace_back(body);
    if (m_world == nullptr)
        return;
    if (body->m_rigidBody != nullptr)
        m_world->addRigidBody(body->m_rigidBody, body->m_group, body->m_mask);
    else
        m_world->addCollisionObject(body->m_collisionObject, body->m_group, body->m_mask);
}

PhysicsRigidBody2* PhysicsSystem2_Bullet::CreateRigidBody(Name name, MeshBodyDescription const& description)
{
    PhysicsRigidBody2_Bullet* const body = MakeBody(
        name, description, CreateShape(description.shapeKind, description.size, description.mesh, &description));
    btCollisionObject* const object = body->m_collisionObject;
    if (description.flags & 1u)
        object->setCollisionFlags(object->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    if (description.motionType == PHYSICS_MOTION_STATIC && description.shapeKind != PHYSICS_KIND_PLANE)
        object->setCollisionFlags(object->getCollisionFlags() | btCollisionObject::CF_DISABLE_VISUALIZE_OBJECT);
    // Static and kinematic bodies get their placement only here. It has to come before AddBody,
    // since the world computes a body's bounds when it joins.
    body->SetTransform(description.coords);
    AddBody(body);
    return body;
}

PhysicsRigidBody2* PhysicsSystem2_Bullet::CreateCompoundRigidBody(Name name, CompoundBodyDescription const& description)
{
    auto* const compound = new btCompoundShape(true, static_cast<int>(description.children.size()));
    std::vector<PhysicsShapeCache::Shape> children;
    children.reserve(description.children.size());
    for (CompoundChildDescription const& child : description.children) {
        // No height source is passed, so a height field child becomes a box.
        children.push_back(CreateShape(child.shapeKind, child.size, child.mesh, nullptr));
        compound->addChildShape(ToTransform(child.coords), children.back().get());
    }
    PhysicsRigidBody2_Bullet* const body = MakeBody(name, description, PhysicsShapeCache::Shape(compound));
    // The compound keeps raw pointers to its children, so the body has to hold their shares
    // itself.
    body->m_childShapes = std::move(children);
    btCollisionObject* const object = body->m_collisionObject;
    object->setCollisionFlags(object->getCollisionFlags() | btCollisionObject::CF_DISABLE_VISUALIZE_OBJECT);
    body->SetTransform(description.coords);
    AddBody(body);
    return body;
}

void PhysicsSystem2_Bullet::AddConstraint(PhysicsConstraint2_Bullet* constraint, bool disableCollisions)
{
    m_constraints.emplace_back(constraint);
    if (m_world != nullptr && constraint->GetConstraint() != nullptr)
        m_world->addConstraint(constraint->GetConstraint(), disableCollisions);
}

PhysicsConstraint2* PhysicsSystem2_Bullet::CreateJoint(Name name, JointConstraintDescription const& d)
{
    btRigidBody* const a = DynamicBodyOf(d.bodyA);
    btRigidBody* const b = DynamicBodyOf(d.bodyB);
    if (a == nullptr || b == nullptr) {
        Log(LOG_ERROR, "PhysicsSystem2::CreateJoint(): a joint needs two dynamic bodies");
        return nullptr;
    }
    // Expresses the one world frame in each body's own space, so the joint starts out satisfied.
    // With unrotated bodies at x = 1 and x = 5 and the joint at x = 3, the origins are 2 in A and
    // -2 in B.
    btTransform const joint = ToTransform(d.coords);
    btTransform const inA = PlacementOf(*d.bodyA).inverse() * joint;
    btTransform const inB = PlacementOf(*d.bodyB).inverse() * joint;
    btTypedConstraint* constraint = nullptr;
    bool disable = true;
    switch (d.type) {
    case 1:
        constraint = new btPoint2PointConstraint(*a, *b, inA.getOrigin(), inB.getOrigin());
        break;
    case 2: {
        if (!IsAxis(d.axis1)) {
            Log(LOG_ERROR, "PhysicsSystem2::CreateJoint(): hinge axis %i is not x, y or z", d.axis1);
            return nullptr;
        }
        // Body B is the library's first body here, as in types 3 and 5. The frames are swapped
        // along with the bodies; swapping only one of the two would tie each frame to the wrong
        // body.
        auto* const hinge =
            new btHingeConstraint(*b, *a, inB.getOrigin(), inA.getOrigin(), inB.getBasis().getColumn(d.axis1),
                                  inA.getBasis().getColumn(d.axis1), false);
        hinge->setLimit(d.low1, d.high1, 0.9f, 0.3f, 1.0f);
        constraint = hinge;
        break;
    }
    case 3: {
        // With every lower and upper limit at zero, no movement is left on any of the six axes.
        // This is the one type that lets its linked bodies go on colliding.
        auto* const fixed = new btGeneric6DofConstraint(*b, *a, inB, inA, false);
        btVector3 const zero(0.0f, 0.0f, 0.0f);
        fixed->setLinearLowerLimit(zero);
        fixed->setLinearUpperLimit(zero);
        fixed->setAngularLowerLimit(zero);
        fixed->setAngularUpperLimit(zero);
        constraint = fixed;
        disable = false;
        break;
    }
    case 4: {
        auto* const universal = new btGeneric6DofConstraint(*a, *b, inA, inB, false);
        btVector3 const zero(0.0f, 0.0f, 0.0f);
        universal->setLinearLowerLimit(zero);
        universal->setLinearUpperLimit(zero);
        // An axis that neither pair names stays locked at zero. With axis1 = 0 from -0.5 to 0.5
        // and axis2 = 2 from -0.2 to 0.3, low is (-0.5, 0, -0.2) and high is (0.5, 0, 0.3), so y
        // cannot turn. If both name the same axis, the second pair wins.
        btVector3 low = zero;
        btVector3 high = zero;
        if (IsAxis(d.axis1)) {
            low[d.axis1] = d.low1;
            high[d.axis1] = d.high1;
        }
        if (IsAxis(d.axis2)) {
            low[d.axis2] = d.low2;
            high[d.axis2] = d.high2;
        }
        universal->setAngularLowerLimit(low);
        universal->setAngularUpperLimit(high);
        constraint = universal;
        break;
    }
    case 5: {
        btTransform const frameB(btMatrix3x3::getIdentity(), inB.getOrigin());
        auto* const cone = new btConeTwistConstraint(*b, *a, frameB, inA);
        // The limit fields are reused here: low1 and high1 are the two swing spans and low2 is the
        // twist span, not lower and upper bounds.
        cone->setLimit(d.low1, d.high1, d.low2, 1.0f, 0.3f, 1.0f);
        constraint = cone;
        break;
    }
    default:
        return nullptr;
    }
    constraint->setDbgDrawSize(d.type == 3 ? 0.0f : 0.25f);
    auto* const wrapper = new PhysicsConstraint2_Bullet(name, constraint, disable);
    // Joining a system already in the world, the pair keeps colliding; the
    // flag applies whenever the whole system is added.
    AddConstraint(wrapper, false);
    return wrapper;
}

PhysicsConstraint2* PhysicsSystem2_Bullet::CreateAnchor(Name name, AnchorDescription const& d)
{
    btRigidBody* const body = DynamicBodyOf(d.body);
    if (body == nullptr) {
        Log(LOG_ERROR, "PhysicsSystem2::CreateAnchor(): an anchor needs a dynamic body");
        return nullptr;
    }
    btTypedConstraint* constraint = nullptr;
    if (d.type == 1) {
        btVector3 const point = ToVector(d.point);
        // The world point is moved into the body's space: a body at (10, 0, 0) without rotation
        // and the point (10, 5, 0) give (0, 5, 0). The constructor works out the world side from
        // the body's own transform, so setPivotB then fixes it at exactly the requested point.
        auto* const ball = new btPoint2PointConstraint(*body, PlacementOf(*d.body).inverse() * point);
        ball->setPivotB(point);
        ball->setDbgDrawSize(0.25f);
        constraint = ball;
    }
    // Any other type still gets a wrapper around a null constraint. It can be found and destroyed
    // by name, which is why code touching the world tests GetConstraint first.
    auto* const wrapper = new PhysicsConstraint2_Bullet(name, constraint, true);
    AddConstraint(wrapper, false);
    return wrapper;
}

void PhysicsSystem2_Bullet::DestroyConstraint(Name name)
{
    auto const found = std::find_if(m_constraints.begin(), m_constraints.end(),
                                    [name](auto const& constraint) { return constraint->GetName() == name; });
    if (found == m_constraints.end())
        return;
    // This has to happen before the wrapper is overwritten, because that deletes the constraint.
    if (m_world != nullptr && (*found)->GetConstraint() != nullptr)
        m_world->removeConstraint((*found)->GetConstraint());
    *found = std::move(m_constraints.back());
    // Drops the slot emptied by the move. If the match was the last entry, the move onto itself
    // changes nothing and this deletes it.
    m_constraints.pop_back();
}

namespace {

// A linear search, so among entries of the same name the first in the list answers.
template <class Entry> Entry* FindByName(std::vector<std::unique_ptr<Entry>> const& entries, Name name)
{
    for (auto const& entry : entries) {
        if (entry->GetName() == name)
            return entry.get();
    }
    return nullptr;
}

template <class Entry> Entry* EntryAt(std::vector<std::unique_ptr<Entry>> const& entries, int index)
{
    if (index < 0 || static_cast<size_t>(index) >= entries.size())
        return nullptr;
    return entries[static_cast<size_t>(index)].get();
}

} // namespace

PhysicsRigidBody2* PhysicsSystem2_Bullet::FindRigidBody(Name name) const
{
    return FindByName(m_bodies, name);
}

PhysicsRigidBody2* PhysicsSystem2_Bullet::GetRigidBody(int index) const
{
    return EntryAt(m_bodies, index);
}

PhysicsConstraint2* PhysicsSystem2_Bullet::FindConstraint(Name name) const
{
    return FindByName(m_constraints, name);
}

PhysicsConstraint2* PhysicsSystem2_Bullet::GetConstraint(int index) const
{
    return EntryAt(m_constraints, index);
}

// A system still in the world first takes its bodies and constraints out
// (and gives its mesh references back): deleting them inside the world would
// leave it stepping freed bodies. It stays in the world for new bodies.
void PhysicsSystem2_Bullet::Clear()
{
    // RemoveFromWorld sets m_world to null, so it is saved here and restored at the end.
    btDiscreteDynamicsWorld* const world = m_world;
    if (world != nullptr)
        RemoveFromWorld();
    // Constraints refer to the bodies they join, so they are deleted first.
    m_constraints.clear();
    m_bodies.clear();
    m_meshes.clear();
    m_world = world;
}

void PhysicsSystem2_Bullet::AddToWorld(btDiscreteDynamicsWorld* world)
{
    // A system belongs to one world at a time: a second call is ignored until RemoveFromWorld has
    // run.
    if (m_world != nullptr || world == nullptr)
        return;
    m_world = world;
    for (PhysicsMeshBase* mesh : m_meshes)
        mesh->IncRefCount();
    for (auto const& body : m_bodies) {
        if (body->m_rigidBody != nullptr)
            world->addRigidBody(body->m_rigidBody, body->m_group, body->m_mask);
        else
            world->addCollisionObject(body->m_collisionObject, body->m_group, body->m_mask);
    }
    // Added after the bodies they link. Here each constraint's own collision flag applies, unlike
    // when it joins on creation.
    for (auto const& constraint : m_constraints) {
        if (constraint->GetConstraint() != nullptr)
            world->addConstraint(constraint->GetConstraint(), constraint->DisablesCollisionsBetweenLinkedBodies());
    }
}

void PhysicsSystem2_Bullet::RemoveFromWorld()
{
    if (m_world == nullptr)
        return;
    // Constraints first: a constraint left in the world would step bodies
    // that left it.
    for (auto const& constraint : m_constraints) {
        if (constraint->GetConstraint() != nullptr)
            m_world->removeConstraint(constraint->GetConstraint());
    }
    for (auto const& body : m_bodies) {
        if (body->m_rigidBody != nullptr)
            m_world->removeRigidBody(body->m_rigidBody);
        else
            m_world->removeCollisionObject(body->m_collisionObject);
    }
    // The list itself stays, so AddToWorld can take the references again. Until then the system
    // does not keep these meshes alive.
    for (PhysicsMeshBase* mesh : m_meshes)
        mesh->DecRefCount();
    m_world = nullptr;
}

} // namespace GAME
