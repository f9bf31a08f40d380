/*
 * Drives PhysicsEngine2 frame by frame and checks what reaches the owners of its objects. A test
 * hands recording owners to AddToSimulation, runs frames through RunFrame, and then reads the
 * setup, sync, update, post and collision records the owners kept. Owners join inside a frame or
 * at Shutdown, so one of these has to run before a test may use an object's physics system.
 * DropScene supplies the falling box shared by several collision tests and by the threading and
 * time scale tests. The fixture's host records the printed debug lines and outlives the engines
 * made in the test bodies.
 */
#include "physics/PhysicsEngine2.h"

#include "core/Clock.h"
#include "core/Thread.h"
#include "physics/PhysicsEngine2Impl_Bullet.h"
#include "physics/PhysicsSystem2.h"
#include "tests/support/PhysicsOwners.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace GAME;
using GAME::Test::MakeBoxBody;
using GAME::Test::MakeGroundPlane;
using GAME::Test::RecordingPhysicsOwner;

namespace {

// Just over one fixed substep of 1/60 s.
constexpr int kFrameMs = 17;

// Both halves get the same time. Whatever the frame delivers must have reached the owners when
// this returns, as the tests read their counts straight after it, with the threaded engine too.
void RunFrame(PhysicsEngine2& engine, int ms = kFrameMs)
{
    engine.BeginUpdate(ms);
    engine.EndUpdate(ms);
}

class PhysicsEngine2Test : public ::testing::Test
{
protected:
    // Uses EXPECT_TRUE because ASSERT_TRUE returns without a value and cannot stand in a function
    // that returns the engine. A failed Initialize is reported, but the test goes on.
    std::unique_ptr<PhysicsEngine2> MakeEngine(bool threaded)
    {
        auto engine = std::make_unique<PhysicsEngine2>(PhysicsEngine2Impl::Bullet, threaded);
        EXPECT_TRUE(engine->Initialize());
        return engine;
    }

