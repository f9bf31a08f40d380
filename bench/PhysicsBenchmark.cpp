// 500 and 2 000 boxes falling onto a ground plane and a collision-mesh floor,
// stepped through PhysicsEngine2 (owners, queues, pair filter, contact scan)
// beside the same scene built straight in a Bullet dynamics world and stepped
// with the same arguments. Both run inline on the calling thread, so the
// figure is the engine's own cost over the library's: at every size the
// engine must take at most 1.1 times the bare world's time, a rate of 1/1.1
// or more.

#include "bench/BenchmarkMain.h"
#include "physics/IPhysics2.h"
#include "physics/PhysicsEngine2.h"
#include "physics/PhysicsMesh_Bullet.h"
#include "physics/PhysicsSystem2.h"
#include "tests/support/CollisionMeshWriter.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace GAME;

constexpr int kColumns = 25;
constexpr int kFrames = 90;
constexpr int kFrameMs = 17;
constexpr float kHalf = 0.5f;
constexpr float kLinearSleep = 0.8f;
constexpr float kAngularSleep = 1.0f;
// The engine's descriptions default to a friction of 1.
constexpr float kFriction = 1.0f;
// The mesh floor: 20 unit squares along x, stretched 40 along z, at y = 1
// over x in [0, 20]; boxes at negative x land on the plane.
constexpr int kFloorQuads = 20;
Vec3 const kFloorScale(1.0f, 1.0f, 40.0f);
Vec3 const kFloorOrigin(0.0f, 1.0f, 0.0f);

Vec3 BoxPosition(int i)
{
    int const column = i % kColumns;
    int const row = i / kColumns;
    return {-18.0f + 1.5f * static_cast<float>(column), 4.0f + 0.2f * static_cast<float>((column + row) % 3),
            1.0f + 1.9f * static_cast<float>(row)};
}

PhysicsMesh_Bullet& FloorMesh()
{
    static PhysicsMesh_Bullet* const mesh = [] {
        auto* made = new PhysicsMesh_Bullet;
        std::vector<uint8_t> const block = Test::MakeCollisionMesh(Test::MakeCollisionMeshStrip(kFloorQuads, 2));
        made->Initialize(block.data(), static_cast<int>(block.size()));
        return made;
    }();
    return *mesh;
}

class BoxOwner final : public IPhysics2
{
public:
    explicit BoxOwner(Vec3 const& position) : m_position(position) {}

    bool PhysicsSetup(PhysicsSystem2* system) override
    {
        MeshBodyDescription box;
        box.motionType = PHYSICS_MOTION_DYNAMIC;
        box.coords.origin = m_position;
        box.size = Vec3(kHalf, kHalf, kHalf);
        box.mass = 1.0f;
        box.group = 1;
        box.mask = 0xFFFF;
        box.linearSleepingThreshold = kLinearSleep;
        box.angularSleepingThreshold = kAngularSleep;
        system->CreateRigidBody(Name::Create("box"), box);
        return true;
    }

private:
    Vec3 m_position;
};

class FloorOwner final : public IPhysics2
{
public:
    bool PhysicsSetup(PhysicsSystem2* system) override
    {
        MeshBodyDescription plane;
        plane.shapeKind = PHYSICS_KIND_PLANE;
        plane.group = 1;
        plane.mask = 0xFFFF;
        system->CreateRigidBody(Name::Create("plane"), plane);
        MeshBodyDescription floor = plane;
        floor.shapeKind = PHYSICS_KIND_MESH;
        floor.mesh = &FloorMesh();
        floor.size = kFloorScale;
        floor.coords.origin = kFloorOrigin;
        system->CreateRigidBody(Name::Create("floor"), floor);
        return false;
    }
};

// A box stepped through one frame is the item: the rate is taken over the
// thread's processor time, which a busy machine's other work does not
// lengthen as it does the wall clock.
void SetBoxSteps(benchmark::State& state, int boxCount)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * boxCount * kFrames);
}

void EngineScene(benchmark::State& state)
{
    int const boxCount = static_cast<int>(state.range(0));
    int64_t collisions = 0;
    for (auto _ : state) {
        PhysicsEngine2 engine(PhysicsEngine2Impl::Bullet, false);
        engine.Initialize();
        FloorOwner floor;
        std::vector<std::unique_ptr<BoxOwner>> boxes;
        // The floor first, as a level is there before what falls on it: the
        // bodies join the world in the bare world's order.
        engine.AddToSimulation(&floor, false);
        engine.BeginUpdate(0);
        engine.EndUpdate(0);
        for (int i = 0; i < boxCount; ++i) {
            boxes.push_back(std::make_unique<BoxOwner>(BoxPosition(i)));
            engine.AddToSimulation(boxes.back().get(), true);
        }
        // Joins everything without a substep, as the bare world starts.
        engine.BeginUpdate(0);
        engine.EndUpdate(0);
        for (int frame = 0; frame < kFrames; ++frame) {
            engine.BeginUpdate(kFrameMs);
            engine.EndUpdate(kFrameMs);
            collisions += static_cast<int64_t>(engine.GetImpl()->GetCollisions().size());
        }
        engine.Shutdown();
    }
    benchmark::DoNotOptimize(collisions);
    SetBoxSteps(state, boxCount);
}

