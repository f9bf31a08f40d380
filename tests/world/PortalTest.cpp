/*
 * Checks a portal's boxes, its ray and frustum tests, and the frames that carry points through a
 * connected pair, then the loading of the region behind it and its drawing. A frame is found in
 * two steps: the connected region is looked up by its id, then the partner portal by its id within
 * that region, and without both the outputs stay as they were. Asking for a frame also loads the
 * connected region's level and marks it as used, even when the portal lookup then fails.
 */
#include "world/Portal.h"

#include "core/Frustum.h"
#include "core/Ray.h"
#include "core/WorldCoords.h"
#include "tests/graphics/CanvasFixture.h"
#include "tests/support/MathConstants.h"
#include "tests/support/MathExpect.h"
#include "tests/support/RegionFixture.h"
#include "tests/support/StreamingFixture.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cmath>

namespace GAME {
namespace {

using GAME::Test::Near;
using Test::kInfinity;

// Region 0 holds a portal facing +z at (100, 0, 0); region 1, far away, holds
// its partner, turned a quarter about y at (50, 0, 50).
class PortalTest : public testing::Test, protected GAME::Test::EngineWithWorld
{
protected:
    // The rows are added first because the regions are fetched by index afterwards. The portal
    // pointers come from the two regions and are not freed here.
    void SetUp() override
    {
        GAME::Test::AddRegionRow(world, 1, "front");
        GAME::Test::AddRegionRow(world, 1, "back", 100000, 0x200);
        m_front = world.GetRegion(0);
        m_back = world.GetRegion(1);
        GAME::Test::PortalPair const pair = GAME::Test::AddSamplePortalPair(*m_front, *m_back);
        m_portal = pair.front;
        m_partner = pair.back;
    }

