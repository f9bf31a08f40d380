/*
 * Exercises the Bullet physics system through the engine that makes it: bodies, compounds, joints
 * and anchors are built from descriptions, then checked through the public interface and through
 * Bullet's own shapes and constraints. Each test starts with a fresh world and one system outside
 * it. Bodies may be created before or after the system is added, and several tests rely on both
 * orders giving the same result. Simulation runs in pairs of BeginStep and EndStep, after which
 * positions and collisions are read. A system that is in the world is removed before it is
 * destroyed.
 */
#include "physics/PhysicsSystem2_Bullet.h"

#include "physics/PhysicsEngine2Impl_Bullet.h"
#include "physics/PhysicsMesh_Bullet.h"
#include "tests/support/CollisionMeshWriter.h"
#include "tests/support/MathExpect.h"
#include "tests/support/PhysicsOwners.h"
#include "tests/support/RecordingEngine.h"

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionShapes/btBox2dShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace GAME;
using GAME::Test::MakeBoxBody;
using GAME::Test::MakeGroundPlane;
using GAME::Test::Near;
using GAME::Test::RecordingPhysicsOwner;

namespace {

// Gives each test an engine with a running world and one system made for m_object. The system is
// not added to the world here, so a test that needs simulation calls AddSystem itself.
class PhysicsSystem2_BulletTest : public ::testing::Test
{
protected:
    // InitializeWorld comes before CreateSystem, and the cast to the Bullet type relies on m_impl
    // being the Bullet engine.
    PhysicsSystem2_BulletTest() : m_impl(false), m_object(&m_owner, true)
    {
        m_impl.InitializeWorld(-14.0f);
        m_system.reset(static_cast<PhysicsSystem2_Bullet*>(m_impl.CreateSystem(&m_object)));
    }

    // Runs for every test, also where the system was never added, was already removed or has seen
    // ShutdownWorld. RemoveSystem therefore has to accept a system that is not in the world. The
    // system is freed while the engine is still alive.
    ~PhysicsSystem2_BulletTest() override
    {
        m_impl.RemoveSystem(m_system.get());
        m_system.reset();
    }

    // Reaches the Bullet shape behind the interface. The cast is unchecked, so the body must be
    // non-null and come from a Bullet system.
    btCollisionShape* ShapeOf(PhysicsRigidBody2* body)
    {
        return static_cast<PhysicsRigidBody2_Bullet*>(body)->GetCollisionObject()->getCollisionShape();
    }

    // A Bullet mesh of `quads` unit squares, as the mesh loader makes it.
    static std::unique_ptr<PhysicsMeshBase> MakeStrip(uint32_t quads)
    {
        std::vector<uint8_t> const block = GAME::Test::MakeCollisionMesh(GAME::Test::MakeCollisionMeshStrip(quads, 2));
        // The engine here is a temporary that dies at the end of the statement, so the mesh has to
        // work without the engine that made it.
        std::unique_ptr<PhysicsMeshBase> mesh(PhysicsEngine2Impl_Bullet(false).CreatePhysicsMesh());
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns one. The block is freed on return, so the mesh
        // must not point into it afterwards.
        EXPECT_TRUE(mesh->Initialize(block.data(), static_cast<int>(block.size())));
        return mesh;
    }

