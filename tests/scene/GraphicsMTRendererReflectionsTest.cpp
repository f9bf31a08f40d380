/*
 * Checks how reflection planes become drawn reflections, following the renderer's own path. A
 * plane handed to the renderer joins or opens a group in the frame of the group's first plane,
 * visible boxes are then added to that group, BuildReflections makes a mirrored scene and a job
 * for a group in view, and RenderReflection draws that scene into a surface shared by the group's
 * planes. The order matters, because a box finds its group through a plane already added and a
 * group without boxes gets no job. Groups hold the addresses of planes, so a plane has to outlive
 * its group.
 */
#include "scene/GraphicsMTRenderer.h"

#include "core/IntVec3.h"
#include "core/RegionId.h"
#include "engine/Options.h"
#include "scene/GraphicsMTJob.h"
#include "scene/GraphicsReflectionPlane.h"
#include "scene/ReflectionGroup.h"
#include "tests/scene/RendererFixture.h"
#include "tests/support/MathExpect.h"
#include "world/Region.h"

#include <deque>
#include <vector>

namespace GAME::Test {
namespace {

// Water planes in three regions: "ground" at the world's origin, "raised" 3
// units up and "east" 1024 units along x. Any group left at the end of a test
// is returned, so that no group points at a plane gone with the fixture.
class GraphicsMTRendererReflections : public RendererFixture
{
protected:
    void TearDown() override
    {
        // The reset comes first, while the renderer can still be used and m_planes is still alive.
        // The deque dies with the fixture object, which is after TearDown has run.
        m_renderer->Reset();
        RendererFixture::TearDown();
    }

    // A plane through (0, height, 0) of the region, 40 x 40 wide; the
    // fixture keeps it.
    GraphicsReflectionPlane& AddPlane(Region* region, float height, Vec3 const& normal = Vec3(0, 1, 0))
    {
        GraphicsReflectionPlane& plane = m_planes.emplace_back();
        plane.plane = Plane::FromPointAndNormal(Vec3(0, height, 0), normal);
        // A box is a centre and half extents, so a half of 20 gives the width of 40. The height is
        // zero, which makes a group's bounds show exactly which plane heights went into them.
        plane.bounds = ABBox(Vec3(0, height, 0), Vec3(20, 0, 20));
        plane.region = region;
        // Handing over comes last, since the plane is sorted into a group during this call by its
        // normal, height and region. The renderer keeps the address, not a copy, so fields it
        // writes later, such as surface, show up in the plane returned here.
        m_renderer->AddReflectionPlane(plane);
        return plane;
    }
    // Searches by address and not by value, so a copy of a grouped plane is not found. Gives null
    // for a plane in no group.
    ReflectionGroup* GroupOf(GraphicsReflectionPlane const& plane) const
    {
        for (ReflectionGroup* group : m_renderer->GetReflectionGroups()) {
            for (GraphicsReflectionPlane const* member : group->planes)
                if (member == &plane)
                    return group;
        }
        return nullptr;
    }
    void SetQuality(Options::Quality quality) { GetOptions().SetQuality(Options::reflectionQuality, quality); }
    // The reflection jobs of BuildReflections over a camera view of
    // `m_camera` from the ground region (320 x 200).
    mem::vector<GraphicsMTJob_BuildReflection*> BuildReflections()
    {
        // The camera scene stays in m_scene after the call because the jobs are made from it. A
        // caller that builds repeatedly has to destroy it between rounds.
        m_scene = m_renderer->GetCustomScene(m_camera, &m_ground, Viewport{0, 0, 320, 200}, Frustum(), 0);
        mem::vector<GraphicsMTJob_BuildReflection*> jobs;
        // With true as the last argument the reflection scenes are expected to be finished on
        // return, which is what lets a test read their state and frustum straight away.
        m_renderer->BuildReflections(*m_scene, jobs, true);
        m_renderer->ClearPendingJobs();
        return jobs;
    }
    void ReturnJobs(mem::vector<GraphicsMTJob_BuildReflection*>& jobs)
    {
        for (GraphicsMTJob_BuildReflection* job : jobs) {
            // The scene goes back before its job, because the job is what leads to the scene.
            m_renderer->DestroyScene(job->GetScene());
            m_renderer->DestroyJob(job);
        }
        jobs.clear();
    }
    // A running total for the renderer's graphics object, so tests take a reading beforehand and
    // compare the difference.
    int ReflectionsCounted()
    {
        GraphicsStats stats;
        m_graphics.GetStats(stats);
        return stats.reflections;
    }

