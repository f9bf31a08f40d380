/*
 * Tests the rules by which PhysicsDispatcher lets two bodies collide and respond. A table first
 * drives the static OwnersAgree with every mix of active and detached objects that matters,
 * counting how often each owner is asked. The fixture then puts real Bullet bodies through
 * needsCollision, which consults the owners' test answer, and needsResponse, which consults their
 * response answer. Static, sleeping and contactless bodies are settled by further rules.
 */
#include "physics/PhysicsDispatcher.h"

#include "physics/PhysicsSystem2_Bullet.h"
#include "tests/support/PhysicsOwners.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

using namespace GAME;
using GAME::Test::MakeBoxBody;
using GAME::Test::RecordingPhysicsOwner;

namespace {

// One row of the truth table: whether each object is still attached, what its owner would answer,
// the combined result, and how many times each owner must have been asked.
struct FilterCase
{
    bool firstActive;
    bool secondActive;
    bool firstAnswer;
    bool secondAnswer;
    bool result;
    int firstAsked;
    int secondAsked;
};

// The second owner is asked even after the first said no; an inactive
// object is never asked and counts as a no.
FilterCase const kFilterCases[] = {
    {true, true, true, true, true, 1, 1},    {true, true, true, false, false, 1, 1},
    {true, true, false, true, false, 1, 1},  {true, true, false, false, false, 1, 1},
    {false, true, true, true, false, 0, 1},  {false, true, false, false, false, 0, 1},
    {true, false, true, true, false, 1, 0},  {true, false, false, true, false, 1, 0},
    {false, false, true, true, false, 0, 0},
};

TEST(PhysicsDispatcherTest, OwnersAgreeTruthTable)
{
    // Each row runs twice, once for the collision question and once for the response question,
    // which have separate answers and counters in the owner.
    for (bool const response : {false, true}) {
        for (FilterCase const& test : kFilterCases) {
            // Owners are built anew for each row so that their counters start at 0.
            RecordingPhysicsOwner first("first");
            RecordingPhysicsOwner second("second");
            (response ? first.responseAnswer : first.testAnswer) = test.firstAnswer;
            (response ? second.responseAnswer : second.testAnswer) = test.secondAnswer;
            PhysicsObject2 firstObject(&first);
            PhysicsObject2 secondObject(&second);
            // Detaching is what makes an object inactive; its owner then keeps its prepared answer
            // but is not asked for it.
            if (!test.firstActive)
                firstObject.Detach();
            if (!test.secondActive)
                secondObject.Detach();
            EXPECT_EQ(PhysicsDispatcher::OwnersAgree(&firstObject, &secondObject, response), test.result);
            EXPECT_EQ((response ? first.responses : first.tests).load(), test.firstAsked);
            EXPECT_EQ((response ? second.responses : second.tests).load(), test.secondAsked);
            // The counter for the other question must not move, which shows that the response flag
            // picks just one of the two.
            EXPECT_EQ((response ? first.tests : first.responses).load(), 0);
        }
    }
}

// Bodies of two owners, a static body and the dispatcher, outside any world.
class PhysicsDispatcherPairTest : public ::testing::Test
{
protected:
    PhysicsDispatcherPairTest()
        : m_dispatcher(&m_configuration), m_firstObject(&m_first), m_secondObject(&m_second),
          m_firstSystem(&m_firstObject), m_secondSystem(&m_secondObject), m_staticSystem(nullptr)
    {
        m_a = Body(m_firstSystem, MakeBoxBody(Vec3(), Vec3(1, 1, 1), 1.0f));
        m_b = Body(m_secondSystem, MakeBoxBody(Vec3(), Vec3(1, 1, 1), 1.0f));
        // Mass 0 makes these two static, and their system has no PhysicsObject2 behind it, so
        // there is no owner to ask about them.
        m_ground = Body(m_staticSystem, MakeBoxBody(Vec3(), Vec3(1, 1, 1), 0.0f));
        m_ground2 = Body(m_staticSystem, MakeBoxBody(Vec3(), Vec3(1, 1, 1), 0.0f));
    }

