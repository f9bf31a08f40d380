/*
 * Checks what a GraphicsScene keeps of the regions, renderables, lights and viewer handed to it,
 * and what it gives back after a release. Region frames come first: SetViewer names the camera's
 * region, AddRegion then derives a region-to-scene frame, and AddRenderable uses that frame to
 * carry a box into scene space. The bounds and the log lines for rejected boxes follow from the
 * same frames. The camera matrices are compared with the same transform done one step at a time.
 * Each test gets a fresh scene, two regions and an engine that records log messages from the
 * fixture.
 */
#include "scene/GraphicsScene.h"

#include "core/Vec2.h"
#include "tests/scene/SceneFixture.h"
#include "tests/support/MathExpect.h"
#include "tests/support/RecordingEngine.h"
#include "world/Region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace GAME {
namespace {

using GAME::Test::BoxRenderable;
using GAME::Test::Near;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Regions of no world at the given offsets, and a scene viewed from the
// first.
class GraphicsSceneTest : public testing::Test
{
protected:
    // Touches no member, so the initialisers of m_first and m_second below can call it while the
    // fixture is still being built.
    std::unique_ptr<Region> MakeRegion(IntVec3 const& offset)
    {
        return std::make_unique<Region>(nullptr, 0, "region", ABBox(Vec3(), Vec3(512, 512, 512)), offset,
                                        RegionId{1, 2, 3, 4}, 0, 0);
    }