    Region* m_front = nullptr;
    Region* m_back = nullptr;
    Portal* m_portal = nullptr;
    Portal* m_partner = nullptr;
};

TEST_F(PortalTest, TrianglesGiveTheWidenedLocalBoxAndTheChokePointBelow)
{
    Portal* square = m_front->CreatePortal();
    EXPECT_EQ(square->GetRegion(), m_front);
    EXPECT_TRUE(square->GetIsOpen());
    EXPECT_TRUE(square->GetCastsShadows());
    Vec3 const a(-0.5f, -0.5f, 0), b(0.5f, -0.5f, 0), c(0.5f, 0.5f, 0), d(-0.5f, 0.5f, 0);
    // Two triangles make up a unit square. Its local box grows by 0.1 on each side, from 0.5 to
    // 0.6 and from 0 to 0.1 in depth, so a flat opening still has some thickness. The region box
    // is not widened.
    square->SetTriangles({{a, b, c}, {a, c, d}});
    EXPECT_TRUE(Near(square->GetLocalBoundingBox().center, Vec3()));
    EXPECT_TRUE(Near(square->GetLocalBoundingBox().half, Vec3(0.6f, 0.6f, 0.1f)));
    EXPECT_TRUE(Near(square->GetLocalChokePoint().origin, Vec3(0, -0.5f, 0)));
    EXPECT_TRUE(Near(square->GetRegionBoundingBox().half, Vec3(0.5f, 0.5f, 0)));

    // The choke point is the middle of the lower edge. The sample portal reaches one unit below
    // its centre, which puts it at y = -1, given in the coordinates of the portal's region.
    WorldCoords const choke = m_portal->GetChokePoint();
    EXPECT_EQ(choke.GetRegion(), m_front);
    EXPECT_TRUE(Near(choke.GetOrigin().GetRegionPosition(), Vec3(100, -1, 0)));
}

TEST_F(PortalTest, RayTestsSeeOnlyTheFrontUnlessBothSidesAreAsked)
{
    struct Case
    {
        Ray ray;
        bool bothSides;
        float expected;
    };
    // Results are multiples of the ray's direction, not units of length: from z = 4 with a
    // direction of length 2, the plane is reached at 4 / 2 = 2. Infinity stands for a miss.
    Case const cases[] = {
        {Ray(Vec3(100, 0, 2), Vec3(0, 0, -1)), false, 2.0f},
        {Ray(Vec3(100.5f, 0.5f, 4), Vec3(0, 0, -2)), false, 2.0f},
        {Ray(Vec3(100, 0, -2), Vec3(0, 0, 1)), false, kInfinity}, // from behind
        {Ray(Vec3(100, 0, -2), Vec3(0, 0, 1)), true, 2.0f},
        {Ray(Vec3(100, 0, 0), Vec3(0, 0, 1)), false, kInfinity}, // on the plane
        {Ray(Vec3(103, 0, 2), Vec3(0, 0, -1)), true, kInfinity}, // beside it
        {Ray(Vec3(100, 0, 2), Vec3(0, 0, 1)), false, kInfinity}, // away
    };
    for (Case const& c : cases)
        EXPECT_EQ(m_portal->GetIntersection(c.ray, c.bothSides), c.expected)
            << c.ray.origin.x << ", " << c.ray.origin.z << " both " << c.bothSides;

    // A portal without triangles has nothing to hit, even when both sides are asked for.
    Portal* empty = m_front->CreatePortal();
    EXPECT_EQ(empty->GetIntersection(Ray(Vec3(0, 0, 2), Vec3(0, 0, -1)), true), kInfinity);

    Frustum around;
    around.AddPlane(Plane::FromPointAndNormal(Vec3(99, 0, 0), Vec3(1, 0, 0)));
    EXPECT_TRUE(m_portal->TestIntersection(around));
    Frustum beyond;
    // The whole opening lies behind this plane at x = 102, while the plane at 99 above leaves it
    // in view.
    beyond.AddPlane(Plane::FromPointAndNormal(Vec3(102, 0, 0), Vec3(1, 0, 0)));
    EXPECT_FALSE(m_portal->TestIntersection(beyond));
}

TEST_F(PortalTest, FramesThroughAPairAreInverseAndMeetAtTheChokePoints)
{
    Coords frontToBack, backToFront, partnerFrontToBack;
    Region* region = nullptr;
    // Both directions report the region on the far side, because the portal is asked about its
    // partner in either case.
    ASSERT_TRUE(m_portal->GetFrontToBackCoords(frontToBack, region));
    EXPECT_EQ(region, m_back);
    ASSERT_TRUE(m_portal->GetBackToFrontCoords(backToFront, region));
    EXPECT_EQ(region, m_back);
    ASSERT_TRUE(m_partner->GetFrontToBackCoords(partnerFrontToBack, region));
    EXPECT_EQ(region, m_front);

    // Half a unit behind the opening comes out half a unit in front of the
    // partner.
    EXPECT_TRUE(Near(frontToBack.TransformPoint(Vec3(100, 0, -0.5f)), Vec3(50.5f, 0, 50), 1e-4f));
    // The middle of one lower edge lands on the middle of the other, so something standing on the
    // threshold keeps its footing.
    EXPECT_TRUE(Near(frontToBack.TransformPoint(Vec3(100, -1, 0)), Vec3(50, -1, 50), 1e-4f));
    // The second point lies well away from the opening, so an error in the rotation cannot hide
    // behind a small offset.
    for (Vec3 const p : {Vec3(100, 0, -0.5f), Vec3(3, 7, -11)})
        EXPECT_TRUE(Near(backToFront.TransformPoint(frontToBack.TransformPoint(p)), p, 1e-3f));
    EXPECT_TRUE(Near(partnerFrontToBack, backToFront, 1e-4f));
}

TEST_F(PortalTest, NoFrameWithoutAConnectedRegionOrPortal)
{
    // Both outputs start with recognisable values, so the checks at the end can tell that the
    // failed calls wrote nothing to them.
    Coords coords(Vec3(1, 2, 3));
    Region* region = m_front;
    Portal* lonely = GAME::Test::AddPortal(*m_front, Coords());
    EXPECT_EQ(lonely->GetConnectedRegion(), nullptr);
    EXPECT_FALSE(lonely->GetFrontToBackCoords(coords, region));
    EXPECT_FALSE(lonely->GetBackToFrontCoords(coords, region));

    // An id that belongs to no region. The failed lookup must not be remembered once a valid id is
    // set.
    lonely->SetConnectedRegionId(RegionId{0x7777, 0, 0, 0});
    EXPECT_EQ(lonely->GetConnectedRegion(), nullptr);
    lonely->SetConnectedRegionId(m_back->GetRegionId());
    EXPECT_EQ(lonely->GetConnectedRegion(), m_back) << "a new id is looked up again";
    EXPECT_EQ(lonely->GetConnectedPortal(), nullptr) << "the back region has no portal with that id";
    EXPECT_FALSE(lonely->GetFrontToBackCoords(coords, region));
    EXPECT_EQ(coords, Coords(Vec3(1, 2, 3)));
    EXPECT_EQ(region, m_front);
    EXPECT_EQ(m_portal->GetConnectedPortal(), m_partner);
}

TEST(PortalStreamingTest, ThePairedPortalBringsItsLevelAndKeepsItUsed)
{
    GAME::Test::StreamingFixture fixture;
    fixture.WriteLevel("levels/back.lvl", {"records/stream/rock.dbr"});
    Region* front = fixture.AddRegion("levels/front.lvl");
    Region* back = fixture.AddRegion("levels/back.lvl", IntVec3(5000, 0, 0));
    GAME::Test::PortalPair const pair = GAME::Test::AddSamplePortalPair(*front, *back);
    // Drops the level so that its later presence can only come from the frame request.
    back->PrepareUnload(false);
    ASSERT_EQ(back->GetLevelPtr(), nullptr);

    Coords frame;
    Region* region = nullptr;
    ASSERT_TRUE(pair.front->GetFrontToBackCoords(frame, region));
    EXPECT_EQ(region, back);
    EXPECT_TRUE(back->IsLevelLoaded()) << "loaded on this thread";
    EXPECT_EQ(back->GetFramesNotUpdated(), 0u);

    // An id that names no portal there: false, but the level is used all the
    // same.
    back->PrepareUnload(false);
    // The level is unloaded again and the portal id replaced, which makes the region lookup
    // succeed and the portal lookup fail.
    pair.front->SetConnectedPortalId(UniqueId());
    EXPECT_FALSE(pair.front->GetBackToFrontCoords(frame, region));
    EXPECT_EQ(back->GetFramesNotUpdated(), 0u);
}

class PortalRenderTest : public GAME::Test::CanvasFixture
{
};

TEST_F(PortalRenderTest, DrawsItsTrianglesBackwardsThroughBothFrames)
{
    World* world = m_engine.MakeWorld();
    GAME::Test::AddRegionRow(*world, 1);
    Portal* portal = GAME::Test::AddPortal(*world->GetRegion(0), Coords(Vec3(100, 0, 0)));
    GraphicsPrimitiveDrawer drawer(*m_canvas);
    // The portal's own frame moves the triangles by 100 in x and the frame passed in by 5 in y, so
    // each corner should arrive shifted by (100, 5, 0).
    portal->Render(drawer, Coords(Vec3(0, 5, 0)));
    ASSERT_EQ(DrawCount(), 1u);
    std::vector<GAME::Test::CanvasVertex> const drawn = GAME::Test::ReadVertices(Draw(0));
    ASSERT_EQ(drawn.size(), 6u);
    auto const& triangles = portal->GetTriangles();
    for (size_t t = 0; t < triangles.size(); ++t) {
        Vec3 const shift(100, 5, 0);
        // Corners are expected in the order c, b, a, which reverses the winding of the stored
        // triangle.
        EXPECT_EQ(drawn[3 * t].position, triangles[t].c + shift);
        EXPECT_EQ(drawn[3 * t + 1].position, triangles[t].b + shift);
        EXPECT_EQ(drawn[3 * t + 2].position, triangles[t].a + shift);
    }
}

} // namespace
} // namespace GAME