    // The regions differ in their integer offset, which is what carries a position from one frame
    // to another. World height 10 is 10 in the ground region, 7 in the raised one and 10 again in
    // the east one.
    Region m_ground{nullptr, 0, "ground", ABBox(Vec3(), Vec3(512, 512, 512)), IntVec3(0, 0, 0), RegionId(), 0, 0};
    Region m_raised{nullptr, 1, "raised", ABBox(Vec3(), Vec3(512, 512, 512)), IntVec3(0, 3, 0), RegionId(), 0, 0};
    Region m_east{nullptr, 2, "east", ABBox(Vec3(), Vec3(512, 512, 512)), IntVec3(1024, 0, 0), RegionId(), 0, 0};
    // Stable addresses while planes are added.
    std::deque<GraphicsReflectionPlane> m_planes;
};

// Each case adds a plane at height 10 in the ground region and then a second one. The second joins
// only if it faces nearly the same way and lies at nearly the same height once carried into the
// first plane's frame.
TEST_F(GraphicsMTRendererReflections, PlanesGroupByFacingAndHeightInTheFirstPlanesFrame)
{
    struct Case
    {
        char const* what;
        Region* region;
        float height;
        Vec3 normal;
        bool grouped;
    };
    // The first normal is (0, 1, 0), so the dot product is just the second normal's y, and the
    // limit lies between 0.95 and 0.96. For the raised region 7.05 + 3 = 10.05 is close enough to
    // 10, while 10 + 3 = 13 is not. The offset along x leaves the height of a level plane alone.
    Case const cases[] = {
        {"0.08 higher", &m_ground, 10.08f, Vec3(0, 1, 0), true},
        {"0.15 higher", &m_ground, 10.15f, Vec3(0, 1, 0), false},
        {"normals' dot 0.96", &m_ground, 10.0f, Vec3(0, 0.96f, 0.28f), true},
        {"normals' dot 0.95", &m_ground, 10.0f, Vec3(0, 0.95f, 0.31f), false},
        {"facing down", &m_ground, 10.0f, Vec3(0, -1, 0), false},
        {"7.05 in a region 3 up", &m_raised, 7.05f, Vec3(0, 1, 0), true},
        {"10 in a region 3 up", &m_raised, 10.0f, Vec3(0, 1, 0), false},
        {"the same height 1024 east", &m_east, 10.0f, Vec3(0, 1, 0), true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        GraphicsReflectionPlane& first = AddPlane(&m_ground, 10.0f);
        GraphicsReflectionPlane& second = AddPlane(c.region, c.height, c.normal);
        auto const& groups = m_renderer->GetReflectionGroups();
        ASSERT_EQ(groups.size(), c.grouped ? 1u : 2u);
        ReflectionGroup const& group = *groups[0];
        EXPECT_EQ(group.region, &m_ground);
        // Exact equality is meant: the group takes the first plane as it is, and a joining plane
        // neither averages nor shifts it.
        EXPECT_EQ(group.plane.d, first.plane.d);
        if (c.grouped) {
            EXPECT_EQ(group.planes, (mem::vector<GraphicsReflectionPlane*>{&first, &second}));
        } else {
            EXPECT_EQ(group.planes, (mem::vector<GraphicsReflectionPlane*>{&first}));
            // A plane that does not join keeps its own region and normal in its new group, so
            // nothing is carried over from the group that turned it down.
            EXPECT_EQ(groups[1]->region, c.region);
            EXPECT_EQ(groups[1]->plane.normal, second.plane.normal);
            EXPECT_EQ(groups[1]->planes, (mem::vector<GraphicsReflectionPlane*>{&second}));
        }
        // Without this the next case's first plane would join the group left at height 10, and the
        // member lists would hold planes of earlier cases.
        m_renderer->Reset();
    }

    // Joining bounds are carried by the offset difference before they grow
    // the group's.
    AddPlane(&m_ground, 10.0f);
    AddPlane(&m_east, 10.0f);
    ReflectionGroup const& group = *m_renderer->GetReflectionGroups().front();
    // The ground box spans -20 to 20 along x and the east one 1004 to 1044 after the carry.
    // Together they span -20 to 1044, which is centre 512 and half 532.
    EXPECT_TRUE(Near(group.bounds.center, Vec3(512, 10, 0)));
    EXPECT_TRUE(Near(group.bounds.half, Vec3(532, 0, 20)));
}

// The third plane at 10.08 is 0.08 from the first group and 0.07 from the second, so age decides
// and not distance. The fourth at 10.13 would be 0.09 from a centre that had drifted to 10.04, but
// it is 0.13 from the height of 10 and so goes to the second group.
TEST_F(GraphicsMTRendererReflections, TheFirstMatchingGroupWinsAndHoldsToItsFirstHeight)
{
    GraphicsReflectionPlane& a = AddPlane(&m_ground, 10.0f);
    GraphicsReflectionPlane& b = AddPlane(&m_ground, 10.15f);
    // Within 0.1 of both: the older group takes it.
    GraphicsReflectionPlane& c = AddPlane(&m_ground, 10.08f);
    // The first group's bounds now centre on 10.04; its height stays 10.
    GraphicsReflectionPlane& d = AddPlane(&m_ground, 10.13f);
    // Apart from the missing region this plane equals the first one, so it would join that group
    // if the region were not checked.
    GraphicsReflectionPlane orphan;
    orphan.plane = a.plane;
    orphan.bounds = a.bounds;
    m_renderer->AddReflectionPlane(orphan);

    ASSERT_EQ(m_renderer->GetReflectionGroups().size(), 2u) << "the plane without a region is ignored";
    EXPECT_EQ(GroupOf(a), GroupOf(c));
    EXPECT_EQ(GroupOf(b), GroupOf(d));
    EXPECT_NE(GroupOf(a), GroupOf(b));
    EXPECT_EQ(GroupOf(orphan), nullptr);
}

TEST_F(GraphicsMTRendererReflections, BoundsGoToTheGroupHoldingThePlaneInItsFrame)
{
    GraphicsReflectionPlane& ground = AddPlane(&m_ground, 10.0f);
    GraphicsReflectionPlane& east = AddPlane(&m_east, 10.0f);
    // World height 23, far from the shared group at 10, so this plane gets a group of its own in
    // the raised frame.
    GraphicsReflectionPlane& raised = AddPlane(&m_raised, 20.0f);
    // A copy has the same values at another address. Its box must not land in the ground group,
    // which shows that the lookup goes by identity.
    GraphicsReflectionPlane stranger = ground;

    m_renderer->UpdateReflectionPlaneBounds(&east, ABBox(Vec3(5, 10, 6), Vec3(1, 2, 3)));
    m_renderer->UpdateReflectionPlaneBounds(&ground, ABBox(Vec3(-5, 10, 0), Vec3(1, 1, 1)));
    m_renderer->UpdateReflectionPlaneBounds(&raised, ABBox(Vec3(0, 20, 0), Vec3(1, 1, 1)));
    m_renderer->UpdateReflectionPlaneBounds(&stranger, ABBox(Vec3(), Vec3(1, 1, 1)));
    m_renderer->UpdateReflectionPlaneBounds(nullptr, ABBox(Vec3(), Vec3(1, 1, 1)));

    ReflectionGroup const& shared = *GroupOf(ground);
    ASSERT_EQ(shared.boxes.size(), 2u) << "an unknown plane adds nothing";
    // The boxes lie in the order of the calls, not of the planes, so the east one comes first. Its
    // x becomes 5 + 1024 = 1029, while y and z stay, as the two regions differ along x alone.
    EXPECT_EQ(shared.boxes[0].center, Vec3(1029, 10, 6)) << "carried into the ground's frame";
    EXPECT_EQ(shared.boxes[0].half, Vec3(1, 2, 3));
    EXPECT_EQ(shared.boxes[1].center, Vec3(-5, 10, 0));
    ASSERT_EQ(GroupOf(raised)->boxes.size(), 1u);
    EXPECT_EQ(GroupOf(raised)->boxes[0].center, Vec3(0, 20, 0)) << "its own frame";
}

TEST_F(GraphicsMTRendererReflections, GroupsArePooledAndComeBackEmpty)
{
    GraphicsReflectionPlane& plane = AddPlane(&m_ground, 10.0f);
    ReflectionGroup* const group = GroupOf(plane);
    m_renderer->UpdateReflectionPlaneBounds(&plane, plane.bounds);
    // Set by hand, since no reflection is drawn here, so that the return has a surface to clear.
    group->surface = m_canvas->GetPrimarySurface();

    m_renderer->DestroyReflectionGroup(group);
    // A second return of the same group, like a null one, has to change nothing. If the group
    // entered the pool twice, the two planes added below would be given the same object.
    m_renderer->DestroyReflectionGroup(group);
    m_renderer->DestroyReflectionGroup(nullptr);
    EXPECT_TRUE(m_renderer->GetReflectionGroups().empty());
    // Reading the group after its return works because it is pooled and not freed.
    EXPECT_TRUE(group->planes.empty());
    EXPECT_TRUE(group->boxes.empty());
    EXPECT_EQ(group->surface, nullptr);

    // Pooled once: the next two groups are that one and a new one.
    AddPlane(&m_ground, 10.0f);
    AddPlane(&m_ground, 50.0f);
    EXPECT_EQ(m_renderer->GetReflectionGroups().front(), group);
    // Heights 10 and 50 are too far apart to share a group, so two are needed: the pooled one and
    // one new. The counter therefore stands at 2, and later frames with two groups must not raise
    // it.
    EXPECT_EQ(m_renderer->GetReflectionGroupsMade(), 2u);
    m_renderer->Reset();
    EXPECT_TRUE(m_renderer->GetReflectionGroups().empty());
    AddPlane(&m_ground, 10.0f);
    AddPlane(&m_ground, 50.0f);
    EXPECT_EQ(m_renderer->GetReflectionGroupsMade(), 2u) << "a steady frame makes no group";
}

// A carried plane keeps its normal and changes only its d. From ground to raised the level plane
// at height 10 goes from d = -10 to d = -7.
TEST_F(GraphicsMTRendererReflections, PlanesCarryBetweenRegionFramesByTheWholeOffset)
{
    struct Case
    {
        char const* what;
        Region const* from;
        Region const* to;
        Vec3 normal;
    };
    // The tilted normals catch a carry that looks at height alone. With (0.6, 0.8, 0) through (4,
    // 10, -7), d is -10.4, and a move of 1024 along x makes it -624.8.
    Case const cases[] = {
        {"level, up 3", &m_ground, &m_raised, Vec3(0, 1, 0)},
        {"level, down 3", &m_raised, &m_ground, Vec3(0, 1, 0)},
        {"tilted, 1024 along x", &m_east, &m_ground, Vec3(0.6f, 0.8f, 0)},
        {"tilted, from no region", nullptr, &m_east, Vec3(0, 0.8f, 0.6f)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Vec3 const onPlane(4, 10, -7);
        Plane const plane = Plane::FromPointAndNormal(onPlane, c.normal);
        Plane const carried = GraphicsMTRenderer::CarryPlane(plane, c.from, c.to);
        EXPECT_EQ(carried.normal, plane.normal);
        Vec3 const moved = onPlane + GetOffsetDifference(c.from, c.to);
        // Two distances pin the result down. The moved point must still lie on the plane, and one
        // unit along the normal must measure +1, which also rules out a flipped plane. This needs
        // unit normals, as in the cases.
        EXPECT_NEAR(carried.GetDistance(moved), 0.0f, 1e-3f);
        EXPECT_NEAR(carried.GetDistance(moved + c.normal), 1.0f, 1e-3f);
    }
}

TEST_F(GraphicsMTRendererReflections, TheMirroredCameraSeesTheMirroredWorldUpsideDown)
{
    Camera camera;
    camera.SetCoords(Coords::LookIn(Vec3(1, 2, 3), Vec3(0.3f, -1, 1), Vec3(0, 1, 0)));
    camera.SetFOV(0.9f);
    camera.SetNearPlane(0.5f);
    camera.SetFarPlane(300.0f);
    // A plane is normal and d with distance n.p + d, so d = 10 puts the water at y = -10. The eye
    // at y = 2 is 12 above it and its image 12 below, at -22.
    Plane const water(Vec3(0, 1, 0), 10.0f);
    Viewport const view{0, 0, 320, 200};
    Camera const mirrored = GraphicsMTRenderer::MirrorCamera(camera, water, view);

    Coords const& frame = mirrored.GetCoords();
    EXPECT_TRUE(Near(frame.origin, Vec3(1, -22, 3)));
    Coords const& original = camera.GetCoords();
    EXPECT_TRUE(Near(frame.X, Vec3(original.X.x, -original.X.y, original.X.z)));
    // A mirror alone turns a right-handed frame into a left-handed one. Negating the mirrored Y
    // axis restores the handedness, at the price of an image that is upside down.
    EXPECT_TRUE(Near(frame.Y, Vec3(-original.Y.x, original.Y.y, -original.Y.z))) << "mirrored, then turned over";
    EXPECT_TRUE(Near(frame.Z, Vec3(original.Z.x, -original.Z.y, original.Z.z)));
    EXPECT_TRUE(Near(Cross(frame.X, frame.Y), frame.Z)) << "right-handed";
    // The ratio 320 / 200 = 1.6 is stored in the camera because the reflection is drawn into a
    // square target, whose own ratio would be 1.
    EXPECT_FLOAT_EQ(mirrored.GetCameraAspect(), 1.6f);
    EXPECT_EQ(mirrored.GetFOV(), 0.9f);
    EXPECT_EQ(mirrored.GetNearPlane(), 0.5f);
    EXPECT_EQ(mirrored.GetFarPlane(), 300.0f);

    // A point's mirror image sits in the mirrored camera's frame as the point
    // does in the camera's, upside down; the square view's matrix stretches
    // as the scene view's does.
    for (Vec3 const& point : {Vec3(5, 1, 40), Vec3(-8, -6, 25), Vec3(2, 3, 60)}) {
        // The image across y = -10 has the height -20 - y, so a point at 1 goes to -21.
        Vec3 const image(point.x, -20.0f - point.y, point.z);
        Vec3 const seen = original.InverseTransformPoint(point);
        Vec3 const reflected = frame.InverseTransformPoint(image);
        EXPECT_TRUE(Near(reflected, Vec3(seen.x, -seen.y, seen.z), 1e-4f));
    }
    Mat4 sceneMatrix;
    Mat4 squareMatrix;
    camera.GetCameraToScreenMatrix(sceneMatrix, view);
    // The viewport is square here, yet the matrix must equal the one of the 320 x 200 view. That
    // holds only if the stored aspect outranks the viewport's.
    mirrored.GetCameraToScreenMatrix(squareMatrix, Viewport{0, 0, 512, 512});
    EXPECT_TRUE(NearFloats(squareMatrix.m, sceneMatrix.m, 16, 1e-5f));
}

TEST_F(GraphicsMTRendererReflections, RenderFlagsFollowTheReflectionQuality)
{
    struct Case
    {
        int32_t quality;
        unsigned flags;
    };
    // From quality 1 up to 4 each step adds one bit: 1032 + 2 = 1034, + 512 = 1546, + 16 = 1562.
    // Quality 0 gives no flags, which means no reflection, and values out of range fall back to
    // those of quality 1.
    Case const cases[] = {{0, 0}, {1, 1032}, {2, 1034}, {3, 1546}, {4, 1562}, {7, 1032}, {-1, 1032}};
    for (Case const& c : cases)
        EXPECT_EQ(GraphicsMTRenderer::GetReflectionRenderFlags(c.quality), c.flags) << c.quality;
}

TEST_F(GraphicsMTRendererReflections, EachGroupInTheMirroredViewGetsAReflectionScene)
{
    // The camera stands 20 up in the ground region looking along +z; the
    // water lies 10 up, written in the raised region's frame.
    m_camera.SetCoords(Coords(Vec3(0, 20, 0)));
    // Height 7 in the raised region is 10 in the ground's, so its box below is centred on (0, 10,
    // 60) for the camera.
    GraphicsReflectionPlane& seen = AddPlane(&m_raised, 7.0f);
    m_renderer->UpdateReflectionPlaneBounds(&seen, ABBox(Vec3(0, 7, 60), Vec3(20, 0, 20)));
    // Far to the side of the view.
    GraphicsReflectionPlane& beside = AddPlane(&m_ground, 5.0f);
    m_renderer->UpdateReflectionPlaneBounds(&beside, ABBox(Vec3(300, 5, 60), Vec3(20, 0, 20)));
    // Straight ahead in its own frame, but 1024 to the side in the camera's.
    GraphicsReflectionPlane& aside = AddPlane(&m_east, 2.0f);
    m_renderer->UpdateReflectionPlaneBounds(&aside, ABBox(Vec3(0, 2, 60), Vec3(20, 0, 20)));
    // No boxes.
    AddPlane(&m_ground, 1.0f);
    ASSERT_EQ(m_renderer->GetReflectionGroups().size(), 4u);

    struct Case
    {
        Options::Quality quality;
        unsigned flags;
    };
    // The groups and boxes are set up once and stay for all rounds, since building does not use
    // them up. An empty job list at low quality is thus due to the quality and not to missing
    // water.
    Case const cases[] = {{Options::QUALITY_MEDIUM, 1032},
                          {Options::QUALITY_HIGH, 1034},
                          {Options::QUALITY_VERY_HIGH, 1546},
                          {Options::QUALITY_ULTRA, 1562},
                          {Options::QUALITY_LOW, 0}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.flags);
        SetQuality(c.quality);
        mem::vector<GraphicsMTJob_BuildReflection*> jobs = BuildReflections();
        if (c.flags == 0) {
            EXPECT_TRUE(jobs.empty());
        } else {
            ASSERT_EQ(jobs.size(), 1u);
            GraphicsMTJob_BuildReflection const& job = *jobs[0];
            EXPECT_EQ(job.group, GroupOf(seen));
            GraphicsScene const& reflection = *job.GetScene();
            EXPECT_EQ(reflection.GetType(), GraphicsScene::SCENE_REFLECTION);
            EXPECT_EQ(reflection.GetRenderFlags(), c.flags);
            EXPECT_EQ(reflection.GetViewport(), (Viewport{0, 0, 512, 512}));
            EXPECT_EQ(reflection.GetCameraRegion(), &m_ground);
            // The eye at 20 is 10 above the water, so its image is at 0 in the ground frame. An
            // origin elsewhere would mean that the plane was not carried out of the raised frame
            // first.
            EXPECT_TRUE(Near(reflection.GetCamera().GetCoords().origin, Vec3(0, 0, 0)));
            EXPECT_FLOAT_EQ(reflection.GetCamera().GetCameraAspect(), 1.6f);
            EXPECT_EQ(reflection.GetState(), GraphicsScene::STATE_READY) << "built inline";
            // The frustum hugs the box: its centre is inside, the camera's
            // far edge of the square is not.
            Frustum const& frustum = reflection.GetFrustum();
            // The mirrored eye sits 10 below the water, so the box lies above its line of sight. A
            // point 40 below that line is on the other side and must be cut off.
            EXPECT_TRUE(IsPointInFrustum(frustum, Vec3(0, 10, 60)));
            EXPECT_FALSE(IsPointInFrustum(frustum, Vec3(0, -40, 60)));
        }
        ReturnJobs(jobs);
        m_renderer->DestroyScene(m_scene);
        // Cleared so that the fixture does not hold on to a scene that has already been given
        // back.
        m_scene = nullptr;
    }
}

TEST_F(GraphicsMTRendererReflections, RenderReflectionDrawsClippedIntoAFreshSurface)
{
    RenderStyleNames const& s = Styles();
    TestRenderable renderable(ABBox(Vec3(0, 0, 30), Vec3(1, 1, 1)));
    renderable.AddPass(s.reflectionStyle, 100, m_shader, StyleName("a"));
    renderable.AddPass(s.reflectionStyle, 50, m_shader, StyleName("b"));
    renderable.AddPass(s.reflectionStyle, 9500, m_shader, StyleName("c"));
    renderable.AddPass(s.ambientLightStyle, 10, m_shader, StyleName("d"));

    // Water 10 up in the ground region, seen from a scene in the raised one.
    GraphicsReflectionPlane& first = AddPlane(&m_ground, 10.0f);
    GraphicsReflectionPlane& second = AddPlane(&m_east, 10.0f);
    ReflectionGroup& group = *GroupOf(first);
    ASSERT_EQ(GroupOf(second), &group);
    // d = -7 is the water as the raised region sees it, at height 7. The group itself stores it at
    // 10 in the ground frame, and the renderer has to do this carry for its clip plane.
    Camera camera = GraphicsMTRenderer::MirrorCamera(m_camera, Plane(Vec3(0, 1, 0), -7.0f), Viewport{0, 0, 320, 200});
    m_scene = m_renderer->GetCustomScene(camera, &m_raised, Viewport{0, 0, 512, 512}, Frustum(), 1032);
    m_scene->SetType(GraphicsScene::SCENE_REFLECTION);
    // The null region needs a frame in the scene before a renderable is added under it. With false
    // the region's contents are left out.
    m_scene->AddRegion(nullptr, false);
    m_scene->AddRenderable(&renderable, nullptr);

    // Preparing picks and sorts the passes that RenderReflection later draws, so it has to run
    // first. Of the four passes 9500 is out of range and the last has another style.
    m_renderer->ExecutePrepareReflection(*m_scene, nullptr);
    ASSERT_EQ(m_scene->GetRenderablePasses().size(), 2u) << "sort orders 0 to 8999 of the reflection style";
    size_t const surfaces = m_canvas->GetNumTemporarySurfaces();
    int const counted = ReflectionsCounted();
    // The log is emptied after the preparation, so that the draw count below covers
    // RenderReflection alone.
    m_control.ClearDrawLog(m_device);
    m_renderer->RenderReflection(*m_scene, nullptr, group);

    ASSERT_NE(group.surface, nullptr);
    // Two planes share the group, yet one surface is taken and one reflection counted.
    EXPECT_EQ(m_canvas->GetNumTemporarySurfaces(), surfaces + 1);
    EXPECT_EQ(first.surface, group.surface);
    EXPECT_EQ(second.surface, group.surface);
    EXPECT_EQ(ReflectionsCounted(), counted + 1);
    EXPECT_EQ(Counters().lastClearFlags, 33u);
    EXPECT_EQ(Counters().lastClearDepth, 1.0f);

    Plane const expected(Vec3(0, 1, 0), -7.0f);
    EXPECT_EQ(m_renderer->GetClipPlane().normal, expected.normal);
    EXPECT_EQ(m_renderer->GetClipPlane().d, expected.d) << "in the raised frame";
    Mat4 const& toScreen = m_scene->GetWorldToScreenMatrix();
    std::vector<int> sortOrders;
    for (TestRenderable::Drawn const& drawn : renderable.GetDrawn())
        sortOrders.push_back(drawn.sortOrder);
    EXPECT_EQ(sortOrders, (std::vector<int>{50, 100})) << "sorted";
    unsigned const draws = m_control.GetDrawCount(m_device);
    ASSERT_EQ(draws, 2u);
    for (unsigned i = 0; i < draws; ++i) {
        HeadlessState const state = m_control.GetDraw(m_device, i).state;
        EXPECT_EQ(state.renderTargets[0], group.surface);
        EXPECT_EQ(state.depthTarget, group.surface);
        EXPECT_EQ((Viewport{state.viewport[0], state.viewport[1], state.viewport[2], state.viewport[3]}),
                  (Viewport{0, 0, 512, 512}));
        EXPECT_EQ(state.clearColor[3], 0.0f);
        ASSERT_EQ(state.clipPlaneMask & 1u, 1u);
        // The clip-space plane meets each point's clip position where the
        // scene-space plane meets the point.
        float const* q = state.clipPlanes[0];
        // The device tests clip positions, so its plane q must satisfy q.(Mp) = n.p + d for the
        // scene-space plane. The first point lies on the water and gives 0, the second at height 9
        // gives 2 and the third at height 2 gives -5.
        for (Vec3 const& p : {Vec3(0, 7, 20), Vec3(3, 9, 40), Vec3(-5, 2, 15)}) {
            float clip[4];
            for (int r = 0; r < 4; ++r)
                clip[r] = toScreen(r, 0) * p.x + toScreen(r, 1) * p.y + toScreen(r, 2) * p.z + toScreen(r, 3);
            float const inClip = q[0] * clip[0] + q[1] * clip[1] + q[2] * clip[2] + q[3] * clip[3];
            EXPECT_NEAR(inClip, expected.GetDistance(p), 1e-3f);
        }
    }
    // A clip plane left on would also cut whatever is drawn after the reflection.
    EXPECT_EQ(State().clipPlaneMask, 0u) << "cleared after the passes";
    std::vector<std::vector<float>> const clipUploads = Uploads("clipPlane", 4);
    ASSERT_FALSE(clipUploads.empty());
    EXPECT_EQ(clipUploads.back(), (std::vector<float>{0, 1, 0, -7})) << "the shaders see the scene-space plane";
}

TEST_F(GraphicsMTRendererReflections, AFrameDrawsEachVisibleGroupOnceAndHandsOutItsSurface)
{
    // Water 10 below the camera, its box ahead or far to the side.
    struct Case
    {
        char const* what;
        Options::Quality quality;
        float boxX;
        bool reflected;
    };
    Case const cases[] = {
        {"ahead", Options::QUALITY_MEDIUM, 0.0f, true},
        {"quality low", Options::QUALITY_LOW, 0.0f, false},
        {"beside", Options::QUALITY_ULTRA, 300.0f, false},
    };
    for (bool threaded : {false, true}) {
        m_renderer->SetMultithreadingAllowed(threaded);
        for (Case const& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (threaded ? " on the workers" : " inline"));
            SetQuality(c.quality);
            auto frame = [this](bool withWater, float boxX) {
                // Dropping the planes is allowed here because the groups that pointed at them were
                // returned at the end of the previous frame.
                m_planes.clear();
                if (withWater) {
                    GraphicsReflectionPlane& plane = AddPlane(&m_ground, -10.0f);
                    m_renderer->UpdateReflectionPlaneBounds(&plane, ABBox(Vec3(boxX, -10, 50), Vec3(20, 0, 20)));
                }
                GraphicsScene* scene =
                    m_renderer->GetCustomScene(m_camera, &m_ground, Viewport{0, 0, 320, 200}, Frustum(), 0);
                m_renderer->RenderCustomScene(scene);
            };
            size_t const before = m_canvas->GetNumTemporarySurfaces();
            // A frame without water measures how many temporary surfaces the view itself takes.
            // Two frames then account for twice that number, and anything above it belongs to the
            // reflection.
            frame(false, c.boxX);
            size_t const plain = m_canvas->GetNumTemporarySurfaces() - before;
            int const counted = ReflectionsCounted();
            frame(true, c.boxX);
            GraphicsReflectionPlane const& plane = m_planes.front();
            EXPECT_EQ(plane.surface != nullptr, c.reflected);
            EXPECT_EQ(ReflectionsCounted(), counted + (c.reflected ? 1 : 0));
            EXPECT_EQ(m_canvas->GetNumTemporarySurfaces() - before, 2 * plain + (c.reflected ? 1u : 0u))
                << "a surface only for a drawn reflection";
            EXPECT_TRUE(m_renderer->GetReflectionGroups().empty()) << "returned at the frame's end";
            EXPECT_EQ(m_renderer->GetPooledSceneCount(), m_renderer->GetScenesMade()) << "every scene is pooled again";
        }
    }
    // A steady frame makes nothing new.
    unsigned const scenes = m_renderer->GetScenesMade();
    unsigned const jobs = m_renderer->GetJobsMade();
    unsigned const groups = m_renderer->GetReflectionGroupsMade();
    SetQuality(Options::QUALITY_MEDIUM);
    GraphicsReflectionPlane& plane = AddPlane(&m_ground, -10.0f);
    m_renderer->UpdateReflectionPlaneBounds(&plane, ABBox(Vec3(0, -10, 50), Vec3(20, 0, 20)));
    GraphicsScene* scene = m_renderer->GetCustomScene(m_camera, &m_ground, Viewport{0, 0, 320, 200}, Frustum(), 0);
    m_renderer->RenderCustomScene(scene);
    EXPECT_NE(plane.surface, nullptr);
    EXPECT_EQ(m_renderer->GetScenesMade(), scenes);
    EXPECT_EQ(m_renderer->GetJobsMade(), jobs);
    EXPECT_EQ(m_renderer->GetReflectionGroupsMade(), groups);
}

} // namespace
} // namespace GAME::Test