    // Built before each test body and destroyed after it, so it is there for the whole life of an
    // engine held in a local variable.
    GAME::Test::RecordingEngine m_host;
};

// The counts are running totals, not joins per frame: {10, 20, 25} means 10, another 10 and then
// the last 5.
struct QueueCase
{
    bool dynamic;
    // Owners set up after each of three frames.
    int joined[3];
};

TEST_F(PhysicsEngine2Test, QueuesJoinStaticOwnersTenAFrameAndDynamicOnesAtOnce)
{
    // With 25 owners the static limit of ten shows twice and the third frame takes the remaining
    // 5. The dynamic queue is used up in the first frame, so its total stays at 25.
    QueueCase const cases[] = {{false, {10, 20, 25}}, {true, {25, 25, 25}}};
    for (QueueCase const& test : cases) {
        auto engine = MakeEngine(false);
        std::vector<std::unique_ptr<RecordingPhysicsOwner>> owners;
        for (int i = 0; i < 25; ++i) {
            owners.push_back(std::make_unique<RecordingPhysicsOwner>());
            engine->AddToSimulation(owners.back().get(), test.dynamic);
        }
        for (int frame = 0; frame < 3; ++frame) {
            RunFrame(*engine);
            // Summed anew each frame from the owners' own counters, so a second setup of one owner
            // would push the total past the expected one.
            int setups = 0;
            for (auto const& owner : owners)
                setups += owner->setups;
            EXPECT_EQ(setups, test.joined[frame]) << "dynamic " << test.dynamic << " frame " << frame;
            EXPECT_EQ(engine->GetNumCallbackObjects(), static_cast<size_t>(test.joined[frame]));
        }
        EXPECT_EQ(engine->GetNumObjects(), 25u);
    }
}

TEST_F(PhysicsEngine2Test, OwnerAddedAndRemovedBeforeTheFrameEndIsNeverSetUp)
{
    auto engine = MakeEngine(false);
    RecordingPhysicsOwner owner;
    PhysicsObject2* const object = engine->AddToSimulation(&owner, true);
    // The removal falls between the two halves of the frame, while the entry still waits. It must
    // leave both the object count and the queue, and as no setup ran there is no post to match it.
    engine->BeginUpdate(kFrameMs);
    engine->RemoveFromSimulation(object);
    engine->EndUpdate(kFrameMs);
    EXPECT_EQ(owner.setups, 0);
    EXPECT_EQ(owner.posts, 0);
    EXPECT_EQ(engine->GetNumObjects(), 0u);
    EXPECT_EQ(engine->GetNumQueued(true), 0u);
}

TEST_F(PhysicsEngine2Test, OwnerLifeFromSetupToPost)
{
    auto engine = MakeEngine(false);
    RecordingPhysicsOwner owner;
    // Runs inside a later frame, not in AddToSimulation: the object has no physics system until
    // RunFrame has set the owner up.
    owner.setup = [](PhysicsSystem2* system) {
        system->CreateRigidBody(Name::Create("box"), MakeBoxBody(Vec3(0, 5, 0), Vec3(0.5f, 0.5f, 0.5f), 1.0f));
    };
    // The second argument makes this owner turn down its setup. It is asked once, then gets no
    // sync or update and is not counted as a callback object.
    RecordingPhysicsOwner declining("declining", false);
    PhysicsObject2* const object = engine->AddToSimulation(&owner, true);
    engine->AddToSimulation(&declining, true);
    EXPECT_EQ(object->GetPhysicsSystem(), nullptr);
    RunFrame(*engine);
    ASSERT_NE(object->GetPhysicsSystem(), nullptr);
    EXPECT_EQ(engine->GetNumBodies(), 1u);
    EXPECT_EQ(engine->GetNumCallbackObjects(), 1u);
    // With the setup frame this makes four frames: four updates and four completed steps but three
    // syncs, as the frame of the setup has none.
    for (int frame = 0; frame < 3; ++frame)
        RunFrame(*engine);
    EXPECT_EQ(owner.setups, 1);
    EXPECT_EQ(owner.syncs, 3);
    // The frame that set it up also updates it.
    EXPECT_EQ(owner.updates, 4);
    EXPECT_EQ(object->GetPhysicsSystem()->GetStepsCompleted(), 4u);
    EXPECT_EQ(declining.setups, 1);
    EXPECT_EQ(declining.syncs + declining.updates, 0);

    // The post is expected from this call itself, without waiting for a frame.
    engine->RemoveFromSimulation(object);
    EXPECT_EQ(owner.posts, 1);
    // A second removal of the same entry is refused, not queued twice.
    engine->RemoveFromSimulation(object);
    RunFrame(*engine);
    EXPECT_EQ(owner.posts, 1);
    EXPECT_EQ(owner.syncs, 3);
    EXPECT_EQ(owner.updates, 4);
    EXPECT_EQ(engine->GetNumBodies(), 0u);
    // What remains is the entry of the declining owner.
    EXPECT_EQ(engine->GetNumObjects(), 1u);
}

TEST_F(PhysicsEngine2Test, PausedDebugFrameRunsNothingButPrintsEveryLine)
{
    auto engine = MakeEngine(false);
    RecordingPhysicsOwner owner;
    engine->AddToSimulation(&owner, true);
    // Pausing stops the work of a frame but not its bracket: IsUpdating still turns true and
    // false, and the queued owner waits for the first unpaused frame.
    engine->SetPaused(true);
    engine->SetDebug(true);
    engine->BeginUpdate(kFrameMs);
    EXPECT_TRUE(engine->IsUpdating());
    engine->EndUpdate(kFrameMs);
    EXPECT_FALSE(engine->IsUpdating());
    EXPECT_EQ(owner.setups, 0);
    EXPECT_EQ(engine->GetNumQueued(true), 1u);
    // The queued owner shows as the one dynamic update. The last entry serves only for the number
    // of lines, as its count depends on the cache.
    std::vector<std::string> const expected = {"0ms Update Time",    "0 Callback Objects",      "Static Updates: 0",
                                               "Dynamic Updates: 1", "0 Bodies, 0 Constraints", "0 Systems",
                                               "0 Total Contacts",   "0 New Collisions",        "0 physics meshes"};
    std::vector<std::string> lines = m_host.StatisticLines();
    // The cache may hold meshes of other tests in this process.
    ASSERT_EQ(lines.size(), expected.size());
    // Cuts off the number in front of the first blank. The size check has to come first, since
    // back() of an empty vector is undefined.
    lines.back() = lines.back().substr(lines.back().find(' '));
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 1),
              std::vector<std::string>(expected.begin(), expected.end() - 1));
    EXPECT_EQ(lines.back(), " physics meshes");

    engine->SetPaused(false);
    RunFrame(*engine);
    EXPECT_EQ(owner.setups, 1);
}