    // Member order matters: construction runs downwards and destruction upwards. The host outlives
    // the engine, the owner exists before the object that points at it, and the system goes first.
    GAME::Test::RecordingEngine m_host;
    PhysicsEngine2Impl_Bullet m_impl;
    RecordingPhysicsOwner m_owner;
    PhysicsObject2 m_object;
    std::unique_ptr<PhysicsSystem2_Bullet> m_system;
};

TEST_F(PhysicsSystem2_BulletTest, ShapesOfEveryKind)
{
    struct Case
    {
        int kind;
        Vec3 size;
        int shapeType;
        // Radius (or the box's half extent along x) and half height, for the
        // shapes that have them.
        float radius;
        // Bullet measures a capsule's half height without its round caps, so a half length of 3
        // with radius 1 is expected as 2.
        float halfHeight;
    };
    // The sphere's radius is the length of its size, sqrt(0 + 9 + 16) = 5. The capsule made from a
    // box takes sqrt(9 + 16) = 5 from x and z, and half of y, 1, as half height. A capsule along
    // an axis subtracts the radius from that axis: 3 - 1 = 2, while 0.5 - 1 is held at 0. Hull,
    // mesh and height field have no data to build from here and become boxes, as does the unknown
    // kind 42.
    Case const cases[] = {
        {PHYSICS_KIND_BOX, Vec3(1, 2, 3), BOX_SHAPE_PROXYTYPE, 1, 0},
        {PHYSICS_KIND_CYLINDER, Vec3(1, 2, 1), CYLINDER_SHAPE_PROXYTYPE, 1, 2},
        {PHYSICS_KIND_SPHERE, Vec3(0, 3, 4), SPHERE_SHAPE_PROXYTYPE, 5, 0},
        {PHYSICS_KIND_CAPSULE_FROM_BOX, Vec3(3, 2, 4), CAPSULE_SHAPE_PROXYTYPE, 5, 1},
        // Half length below the radius: a sphere.
        {PHYSICS_KIND_CAPSULE_X, Vec3(0.5f, 1, 2), CAPSULE_SHAPE_PROXYTYPE, 1, 0},
        {PHYSICS_KIND_CAPSULE_X, Vec3(3, 1, 2), CAPSULE_SHAPE_PROXYTYPE, 1, 2},
        {PHYSICS_KIND_CAPSULE_Y, Vec3(1, 3, 2), CAPSULE_SHAPE_PROXYTYPE, 1, 2},
        {PHYSICS_KIND_CAPSULE_Z, Vec3(2, 1, 3), CAPSULE_SHAPE_PROXYTYPE, 1, 2},
        {PHYSICS_KIND_CONVEX_HULL, Vec3(1, 1, 1), BOX_SHAPE_PROXYTYPE, 1, 0},
        {PHYSICS_KIND_MESH, Vec3(1, 1, 1), BOX_SHAPE_PROXYTYPE, 1, 0},
        {PHYSICS_KIND_PLANE, Vec3(1, 1, 1), STATIC_PLANE_PROXYTYPE, 0, 0},
        {PHYSICS_KIND_HEIGHT_FIELD, Vec3(4, 1, 4), BOX_SHAPE_PROXYTYPE, 4, 0},
        {PHYSICS_KIND_FLAT_BOX, Vec3(1, 2, 0), BOX_2D_SHAPE_PROXYTYPE, 0, 0},
        {42, Vec3(2, 1, 1), BOX_SHAPE_PROXYTYPE, 2, 0},
    };
    for (Case const& test : cases) {
        MeshBodyDescription description = MakeBoxBody(Vec3(), test.size, 0.0f);
        description.shapeKind = test.kind;
        btCollisionShape* const shape = ShapeOf(m_system->CreateRigidBody(Name::Create("s"), description));
        ASSERT_EQ(shape->getShapeType(), test.shapeType) << "kind " << test.kind;
        // The casts pick which numbers to compare. A cylinder, a plane and a flat box match none
        // of them, so for those the shape type is the whole check.
        if (auto const* capsule = dynamic_cast<btCapsuleShape*>(shape)) {
            EXPECT_FLOAT_EQ(capsule->getRadius(), test.radius) << "kind " << test.kind;
            EXPECT_FLOAT_EQ(capsule->getHalfHeight(), test.halfHeight) << "kind " << test.kind;
        } else if (auto const* sphere = dynamic_cast<btSphereShape*>(shape)) {
            EXPECT_FLOAT_EQ(sphere->getRadius(), test.radius);
        } else if (auto const* box = dynamic_cast<btBoxShape*>(shape)) {
            // Bullet stores a box's extents with the margin taken off and adds it back here, which
            // can round; hence a tolerance instead of an exact comparison.
            EXPECT_NEAR(box->getHalfExtentsWithMargin().x(), test.radius, 1e-5f) << "kind " << test.kind;
        }
    }
    // Cases that fell back to a box count as well: a fallback still yields a body.
    EXPECT_EQ(m_system->GetNumRigidBodies(), static_cast<int>(std::size(cases)));
}

TEST_F(PhysicsSystem2_BulletTest, EveryKindOfEveryMotionTypeAndCompoundIsMadeAndFreed)
{
    std::unique_ptr<PhysicsMeshBase> mesh = MakeStrip(2);
    // Nine samples fit the 3 by 3 grid that the size (3, 1, 3) asks for. make_shared sets them to
    // zero, so the field is flat.
    auto heights = std::make_shared<float[]>(9);
    // Adding the system first sends each body below straight into the running world as it is
    // created.
    m_impl.AddSystem(m_system.get());
    for (int motion = 0; motion < 3; ++motion) {
        CompoundBodyDescription compound;
        compound.motionType = motion;
        // Only the dynamic pass has mass; the static and kinematic passes use 0, for the single
        // bodies too.
        compound.mass = motion == PHYSICS_MOTION_DYNAMIC ? 2.0f : 0.0f;
        for (int kind = 0; kind <= 12; ++kind) {
            MeshBodyDescription description = MakeBoxBody(Vec3(0, 5, 0), Vec3(3, 1, 3), compound.mass);
            description.motionType = motion;
            description.shapeKind = kind;
            description.mesh = mesh.get();
            description.SetHeights(heights, 9);
            ASSERT_NE(m_system->CreateRigidBody(Name::Create("k"), description), nullptr);
            // The same kind is also collected as a compound child, so each motion type ends with
            // one compound of thirteen children. The children get the mesh but no height samples.
            CompoundChildDescription child;
            child.shapeKind = kind;
            child.size = Vec3(1, 1, 1);
            child.mesh = mesh.get();
            compound.children.push_back(child);
        }
        ASSERT_NE(m_system->CreateCompoundRigidBody(Name::Create("c"), compound), nullptr);
    }
    // The single bodies all sit at (0, 5, 0), so this step runs with shapes of different kinds
    // overlapping each other.
    m_impl.BeginStep(17);
    int updateTime = 0;
    m_impl.EndStep(17, updateTime);
    // Leaving the world comes before Clear, so the bodies are freed when the world no longer
    // refers to them. The mesh count of 0 below shows that no shape kept a reference.
    m_impl.RemoveSystem(m_system.get());
    m_system->Clear();
    EXPECT_EQ(m_system->GetNumRigidBodies(), 0);
    EXPECT_EQ(mesh->GetRefCount(), 0);
}

TEST_F(PhysicsSystem2_BulletTest, MeshBodyHoldsItsMeshExactlyWhileInTheWorld)
{
    std::unique_ptr<PhysicsMeshBase> mesh = MakeStrip(2);
    MeshBodyDescription description = MakeBoxBody(Vec3(), Vec3(1, 1, 1), 0.0f);
    description.mesh = mesh.get();
    description.shapeKind = PHYSICS_KIND_MESH;
    // Created while the system is outside the world: the shape is already a triangle mesh, yet the
    // mesh's count stays at 0.
    m_system->CreateRigidBody(Name::Create("before"), description);
    EXPECT_TRUE(dynamic_cast<btScaledBvhTriangleMeshShape*>(ShapeOf(m_system->GetRigidBody(0))));
    EXPECT_EQ(mesh->GetRefCount(), 0);
    // Entering the world takes one reference for each mesh body. A body created later, while the
    // system is inside, takes its own at once, which makes 2.
    m_impl.AddSystem(m_system.get());
    EXPECT_EQ(mesh->GetRefCount(), 1);
    m_system->CreateRigidBody(Name::Create("after"), description);
    EXPECT_EQ(mesh->GetRefCount(), 2);
    // A hull copies the points and holds nothing.
    description.shapeKind = PHYSICS_KIND_CONVEX_HULL;
    m_system->CreateRigidBody(Name::Create("hull"), description);
    EXPECT_EQ(mesh->GetRefCount(), 2);
    m_impl.RemoveSystem(m_system.get());
    EXPECT_EQ(mesh->GetRefCount(), 0);
    // Three bodies return to the world but the count is 2, since the hull adds nothing. References
    // are thus taken again on each entry, not just on the first.
    m_impl.AddSystem(m_system.get());
    EXPECT_EQ(mesh->GetRefCount(), 2);
    // Shutting the world down has to put the system out of it and give back the references,
    // without a RemoveSystem call from the test.
    m_impl.ShutdownWorld();
    EXPECT_EQ(mesh->GetRefCount(), 0);
    EXPECT_FALSE(m_system->IsInWorld());
}

TEST_F(PhysicsSystem2_BulletTest, DestroyingTheMiddleConstraintLeavesFirstThenThird)
{
    MeshBodyDescription const box = MakeBoxBody(Vec3(0, 2, 0), Vec3(0.5f, 0.5f, 0.5f), 1.0f);
    PhysicsRigidBody2* const a = m_system->CreateRigidBody(Name::Create("a"), box);
    PhysicsRigidBody2* const b = m_system->CreateRigidBody(Name::Create("b"), box);
    JointConstraintDescription joint;
    joint.bodyA = a;
    joint.bodyB = b;
    joint.type = 1;
    char const* const names[] = {"first", "middle", "third"};
    // The joints are made while the system is outside the world, so AddSystem below has to bring
    // them into Bullet's world along with the bodies.
    for (char const* name : names)
        ASSERT_NE(m_system->CreateJoint(Name::Create(name), joint), nullptr);
    m_impl.AddSystem(m_system.get());
    // Destroying a constraint while the system is in the world must take it out of Bullet's world
    // too, which the count at the end compares. A name that matches nothing leaves the list as it
    // is.
    m_system->DestroyConstraint(Name::Create("middle"));
    m_system->DestroyConstraint(Name::Create("absent"));
    // Stops the test if the count is wrong, because the lines below index into the list.
    ASSERT_EQ(m_system->GetNumConstraints(), 2);
    EXPECT_EQ(m_system->GetConstraint(0)->GetName(), Name::Create("first"));
    EXPECT_EQ(m_system->GetConstraint(1)->GetName(), Name::Create("third"));
    EXPECT_EQ(m_system->FindConstraint(Name::Create("middle")), nullptr);
    EXPECT_EQ(m_impl.GetWorld()->getNumConstraints(), 2);
}

TEST_F(PhysicsSystem2_BulletTest, JointsOfEveryTypeAndOnlyBetweenDynamicBodies)
{
    PhysicsRigidBody2* const a =
        m_system->CreateRigidBody(Name::Create("a"), MakeBoxBody(Vec3(0, 2, 0), Vec3(0.5f, 0.5f, 0.5f), 1.0f));
    PhysicsRigidBody2* const b =
        m_system->CreateRigidBody(Name::Create("b"), MakeBoxBody(Vec3(1, 2, 0), Vec3(0.5f, 0.5f, 0.5f), 1.0f));
    PhysicsRigidBody2* const ground =
        m_system->CreateRigidBody(Name::Create("g"), MakeBoxBody(Vec3(), Vec3(5, 0.1f, 5), 0.0f));
    struct Case
    {
        int type;
        int constraintType;
    };
    // A constraintType of -1 means that no joint may be made: type 0 and the out-of-range type 6.
    // Types 3 and 4 both become Bullet's six-degree constraint and differ in the collision flag
    // checked below.
    Case const cases[] = {{0, -1},
                          {1, POINT2POINT_CONSTRAINT_TYPE},
                          {2, HINGE_CONSTRAINT_TYPE},
                          {3, D6_CONSTRAINT_TYPE},
                          {4, D6_CONSTRAINT_TYPE},
                          {5, CONETWIST_CONSTRAINT_TYPE},
                          {6, -1}};
    for (Case const& test : cases) {
        JointConstraintDescription joint;
        joint.bodyA = a;
        joint.bodyB = b;
        joint.type = test.type;
        joint.axis1 = 2;
        joint.axis2 = 1;
        // Midway between the bodies at (0, 2, 0) and (1, 2, 0), so the two local pivots come out
        // with opposite signs.
        joint.coords.origin = Vec3(0.5f, 2, 0);
        // All joints share the name "j", so creation must not refuse a name that is already in
        // use.
        auto* const made = static_cast<PhysicsConstraint2_Bullet*>(m_system->CreateJoint(Name::Create("j"), joint));
        if (test.constraintType < 0) {
            EXPECT_EQ(made, nullptr) << "type " << test.type;
            continue;
        }
        ASSERT_NE(made, nullptr) << "type " << test.type;
        EXPECT_EQ(made->GetConstraint()->getConstraintType(), test.constraintType);
        // Type 3 is the one joint that lets its two bodies go on colliding with each other.
        EXPECT_EQ(made->DisablesCollisionsBetweenLinkedBodies(), test.type != 3);
        // The same joint with the massless ground as second body must be refused. The messages are
        // cleared first, so the one found belongs to this call and not to an earlier round.
        joint.bodyB = ground;
        m_host.ClearMessages();
        EXPECT_EQ(m_system->CreateJoint(Name::Create("j"), joint), nullptr);
        EXPECT_TRUE(m_host.Logged("two dynamic bodies"));
    }
    // The ball joint's pivots are the joint point in each body's frame.
    auto* const ball = static_cast<btPoint2PointConstraint*>(
        static_cast<PhysicsConstraint2_Bullet*>(m_system->GetConstraint(0))->GetConstraint());
    // Neither body is turned, so a pivot is a plain difference: (0.5, 2, 0) - (0, 2, 0) = (0.5, 0,
    // 0), and for b (0.5, 2, 0) - (1, 2, 0) = (-0.5, 0, 0).
    EXPECT_TRUE(
        Near(Vec3(ball->getPivotInA().x(), ball->getPivotInA().y(), ball->getPivotInA().z()), Vec3(0.5f, 0, 0)));
    EXPECT_TRUE(
        Near(Vec3(ball->getPivotInB().x(), ball->getPivotInB().y(), ball->getPivotInB().z()), Vec3(-0.5f, 0, 0)));
    m_impl.AddSystem(m_system.get());
    // Types 1 to 5 gave one joint each; the refused attempts against the ground left nothing
    // behind.
    EXPECT_EQ(m_impl.GetWorld()->getNumConstraints(), 5);
}

TEST_F(PhysicsSystem2_BulletTest, AnchorHoldsItsBodyAtThePointThatSetPivotMoves)
{
    PhysicsRigidBody2* const body =
        m_system->CreateRigidBody(Name::Create("a"), MakeBoxBody(Vec3(0, 5, 0), Vec3(0.5f, 0.5f, 0.5f), 1.0f));
    m_impl.AddSystem(m_system.get());
    AnchorDescription anchor;
    anchor.body = body;
    anchor.type = 2;
    // Type 2 yields a constraint object with no Bullet constraint behind it, so SetPivot on it has
    // nothing to move and must still be callable. The world's count of 1 below comes from the
    // second anchor alone.
    PhysicsConstraint2* const empty = m_system->CreateAnchor(Name::Create("empty"), anchor);
    ASSERT_NE(empty, nullptr);
    empty->SetPivot(Vec3(1, 1, 1));
    anchor.type = 1;
    anchor.point = Vec3(0, 5, 0);
    PhysicsConstraint2* const held = m_system->CreateAnchor(Name::Create("held"), anchor);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(m_impl.GetWorld()->getNumConstraints(), 1);
    // The body starts at the anchor point, y = 5, and the pivot moves up by 1. The steps that
    // follow give the constraint time to pull the body up against gravity to y = 6.
    held->SetPivot(Vec3(0, 6, 0));
    int updateTime = 0;
    for (int frame = 0; frame < 60; ++frame) {
        m_impl.BeginStep(17);
        m_impl.EndStep(17, updateTime);
    }
    Coords placement;
    EXPECT_NEAR(body->GetTransform(placement).origin.y, 6.0f, 0.1f);
    // A body without mass cannot be anchored: the request returns null, as it does for joints.
    anchor.body = m_system->CreateRigidBody(Name::Create("g"), MakeBoxBody(Vec3(), Vec3(1, 1, 1), 0.0f));
    EXPECT_EQ(m_system->CreateAnchor(Name::Create("static"), anchor), nullptr);
}

TEST_F(PhysicsSystem2_BulletTest, BodyStateAcrossMotionTypes)
{
    MeshBodyDescription description = MakeBoxBody(Vec3(0, 3, 0), Vec3(0.5f, 0.5f, 0.5f), 1.0f);
    description.startAsleep = true;
    PhysicsRigidBody2* const sleeper = m_system->CreateRigidBody(Name::Create("sleeper"), description);
    // The description keeps its mass of 1, so the kinematic body shows that the motion type
    // decides and not the mass.
    description.motionType = PHYSICS_MOTION_KINEMATIC;
    description.startAsleep = false;
    PhysicsRigidBody2* const kinematic = m_system->CreateRigidBody(Name::Create("kinematic"), description);
    PhysicsRigidBody2* const ground = m_system->CreateRigidBody(Name::Create("ground"), MakeGroundPlane());
    EXPECT_EQ(sleeper->GetMotionType(), PHYSICS_MOTION_DYNAMIC);
    EXPECT_EQ(kinematic->GetMotionType(), PHYSICS_MOTION_KINEMATIC);
    EXPECT_EQ(ground->GetMotionType(), PHYSICS_MOTION_STATIC);
    // The ground body reports no object, while the kinematic body made by the same system reports
    // the system's own.
    EXPECT_EQ(ground->GetObject(), nullptr);
    EXPECT_EQ(kinematic->GetObject(), &m_object);
    // The one dynamic body starts asleep and the kinematic body does not count as active, so the
    // system as a whole is at rest.
    EXPECT_FALSE(m_system->IsActive());
    // A velocity given to a kinematic body reads back as zero and does not wake it.
    kinematic->SetLinearVelocity(Vec3(1, 0, 0));
    EXPECT_TRUE(Near(kinematic->GetLinearVelocity(), Vec3()));
    EXPECT_FALSE(kinematic->IsActive());

    m_impl.AddSystem(m_system.get());
    int updateTime = 0;
    m_impl.BeginStep(100);
    m_impl.EndStep(100, updateTime);
    Coords placement;
    // Exactly the starting height: a sleeping body is not moved by the step, gravity included.
    // After Activate the same step lets it fall below 3.
    EXPECT_FLOAT_EQ(sleeper->GetTransform(placement).origin.y, 3.0f);
    sleeper->Activate();
    EXPECT_TRUE(m_system->IsActive());
    m_impl.BeginStep(100);
    m_impl.EndStep(100, updateTime);
    EXPECT_LT(sleeper->GetTransform(placement).origin.y, 3.0f);
    sleeper->Deactivate();
    EXPECT_FALSE(sleeper->IsActive());

    Coords turned = Coords::Rotation(Vec3(0, 1, 0), 0.5f);
    turned.origin = Vec3(1, 2, 3);
    // The new placement must be readable at once, with no step in between, although the body is in
    // the world.
    kinematic->SetTransform(turned);
    kinematic->GetTransform(placement);
    EXPECT_TRUE(Near(placement.X, turned.X));
    EXPECT_TRUE(Near(placement.Z, turned.Z));
    EXPECT_TRUE(Near(placement.origin, turned.origin));
}

// Collects the triangles a query reports, with their part and index.
struct TriangleCollector : btTriangleCallback
{
    struct Triangle
    {
        btVector3 v[3];
        int part;
        int index;
    };
    // Copies the three corners, because Bullet's pointer is valid only during the call.
    void processTriangle(btVector3* triangle, int part, int index) override
    {
        triangles.push_back({{triangle[0], triangle[1], triangle[2]}, part, index});
    }
    std::vector<Triangle> triangles;
};

TEST_F(PhysicsSystem2_BulletTest, HeightFieldSplitsCellsAlongTheRisingDiagonal)
{
    // Heights x + 10 z on a 3 x 3 grid.
    auto heights = std::make_shared<float[]>(9);
    for (int z = 0; z < 3; ++z)
        for (int x = 0; x < 3; ++x)
            heights[static_cast<size_t>(z * 3 + x)] = static_cast<float>(x + 10 * z);
    // The x and z sizes are the numbers of samples along each side, so 3 by 3 needs the nine
    // heights given below.
    MeshBodyDescription description = MakeBoxBody(Vec3(), Vec3(3, 0, 3), 0.0f);
    description.shapeKind = PHYSICS_KIND_HEIGHT_FIELD;
    // For a height field the two damping fields carry the lowest and highest height. The samples
    // run from 0 to 2 + 10 * 2 = 22.
    description.linearDamping = 0.0f;
    description.angularDamping = 22.0f;
    description.SetHeights(heights, 9);
    btCollisionShape* const shape = ShapeOf(m_system->CreateRigidBody(Name::Create("field"), description));
    // The cast to btConcaveShape below is unchecked, so a fallback box has to stop the test here.
    ASSERT_EQ(shape->getShapeType(), TERRAIN_SHAPE_PROXYTYPE);
    heights.reset();
    TriangleCollector collector;
    // Cell (0, 0) lies at local x and z in [-1, 0]; heights are centred
    // between 0 and 22.
    static_cast<btConcaveShape*>(shape)->processAllTriangles(&collector, btVector3(-0.9f, -20, -0.9f),
                                                             btVector3(-0.8f, 20, -0.8f));
    // Subtracts the middle of the range, 11: sample (0, 0) lies at -11 and sample (1, 1) at 0.
    auto const height = [](int x, int z) { return static_cast<float>(x + 10 * z) - 11.0f; };
    bool found = false;
    for (auto const& triangle : collector.triangles) {
        // Bullet may also report neighbouring cells, so the triangles are narrowed down by part
        // and index before their corners are compared.
        if (triangle.part != 0 || triangle.index != 0)
            continue;
        found = true;
        for (btVector3 const& v : triangle.v) {
            // Turns a local coordinate back into a grid index: adding 1 undoes the centring and
            // 0.5 makes the truncation round. So -1 gives 0, 0 gives 1 and 1 gives 2.
            int const x = static_cast<int>(v.x() + 1.5f);
            int const z = static_cast<int>(v.z() + 1.5f);
            EXPECT_FLOAT_EQ(v.y(), height(x, z));
        }
        // Both triangles share the corners (0, 0) and (1, 1).
        auto const has = [&triangle](float x, float z) {
            for (btVector3 const& v : triangle.v)
                if (v.x() == x && v.z() == z)
                    return true;
            return false;
        };
        // Local (-1, -1) and (0, 0) are grid corners (0, 0) and (1, 1). If the cell were split
        // along the other diagonal, each triangle would lack one of them.
        EXPECT_TRUE(has(-1, -1) && has(0, 0));
    }
    // Without this the loop could skip every triangle and the test would pass with nothing
    // compared.
    EXPECT_TRUE(found);

    // Too few samples for the grid: a box, and the reason in the log.
    description.SetHeights(std::make_shared<float[]>(4), 4);
    m_host.ClearMessages();
    EXPECT_EQ(ShapeOf(m_system->CreateRigidBody(Name::Create("short"), description))->getShapeType(),
              BOX_SHAPE_PROXYTYPE);
    EXPECT_TRUE(m_host.Logged("height field"));
}

TEST_F(PhysicsSystem2_BulletTest, StaticBoxAddedToASystemInTheWorldCollidesAtOnce)
{
    m_impl.AddSystem(m_system.get());
    RecordingPhysicsOwner boxOwner("box");
    PhysicsObject2 boxObject(&boxOwner);
    std::unique_ptr<PhysicsSystem2> boxSystem(m_impl.CreateSystem(&boxObject));
    // The box's underside is at 0.45 - 0.5 = -0.05 and the ground's top at -1 + 1 = 0, so they
    // overlap by 0.05 from the start and one step is enough for a contact.
    boxSystem->CreateRigidBody(Name::Create("box"), MakeBoxBody(Vec3(0, 0.45f, 0), Vec3(0.5f, 0.5f, 0.5f), 1.0f));
    m_impl.AddSystem(boxSystem.get());
    // Comes after both AddSystem calls on purpose: the ground has to enter the world on creation,
    // without its system being added again.
    m_system->CreateRigidBody(Name::Create("ground"), MakeBoxBody(Vec3(0, -1, 0), Vec3(5, 1, 5), 0.0f));
    int updateTime = 0;
    m_impl.BeginStep(17);
    m_impl.EndStep(17, updateTime);
    ASSERT_EQ(m_impl.GetCollisions().size(), 1u);
    EXPECT_EQ(m_impl.GetCollisions()[0].object, &boxObject);
    // The ground has no object to report, so the other side of the collision is null.
    EXPECT_EQ(m_impl.GetCollisions()[0].other, nullptr);
    // boxSystem is a local and dies before the fixture's engine, so it has to leave the world
    // here.
    m_impl.RemoveSystem(boxSystem.get());
}

// Bodies of one primitive kind and size share one library shape, across the
// systems of a world and inside compounds; any other kind, size or a mesh
// gets its own.
TEST_F(PhysicsSystem2_BulletTest, OnlyBodiesOfOneKindAndSizeShareAShape)
{
    std::unique_ptr<PhysicsMeshBase> mesh = MakeStrip(2);
    RecordingPhysicsOwner otherOwner("other");
    PhysicsObject2 otherObject(&otherOwner);
    std::unique_ptr<PhysicsSystem2> other(m_impl.CreateSystem(&otherObject));
    // Makes a body and returns its shape. The bodies stay in their systems, so no shape is freed
    // meanwhile and equal addresses really mean a shared shape.
    auto make = [&](PhysicsSystem2& system, int kind, Vec3 const& size, int motion) {
        MeshBodyDescription description = MakeBoxBody(Vec3(0, 5, 0), size, motion == PHYSICS_MOTION_DYNAMIC ? 1.0f : 0);
        description.motionType = motion;
        description.shapeKind = kind;
        description.mesh = mesh.get();
        return ShapeOf(system.CreateRigidBody(Name::Create("b"), description));
    };
    // The reference box lives in m_system while the cases below go into the other system, so a
    // match also proves sharing across systems.
    btCollisionShape* const box = make(*m_system, PHYSICS_KIND_BOX, Vec3(1, 2, 3), PHYSICS_MOTION_DYNAMIC);
    struct Case
    {
        int kind;
        Vec3 size;
        int motion;
        bool shares;
    };
    // Motion type does not matter, but size must match exactly and in order: 3.001 against 3 makes
    // a new shape, and so does (3, 2, 1) against (1, 2, 3).
    Case const cases[] = {
        {PHYSICS_KIND_BOX, Vec3(1, 2, 3), PHYSICS_MOTION_DYNAMIC, true},
        {PHYSICS_KIND_BOX, Vec3(1, 2, 3), PHYSICS_MOTION_STATIC, true},
        {PHYSICS_KIND_BOX, Vec3(1, 2, 3.001f), PHYSICS_MOTION_DYNAMIC, false},
        {PHYSICS_KIND_BOX, Vec3(3, 2, 1), PHYSICS_MOTION_DYNAMIC, false},
        {PHYSICS_KIND_FLAT_BOX, Vec3(1, 2, 3), PHYSICS_MOTION_DYNAMIC, false},
        {PHYSICS_KIND_CYLINDER, Vec3(1, 2, 3), PHYSICS_MOTION_DYNAMIC, false},
        {PHYSICS_KIND_MESH, Vec3(1, 2, 3), PHYSICS_MOTION_STATIC, false},
        {PHYSICS_KIND_CONVEX_HULL, Vec3(1, 2, 3), PHYSICS_MOTION_DYNAMIC, false},
    };
    for (Case const& c : cases) {
        btCollisionShape* const shape = make(*other, c.kind, c.size, c.motion);
        EXPECT_EQ(shape == box, c.shares) << c.kind << " " << c.size.z;
    }
    EXPECT_NE(make(*other, PHYSICS_KIND_SPHERE, Vec3(1, 2, 3), PHYSICS_MOTION_DYNAMIC),
              make(*other, PHYSICS_KIND_SPHERE, Vec3(1, 2, 4), PHYSICS_MOTION_DYNAMIC));
    // Even the same mesh at the same size gives each body a shape of its own.
    EXPECT_EQ(make(*other, PHYSICS_KIND_MESH, Vec3(1, 2, 3), PHYSICS_MOTION_STATIC) ==
                  make(*other, PHYSICS_KIND_MESH, Vec3(1, 2, 3), PHYSICS_MOTION_STATIC),
              false);

    CompoundBodyDescription compound;
    CompoundChildDescription child;
    child.size = Vec3(1, 2, 3);
    // The child's kind is left at its default, which has to be the box for both children to land
    // on the shared shape.
    compound.children = {child, child};
    auto* const parts =
        static_cast<btCompoundShape*>(ShapeOf(other->CreateCompoundRigidBody(Name::Create("c"), compound)));
    ASSERT_EQ(parts->getNumChildShapes(), 2);
    EXPECT_EQ(parts->getChildShape(0), box);
    EXPECT_EQ(parts->getChildShape(1), box);
}

// A shared shape lives as long as the last body on it: boxes whose first
// users are gone still stand on the ground at their full height.
TEST_F(PhysicsSystem2_BulletTest, ASharedShapeOutlivesTheBodiesItWasMadeFor)
{
    m_system->CreateRigidBody(Name::Create("ground"), MakeGroundPlane());
    m_impl.AddSystem(m_system.get());
    Vec3 const half(0.5f, 0.25f, 0.5f);
    // Declared so that the systems are destroyed first, then the objects they were made for, then
    // the owners those objects point at.
    std::vector<std::unique_ptr<RecordingPhysicsOwner>> owners;
    std::vector<std::unique_ptr<PhysicsObject2>> objects;
    std::vector<std::unique_ptr<PhysicsSystem2>> systems;
    for (int i = 0; i < 4; ++i) {
        owners.push_back(std::make_unique<RecordingPhysicsOwner>("box"));
        objects.push_back(std::make_unique<PhysicsObject2>(owners.back().get(), true));
        systems.emplace_back(m_impl.CreateSystem(objects.back().get()));
        // Placed 3 apart along x and 1 wide, so the boxes fall side by side without touching.
        systems.back()->CreateRigidBody(Name::Create("box"),
                                        MakeBoxBody(Vec3(3.0f * static_cast<float>(i), 2, 0), half, 1.0f));
    }
    // The first, a compound child's and the third go before the others land.
    CompoundBodyDescription compound = {};
    compound.motionType = PHYSICS_MOTION_DYNAMIC;
    compound.mass = 1.0f;
    CompoundChildDescription child;
    child.size = half;
    compound.children = {child};
    // The child has the same kind and size as the boxes, so the compound becomes one more user of
    // the shared shape, and its end must not free that shape either.
    systems[1]->CreateCompoundRigidBody(Name::Create("c"), compound);
    // Systems 0 and 2 can be destroyed directly because none has been added to the world yet.
    // System 1 is only emptied and later joins the world without bodies.
    systems[0].reset();
    systems[2].reset();
    systems[1]->Clear();
    for (auto const& system : systems) {
        if (system != nullptr)
            m_impl.AddSystem(system.get());
    }
    int updateTime = 0;
    for (int frame = 0; frame < 120; ++frame) {
        m_impl.BeginStep(17);
        m_impl.EndStep(17, updateTime);
    }
    Coords placed;
    // System 3 holds the one box that is left. It falls from y = 2 and must rest with its centre
    // at its half height, 0.25; a freed or damaged shape would not hold it there.
    systems[3]->GetRigidBody(0)->GetTransform(placed);
    EXPECT_NEAR(placed.origin.y, half.y, 0.05f);
    // The vector frees its systems at the end of the test, while the world still runs, so each has
    // to be removed first. Slots 0 and 2 are already null.
    for (auto const& system : systems) {
        if (system != nullptr)
            m_impl.RemoveSystem(system.get());
    }
}

} // namespace
