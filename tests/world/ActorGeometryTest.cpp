/*
 * Tests the geometry an actor takes from its mesh, scale and place in the world: collision and hit
 * boxes, bone frames, physics bodies, navigation obstacles, floors to stand on and ray hits. The
 * tests write database records first, create actors from them and compare the results with numbers
 * worked out from the fixture's small meshes. Physics systems and bodies are test doubles that
 * record or replay values, so no simulation runs. Positions given to physics and navigation are in
 * the absolute frame, while most others are in the region's own.
 */
#include "world/Actor.h"

#include "core/Clock.h"
#include "core/Ray.h"
#include "core/Singleton.h"
#include "core/TestClock.h"
#include "environment/Terrain.h"
#include "navigation/NavManager.h"
#include "physics/PhysicsSystem2.h"
#include "tests/support/MathExpect.h"
#include "tests/support/RecordingPhysicsSystem.h"
#include "tests/world/ActorFixture.h"
#include "world/CollisionData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <cstring>
#include <string>
#include <vector>

namespace GAME::Test {
namespace {

// A body that only carries a user record and a velocity.
class ContactBody final : public PhysicsRigidBody2
{
public:
    explicit ContactBody(void* record) : PhysicsRigidBody2(Name::Create("contact"), nullptr, record) {}
    int GetMotionType() const override { return PHYSICS_MOTION_DYNAMIC; }
    Coords& GetTransform(Coords& out) const override { return out = transform; }
    Vec3 GetLinearVelocity() const override { return linear; }
    Vec3 GetAngularVelocity() const override { return Vec3(); }
    void SetTransform(Coords const&) override {}
    void SetLinearVelocity(Vec3 const&) override {}
    void SetAngularVelocity(Vec3 const&) override {}
    void ApplyCentralImpulse(Vec3 const&) override {}
    void ApplyTorqueImpulse(Vec3 const&) override {}
    void Activate() override {}
    void Deactivate() override { ++deactivations; }
    bool IsActive() const override { return true; }