TEST_F(PhysicsEngine2Test, ShutdownAppliesEveryEntryAndTheEngineDeletesWhatStays)
{
    // Taken as a base because other code in the process may hold threads; only the difference of
    // one belongs to this engine.
    int const threads = GetUnjoinedThreadCount();
    auto engine = MakeEngine(true);
    EXPECT_EQ(GetUnjoinedThreadCount(), threads + 1);
    std::vector<std::unique_ptr<RecordingPhysicsOwner>> owners;
    // Fifteen static owners are more than the ten one frame would take, and no frame runs here, so
    // all the setups must come from Shutdown.
    for (int i = 0; i < 15; ++i) {
        owners.push_back(std::make_unique<RecordingPhysicsOwner>());
        owners.back()->setup = [](PhysicsSystem2* system) {
            system->CreateRigidBody(Name::Create("box"), MakeBoxBody(Vec3(0, 1, 0), Vec3(1, 1, 1), 1.0f));
        };
        engine->AddToSimulation(owners.back().get(), false);
    }
    engine->Shutdown();
    int setups = 0;
    for (auto const& owner : owners)
        setups += owner->setups;
    EXPECT_EQ(setups, 15);
    // Shutdown leaves the entries in place; they go with the engine, whose thread must be joined
    // by then as well.
    EXPECT_EQ(engine->GetNumObjects(), 15u);
    engine.reset();
    EXPECT_EQ(GetUnjoinedThreadCount(), threads);
}

// One owner's view of a frame's collisions, comparable across engines.
using Seen = std::tuple<int, std::string, bool, Vec3>;

// Holds both owners, their entries and their collision records for one drop. Build must run before
// the entries are used; its frame sets up both owners, since dynamic ones join at once, so their
// physics systems exist when it returns.
struct DropScene
{
    RecordingPhysicsOwner box{"box"};
    RecordingPhysicsOwner floor{"floor"};
    PhysicsObject2* boxObject = nullptr;
    PhysicsObject2* floorObject = nullptr;

    // A box dropped from `height` onto a plane (no owner) or onto a
    // kinematic floor box of an owner of its own.
    void Build(PhysicsEngine2& engine, bool ownedFloor, float height)
    {
        // Captured by value, because the function stays in the owner after Build and its
        // parameters are gone.
        box.setup = [height](PhysicsSystem2* system) {
            system->CreateRigidBody(Name::Create("box"), MakeBoxBody(Vec3(0, height, 0), Vec3(0.5f, 0.5f, 0.5f), 1.0f));
        };
        floor.setup = [ownedFloor](PhysicsSystem2* system) {
            if (!ownedFloor) {
                system->CreateRigidBody(Name::Create("plane"), MakeGroundPlane());
                return;
            }
            // Centre at -1 with a half height of 1 puts the top at y = 0, level with the plane, so
            // the box comes to rest at the same height on either floor.
            MeshBodyDescription description = MakeBoxBody(Vec3(0, -1, 0), Vec3(10, 1, 10), 0.0f);
            description.motionType = PHYSICS_MOTION_KINEMATIC;
            system->CreateRigidBody(Name::Create("floor"), description);
        };
        floorObject = engine.AddToSimulation(&floor, true);
        boxObject = engine.AddToSimulation(&box, true);
        RunFrame(engine);
    }
};