    // Members are built in this order and destroyed in reverse. The scene holds raw region
    // pointers and so goes before the regions, and the engine outlives them both.
    GAME::Test::RecordingEngine m_engine;
    std::unique_ptr<Region> m_first = MakeRegion(IntVec3(2, 0, 5));
    std::unique_ptr<Region> m_second = MakeRegion(IntVec3(-1, 0, 5));
    GraphicsScene m_scene{nullptr};
};

TEST_F(GraphicsSceneTest, ReleaseRestoresTheEmptyScene)
{
    EXPECT_EQ(m_scene.GetType(), GraphicsScene::SCENE_CAMERA);
    EXPECT_EQ(m_scene.GetState(), GraphicsScene::STATE_RELEASED);
    EXPECT_EQ(m_scene.GetRenderFlags(), 2047u);
    EXPECT_EQ(m_scene.GetFrustum().GetPlaneCount(), 0u);
    // Group numbers are handed out by a counter that starts at 1. Three calls move it on to 3, so
    // the 1 after the release shows a restarted count.
    EXPECT_EQ(m_scene.AddLightGroup(), 1u);
    EXPECT_EQ(m_scene.AddLightGroup(), 2u);
    EXPECT_EQ(m_scene.AddLightGroup(), 3u);

    m_scene.SetType(GraphicsScene::SCENE_SHADOW);
    m_scene.SetRendering();
    EXPECT_EQ(m_scene.GetState(), GraphicsScene::STATE_RENDERING);
    m_scene.SetRenderFlags(0x80);
    // One shared bit is enough: 0x81 matches through 0x80 although bit 0x01 is not set, while
    // 0x100 shares no bit with the flags.
    EXPECT_TRUE(m_scene.IsRenderFlagSet(0x81));
    EXPECT_FALSE(m_scene.IsRenderFlagSet(0x100));
    m_scene.AddRegion(m_first.get(), false);
    BoxRenderable box;
    m_scene.AddRenderable(&box, m_first.get());
    m_scene.AddLight(GraphicsLight(), false);

    m_scene.Release();
    EXPECT_EQ(m_scene.GetType(), GraphicsScene::SCENE_CAMERA);
    EXPECT_EQ(m_scene.GetState(), GraphicsScene::STATE_RELEASED);
    EXPECT_EQ(m_scene.GetRenderFlags(), 2047u);
    EXPECT_TRUE(m_scene.GetRenderables().empty());
    EXPECT_TRUE(m_scene.GetLights().empty());
    EXPECT_EQ(m_scene.GetNumRegionFrames(), 0u);
    EXPECT_EQ(m_scene.AddLightGroup(), 1u) << "counted again from the release";
}

TEST_F(GraphicsSceneTest, RegionFramesAreTheOffsetDifference)
{
    Camera const camera;
    Viewport const viewport{0, 0, 100, 100};
    // The viewer has to be set before the regions are added, because a frame is measured from the
    // camera's region. Without one, a region's frame is its own offset.
    m_scene.SetViewer(camera, m_first.get(), viewport, camera.GetFrustum(viewport));
    m_scene.AddRegion(m_first.get(), false);
    m_scene.AddRegion(m_second.get(), false);
    EXPECT_EQ(m_scene.GetRegionToSceneCoords(m_first.get()), Coords());
    // Own offset minus the camera region's: (-1, 0, 5) - (2, 0, 5) = (-3, 0, 0). The camera region
    // itself gets the identity.
    EXPECT_EQ(m_scene.GetRegionToSceneCoords(m_second.get()), Coords::Translation(Vec3(-3, 0, 0)));

    // A stored frame is kept, whatever the offsets say.
    Coords const turned = Coords::Rotation(Vec3(0, 1, 0), 0.5f);
    m_scene.SetRegionToSceneCoords(m_second.get(), turned);
    // Neither AddRegion nor EnsureRegionToSceneCoords may derive the frame again here; that would
    // bring back the translation by (-3, 0, 0) and lose the rotation.
    m_scene.AddRegion(m_second.get(), false);
    EXPECT_EQ(m_scene.EnsureRegionToSceneCoords(m_second.get(), m_first.get()), turned);

    // A recognisable value, to show that a failed lookup returns false and leaves the output as it
    // was.
    Coords out = Coords::Translation(Vec3(9, 9, 9));
    std::unique_ptr<Region> unknown = MakeRegion(IntVec3(0, 0, 0));
    EXPECT_FALSE(m_scene.GetRegionToSceneCoords(unknown.get(), out));
    EXPECT_EQ(out, Coords::Translation(Vec3(9, 9, 9)));
    EXPECT_TRUE(m_scene.GetRegionToSceneCoords(m_second.get(), out));
    EXPECT_EQ(out, turned);
}

TEST_F(GraphicsSceneTest, RenderableBoxesAreCarriedIntoSceneSpace)
{
    // A quarter turn about y: x goes to -z, z to x.
    Coords frame = Coords::Rotation(Vec3(0, 1, 0), 1.5707964f);
    frame.origin = Vec3(10, 20, 30);
    m_scene.SetRegionToSceneCoords(m_second.get(), frame);
    // Centre (1, 2, 3) and half extents (1, 2, 3). The turn takes the centre to (3, 2, -1) and the
    // origin moves it to (13, 22, 29); the half extents swap x and z and stay positive, giving (3,
    // 2, 1).
    BoxRenderable box(ABBox(Vec3(1, 2, 3), Vec3(1, 2, 3)));
    m_scene.AddRenderable(&box, m_second.get());

    ASSERT_EQ(m_scene.GetRenderables().size(), 1u);
    RenderableEntry const& entry = m_scene.GetRenderables()[0];
    EXPECT_EQ(entry.renderable, &box);
    EXPECT_EQ(entry.region, m_second.get());
    // Addresses are compared, not values: the entry refers to the frame stored in the scene, so
    // that frame must stay in place while others are added.
    EXPECT_EQ(entry.regionToScene, &m_scene.GetRegionToSceneCoords(m_second.get()));
    EXPECT_TRUE(Near(entry.bounds.center, frame.TransformPoint(Vec3(1, 2, 3)), 1e-4f));
    EXPECT_TRUE(Near(entry.bounds.half, Vec3(3, 2, 1), 1e-4f));

    // A second region's entry keeps pointing at its own frame as the map grows.
    m_scene.AddRegion(m_first.get(), false);
    for (int i = 0; i < 40; ++i) {
        std::unique_ptr<Region> more = MakeRegion(IntVec3(i, 0, 0));
        m_scene.SetRegionToSceneCoords(more.get(), Coords());
    }
    EXPECT_EQ(*entry.regionToScene, frame);

    Vec3 lo, hi;
    BoxRenderable other(ABBox(Vec3(-5, 0, 0), Vec3(1, 1, 1)));
    // Moved by (2, 0, 5), this box spans (-4, -1, 4) to (-2, 1, 6). The turned box spans (10, 20,
    // 28) to (16, 24, 30), so the low corner comes from this one and the high corner from the
    // other.
    m_scene.AddRenderable(&other, m_first.get());
    m_scene.CalculateSceneBounds(lo, hi);
    // Without a camera region the first region sits at its own offset (2, 0, 5).
    EXPECT_TRUE(Near(lo, Vec3(-4, -1, 4)));
    EXPECT_TRUE(Near(hi, Vec3(16, 24, 30), 1e-4f));
}

TEST_F(GraphicsSceneTest, SceneBoundsWithoutEntriesStayInfinite)
{
    Vec3 lo, hi;
    m_scene.CalculateSceneBounds(lo, hi);
    // The inverted infinite box is the neutral start for a running minimum and maximum: the first
    // real box would replace both corners. A caller must expect it from a scene without
    // renderables.
    EXPECT_EQ(lo, Vec3(kInf, kInf, kInf));
    EXPECT_EQ(hi, Vec3(-kInf, -kInf, -kInf));
}

TEST_F(GraphicsSceneTest, NonFiniteBoxesAreLeftOutWithFiveLogLines)
{
    // Stored up front because the third log line prints this translation.
    m_scene.SetRegionToSceneCoords(m_second.get(), Coords::Translation(Vec3(-3, 0, 0)));
    ABBox const boxes[] = {
        ABBox(Vec3(kNaN, 0, 0), Vec3(1, 1, 1)),
        ABBox(Vec3(0, 0, 0), Vec3(1, kInf, 1)),
        ABBox(Vec3(0, 0, -kInf), Vec3(1, 1, 1)),
    };
    for (ABBox const& bad : boxes) {
        // The recorder gathers messages across the loop, so it is emptied to count the five lines
        // of one box alone.
        m_engine.ClearMessages();
        BoxRenderable box(bad);
        m_scene.AddRenderable(&box, m_second.get());
        EXPECT_TRUE(m_scene.GetRenderables().empty());
        auto const messages = m_engine.Messages();
        ASSERT_EQ(messages.size(), 5u);
        char address[32];
        // The log names the renderable by its address, so the expected text is formed from the
        // same pointer.
        std::snprintf(address, sizeof(address), "%p", static_cast<void const*>(&box));
        EXPECT_EQ(messages[0].text, "=======================================");
        EXPECT_EQ(messages[0].priority, LOG_ERROR);
        EXPECT_EQ(messages[1].text, std::string("Invalid bounding box for renderable ") + address);
        EXPECT_EQ(messages[1].priority, LOG_ERROR);
        EXPECT_EQ(messages[2].text, "Region to scene coords: (-3.000000, 0.000000, 0.000000)");
        EXPECT_EQ(messages[2].priority, LOG_NORMAL);
        // A search that may only match at position 0 is a prefix test; the rest of the description
        // is left open.
        EXPECT_EQ(messages[3].text.rfind("Box renderable at", 0), 0u) << "the renderable's own description";
        EXPECT_EQ(messages[4].text, "=======================================");
        EXPECT_EQ(messages[4].priority, LOG_ERROR);
    }
}

TEST_F(GraphicsSceneTest, DimLightsAreIgnoredAndTheFirstLeads)
{
    struct Case
    {
        Color color;
        bool added;
    };
    // The limit lies between 0.03 and 0.031 and is held against single channels, not their sum:
    // grey 0.03 adds up to 0.09 and is still dropped, while 0.031 in red or blue alone is enough.
    // Alpha does not count either way.
    Case const cases[] = {
        {Color(0.03f, 0.03f, 0.03f), false}, {Color(0.0f, 0.0f, 0.0f, 1.0f), false}, {Color(0.031f, 0.0f, 0.0f), true},
        {Color(0.0f, 0.0f, 0.031f), true},   {Color(0.0f, 0.5f, 0.0f, 0.0f), true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.color.r << ", " << c.color.g << ", " << c.color.b);
        // Empties the light list, so the size checked below is 0 or 1 for this case alone.
        m_scene.Release();
        GraphicsLight light;
        light.SetColor(c.color);
        m_scene.AddLight(light, false);
        EXPECT_EQ(m_scene.GetLights().size(), c.added ? 1u : 0u);
    }

    m_scene.Release();
    // The groups only label the lights so their order can be read back. Passing true puts a light
    // at the front and false at the end: the list goes 1, then 1 2, then 3 1 2.
    GraphicsLight first, second, lead;
    first.SetGroup(1);
    second.SetGroup(2);
    lead.SetGroup(3);
    m_scene.AddLight(first, true);
    m_scene.AddLight(second, false);
    m_scene.AddLight(lead, true);
    ASSERT_EQ(m_scene.GetLights().size(), 3u);
    EXPECT_EQ(m_scene.GetLights()[0].GetGroup(), 3u);
    EXPECT_EQ(m_scene.GetLights()[1].GetGroup(), 1u);
    EXPECT_EQ(m_scene.GetLights()[2].GetGroup(), 2u);
}

// (x, y, z, w) of M * (p, 1).
void Apply(Mat4 const& m, Vec3 const& p, float out[4])
{
    // Row by column, with the translation in the fourth column. The result is not divided by w, so
    // callers can compare it before the divide.
    for (int r = 0; r < 4; ++r)
        out[r] = m(r, 0) * p.x + m(r, 1) * p.y + m(r, 2) * p.z + m(r, 3);
}

TEST_F(GraphicsSceneTest, WorldToScreenFollowsTheStepByStepTransform)
{
    Camera camera;
    camera.SetCameraAspect(1.0f);
    camera.SetFarPlane(500);
    camera.SetCoords(Coords::LookAt(Vec3(4, 3, -20), Vec3(-2, 1, 15), Vec3(0, 1, 0)));
    Viewport const viewport{0, 0, 160, 100};
    // The sample points are in the camera's own region, which is also the scene's frame, so the
    // region offset (2, 0, 5) plays no part in the comparisons below.
    m_scene.SetViewer(camera, m_first.get(), viewport, camera.GetFrustum(viewport));
    EXPECT_EQ(m_scene.GetCameraRegion(), m_first.get());
    EXPECT_EQ(m_scene.GetViewport(), viewport);
    EXPECT_EQ(m_scene.GetFrustum().GetPlaneCount(), 5u);

    Mat4 cameraToScreen;
    camera.GetCameraToScreenMatrix(cameraToScreen, viewport);
    EXPECT_EQ(m_scene.GetCameraToScreenMatrix(), cameraToScreen);
    Vec3 const samples[] = {{0, 0, 0}, {-2, 1, 15}, {10, -4, 30}, {-7, 6, 100}, {3, 3, -40}};
    for (Vec3 const& p : samples) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.y << ", " << p.z);
        Vec3 const inCamera = camera.GetCoords().InverseTransformPoint(p);
        EXPECT_TRUE(Near(m_scene.GetWorldToCameraMatrix().TransformPoint(p), inCamera, 1e-4f));
        EXPECT_TRUE(Near(m_scene.GetCameraToWorldMatrix().TransformPoint(inCamera), p, 1e-3f));
        float stepByStep[4], direct[4];
        Apply(cameraToScreen, inCamera, stepByStep);
        // One matrix must give the same four values as the camera's inverse transform followed by
        // the projection.
        Apply(m_scene.GetWorldToScreenMatrix(), p, direct);
        EXPECT_TRUE(GAME::Test::NearFloats(direct, stepByStep, 4, 1e-3f));
        // After the divide, clip x and y are the image point: x doubled
        // about the centre, y the other way up.
        if (inCamera.z > 0) {
            // Only points in front of the camera are compared with the image. Image coordinates
            // have their centre at 0.5 and y running down: (0.25, 0.25) corresponds to clip (-0.5,
            // 0.5).
            Vec2 const image = camera.ProjectToImageSpace(p, viewport);
            EXPECT_NEAR(direct[0] / direct[3], 2 * image.x - 1, 1e-4);
            EXPECT_NEAR(direct[1] / direct[3], 1 - 2 * image.y, 1e-4);
        }
        // Screen to camera undoes camera to screen.
        float back[4];
        // The undivided w goes through the inverse too, which is why Apply, with its fixed 1, does
        // not serve here.
        Vec3 const clip(stepByStep[0], stepByStep[1], stepByStep[2]);
        float const w = stepByStep[3];
        Mat4 const& inverse = m_scene.GetScreenToCameraMatrix();
        for (int r = 0; r < 4; ++r)
            back[r] = inverse(r, 0) * clip.x + inverse(r, 1) * clip.y + inverse(r, 2) * clip.z + inverse(r, 3) * w;
        // Dividing by the fourth component accepts an inverse that is right up to a common scale;
        // for an exact one it is about 1.
        EXPECT_TRUE(Near(Vec3(back[0], back[1], back[2]) * (1.0f / back[3]), inCamera, 1e-3f));
    }
}

} // namespace
} // namespace GAME