    Vec3 linear{3, 4, 0};
    Coords transform = Coords::Identity();
    int deactivations = 0;
};

// A system of at most the one body.
class OneBodySystem final : public PhysicsSystem2
{
public:
    explicit OneBodySystem(PhysicsRigidBody2* body) : m_body(body) {}
    PhysicsRigidBody2* CreateCompoundRigidBody(Name, CompoundBodyDescription const&) override { return nullptr; }
    PhysicsRigidBody2* CreateRigidBody(Name, MeshBodyDescription const&) override { return nullptr; }
    PhysicsConstraint2* CreateJoint(Name, JointConstraintDescription const&) override { return nullptr; }
    PhysicsConstraint2* CreateAnchor(Name, AnchorDescription const&) override { return nullptr; }
    void DestroyConstraint(Name) override {}
    // Answers with the one body for whatever name is asked, so a test need not know under which
    // name the actor looks its body up.
    PhysicsRigidBody2* FindRigidBody(Name) const override { return m_body; }
    PhysicsRigidBody2* GetRigidBody(int index) const override { return index == 0 ? m_body : nullptr; }
    PhysicsConstraint2* FindConstraint(Name) const override { return nullptr; }
    PhysicsConstraint2* GetConstraint(int) const override { return nullptr; }
    int GetNumRigidBodies() const override { return m_body != nullptr ? 1 : 0; }
    int GetNumConstraints() const override { return 0; }
    void Clear() override { m_body = nullptr; }

private:
    // Borrowed from the test, which declares the body before the system; null stands for a system
    // without bodies, and the count and index calls then agree on none.
    PhysicsRigidBody2* m_body;
};

class ActorGeometryTest : public ActorFixture
{
protected:
    // Records "records/<name>.dbr" of TestActor with the mesh (none for "").
    void MeshRecords(std::vector<std::pair<std::string, std::string>> const& meshes,
                     std::function<void(ArzWriter&)> const& more = {})
    {
        Records([&](ArzWriter& writer) {
            for (auto const& [name, mesh] : meshes) {
                ArzRecord& record =
                    writer.AddRecord("records/" + name + ".dbr", "TestActor").String("Class", {"TestActor"});
                // An empty mesh name leaves the field out of the record altogether, which gives
                // the tests an actor without a mesh.
                if (!mesh.empty())
                    record.String("mesh", {mesh});
                // Searching backwards from position 0 can match only at the start, so this is a
                // prefix test: "static_box" becomes static, "box" does not. The name of the record
                // thus decides what TestActor::IsStatic answers.
                if (name.rfind("static", 0) == 0)
                    record.Bool("static", {true});
            }
            // Calling an empty std::function throws, and the default argument is an empty one.
            if (more)
                more(writer);
        });
    }
};

TEST_F(ActorGeometryTest, CollisionBoxIsScaledPlacedAndNeverThinnerThanATenth)
{
    MeshRecords({{"flat", "meshes/flat.msh"}, {"box", "meshes/box.msh"}, {"bare", ""}});
    TestActor* flat = NewActor("records/flat.dbr");
    TestActor* box = NewActor("records/box.dbr");
    TestActor* bare = NewActor("records/bare.dbr");
    ASSERT_NE(flat, nullptr);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(bare, nullptr);
    Coords turned = Coords::Rotation(Vec3(0, 1, 0), std::numbers::pi_v<float> / 2);
    turned.origin = Vec3(10, 0, 0);
    ASSERT_TRUE(m_world->AddEntity(box, WorldCoords(m_region, turned), false));
    ASSERT_TRUE(Place(flat, Vec3(5, 0, 5)));
    flat->SetScale(Vec3(2, 2, 2));
    box->SetScale(Vec3(2, 2, 2));

    OBBox collision;
    ASSERT_TRUE(flat->GetCollisionBox(collision));
    // The flat mesh spans -1 to 1 in x and z and nothing in y. Scaled by 2 its half size would be
    // (2, 0, 2); the height is raised to 0.1, so the box keeps some volume.
    EXPECT_TRUE(Near(collision.half, Vec3(2, 0.1f, 2), 1e-5f));
    EXPECT_TRUE(Near(collision.center, Vec3(5, 0, 5), 1e-5f));
    ASSERT_TRUE(box->GetCollisionBox(collision));
    EXPECT_TRUE(Near(collision.half, Vec3(2, 2, 2), 1e-5f));
    // The mesh box is centred at (0, 1, 0); scale 2 lifts that to (0, 2, 0), and the actor's
    // origin at x = 10 is added. The quarter turn about y leaves a centre on that axis where it
    // is.
    EXPECT_TRUE(Near(collision.center, Vec3(10, 2, 0), 1e-5f));
    EXPECT_TRUE(Near(collision.X, turned.X, 1e-6f));

    // Hit boxes: posed, scaled per axis and turned with the actor.
    ASSERT_EQ(box->GetNumHitBoxes(), 3u);
    OBBox const body = box->GetHitBox(0);
    // The body box has half size (0.5, 1, 0.5) and centre (0, 1, 0), both doubled here; the head,
    // index 2, goes from y = 2 to y = 4 the same way.
    EXPECT_TRUE(Near(body.half, Vec3(1, 2, 1), 1e-5f));
    EXPECT_TRUE(Near(body.center, Vec3(10, 2, 0), 1e-5f));
    EXPECT_TRUE(Near(body.X, turned.X, 1e-6f));
    EXPECT_TRUE(Near(box->GetHitBox(2).center, Vec3(10, 4, 0), 1e-5f));
    // The centre of mass stays in the mesh's own space: scale 2 and the position at x = 10 do not
    // show in it.
    EXPECT_TRUE(Near(box->GetCenterOfMass(), Vec3(0, 1, 0), 1e-6f));

    // Without a mesh there is nothing to collide with or stand on.
    EXPECT_FALSE(bare->GetCollisionBox(collision));
    EXPECT_EQ(bare->GetNumHitBoxes(), 0u);
    EXPECT_EQ(bare->GetPhysicsMesh(), nullptr);
    EXPECT_FALSE(bare->HasAttachPoint(Name::Create("Head")));
    ASSERT_TRUE(Place(bare, Vec3(1, 2, 3)));
    // A bone or attach point that cannot be found falls back to the actor's own origin, so callers
    // get a usable place even without a mesh.
    EXPECT_EQ(bare->GetBoneCoords(Name::Create("root")).GetOrigin(), WorldVec3(m_region, Vec3(1, 2, 3)));
    EXPECT_EQ(bare->GetAttachedCoords(Name::Create("hand")).GetOrigin(), WorldVec3(m_region, Vec3(1, 2, 3)));
}

TEST_F(ActorGeometryTest, RadiusIsTheRecordRadiusTimesTheLengthOfTheScale)
{
    struct Case
    {
        float radius;
        Vec3 scale;
        float expected;
    };
    // The factor is the length of the whole scale vector, not its largest axis: unit scale gives 1
    // * sqrt(3), (0, 0, 3) gives 2 * 3 = 6, and zero scale gives 0.
    Case const cases[] = {{1, Vec3(1, 1, 1), std::sqrt(3.0f)}, {2, Vec3(0, 0, 3), 6}, {1, Vec3(0, 0, 0), 0}};
    Records([&](ArzWriter& writer) {
        for (size_t i = 0; i < std::size(cases); ++i)
            writer.AddRecord("records/r" + std::to_string(i) + ".dbr", "TestActor")
                .String("Class", {"TestActor"})
                .Float("actorRadius", {cases[i].radius});
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        TestActor* actor = NewActor("records/r" + std::to_string(i) + ".dbr");
        ASSERT_NE(actor, nullptr);
        actor->SetScale(cases[i].scale);
        EXPECT_FLOAT_EQ(actor->GetRadius(), cases[i].expected);
        // The extents ignore the scale and give the record's radius back.
        EXPECT_FLOAT_EQ(actor->GetExtents(), cases[i].radius);
    }
}

TEST_F(ActorGeometryTest, AMirroredBoneFrameComesBackRightHanded)
{
    MeshRecords({{"mirror", "meshes/mirror.msh"}});
    TestActor* actor = NewActor("records/mirror.dbr");
    ASSERT_NE(actor, nullptr);
    ASSERT_TRUE(Place(actor, Vec3(1, 2, 3)));
    for (bool scaled : {false, true}) {
        SCOPED_TRACE(scaled);
        WorldCoords const bone = actor->GetBoneCoordsInRegion(Name::Create("root"), scaled);
        // The bone's frame in the file has x = (-1, 0, 0), so Cross(x, y) points along -z and the
        // product with z is -1. A positive product with x still at -1 means that another axis was
        // turned to restore the handedness.
        EXPECT_GT(Dot(Cross(bone.GetXAxis(), bone.GetYAxis()), bone.GetZAxis()), 0.0f);
        EXPECT_TRUE(Near(bone.GetXAxis(), Vec3(-1, 0, 0), 1e-6f));
        EXPECT_EQ(bone.GetOrigin(), WorldVec3(m_region, Vec3(1, 2, 3)));
    }
}

TEST_F(ActorGeometryTest, StaticBodiesComeFromTheCollisionMeshOrTheHitBoxes)
{
    MeshRecords({{"crate", "meshes/crate.msh"}, {"box", "meshes/box.msh"}, {"flat", "meshes/flat.msh"}},
                [](ArzWriter& writer) {
                    writer.AddRecord("records/rough.dbr", "TestActor")
                        .String("Class", {"TestActor"})
                        .String("mesh", {"meshes/crate.msh"})
                        .Float("physicsFriction", {0.25f});
                });
    struct Case
    {
        char const* record;
        PhysicsSimulation simulation;
        bool answer;
        size_t meshBodies;
        size_t compoundBodies;
    };
    // A collision mesh gives one static mesh body; without one the hit boxes give a compound; with
    // neither, no body is made. NONE and ACTOR make none even with a collision mesh, and only the
    // dynamic case answers true.
    Case const cases[] = {
        {"records/rough.dbr", PHYSICS_SIMULATION_STATIC, false, 1, 0},
        {"records/box.dbr", PHYSICS_SIMULATION_STATIC, false, 0, 1},
        {"records/flat.dbr", PHYSICS_SIMULATION_STATIC, false, 0, 0},
        {"records/crate.dbr", PHYSICS_SIMULATION_NONE, false, 0, 0},
        {"records/crate.dbr", PHYSICS_SIMULATION_ACTOR, false, 0, 0},
        {"records/box.dbr", PHYSICS_SIMULATION_DYNAMIC, true, 1, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.record) + " " + std::to_string(c.simulation));
        TestActor* actor = NewActor(c.record);
        ASSERT_NE(actor, nullptr);
        ASSERT_TRUE(Place(actor, Vec3(10, 1, 20)));
        // Three different factors, so that swapped axes would show in the sizes checked below.
        actor->SetScale(Vec3(2, 3, 4));
        actor->SetPhysicsSimulation(c.simulation);
        RecordingPhysicsSystem system;
        EXPECT_EQ(actor->PhysicsSetup(&system), c.answer);
        ASSERT_EQ(system.meshBodies.size(), c.meshBodies);
        ASSERT_EQ(system.compoundBodies.size(), c.compoundBodies);
        if (c.simulation != PHYSICS_SIMULATION_STATIC)
            continue;
        if (c.meshBodies == 1) {
            MeshBodyDescription const& body = system.meshBodies[0].description;
            EXPECT_EQ(body.shapeKind, PHYSICS_KIND_MESH);
            EXPECT_EQ(body.motionType, PHYSICS_MOTION_STATIC);
            EXPECT_EQ(body.size, Vec3(2, 3, 4));
            EXPECT_NE(body.mesh, nullptr);
            EXPECT_EQ(body.group, 1);
            EXPECT_EQ(body.mask, 0x7C);
            EXPECT_FLOAT_EQ(body.mass, 0.0f);
            EXPECT_FLOAT_EQ(body.friction, 0.25f);
            EXPECT_FLOAT_EQ(body.restitution, 0.0f);
            // Physics works in the absolute frame: the region starts at x = 2048, so region x 10
            // becomes 2058.
            EXPECT_EQ(body.coords.origin, Vec3(kRegionOffset + 10.0f, 1, 20));
            EXPECT_NE(body.userdata, nullptr);
        }
        if (c.compoundBodies == 1) {
            CompoundBodyDescription const& body = system.compoundBodies[0].description;
            // "Visibility" never becomes a shape.
            ASSERT_EQ(body.children.size(), 2u);
            // The body box's half size (0.5, 1, 0.5) times scale (2, 3, 4) gives (1, 3, 2).
            // Centres scale too, from y = 1 to 3 and, for the head, from 2 to 6; they are relative
            // to the compound, whose own origin holds the actor's position.
            EXPECT_EQ(body.children[0].size, Vec3(1, 3, 2));
            EXPECT_EQ(body.children[0].coords.origin, Vec3(0, 3, 0));
            EXPECT_EQ(body.children[1].coords.origin, Vec3(0, 6, 0));
            EXPECT_EQ(body.group, 1);
            EXPECT_EQ(body.mask, 0x7C);
            EXPECT_EQ(body.coords.origin, Vec3(kRegionOffset + 10.0f, 1, 20));
        }
    }
}

TEST_F(ActorGeometryTest, GroundContactsDisturbEveryQuarterSecondAndMarkEverySecond)
{
    MeshRecords({}, [](ArzWriter& writer) {
        writer.AddRecord("records/decals/blood.dbr", "DecalType").String("Class", {"DecalType"});
        writer.AddRecord("records/ragdoll.dbr", "TestActor")
            .String("Class", {"TestActor"})
            .String("mesh", {"meshes/box.msh"})
            .String("ragdollDecal", {"records/decals/blood.dbr"});
    });
    TestActor* actor = NewActor("records/ragdoll.dbr");
    ASSERT_NE(actor, nullptr);
    ASSERT_NE(actor->GetRagdollDecalType(), nullptr);
    ASSERT_TRUE(Place(actor, Vec3(20, 0, 20)));
    Terrain* terrain = m_level->GetEditableTerrain();
    ASSERT_NE(terrain, nullptr);

    uint8_t record[16] = {};
    ContactBody body(record);
    CollisionData contact;
    contact.body = &body;
    contact.point = WorldVec3(m_region, Vec3(20, 0, 20));
    contact.normal = Vec3(0, 1, 0);
    contact.surface = static_cast<PhysicsSurface>(1);

    TestClock clock;
    UnpauseGameTime();
    auto const after = [&](int ms) {
        clock.AdvanceMilliseconds(ms);
        UpdateTime();
    };
    struct Step
    {
        int waitMs;
        uint32_t surface;
        bool disturbs;
        bool marks;
    };
    // Waits add up per effect. After the first contact, 200 ms is under 250, so nothing happens;
    // 100 more makes 300, enough to disturb but not to mark; 800 more makes 1,100 since the last
    // mark, so both happen. Surface 7 gives no mark: the final row comes 1,400 ms after the last
    // mark and still only disturbs the ground.
    Step const steps[] = {
        {1100, 1, true, true}, {200, 1, false, false}, {100, 1, true, false},
        {800, 1, true, true},  {300, 7, true, false},  {1100, 7, true, false},
    };
    for (Step const& step : steps) {
        SCOPED_TRACE(step.waitMs);
        after(step.waitMs);
        contact.surface = static_cast<PhysicsSurface>(step.surface);
        uint32_t const disturbances = terrain->GetNumDisturbances();
        unsigned const decals = m_level->GetDecalSet().GetNumDecals();
        actor->CollisionCallback(contact);
        EXPECT_EQ(terrain->GetNumDisturbances() - disturbances, step.disturbs ? 1u : 0u);
        EXPECT_EQ(m_level->GetDecalSet().GetNumDecals() - decals, step.marks ? 1u : 0u);
    }
    // Another entity is no ground.
    after(2000);
    // Surface 7 disturbed the ground in the steps above and 2,000 ms is long enough, so only the
    // other entity can be what holds this contact back.
    contact.other = actor;
    uint32_t const disturbances = terrain->GetNumDisturbances();
    actor->CollisionCallback(contact);
    EXPECT_EQ(terrain->GetNumDisturbances(), disturbances);
    PauseGameTime();
}

TEST_F(ActorGeometryTest, PathObstaclesMadeTwiceStayOnePerHitBox)
{
    MeshRecords({{"box", "meshes/box.msh"}, {"flat", "meshes/flat.msh"}});
    TestActor* box = NewActor("records/box.dbr");
    TestActor* flat = NewActor("records/flat.dbr");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(flat, nullptr);
    ASSERT_TRUE(Place(box, Vec3(10, 0, 20)));
    ASSERT_TRUE(Place(flat, Vec3(30, 0, 20)));
    NavManager* navigation = Singleton<NavManager>::Get();
    size_t const before = navigation->GetNumDynamicObstacles();

    box->CreatePathObstacles();
    box->CreatePathObstacles();
    // All three hit boxes count, "Visibility" included, unlike for physics bodies. The second call
    // must leave three ids and three obstacles, not six.
    ASSERT_EQ(box->GetPathObstacleIds().size(), 3u);
    EXPECT_EQ(navigation->GetNumDynamicObstacles(), before + 3);
    OBBox obstacle;
    ASSERT_TRUE(navigation->GetObstacleBox(box->GetPathObstacleIds()[0], obstacle));
    // Kept in the absolute frame.
    EXPECT_TRUE(Near(obstacle.center, Vec3(kRegionOffset + 10.0f, 1, 20), 1e-5f));
    flat->CreatePathObstacles();
    EXPECT_TRUE(flat->GetPathObstacleIds().empty());

    box->RemovePathObstacles();
    EXPECT_TRUE(box->GetPathObstacleIds().empty());
    EXPECT_EQ(navigation->GetNumDynamicObstacles(), before);

    // The ids were cleared just above, so an empty list after this call shows that the editor mode
    // kept obstacles from being made.
    m_engine.SetEditorMode(true);
    box->CreatePathObstacles();
    m_engine.SetEditorMode(false);
    EXPECT_TRUE(box->GetPathObstacleIds().empty());
}

TEST_F(ActorGeometryTest, TheGeometryBusTakesStaticActorsWhenAsked)
{
    MeshRecords({{"static_box", "meshes/box.msh"}, {"box", "meshes/box.msh"}});
    TestActor* fixed = NewActor("records/static_box.dbr");
    TestActor* loose = NewActor("records/box.dbr");
    ASSERT_NE(fixed, nullptr);
    ASSERT_NE(loose, nullptr);
    ASSERT_TRUE(Place(fixed, Vec3(20, 5, 20)));
    ASSERT_TRUE(Place(loose, Vec3(24, 5, 20)));
    // Above the ground, around both actors' quads.
    ABBox const box(Vec3(22, 5, 20.5f), Vec3(3, 0.5f, 1));

    // The box spans x 19 to 25, y 4.5 to 5.5 and z 19.5 to 21.5, which holds both quads at y = 5
    // but not the flat terrain.
    mem::vector<GeometryBus::SimpleFace> faces;
    m_world->GeometryBusStop(box, faces, m_region, false);
    EXPECT_TRUE(faces.empty());
    // The same list can be used again because the first call left it empty. The two faces are the
    // quad of the static actor at x 20 to 21; the loose actor's quad, starting at x = 24, adds
    // none.
    m_world->GeometryBusStop(box, faces, m_region, true);
    ASSERT_EQ(faces.size(), 2u);
    for (GeometryBus::SimpleFace const& face : faces) {
        for (Vec3 const& corner : face.corners) {
            EXPECT_GE(corner.x, 20.0f);
            EXPECT_LE(corner.x, 21.0f);
            EXPECT_FLOAT_EQ(corner.y, 5.0f);
        }
    }

    mem::vector<GeometryBusAdvanced::Vertex> vertices;
    mem::vector<GeometryBusAdvanced::Face> advanced;
    m_world->GeometryBusStop(m_region, box, vertices, advanced, true, 0.5f);
    EXPECT_EQ(advanced.size(), 2u);
    for (GeometryBusAdvanced::Vertex const& vertex : vertices)
        EXPECT_NEAR(vertex.position.y, 5.0f, 0.01f);
}

TEST_F(ActorGeometryTest, StaticActorsWithACollisionMeshAreStoodOn)
{
    MeshRecords({{"static_a", "meshes/crate.msh"},
                 {"static_b", "meshes/crate.msh"},
                 {"loose", "meshes/crate.msh"},
                 {"static_bare", ""}});
    Ray const down(Vec3(50.5f, 10, 50.5f), Vec3(0, -1, 0));
    // A ray that meets nothing returns the length it was given.
    EXPECT_FLOAT_EQ(m_level->GetPathableActorIntersection(down, 20.0f, false), 20.0f);

    TestActor* a = NewActor("records/static_a.dbr");
    TestActor* b = NewActor("records/static_b.dbr");
    TestActor* loose = NewActor("records/loose.dbr");
    TestActor* bare = NewActor("records/static_bare.dbr");
    ASSERT_TRUE(Place(a, Vec3(50, 3, 50)));
    ASSERT_TRUE(Place(b, Vec3(80, 3, 50)));
    ASSERT_TRUE(Place(loose, Vec3(50, 6, 50)));
    ASSERT_TRUE(Place(bare, Vec3(50, 8, 50)));
    ASSERT_EQ(m_level->GetNumPathableActors(), 2u);
    EXPECT_EQ(m_level->GetPathableActor(0), a);
    // From y = 10 to the crate's floor at y = 3 is 7. The loose crate at y = 6 would give 4 if it
    // counted, so the result also shows that actors that are not static are passed over.
    EXPECT_FLOAT_EQ(m_level->GetPathableActorIntersection(down, 20.0f, false), 7.0f);
    // Too short to reach it.
    EXPECT_FLOAT_EQ(m_level->GetPathableActorIntersection(down, 5.0f, false), 5.0f);

    // Leaving the level lets it go; the last one takes its place.
    m_world->RemoveEntity(a, true);
    ASSERT_EQ(m_level->GetNumPathableActors(), 1u);
    EXPECT_EQ(m_level->GetPathableActor(0), b);
    EXPECT_FLOAT_EQ(m_level->GetPathableActorIntersection(down, 20.0f, false), 20.0f);
    m_level->UnloadEntities();
    EXPECT_EQ(m_level->GetNumPathableActors(), 0u);
}

TEST_F(ActorGeometryTest, FloorRaysStopOnActorsStoodOnHereAndInConnectedRegions)
{
    // A plank 30 long along +x; turned round it reaches back along -x.
    WriteData("meshes/plank.msh", QuadMesh()
                                      .BoundingBox(Vec3(0, 0, 0), Vec3(30, 0.5f, 1))
                                      .CollisionMesh(MakeCollisionMesh(MakeCollisionMeshStrip(30, 2)))
                                      .Bytes());
    MeshRecords({{"static_bridge", "meshes/crate.msh"}, {"static_plank", "meshes/plank.msh"}});
    // A neighbour 2 units east of this region's ground (x 66 to 130 here).
    int const index = m_world->AddRegion("levels/east.lvl", IntVec3(kRegionOffset + 66, 0, 0),
                                         ABBox(Vec3(), Vec3(512, 512, 512)), RegionId());
    Region* east = m_world->GetRegion(index);
    Level* eastLevel = new Level(east);
    eastLevel->NewTerrain(64, 64);
    east->SetLevel(eastLevel);
    m_region->BuildRegionConnectivity({east});
    ASSERT_EQ(m_region->GetConnectedRegions().size(), 1u);

    ASSERT_TRUE(Place(NewActor("records/static_bridge.dbr"), Vec3(50, 3, 50)));
    Coords turned = Coords::Rotation(Vec3(0, 1, 0), std::numbers::pi_v<float>);
    // Half a turn maps the plank's x 0 to 30 onto 0 to -30; the origin at x = 2 then puts it at x
    // -28 to 2 and z 0 to 1 of the eastern region, which is x 38 to 68 seen from this one.
    turned.origin = Vec3(2, 3, 1);
    ASSERT_TRUE(m_world->AddEntity(NewActor("records/static_plank.dbr"), WorldCoords(east, turned), false));

    struct Case
    {
        Vec3 position;
        float y;
    };
    // The plank covers the last two spots alike. The eastern ground begins at x = 66: 60.5 is 5.5
    // away and reaches the plank, 45.5 is 20.5 away and gets the terrain at 0. In the third row a
    // start at y = -2 is raised to the terrain but not to the bridge above it.
    Case const cases[] = {
        {Vec3(50.5f, 4, 50.5f), 3.0f},  // on the bridge, not the ground below it
        {Vec3(55.5f, 4, 50.5f), 0.0f},  // beside it
        {Vec3(50.5f, -2, 50.5f), 0.0f}, // under it
        {Vec3(60.5f, 4, 0.5f), 3.0f},   // the neighbour's plank, within 16 of its bounds
        {Vec3(45.5f, 4, 0.5f), 0.0f},   // the same plank, farther out than that
    };
    for (Case const& c : cases) {
        WorldVec3 position(m_region, c.position);
        ASSERT_TRUE(m_world->PutOnFloor(position)) << c.position.x << " " << c.position.y;
        // The point stays in its own region even when the floor belongs to the neighbour's plank.
        EXPECT_EQ(position.GetRegion(), m_region);
        EXPECT_TRUE(Near(position.GetRegionPosition(), Vec3(c.position.x, c.y, c.position.z), 1e-4f))
            << c.position.x << " " << c.position.y;
    }

    // Off every ground, the plank alone is a floor.
    WorldVec3 overNothing(east, Vec3(-5.5f, 4, 0.5f));
    // The spot x = -5.5 is west of the eastern terrain, which starts at 0, yet within the plank's
    // reach of -28 to 2.
    ASSERT_TRUE(m_world->PutOnFloor(overNothing));
    EXPECT_TRUE(Near(overNothing.GetRegionPosition(), Vec3(-5.5f, 3, 0.5f), 1e-4f));
}

TEST_F(ActorGeometryTest, PhysicsStepsHandTheBodysVelocityOnAndPutFastFallersToSleep)
{
    MeshRecords({{"boxed", "meshes/box.msh"}});
    TestActor* actor = NewActor("records/boxed.dbr");
    ASSERT_TRUE(Place(actor, Vec3(10, 0, 10)));
    uint8_t record[16] = {};
    ContactBody body(record);
    // The box's centre of mass is 1 above its origin.
    body.transform = Coords::Translation(Vec3(kRegionOffset + 20, 1, 20));

    struct Case
    {
        Vec3 velocity;
        int deactivations;
    };
    // Each row's velocity is handed on as the actor's motion. Falling at exactly 25 leaves the
    // body awake; at 25.5 it is deactivated once.
    Case const cases[] = {{Vec3(3, 4, 0), 0}, {Vec3(0, -25, 0), 0}, {Vec3(1, -25.5f, 0), 1}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.velocity.y);
        body.linear = c.velocity;
        body.deactivations = 0;
        OneBodySystem system(&body);
        actor->PhysicsUpdate(&system);
        EXPECT_TRUE(Near(actor->GetMotion(), c.velocity, 1e-6f));
        EXPECT_EQ(body.deactivations, c.deactivations);
        // The body sits at absolute x 2068 and y 1. Taking off the region's 2048 and the centre of
        // mass height of 1 gives the origin (20, 0, 20), so the actor has moved there from (10, 0,
        // 10).
        EXPECT_TRUE(Near(actor->GetCoords().GetRegionCoords().origin, Vec3(20, 0, 20), 1e-4f))
            << "the entity follows the body";
    }