TEST_F(PhysicsEngine2Test, DroppedBoxReportsOnePairAtFirstTouchAndNoneAtRest)
{
    for (bool const ownedFloor : {false, true}) {
        auto engine = MakeEngine(false);
        DropScene scene;
        scene.Build(*engine, ownedFloor, 2.0f);
        int frame = 0;
        // The limit of 120 frames, about two seconds at 17 ms each, ends the loop when no contact
        // comes; the ASSERT below then stops the test.
        while (scene.box.collisions.empty() && frame++ < 120)
            RunFrame(*engine);
        // The first touch: one report on each owned side.
        ASSERT_EQ(scene.box.collisions.size(), 1u) << "owned floor " << ownedFloor;
        EXPECT_EQ(scene.floor.collisions.size(), ownedFloor ? 1u : 0u);
        // A copy, since later reports may make the vector grow and move its elements.
        PhysicsCollision2 const hit = scene.box.collisions[0];
        // Settling may report again as new points appear; at rest the
        // points persist and nothing is reported.
        for (frame = 0; frame < 120; ++frame)
            RunFrame(*engine);
        size_t const settled = scene.box.collisions.size();
        size_t const floorSettled = scene.floor.collisions.size();
        for (frame = 0; frame < 120; ++frame)
            RunFrame(*engine);
        EXPECT_EQ(scene.box.collisions.size(), settled);
        EXPECT_EQ(scene.floor.collisions.size(), floorSettled);
        EXPECT_EQ(hit.object, scene.boxObject);
        EXPECT_EQ(hit.body->GetName(), Name::Create("box"));
        // The normal points towards the owner that gets the report: up for the box, and down, -1,
        // for the floor in the same contact.
        EXPECT_NEAR(hit.normal.y, 1.0f, 1e-3f);
        EXPECT_NEAR(hit.point.y, 0.0f, 0.15f);
        Coords rest;
        hit.body->GetTransform(rest);
        EXPECT_NEAR(rest.origin.y, 0.5f, 0.05f);
        if (ownedFloor) {
            EXPECT_EQ(hit.other, scene.floorObject);
            ASSERT_FALSE(scene.floor.collisions.empty());
            EXPECT_EQ(scene.floor.collisions[0].other, scene.boxObject);
            EXPECT_NEAR(scene.floor.collisions[0].normal.y, -1.0f, 1e-3f);
        } else {
            // The plane is static: it has no owner.
            EXPECT_EQ(hit.other, nullptr);
            EXPECT_TRUE(scene.floor.collisions.empty());
        }
    }
}

TEST_F(PhysicsEngine2Test, StepWithoutSubstepDeliversNoCollisions)
{
    auto engine = MakeEngine(false);
    // At a height of 0.49 the box's lower face starts 0.01 below the plane.
    DropScene scene;
    // Already touching: the first substep finds the contact new.
    scene.Build(*engine, false, 0.49f);
    RunFrame(*engine);
    EXPECT_EQ(scene.box.collisions.size(), 1u);
    auto const* impl = engine->GetImpl();
    // 1/60 s was used by the last frame; 5 ms more do not make another.
    engine->BeginUpdate(5);
    engine->EndUpdate(5);
    // Two frames of 17 ms hold two substeps of 16.67 and leave 0.67 ms; with 5 more that is 5.67,
    // too little for a third. The list must be empty then, or the contact of the last substep
    // would be delivered again.
    EXPECT_TRUE(impl->GetCollisions().empty());
    EXPECT_EQ(scene.box.collisions.size(), 1u);
}

TEST_F(PhysicsEngine2Test, BodiesOfOneOwnerNeverCollideInReports)
{
    auto engine = MakeEngine(false);
    RecordingPhysicsOwner stack("stack");
    stack.setup = [](PhysicsSystem2* system) {
        system->CreateRigidBody(Name::Create("lower"), MakeBoxBody(Vec3(0, 0.5f, 0), Vec3(0.5f, 0.5f, 0.5f), 1));
        // The lower face starts at 1.1, a gap of 0.1 above the other box, so the contact between
        // the two begins during the run.
        system->CreateRigidBody(Name::Create("upper"), MakeBoxBody(Vec3(0, 1.6f, 0), Vec3(0.5f, 0.5f, 0.5f), 1));
    };
    RecordingPhysicsOwner ground("ground");
    ground.setup = [](PhysicsSystem2* system) { system->CreateRigidBody(Name::Create("plane"), MakeGroundPlane()); };
    engine->AddToSimulation(&ground, true);
    engine->AddToSimulation(&stack, true);
    for (int frame = 0; frame < 60; ++frame)
        RunFrame(*engine);
    // Without this the loop below could pass on an empty list, and the lookup after it reads
    // element 0.
    ASSERT_FALSE(stack.collisions.empty());
    for (PhysicsCollision2 const& hit : stack.collisions) {
        EXPECT_EQ(hit.other, nullptr);
        EXPECT_EQ(hit.body->GetName(), Name::Create("lower"));
    }
    Coords upper;
    stack.collisions[0].object->GetPhysicsSystem()->FindRigidBody(Name::Create("upper"))->GetTransform(upper);
    // It rests on the lower box all the same.
    EXPECT_NEAR(upper.origin.y, 1.5f, 0.05f);
}