    static btCollisionObject* Body(PhysicsSystem2_Bullet& system, MeshBodyDescription const& description)
    {
        return static_cast<PhysicsRigidBody2_Bullet*>(system.CreateRigidBody(Name::Create("b"), description))
            ->GetCollisionObject();
    }

    // Declaration order matters here: the dispatcher takes the configuration's address, the
    // objects take their owners' and the systems take the objects', so each must be built before
    // its user and destroyed after it.
    btDefaultCollisionConfiguration m_configuration;
    PhysicsDispatcher m_dispatcher;
    RecordingPhysicsOwner m_first{"first"};
    RecordingPhysicsOwner m_second{"second"};
    PhysicsObject2 m_firstObject;
    PhysicsObject2 m_secondObject;
    PhysicsSystem2_Bullet m_firstSystem;
    PhysicsSystem2_Bullet m_secondSystem;
    PhysicsSystem2_Bullet m_staticSystem;
    btCollisionObject* m_a = nullptr;
    btCollisionObject* m_b = nullptr;
    btCollisionObject* m_ground = nullptr;
    btCollisionObject* m_ground2 = nullptr;
};

TEST_F(PhysicsDispatcherPairTest, StaticBodiesCollideWithoutAskingAndNeverWithEachOther)
{
    EXPECT_TRUE(m_dispatcher.needsCollision(m_a, m_ground));
    EXPECT_TRUE(m_dispatcher.needsResponse(m_ground, m_a));
    // A pair with a static body is allowed without either question reaching the moving body's
    // owner.
    EXPECT_EQ(m_first.tests + m_first.responses, 0);
    EXPECT_FALSE(m_dispatcher.needsCollision(m_ground, m_ground2));
    EXPECT_FALSE(m_dispatcher.needsResponse(m_ground, m_ground2));
}

TEST_F(PhysicsDispatcherPairTest, OwnersAreAskedAndDetachedObjectsStopColliding)
{
    EXPECT_TRUE(m_dispatcher.needsCollision(m_a, m_b));
    EXPECT_EQ(m_first.tests.load(), 1);
    EXPECT_EQ(m_second.tests.load(), 1);
    // A refusal from one owner is enough, and it affects only the response; the test answer is
    // left as it was.
    m_second.responseAnswer = false;
    EXPECT_FALSE(m_dispatcher.needsResponse(m_a, m_b));
    m_secondObject.Detach();
    EXPECT_FALSE(m_dispatcher.needsCollision(m_a, m_b));
    // Asked in both orders, because the detached object must block the pair whether it comes first
    // or second.
    EXPECT_FALSE(m_dispatcher.needsCollision(m_b, m_a));
    // Static bodies still collide with a detached owner's bodies.
    EXPECT_TRUE(m_dispatcher.needsCollision(m_b, m_ground));
}

TEST_F(PhysicsDispatcherPairTest, SleepingPairsAndContactlessBodiesAreFiltered)
{
    m_a->setActivationState(ISLAND_SLEEPING);
    // One body that is awake keeps the pair alive; only when both sleep is it dropped.
    EXPECT_TRUE(m_dispatcher.needsCollision(m_a, m_b));
    m_b->setActivationState(ISLAND_SLEEPING);
    EXPECT_FALSE(m_dispatcher.needsCollision(m_a, m_b));
    // The static body does not count as awake, so a sleeping body resting against it is filtered
    // too.
    EXPECT_FALSE(m_dispatcher.needsCollision(m_a, m_ground));
    // The flag is added to the existing ones so the others survive. Set on one body alone, it
    // stops the response whether that body is passed second or first.
    m_b->setCollisionFlags(m_b->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    EXPECT_FALSE(m_dispatcher.needsResponse(m_a, m_b));
    EXPECT_FALSE(m_dispatcher.needsResponse(m_b, m_ground));
}

} // namespace