    // Without a body nothing changes.
    OneBodySystem empty(nullptr);
    actor->PhysicsUpdate(&empty);
    actor->PhysicsUpdate(nullptr);
    // The motion is still that of the last case, which both calls left alone.
    EXPECT_TRUE(Near(actor->GetMotion(), Vec3(1, -25.5f, 0), 1e-6f));
}

TEST_F(ActorGeometryTest, RaysAreTestedInTheActorsOwnFrame)
{
    MeshRecords({{"crate", "meshes/crate.msh"}, {"bare", ""}});
    TestActor* crate = NewActor("records/crate.dbr");
    Coords turned = Coords::Rotation(Vec3(0, 1, 0), std::numbers::pi_v<float> / 2);
    turned.origin = Vec3(30, 2, 30);
    ASSERT_TRUE(m_world->AddEntity(crate, WorldCoords(m_region, turned), false));
    // Region points above spots of the crate's frame (its floor: x 0 to 2, z 0 to 1).
    auto const above = [&](float x, float z) { return turned.origin + turned.X * x + turned.Z * z + Vec3(0, 5, 0); };
    struct Case
    {
        Vec3 origin;
        bool hit;
    };
    // Only the first spot lies over the turned floor. The third is x 1.5, z 0.5 from the origin
    // along the region's axes: inside the unturned floor, but the quarter turn leaves it just 1
    // wide in x. A test made without turning the ray would hit there.
    Case const cases[] = {
        {above(1.5f, 0.5f), true},
        {above(-0.5f, 0.5f), false},
        {Vec3(31.5f, 7, 30.5f), false}, // where the crate would lie unturned
    };
    for (Case const& c : cases) {
        Ray const down(c.origin, Vec3(0, -1, 0));
        Intersection hit;
        crate->GetIntersection(down, hit, PHYSICS_SURFACE_NONE, false);
        EXPECT_EQ(std::isfinite(hit.distance), c.hit) << c.origin.x << " " << c.origin.z;
        if (!c.hit)
            continue;
        EXPECT_NEAR(hit.distance, 5.0f, 1e-4f);
        EXPECT_TRUE(Near(hit.point, c.origin - Vec3(0, 5, 0), 1e-4f)) << "the hit point is in the caller's space";
    }

    // Without a mesh there is nothing to hit.
    TestActor* bare = NewActor("records/bare.dbr");
    ASSERT_TRUE(Place(bare, Vec3(5, 0, 5)));
    Intersection nothing;
    bare->GetIntersection(Ray(Vec3(5, 5, 5), Vec3(0, -1, 0)), nothing, PHYSICS_SURFACE_NONE, false);
    EXPECT_FALSE(std::isfinite(nothing.distance));
}

} // namespace
} // namespace GAME::Test