TEST_F(PhysicsEngine2Test, ThreadedAndInlineEnginesDeliverTheSameCallbacks)
{
    // Indexed by the bool: 0 holds the inline run, 1 the threaded one.
    std::vector<Seen> seen[2];
    for (bool const threaded : {false, true}) {
        auto engine = MakeEngine(threaded);
        DropScene scene;
        scene.Build(*engine, true, 3.0f);
        // Uneven times give frames without a substep and frames with several: 5 ms is less than
        // one, 100 ms is about six.
        int const frameTimes[] = {17, 33, 5, 50, 17, 100, 16};
        for (int frame = 0; frame < 120; ++frame) {
            // The sizes before the frame tie each new report to the frame it came in, so an engine
            // that delivers a frame late would not match.
            size_t const before[2] = {scene.box.collisions.size(), scene.floor.collisions.size()};
            RunFrame(*engine, frameTimes[frame % 7]);
            for (RecordingPhysicsOwner* owner : {&scene.box, &scene.floor}) {
                // The comparison gives 0 for the box and 1 for the floor, the order used in the
                // array above.
                size_t const from = before[owner == &scene.floor];
                for (size_t i = from; i < owner->collisions.size(); ++i)
                    seen[threaded].emplace_back(frame, owner->Name(), owner->collisions[i].other != nullptr,
                                                owner->collisions[i].point);
            }
        }
        std::sort(seen[threaded].begin(), seen[threaded].end(), [](Seen const& a, Seen const& b) {
            return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
        });
    }
    // The first touch seen from both sides; two empty lists would be equal too.
    ASSERT_GE(seen[0].size(), 2u);
    ASSERT_EQ(seen[1].size(), seen[0].size());
    // Exact equality, points included: the thread may change where a step runs but not its result.
    for (size_t i = 0; i < seen[0].size(); ++i) {
        EXPECT_EQ(std::get<0>(seen[0][i]), std::get<0>(seen[1][i]));
        EXPECT_EQ(std::get<1>(seen[0][i]), std::get<1>(seen[1][i]));
        EXPECT_EQ(std::get<2>(seen[0][i]), std::get<2>(seen[1][i]));
        EXPECT_EQ(std::get<3>(seen[0][i]), std::get<3>(seen[1][i]));
    }
}

TEST_F(PhysicsEngine2Test, StepLengthFollowsTheTimeScale)
{
    auto engine = MakeEngine(false);
    DropScene scene;
    scene.Build(*engine, false, 10.0f);
    PhysicsRigidBody2* const body = scene.boxObject->GetPhysicsSystem()->GetRigidBody(0);
    float const before = body->GetLinearVelocity().y;
    // 67 ms at a quarter is 16.75, cut to 16 whole ms. With the 0.33 ms left from Build's frame
    // that makes 16.33, just short of a substep of 16.67; the uncut time would have reached it.
    SetTimeScale(0.25f);
    // 67 ms scaled to 16: no substep, the body keeps its speed.
    RunFrame(*engine, 67);
    // The scale is global, so it goes back to 1 for the second step and for the tests that follow.
    SetTimeScale(1.0f);
    EXPECT_EQ(body->GetLinearVelocity().y, before);
    RunFrame(*engine, 67);
    EXPECT_LT(body->GetLinearVelocity().y, before);
}

TEST_F(PhysicsEngine2Test, EngineWithoutImplementationQueuesOnly)
{
    // The cast gives a type for which Initialize finds no implementation. Adding an owner still
    // creates an entry, though no frame is run here.
    PhysicsEngine2 engine(static_cast<PhysicsEngine2Impl::Type>(1), false);
    EXPECT_FALSE(engine.Initialize());
    EXPECT_EQ(engine.GetImpl(), nullptr);
    RecordingPhysicsOwner owner;
    engine.AddToSimulation(&owner, true);
    EXPECT_EQ(engine.GetNumObjects(), 1u);
}

} // namespace
