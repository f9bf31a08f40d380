/*
 * Checks how Bullet's debug drawing calls become primitives in the DebugRenderManager queue.
 * Single lines are queued directly, while shapes made of several edges arrive as one line list
 * each. The last test runs a whole PhysicsEngine2 with debugging on and looks at the same queue to
 * see which bodies get drawn.
 */
#include "physics/PhysicsDebugDrawer.h"

#include "core/Singleton.h"
#include "graphics/DebugRenderManager.h"
#include "physics/PhysicsEngine2.h"
#include "physics/PhysicsEngine2Impl_Bullet.h"
#include "tests/support/MathExpect.h"
#include "tests/support/PhysicsOwners.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

namespace GAME::Test {
namespace {

class PhysicsDebugDrawerTest : public ::testing::Test
{
protected:
    // The manager is a singleton, so its queue would carry over into the next test. It is
    // destroyed here while the recording engine, a member, is still alive.
    ~PhysicsDebugDrawerTest() override { Singleton<DebugRenderManager>::Destroy(); }

    mem::vector<DebugRenderPrimitive*> const& Queue() { return Singleton<DebugRenderManager>::Get()->GetQueue(); }

    RecordingEngine m_host;
    PhysicsDebugDrawer m_drawer;
};

TEST_F(PhysicsDebugDrawerTest, LinesGoAtOnceAndShapesAsOneBatchEach)
{
    m_drawer.drawLine(btVector3(0, 0, 0), btVector3(1, 2, 3), btVector3(1, 0, 0));
    ASSERT_EQ(Queue().size(), 1u);
    auto const* line = dynamic_cast<DebugRenderLine const*>(Queue()[0]);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(Near(line->b, Vec3(1, 2, 3)));
    // Bullet passes colours as three components, so the drawer supplies the full alpha itself.
    EXPECT_EQ(line->color.a, 1.0f);
    EXPECT_EQ(line->region, nullptr);

    m_drawer.drawBox(btVector3(-1, -1, -1), btVector3(1, 1, 1), btVector3(0, 1, 0));
    m_drawer.drawTriangle(btVector3(0, 0, 0), btVector3(1, 0, 0), btVector3(0, 1, 0), btVector3(0, 0, 1), 1.0f);
    ASSERT_EQ(Queue().size(), 3u);
    auto const* box = dynamic_cast<DebugRenderLineList const*>(Queue()[1]);
    auto const* triangle = dynamic_cast<DebugRenderLineList const*>(Queue()[2]);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(triangle, nullptr);
    // Twelve edges, then three; the batch is emptied between shapes.
    EXPECT_EQ(box->points.size(), 24u);
    EXPECT_EQ(box->color.g, 1.0f);
    // Three edges of two points each. Had the box's 24 points stayed in the batch, this would be
    // 30.
    EXPECT_EQ(triangle->points.size(), 6u);

    m_drawer.drawContactPoint(btVector3(0, 1, 0), btVector3(0, 0, 1), 0.0f, 1, btVector3(1, 1, 1));
    ASSERT_EQ(Queue().size(), 4u);
    auto const* contact = dynamic_cast<DebugRenderLine const*>(Queue()[3]);
    ASSERT_NE(contact, nullptr);
    // The line ends at the contact point plus its normal: (0, 1, 0) + (0, 0, 1) = (0, 1, 1). The
    // distance of 0 does not shorten it.
    EXPECT_TRUE(Near(contact->b, Vec3(0, 1, 1)));
}

TEST_F(PhysicsDebugDrawerTest, WarningsAreLoggedAndTextIsIgnored)
{
    m_drawer.reportErrorWarning("too many manifolds");
    m_drawer.draw3dText(btVector3(0, 0, 0), "label");
    EXPECT_TRUE(m_host.Logged("Bullet:: too many manifolds"));
    EXPECT_TRUE(Queue().empty());
}

TEST_F(PhysicsDebugDrawerTest, DebugFrameDrawsDynamicBodiesOnly)
{
    PhysicsEngine2 engine(PhysicsEngine2Impl::Bullet, false);
    ASSERT_TRUE(engine.Initialize());
    RecordingPhysicsOwner owner;
    owner.setup = [](PhysicsSystem2* system) {
        // A mass of 0 makes the body static.
        system->CreateRigidBody(Name::Create("wall"), MakeBoxBody(Vec3(5, 0, 0), Vec3(1, 1, 1), 0.0f));
    };
    engine.AddToSimulation(&owner, true);
    engine.SetDebug(true);
    engine.BeginUpdate(17);
    engine.EndUpdate(17);
    // A static box is left out of the drawing.
    EXPECT_TRUE(Queue().empty());
    // Added only after the empty-queue check, with a mass of 1. The static wall is still in the
    // simulation, so anything now queued comes from this box.
    RecordingPhysicsOwner mover("mover");
    mover.setup = [](PhysicsSystem2* system) {
        system->CreateRigidBody(Name::Create("box"), MakeBoxBody(Vec3(0, 5, 0), Vec3(1, 1, 1), 1.0f));
    };
    engine.AddToSimulation(&mover, true);
    engine.BeginUpdate(17);
    engine.EndUpdate(17);
    EXPECT_FALSE(Queue().empty());
}

} // namespace
} // namespace GAME::Test