void BareScene(benchmark::State& state)
{
    int const boxCount = static_cast<int>(state.range(0));
    for (auto _ : state) {
        btDefaultCollisionConfiguration configuration;
        btCollisionDispatcher dispatcher(&configuration);
        btDbvtBroadphase broadphase;
        btSequentialImpulseConstraintSolver solver;
        btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
        world.setGravity(btVector3(0.0f, -PhysicsEngine2::kGravity, 0.0f));

        btStaticPlaneShape planeShape(btVector3(0.0f, 1.0f, 0.0f), 0.0f);
        btCollisionObject plane;
        plane.setCollisionShape(&planeShape);
        plane.setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
        plane.forceActivationState(DISABLE_SIMULATION);
        plane.setFriction(kFriction);
        world.addCollisionObject(&plane, 1, 0xFFFF);
        btScaledBvhTriangleMeshShape floorShape(FloorMesh().GetCollisionShape(),
                                                btVector3(kFloorScale.x, kFloorScale.y, kFloorScale.z));
        btCollisionObject floor;
        floor.setCollisionShape(&floorShape);
        floor.setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
        floor.forceActivationState(DISABLE_SIMULATION);
        floor.setFriction(kFriction);
        floor.setWorldTransform(
            btTransform(btMatrix3x3::getIdentity(), btVector3(kFloorOrigin.x, kFloorOrigin.y, kFloorOrigin.z)));
        world.addCollisionObject(&floor, 1, 0xFFFF);

        btBoxShape boxShape(btVector3(kHalf, kHalf, kHalf));
        btVector3 inertia(0.0f, 0.0f, 0.0f);
        boxShape.calculateLocalInertia(1.0f, inertia);
        std::vector<std::unique_ptr<btDefaultMotionState>> states;
        std::vector<std::unique_ptr<btRigidBody>> bodies;
        for (int i = 0; i < boxCount; ++i) {
            Vec3 const p = BoxPosition(i);
            states.push_back(std::make_unique<btDefaultMotionState>(
                btTransform(btMatrix3x3::getIdentity(), btVector3(p.x, p.y, p.z))));
            bodies.push_back(std::make_unique<btRigidBody>(
                btRigidBody::btRigidBodyConstructionInfo(1.0f, states.back().get(), &boxShape, inertia)));
            bodies.back()->setSleepingThresholds(kLinearSleep, kAngularSleep);
            bodies.back()->setFriction(kFriction);
            world.addRigidBody(bodies.back().get(), 1, 0xFFFF);
        }
        for (int frame = 0; frame < kFrames; ++frame)
            world.stepSimulation(static_cast<float>(kFrameMs) * 0.001f, 4, 1.0f / 60.0f);
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
        world.removeCollisionObject(&floor);
        world.removeCollisionObject(&plane);
    }
    SetBoxSteps(state, boxCount);
}

constexpr int kSizes[] = {500, 2000};

} // namespace

int main(int argc, char** argv)
{
    using GAME::Bench::Goal;
    std::vector<Goal> goals;
    for (int const size : kSizes) {
        // A size's pair runs side by side in every round, so that a busy
        // spell of the machine falls on both. Each run first steps worlds
        // unmeasured for half a second: a program's first worlds took up to a
        // fifth longer. Then about ten worlds of 500 boxes or three of 2 000,
        // so that one disturbed world moves the figure by little.
        benchmark::RegisterBenchmark("Boxes/engine PhysicsEngine2", EngineScene)
            ->Arg(size)
            ->Unit(benchmark::kMillisecond)
            ->MinWarmUpTime(0.5)
            ->MinTime(1.0);
        benchmark::RegisterBenchmark("Boxes/limit bare Bullet world", BareScene)
            ->Arg(size)
            ->Unit(benchmark::kMillisecond)
            ->MinWarmUpTime(0.5)
            ->MinTime(1.0);
        std::string const suffix = "/" + std::to_string(size);
        goals.push_back({"Boxes/engine PhysicsEngine2" + suffix, "Boxes/limit bare Bullet world" + suffix,
                         Goal::AT_LEAST, 1.0 / 1.1});
    }
    return GAME::Bench::RunBenchmarks(argc, argv, goals);
}
