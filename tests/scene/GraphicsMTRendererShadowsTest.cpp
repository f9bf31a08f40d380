/*
 * Drives the renderer's shadow building directly and checks which shadow map each light gets,
 * which actors are drawn into it and which matrices lead to it. Most cases pass lights and
 * renderables to Build, which fills a custom scene, sets up the light entries and turns them into
 * shadow jobs that are done on return. Tests then read the jobs, each tying a light entry to its
 * own shadow scene, and hand everything back with ReturnJobs before the next case. Expected
 * matrices come from CasterVolume, an independent construction of the swept volume, passed to the
 * renderer's static projection functions. The frame test goes through RenderCustomScene instead
 * and reads the headless device's draw log.
 */
#include "scene/GraphicsMTRenderer.h"

#include "core/ObjectManager.h"
#include "graphics/RenderSurface.h"
#include "graphics/RenderTexture.h"
#include "scene/ConvexVolume.h"
#include "scene/GraphicsMTJob.h"
#include "scene/GraphicsMeshInstance.h"
#include "tests/scene/RendererFixture.h"
#include "tests/support/MathExpect.h"
#include "tests/support/ObjectCleanup.h"
#include "tests/support/RegionFixture.h"
#include "world/Actor.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace GAME::Test {

// An actor without a mesh file that draws as a test renderable box of half
// size 1 about its origin and counts the scenes it is added to.
class ShadowCaster final : public Actor
{
    RTTI_DECLARE_CLASS(ShadowCaster)

public:
    ~ShadowCaster() override = default;
    void AddToScene(GraphicsScene& scene, Frustum const* frustum) override
    {
        // Counts calls, not distinct scenes. The tests hand renderables to the main scene
        // directly, so what is counted here is the work of the shadow builder.
        ++scenesAdded;
        scene.AddRenderable(&renderable, GetRegion());
        Actor::AddToScene(scene, frustum);
    }
    void UpdateBoundingBox() override
    {
        // The box follows the actor's place in its region, and the renderable and the actor get
        // the same one. A caster at (0, 2, 20) spans y 1 to 3; if the renderable kept its initial
        // box at the origin, its bounds would contradict the position the tests calculate with.
        ABBox const box(GetCoords().GetRegionCoords().origin, Vec3(1, 1, 1));
        renderable.SetBounds(box);
        SetRegionBoundingBox(box, false);
    }
    // Separate from the flag set by SetCastsShadows: the point light cases switch this one, the
    // sun cases the other.
    bool ShouldCastShadows() const override { return castsInLightMaps; }

    TestRenderable renderable{ABBox(Vec3(), Vec3(1, 1, 1)), "caster"};
    int scenesAdded = 0;
    bool castsInLightMaps = true;
};

RTTI_DEFINE_CLASS(ShadowCaster, Actor)

namespace {

// Registers the class during static initialization, so that PlaceCaster can create it by its name
// in any test.
struct ShadowCasterRegistration
{
    ShadowCasterRegistration() { ShadowCaster::GetStaticClassInfo().Register("ShadowCaster"); }
} const s_shadowCasterRegistration;

constexpr float kInf = std::numeric_limits<float>::infinity();

// A world of one region with an empty level around the renderer fixture's
// camera (origin, looking along +z, near 1, far 100). Scenes are custom
// scenes of that region; the jobs BuildShadows made are returned at the end.
class GraphicsMTRendererShadows : public RendererFixture
{
protected:
    static constexpr Viewport kViewport{0, 0, 320, 200};

    void SetUp() override
    {
        RendererFixture::SetUp();
        m_world = m_engine.MakeWorld();
        m_region = m_world->GetRegion(AddRegionRow(*m_world, 1));
        auto* level = new Level(m_region);
        level->NewSpace(Vec2(512.0f, 512.0f));
        level->PostLoad(false);
        m_region->SetLevel(level);
        m_region->UpdateBoundingBox();
        // The far plane closes the view, so the volumes derived from the camera end at depth 100
        // even without a scene box.
        m_camera.SetFarPlane(100.0f);
        // The first size is the directional map's edge, the second the large point maps'. Tests
        // that don't recreate the targets rely on these values, such as the 128 expected of a
        // point map's viewport.
        m_renderer->RecreateRenderTargets(512, 128);
    }
    void TearDown() override
    {
        // Jobs and scenes go first, while the region they were built for and the renderer that
        // takes them back still exist.
        ReturnJobs();
        m_world->Unload();
        DestroyEveryObject();
        RendererFixture::TearDown();
    }

    // A point light at a scene position, white, of the radius.
    GraphicsLight PointLight(Vec3 const& position, bool casts = true, float radius = 10.0f) const
    {
        GraphicsLight light;
        light.SetType(GraphicsLight::LIGHT_POINT);
        light.SetColor(Color(1, 1, 1, 1));
        light.SetRadius(radius);
        light.SetCastsShadows(casts);
        // The position counts in the region's own space, the same space PlaceCaster uses, so
        // distances between a light and a caster can be read straight from the two vectors.
        light.SetObjectToWorldCoords(WorldCoords(m_region, Coords::Translation(position)));
        return light;
    }
    // A shadow-casting sun whose frame's z axis points at it, as the
    // renderer's own sun is made.
    GraphicsLight Sun(Vec3 const& towardsSun) const
    {
        GraphicsLight light;
        light.SetType(GraphicsLight::LIGHT_DIRECTIONAL);
        light.SetColor(Color(1, 1, 1, 1));
        light.SetCastsShadows(true);
        light.SetObjectToWorldCoords(WorldCoords(m_region, Coords::LookIn(Vec3(), towardsSun, Vec3(1, 0, 0))));
        return light;
    }
    // The way the sun's light travels.
    static Vec3 LightDirection(Vec3 const& towardsSun) { return -Normalize(towardsSun); }
    // The caster volume of the view over a scene box: bounded by the box,
    // swept towards the light and cut at the nearest depth of `nearest`.
    static Frustum CasterVolume(Camera const& camera, Vec3 const& v, ABBox const& box, ABBox const& nearest)
    {
        // Starts from the same camera and viewport as Build. A different viewport shape would give
        // other side planes and so another expected matrix.
        Frustum volume = camera.GetFrustum(kViewport);
        Frustum const sides = GetBoxFrustum(box);
        for (uint32_t i = 0; i < sides.count; ++i)
            volume.AddPlane(sides.planes[i]);
        Frustum casters;
        // The sweep comes before the cut because it leaves the volume open towards the light; the
        // plane added below closes it again.
        ExtrudeConvexVolumeAlongLight(casters, volume, v);
        Vec3 const absolute(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z));
        // A point p is kept while v.p is at least the box's smallest depth, v.center - |v|.half.
        // With v = (0, -1, 0) and a box of half size 1 centred at y = 2, the plane's distance is 1
        // + 2 = 3, which keeps y <= 3, the top of the box.
        casters.AddPlane(Plane(v, Dot(absolute, nearest.half) - Dot(nearest.center, v)));
        return casters;
    }

    ShadowCaster* PlaceCaster(Vec3 const& position)
    {
        // Creation by name can yield null. The expectation records the failure without ending the
        // test, so callers have to check the returned pointer themselves.
        auto* caster = static_cast<ShadowCaster*>(ObjectManager::Get()->CreateObject("ShadowCaster"));
        EXPECT_NE(caster, nullptr);
        if (caster == nullptr)
            return nullptr;
        EXPECT_TRUE(m_region->GetLevelPtr()->AddEntity(caster, Coords::Translation(position)));
        caster->InitialUpdate();
        return caster;
    }

    // A custom scene of the region over the whole view with the lights,
    // their entries set up, and the shadows built.
    void Build(std::vector<GraphicsLight> const& lights, std::vector<TestRenderable*> const& renderables = {})
    {
        m_scene = m_renderer->GetCustomScene(m_camera, m_region, kViewport, m_camera.GetFrustum(kViewport), 0);
        m_scene->AddRegion(m_region, false);
        for (TestRenderable* renderable : renderables)
            m_scene->AddRenderable(renderable, m_region);
        for (GraphicsLight const& light : lights)
            m_scene->AddLight(light, false);
        // The entries have to exist before the shadows are built, because each job points at its
        // entry in the renderer's light list. Lights must therefore all be added above this call.
        m_renderer->SetupLights(*m_scene);
        // With true the jobs run on the calling thread, so the shadow scenes are complete when
        // this returns and can be read without waiting.
        m_renderer->BuildShadows(*m_scene, m_jobs, true);
    }
    void ReturnJobs()
    {
        // The scene is reached through its job, so it has to be given back before the job is.
        for (GraphicsMTJob_BuildShadow* job : m_jobs) {
            m_renderer->DestroyScene(job->GetScene());
            m_renderer->DestroyJob(job);
        }
        m_jobs.clear();
        m_renderer->ClearPendingJobs();
        // Cleared only after the jobs are gone, since they point into this list. Leaving the
        // entries would mix them with those of the next Build.
        m_renderer->GetLights().clear();
        if (m_scene)
            m_renderer->DestroyScene(m_scene);
        // Together with the emptied job list this makes a second call harmless: loops call this
        // per case and TearDown calls it again.
        m_scene = nullptr;
    }
    // How often the caster's test renderable is in the scene.
    static int CountRenderable(GraphicsScene const& scene, ShadowCaster const* caster)
    {
        int count = 0;
        // Compares addresses, so it finds this caster's renderable even among others with equal
        // bounds. A null caster counts as zero, which serves the case without an actor.
        for (RenderableEntry const& entry : scene.GetRenderables())
            count += caster && entry.renderable == &caster->renderable ? 1 : 0;
        return count;
    }
    GraphicsMTJob_BuildShadow* JobOf(LightEntry const& entry) const
    {
        // Matches by the entry's address, so the argument has to be the element of the renderer's
        // list and not a copy of it. Null means that the light got no job.
        for (GraphicsMTJob_BuildShadow* job : m_jobs)
            if (job->light == &entry)
                return job;
        return nullptr;
    }
    // The maps are square, so callers use the width for the height as well.
    static int Width(RenderSurface* surface) { return surface->GetTexture()->GetWidth(); }
    // Through the matrix and the divide.
    static Vec3 Project(Mat4 const& m, Vec3 const& p)
    {
        // TransformPoint leaves out the bottom row, so w is worked out here. It is needed for the
        // perspective matrix, where w changes with the point; a bottom row of 0, 0, 0, 1 gives w =
        // 1 and changes nothing.
        float const w = m(3, 0) * p.x + m(3, 1) * p.y + m(3, 2) * p.z + m(3, 3);
        return m.TransformPoint(p) * (1.0f / w);
    }

    // A scene box 20 to 80 deep, 30 units each side.
    TestRenderable m_ground{ABBox(Vec3(0, 0, 50), Vec3(30, 30, 30)), "ground"};

    World* m_world = nullptr;
    Region* m_region = nullptr;
    mem::vector<GraphicsMTJob_BuildShadow*> m_jobs;
};

TEST_F(GraphicsMTRendererShadows, PointLightsTakeFourLargeMapsThenTwelveSmallOnesThenNone)
{
    struct Case
    {
        unsigned pointLights;
        bool enabled;
    };
    // The counts sit on the borders: 4 fills the large maps, 5 takes the first small one, 16 fills
    // both kinds and 17 leaves one light without a map. The last case repeats 17 with shadows
    // switched off.
    for (Case const c : {Case{4, true}, Case{5, true}, Case{16, true}, Case{17, true}, Case{17, false}}) {
        SCOPED_TRACE(testing::Message() << c.pointLights << " point lights, shadows " << c.enabled);
        m_renderer->SetShadowsEnabled(c.enabled);
        // Two lights that must not use up a point map: one casts no shadow and the sun has a map
        // of its own. If either took one, the borders would move.
        std::vector<GraphicsLight> lights = {PointLight(Vec3(0, 0, 30), false), Sun(Vec3(0.2f, 1, -0.3f))};
        for (unsigned i = 0; i < c.pointLights; ++i)
            lights.push_back(PointLight(Vec3(0.5f * static_cast<float>(i), 0, 30)));
        Build(lights);

        unsigned large = 0;
        unsigned small = 0;
        unsigned none = 0;
        // Walks the renderer's list, not the vector above, because the maps are handed out in the
        // order of that list, which need not be the order of adding.
        for (LightEntry const& entry : m_renderer->GetLights()) {
            GraphicsMTJob_BuildShadow const* job = JobOf(entry);
            bool const point = entry.light->GetType() == GraphicsLight::LIGHT_POINT;
            RenderSurface* expected = m_renderer->GetWhiteShadowSurface();
            // Lights that fail this test keep the white surface as their expected target. The
            // counters mirror the renderer's own handing out, so the nth casting point light has
            // to get exactly the nth map.
            if (c.enabled && entry.light->GetCastsShadows()) {
                if (!point)
                    expected = m_renderer->GetDirectionalShadowMap();
                else if (large < 4)
                    expected = m_renderer->GetLargePointShadowMap(large++);
                else if (small < 12)
                    expected = m_renderer->GetSmallPointShadowMap(small++);
                else
                    ++none;
            }
            ASSERT_EQ(entry.shadowTarget, expected) << "entry " << entry.index;
            if (expected == m_renderer->GetWhiteShadowSurface()) {
                EXPECT_EQ(job, nullptr) << "a light on the white surface makes no shadow scene";
                continue;
            }
            ASSERT_NE(job, nullptr);
            GraphicsScene const& shadow = *job->GetScene();
            EXPECT_EQ(shadow.GetType(), GraphicsScene::SCENE_SHADOW);
            EXPECT_EQ(shadow.GetCameraRegion(), m_region);
            EXPECT_EQ(shadow.GetViewport(), (Viewport{0, 0, Width(expected), Width(expected)}));
            EXPECT_TRUE(job->IsDone()) << "built inline";
        }
        // The 1 is the sun. For 17 point lights this gives 1 + 16 = 17 jobs, although the list
        // holds 19 lights.
        EXPECT_EQ(m_jobs.size(), c.enabled ? 1 + std::min(c.pointLights, 16u) : 0u);
        EXPECT_EQ(none, c.enabled && c.pointLights > 16 ? c.pointLights - 16 : 0u);
        // The disabled case follows one that used all sixteen maps, so its zeros also show that
        // the counts don't carry over from one build to the next.
        EXPECT_EQ(m_renderer->GetLargePointShadowMapsUsed(), large);
        EXPECT_EQ(m_renderer->GetSmallPointShadowMapsUsed(), small);
        EXPECT_EQ(m_renderer->IsDirectionalShadowMapUsed(), c.enabled);
        ReturnJobs();
    }
}

// Unlike point lights, suns don't compete for surfaces: both entries name the same target, while
// each keeps its own job and scene because their projections differ.
TEST_F(GraphicsMTRendererShadows, EveryDirectionalLightSharesTheOneDirectionalMap)
{
    Build({Sun(Vec3(0, 1, 0)), Sun(Vec3(1, 1, 0))});
    ASSERT_EQ(m_jobs.size(), 2u);
    for (LightEntry const& entry : m_renderer->GetLights())
        EXPECT_EQ(entry.shadowTarget, m_renderer->GetDirectionalShadowMap());
    EXPECT_NE(m_jobs[0]->GetScene(), m_jobs[1]->GetScene()) << "a shadow scene each";
}

TEST_F(GraphicsMTRendererShadows, ShadowScenesTakeTheTerrainGridAndMeshSwitchesAsFlags)
{
    struct Case
    {
        bool terrain;
        bool grid;
        bool meshes;
        uint32_t flags;
    };
    // The first row is the union of the three single switches: 0x1 | 0x4 | 0x608 = 0x60D. Testing
    // each alone shows that none of them sets or needs another's bits.
    for (Case const c : {Case{true, true, true, 0x60D}, Case{true, false, false, 0x1}, Case{false, true, false, 0x4},
                         Case{false, false, true, 0x608}, Case{false, false, false, 0}}) {
        SCOPED_TRACE(c.flags);
        m_graphics.EnableTerrain(c.terrain);
        m_graphics.EnableGridTiles(c.grid);
        m_graphics.EnableMeshes(c.meshes);
        Build({Sun(Vec3(0, 1, 0)), PointLight(Vec3(0, 0, 30))});
        ASSERT_EQ(m_jobs.size(), 2u);
        // One job is the sun's and one the point light's, so the flags are checked for both kinds
        // of shadow scene.
        for (GraphicsMTJob_BuildShadow const* job : m_jobs)
            EXPECT_EQ(job->GetScene()->GetRenderFlags(), c.flags);
        ReturnJobs();
    }
}

TEST_F(GraphicsMTRendererShadows, SizesAboveOneThousandTwentyFourTakeThePerspectiveProjection)
{
    Vec3 const towardsSun(0.3f, 1.0f, -0.4f);
    Vec3 const v = LightDirection(towardsSun);
    // No actor: the volume is cut at the scene box.
    Frustum const casters =
        CasterVolume(m_camera, v, m_ground.GetRenderPassBoundingBox(), m_ground.GetRenderPassBoundingBox());
    Mat4 uniform;
    // The size must be that of the map under test, because the uniform projection snaps to texels
    // and so depends on it.
    GraphicsMTRenderer::UniformShadowMapMatrix(m_camera, v, casters, 1024.0f, uniform);
    Mat4 perspective;
    ASSERT_TRUE(GraphicsMTRenderer::LightSpacePerspectiveShadowMapMatrix(m_camera, v, casters, perspective));
    // If both projections came out alike, the cases below would pass whichever one the renderer
    // chose. The margin here is ten times the tolerance used there.
    ASSERT_FALSE(Near(uniform, perspective, 1e-3f));

    struct Case
    {
        unsigned size;
        Mat4 const* expected;
    };
    // The two sizes lie on either side of the switch: 1024 itself still takes the uniform
    // projection.
    for (Case const c : {Case{1024, &uniform}, Case{2048, &perspective}}) {
        SCOPED_TRACE(c.size);
        m_renderer->RecreateRenderTargets(c.size, 64);
        Build({Sun(towardsSun)}, {&m_ground});
        ASSERT_EQ(m_jobs.size(), 1u);
        LightEntry const& entry = *m_jobs[0]->light;
        GraphicsScene const& shadow = *m_jobs[0]->GetScene();
        EXPECT_TRUE(Near(shadow.GetWorldToScreenMatrix(), *c.expected, 1e-4f));
        EXPECT_EQ(shadow.GetViewport(), (Viewport{0, 0, int(c.size), int(c.size)}));
        // The map matrix is the projection, then x to 0.5 x + 0.5 and y to
        // -0.5 y + 0.5.
        for (Vec3 const& point : {Vec3(0, 0, 10), Vec3(-5, 3, 40), Vec3(20, -4, 90)}) {
            // The clip corner (-1, 1) goes to (0, 0) and (1, -1) to (1, 1), while z is kept.
            // Points at different depths are used so that a mistake in the perspective divide
            // would show.
            Vec3 const clip = Project(*c.expected, point);
            EXPECT_TRUE(Near(Project(entry.shadowMatrix, point),
                             Vec3(0.5f * clip.x + 0.5f, -0.5f * clip.y + 0.5f, clip.z), 1e-4f));
        }
        ReturnJobs();
    }
}

// The corners of a volume through a projection, divided, as ranges.
void ProjectedRange(Frustum const& volume, Mat4 const& m, Vec3& lo, Vec3& hi)
{
    Vec3 corners[GraphicsMTRenderer::kShadowCasterBoundMaxVertices];
    uint32_t const count =
        ComputeConvexVolumeCorners(corners, GraphicsMTRenderer::kShadowCasterBoundMaxVertices, volume);
    // Ends only this helper. The caller goes on with ranges that were not computed, and its own
    // expectations then add to the failure.
    ASSERT_GT(count, 0u);
    // The ranges start inverted, lo at plus and hi at minus infinity, so the first corner sets
    // both.
    lo = Vec3(kInf, kInf, kInf);
    hi = -lo;
    for (uint32_t i = 0; i < count; ++i) {
        Vec3 const& c = corners[i];
        float const w = m(3, 0) * c.x + m(3, 1) * c.y + m(3, 2) * c.z + m(3, 3);
        Vec3 const p = m.TransformPoint(c) * (1.0f / w);
        lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
}

TEST_F(GraphicsMTRendererShadows, ProjectionsFitTheCasterVolume)
{
    // The suns stand to different sides of the view, so the fit can't depend on one lucky
    // orientation.
    for (Vec3 const towardsSun : {Vec3(0.3f, 1, -0.4f), Vec3(-1, 0.5f, 0.2f), Vec3(0, 1, 0.5f)}) {
        SCOPED_TRACE(testing::Message() << towardsSun.x << ", " << towardsSun.y << ", " << towardsSun.z);
        Vec3 const v = LightDirection(towardsSun);
        Frustum const casters =
            CasterVolume(m_camera, v, m_ground.GetRenderPassBoundingBox(), m_ground.GetRenderPassBoundingBox());
        Vec3 lo, hi;

        // The perspective warp fills the unit square, depth 0 to 1.
        Mat4 perspective;
        ASSERT_TRUE(GraphicsMTRenderer::LightSpacePerspectiveShadowMapMatrix(m_camera, v, casters, perspective));
        // The corners are enough to find the extent, since a projection maps a convex volume to a
        // convex one as long as w keeps its sign.
        ProjectedRange(casters, perspective, lo, hi);
        EXPECT_TRUE(Near(lo, Vec3(-1, -1, 0), 1e-3f));
        EXPECT_TRUE(Near(hi, Vec3(1, 1, 1), 1e-3f));

        // The uniform square is 110 units about the volume's middle; depth
        // runs 0 to 1 from the light.
        Mat4 uniform;
        // Unlike the warp, this projection has a fixed scale, so below only depth is expected to
        // fill its range; across the map just the centring is checked.
        GraphicsMTRenderer::UniformShadowMapMatrix(m_camera, v, casters, 512.0f, uniform);
        ProjectedRange(casters, uniform, lo, hi);
        EXPECT_NEAR(lo.z, 0.0f, 1e-4f);
        EXPECT_NEAR(hi.z, 1.0f, 1e-4f);
        // The middle may be off by up to one texel, 2 / 512 of the clip square, because the
        // translation is snapped to the texel grid.
        EXPECT_NEAR((lo.x + hi.x) * 0.5f, 0.0f, 2.0f / 512.0f + 1e-4f);
        EXPECT_NEAR((lo.y + hi.y) * 0.5f, 0.0f, 2.0f / 512.0f + 1e-4f);
        // Going against the light's travel leads towards the sun, so this point must get the
        // smaller depth and would shade the other.
        Vec3 const nearLight = Vec3(1, 2, 50) - v * 10.0f;
        EXPECT_LT(uniform.TransformPoint(nearLight).z, uniform.TransformPoint(Vec3(1, 2, 50)).z);
        // The cross product is perpendicular to the light, so the step stays in the map's plane
        // and must leave the depth alone. Its length is half of 110.
        Vec3 const across = Normalize(Cross(v, Vec3(0.3f, 0.5f, 0.8f))) * 55.0f;
        // Subtracting the image of the origin removes the translation, snapped or not, and leaves
        // only the scale.
        Vec3 const moved = uniform.TransformPoint(across) - uniform.TransformPoint(Vec3());
        EXPECT_NEAR(std::hypot(moved.x, moved.y), 1.0f, 1e-4f) << "55 units across the light are half the square";
        EXPECT_NEAR(moved.z, 0.0f, 1e-5f);
    }
}

TEST_F(GraphicsMTRendererShadows, AViewAlongTheLightOrAnEmptyVolumeHasNoPerspectiveWarp)
{
    Vec3 const down(0, -1, 0);
    Camera lookingDown = m_camera;
    lookingDown.SetCoords(Coords::LookIn(Vec3(), down, Vec3(0, 0, 1)));
    TestRenderable below(ABBox(Vec3(0, -50, 0), Vec3(20, 5, 20)));
    // With light travelling straight down, the cut falls at the top of the box, y = -45.
    Frustum const casters =
        CasterVolume(lookingDown, down, below.GetRenderPassBoundingBox(), below.GetRenderPassBoundingBox());
    Mat4 out;
    // A marker to show that a failed call writes nothing: the matrix must still hold it after both
    // refusals.
    out(0, 1) = 7.0f;
    EXPECT_FALSE(GraphicsMTRenderer::LightSpacePerspectiveShadowMapMatrix(lookingDown, down, casters, out));
    // A frustum without planes stands for the empty volume. The camera here is not parallel to the
    // light, so emptiness is the only ground for refusal.
    EXPECT_FALSE(GraphicsMTRenderer::LightSpacePerspectiveShadowMapMatrix(m_camera, down, Frustum(), out));
    EXPECT_EQ(out(0, 1), 7.0f) << "left untouched";

    // The uniform projection of nothing is still a finite map about the
    // camera.
    GraphicsMTRenderer::UniformShadowMapMatrix(m_camera, down, Frustum(), 512.0f, out);
    for (float element : out.m)
        EXPECT_TRUE(std::isfinite(element));

    // A map of 2048 whose view looks along the light falls back to the
    // uniform projection rather than a broken one.
    m_renderer->RecreateRenderTargets(2048, 64);
    // Has to be set before Build, which takes the view from this member. The sun below is -down,
    // so its light travels along the same down that the expected volume was made with.
    m_camera = lookingDown;
    Build({Sun(-down)}, {&below});
    ASSERT_EQ(m_jobs.size(), 1u);
    Mat4 uniform;
    GraphicsMTRenderer::UniformShadowMapMatrix(m_camera, down, casters, 2048.0f, uniform);
    EXPECT_TRUE(Near(m_jobs[0]->GetScene()->GetWorldToScreenMatrix(), uniform, 1e-4f));
}

TEST_F(GraphicsMTRendererShadows, CameraMovesUnderATexelKeepTheSnappedTranslation)
{
    // Straight down, the light's x runs along the world's x.
    Vec3 const down(0, -1, 0);
    float const size = 256.0f;
    // One texel covers 110 / 256, about 0.43 units of the world, and is 2 / 256 = 0.0078125 wide
    // in clip space. The first unit moves the camera, the second measures the matrix.
    float const texel = 110.0f / size;
    float const mapTexel = 2.0f / size;
    Vec3 const still(3.0f, 0.0f, 40.0f);
    Camera camera = m_camera;
    Mat4 previous;
    int changes = 0;
    for (int step = 0; step <= 16; ++step) {
        // The camera goes from x = 0.1 to about 1.82, four texels in all. The start is off the
        // grid, so the crossings don't fall on the first or last step, where rounding could decide
        // them.
        SCOPED_TRACE(step);
        // Quarter-texel steps from an arbitrary start.
        camera.SetCoords(Coords::Translation(Vec3(0.1f + 0.25f * texel * static_cast<float>(step), 0, 0)));
        // The view swept up to a ceiling at y = 20.
        Frustum casters;
        ExtrudeConvexVolumeAlongLight(casters, camera.GetFrustum(kViewport), down);
        // The sweep is open at the top, and a fixed ceiling gives every step the same nearest
        // depth, leaving the sideways move as the only change.
        casters.AddPlane(Plane(down, 20.0f));
        Mat4 m;
        GraphicsMTRenderer::UniformShadowMapMatrix(camera, down, casters, size, m);
        // The translation sits on the texel grid.
        for (float translation : {m(0, 3), m(1, 3)}) {
            // Expressed in texels the translation has to be a whole number, give or take a
            // hundredth for rounding.
            float const texels = translation / mapTexel;
            EXPECT_NEAR(texels, std::round(texels), 1e-2f);
        }
        if (step > 0) {
            // The comparisons with zero and with the old y translation are exact on purpose. A
            // drift of even a rounding error would enter the first branch and fail there, since it
            // is far from a whole texel.
            float const moved = m(0, 3) - previous(0, 3);
            EXPECT_EQ(m(1, 3), previous(1, 3));
            // Unchanged, or one whole texel when the step crossed a line.
            if (moved != 0.0f) {
                EXPECT_NEAR(std::fabs(moved), mapTexel, 1e-4f);
                ++changes;
            } else {
                EXPECT_EQ(m.TransformPoint(still).x, previous.TransformPoint(still).x)
                    << "a still point keeps its texel";
            }
        }
        previous = m;
    }
    EXPECT_EQ(changes, 4) << "four texels crossed in sixteen quarter steps";
}

// One row of the table below. A position of zero means that no actor is placed, so a caster at the
// origin can't be described; `added` is the expected outcome.
struct CasterCase
{
    char const* what;
    Vec3 position;
    Visibility visibility;
    bool casts;
    bool added;
};

TEST_F(GraphicsMTRendererShadows, DirectionalCastersAreVisibleShadowCastingActorsAndCutTheVolume)
{
    // 512 is below the size that switches to the perspective projection, so the expected matrix is
    // the uniform one.
    m_renderer->RecreateRenderTargets(512, 64);
    Vec3 const towardsSun(0.0f, 1.0f, 0.25f);
    Vec3 const v = LightDirection(towardsSun);
    // The main scene's box: 10 .. 30 deep, 4 units each side.
    TestRenderable ground(ABBox(Vec3(0, 0, 20), Vec3(4, 4, 10)));
    // Each refused row has a single reason. The actor behind the camera is visible and casts, but
    // the volume is swept up and towards +z, away from z = -300.
    CasterCase const cases[] = {
        {"in view", Vec3(0, 2, 20), VISIBILITY_ALL, true, true},
        {"attachments only", Vec3(0, 2, 20), VISIBILITY_ATTACHMENTS, true, false},
        {"casting no shadow", Vec3(0, 2, 20), VISIBILITY_SELF, false, false},
        {"behind the camera", Vec3(0, 2, -300), VISIBILITY_ALL, true, false},
        {"no actor", Vec3(), VISIBILITY_ALL, true, false},
    };
    for (CasterCase const& c : cases) {
        SCOPED_TRACE(c.what);
        ShadowCaster* caster = nullptr;
        if (c.position != Vec3()) {
            caster = PlaceCaster(c.position);
            ASSERT_NE(caster, nullptr);
            caster->SetVisibility(c.visibility);
            caster->SetCastsShadows(c.casts);
        }
        Build({Sun(towardsSun)}, {&ground});
        ASSERT_EQ(m_jobs.size(), 1u) << "the light has a map with or without a caster";
        LightEntry const& entry = *m_jobs[0]->light;
        GraphicsScene const& shadow = *m_jobs[0]->GetScene();
        EXPECT_EQ(entry.shadowTarget, m_renderer->GetDirectionalShadowMap());
        // Every case places a new caster, so its count starts at zero. This and the renderable's
        // count together rule out both a lost and a doubled insertion.
        EXPECT_EQ(caster ? caster->scenesAdded : 0, c.added ? 1 : 0);
        EXPECT_EQ(CountRenderable(shadow, caster), c.added ? 1 : 0);

        // The volume: the view bounded by the scene box, swept towards the
        // light and cut at the nearest caster's depth, else the box's.
        ABBox const nearest = c.added ? ABBox(c.position, Vec3(1, 1, 1)) : ground.GetRenderPassBoundingBox();
        // The light travels along about (0, -0.97, -0.24). The caster in view then begins at depth
        // -8.0 and the scene box at -11.2, so the caster's box moves the cut closer to the scene
        // and changes the matrix; refused actors must leave it at the box.
        Frustum const casters = CasterVolume(m_camera, v, ground.GetRenderPassBoundingBox(), nearest);
        Mat4 expected;
        GraphicsMTRenderer::UniformShadowMapMatrix(m_camera, v, casters, 512.0f, expected);
        EXPECT_TRUE(Near(shadow.GetWorldToScreenMatrix(), expected, 1e-4f));
        EXPECT_TRUE(Near(entry.shadowMatrix, expected.FollowedBy(GraphicsMTRenderer::kDirectionalShadowMatrix), 1e-4f));
        ReturnJobs();
        // Comes after ReturnJobs, since the shadow scene holds a pointer to the caster's
        // renderable. Without the removal, the next case would find this actor in the level too.
        if (caster)
            m_region->GetLevelPtr()->RemoveEntity(caster, false);
    }
}

TEST_F(GraphicsMTRendererShadows, APointMapLooksFromTheLightAtTheActorsInItsSphere)
{
    Vec3 const lightPosition(2, 3, 30);
    constexpr unsigned kLightId = 7;
    struct PointCase
    {
        char const* what;
        Vec3 position;
        bool ignoresLight;
        bool casts;
        bool added;
    };
    // The light's radius is 10. (2, 0, 25) lies sqrt(9 + 25), about 5.8 units away and (2, 0, 50)
    // about 20.2, so the last box is well outside even with its half size of 1.
    PointCase const cases[] = {
        {"in the sphere", Vec3(2, 0, 25), false, true, true},
        {"ignoring this light", Vec3(2, 0, 25), true, true, false},
        {"not casting", Vec3(2, 0, 25), false, false, false},
        {"outside the sphere", Vec3(2, 0, 50), false, true, false},
    };
    for (PointCase const& c : cases) {
        SCOPED_TRACE(c.what);
        ShadowCaster* caster = PlaceCaster(c.position);
        ASSERT_NE(caster, nullptr);
        caster->castsInLightMaps = c.casts;
        // The mesh instance names the light by id, so it works only because the light below gets
        // the same id.
        if (c.ignoresLight)
            caster->GetMeshInstance()->SetIgnoreLightShadows(kLightId);
        GraphicsLight light = PointLight(lightPosition);
        light.SetId(kLightId);
        Build({light});
        ASSERT_EQ(m_jobs.size(), 1u);
        GraphicsScene const& shadow = *m_jobs[0]->GetScene();
        EXPECT_EQ(caster->scenesAdded, c.added ? 1 : 0);
        EXPECT_EQ(CountRenderable(shadow, caster), c.added ? 1 : 0);
        EXPECT_EQ(shadow.GetViewport(), (Viewport{0, 0, 128, 128}));
        // No projection: (x, y, z) to (p.x - x, y - p.y, p.z - z).
        for (Vec3 const& point : {Vec3(), Vec3(5, -1, 20)}) {
            // For the light at (2, 3, 30) the origin goes to (2, -3, 30) and (5, -1, 20) to (-3,
            // -4, 10). The shadow scene and the light entry have to agree on this, or lookups
            // would miss what was drawn.
            Vec3 const expected(lightPosition.x - point.x, point.y - lightPosition.y, lightPosition.z - point.z);
            EXPECT_TRUE(Near(shadow.GetWorldToScreenMatrix().TransformPoint(point), expected));
            EXPECT_TRUE(Near(m_jobs[0]->light->shadowMatrix.TransformPoint(point), expected));
        }
        // With a zero here, depth doesn't enter w, so nothing is foreshortened by this matrix.
        EXPECT_EQ(shadow.GetWorldToScreenMatrix()(3, 2), 0.0f);
        ReturnJobs();
        m_region->GetLevelPtr()->RemoveEntity(caster, false);
    }
}

TEST_F(GraphicsMTRendererShadows, AFrameDrawsEachShadowMapBeforeTheSceneWithAWhiteBorderOnPointMaps)
{
    RenderStyleNames const& s = Styles();
    ShadowCaster* caster = PlaceCaster(Vec3(0, 0, 25));
    ASSERT_NE(caster, nullptr);
    // The three passes carry different style names, so a single letter in the draw log tells which
    // kind of pass made a draw.
    caster->renderable.AddPass(Name::Create("shadow"), 10, m_shader, StyleName("a"));
    caster->renderable.AddPass(Name::Create("pLightShadowStyle"), 10, m_shader, StyleName("b"));
    caster->renderable.AddPass(s.dLightDiffuseAmbientStyle, 100, m_shader, StyleName("c"));

    // Shadow passes are prepared on the worker threads when they run.
    for (bool const workers : {false, true}) {
        SCOPED_TRACE(workers ? "workers" : "calling thread");
        m_renderer->SetMultithreadingAllowed(workers);
        // The same caster serves both rounds, so its counter and its draw records start afresh
        // here.
        caster->scenesAdded = 0;
        caster->renderable.ClearRecords();
        // Kept in a local and not in m_scene: rendering gives the scene back to the pool, and
        // ReturnJobs would otherwise destroy it a second time.
        GraphicsScene* scene =
            m_renderer->GetCustomScene(m_camera, m_region, kViewport, m_camera.GetFrustum(kViewport), 0);
        scene->AddRegion(m_region, false);
        // Added directly and not through the actor, so the main scene leaves the caster's counter
        // at zero.
        scene->AddRenderable(&caster->renderable, m_region);
        scene->AddLight(PointLight(Vec3(0, 3, 25)), false);
        scene->AddLight(Sun(Vec3(0, 1, 0.2f)), true);
        m_control.ClearDrawLog(m_device);
        m_renderer->RenderCustomScene(scene);

        struct Expected
        {
            char const* style;
            RenderSurface* target;
            int size;
            bool border;
        };
        Expected const expected[] = {
            {"a", m_renderer->GetDirectionalShadowMap(), 512, false},
            {"b", m_renderer->GetLargePointShadowMap(0), 128, true},
        };
        std::vector<std::string> shadowStyles;
        // The draw count stands for "no scene draw yet". The lowest index replaces it, and if
        // nothing does, the check after the loop fails.
        unsigned firstSceneDraw = DrawCount();
        for (unsigned i = 0; i < DrawCount(); ++i) {
            HeadlessDrawRecord const draw = Draw(i);
            // The style name may be null, which a std::string can't be built from. Such a draw
            // counts as part of the scene.
            std::string const style = draw.styleName ? draw.styleName : "";
            if (style == "a" || style == "b")
                shadowStyles.push_back(style);
            else
                firstSceneDraw = std::min(firstSceneDraw, i);
            // Fails for a shadow draw that follows a scene draw, which would mean the scene had
            // sampled a map before it was filled.
            if (firstSceneDraw < i && (style == "a" || style == "b"))
                ADD_FAILURE() << "shadow map drawn after the scene, draw " << i;
            for (Expected const& e : expected) {
                if (style != e.style)
                    continue;
                SCOPED_TRACE(e.style);
                // The one shadow surface serves as both colour and depth target of its pass.
                EXPECT_EQ(draw.state.renderTargets[0], e.target);
                EXPECT_EQ(draw.state.depthTarget, e.target);
                EXPECT_EQ((Viewport{draw.state.viewport[0], draw.state.viewport[1], draw.state.viewport[2],
                                    draw.state.viewport[3]}),
                          (Viewport{0, 0, e.size, e.size}));
                EXPECT_TRUE(NearFloats(draw.state.clearColor, std::vector<float>{1, 1, 1, 1}.data(), 4, 0.0f));
                if (e.border) {
                    // For a map of 128 this is 1, 1, 126, 126. Draws can't reach the outermost
                    // texels, which keep the white of the clear, so lookups at the edge find no
                    // shadow.
                    float const border[] = {1.0f, 1.0f, float(e.size - 2), float(e.size - 2)};
                    EXPECT_TRUE(NearFloats(draw.state.scissorRect, border, 4, 0.0f));
                } else {
                    EXPECT_NE(draw.state.scissorRect[0], 1.0f);
                }
            }
        }
        // Both maps in light-list order (the sun's whole-view rectangle sorts
        // first), before the scene.
        EXPECT_EQ(shadowStyles, (std::vector<std::string>{"a", "b"}));
        EXPECT_LT(firstSceneDraw, DrawCount()) << "the scene was drawn";
        for (TestRenderable::Drawn const& drawn : caster->renderable.GetDrawn()) {
            if (drawn.style != s.dLightDiffuseAmbientStyle) {
                EXPECT_EQ(drawn.light, nullptr) << "shadow passes are collected without a light";
            }
        }
        EXPECT_EQ(caster->scenesAdded, 2) << "once into each shadow scene";
        EXPECT_NE(State().scissorRect[0], 1.0f) << "the clipping rectangle is cleared after the point map";
        // The second round expects three again, so it has to reuse the pooled scenes; making new
        // ones would let the pool grow.
        EXPECT_EQ(m_renderer->GetPooledSceneCount(), 3u) << "the scene and both shadow scenes are back";
    }
}

TEST_F(GraphicsMTRendererShadows, DrawingAShadowMapClearsItWhiteAndDeepFirst)
{
    m_renderer->RecreateRenderTargets(256, 64);
    Build({PointLight(Vec3(0, 0, 30)), Sun(Vec3(0, 1, 0))});
    ASSERT_EQ(m_jobs.size(), 2u);
    for (GraphicsMTJob_BuildShadow* job : m_jobs) {
        bool const point = job->light->light->GetType() == GraphicsLight::LIGHT_POINT;
        SCOPED_TRACE(point ? "point" : "directional");
        // Read anew for each job, so that exactly one clear is required of each call, whatever
        // came before.
        int const clears = Counters().clears;
        m_renderer->RenderShadow(*job->light, *job->GetScene());
        EXPECT_EQ(Counters().clears, clears + 1);
        EXPECT_EQ(Counters().lastClearFlags, 33u);
        EXPECT_EQ(Counters().lastClearDepth, 1.0f);
        EXPECT_EQ(State().renderTargets[0], job->light->shadowTarget);
        EXPECT_EQ(State().viewport[2], point ? 64 : 256);
    }

    // Without a target the primary surface is drawn into.
    LightEntry entry = *m_jobs[0]->light;
    // Changes a copy, so the job's own entry keeps its target. The directional function is called
    // directly here, past the choice by light type.
    entry.shadowTarget = nullptr;
    m_renderer->RenderShadowDirectional(entry, *m_jobs[0]->GetScene());
    EXPECT_EQ(State().renderTargets[0], m_canvas->GetPrimarySurface());
}

TEST_F(GraphicsMTRendererShadows, ShadowBoundsPushTheCornersInsideTheSphereOutToItsSurface)
{
    struct Case
    {
        char const* what;
        ABBox box;
        Sphere sphere;
        Vec3 min;
        Vec3 max;
    };
    // In the second row the corners at x = 3 are sqrt(11), about 3.3, from the centre and stay.
    // The pushed ones land at x = 1.155, yet the smallest x is still 1: the bounds cover the
    // original box as well as the pushed corners. In the third, all corners grow by 3 / sqrt(3),
    // which puts them at sqrt(3) on each axis.
    Case const cases[] = {
        {"box outside", ABBox(Vec3(10, 0, 0), Vec3(1, 1, 1)), Sphere(Vec3(), 2), Vec3(9, -1, -1), Vec3(11, 1, 1)},
        // The four corners at x = 1 are sqrt(3) from the centre, inside
        // radius 2: pushed to 2 / sqrt(3) times themselves.
        {"near corners inside", ABBox(Vec3(2, 0, 0), Vec3(1, 1, 1)), Sphere(Vec3(), 2),
         Vec3(1, -2 / std::sqrt(3.0f), -2 / std::sqrt(3.0f)), Vec3(3, 2 / std::sqrt(3.0f), 2 / std::sqrt(3.0f))},
        {"box inside", ABBox(Vec3(), Vec3(1, 1, 1)), Sphere(Vec3(), 3),
         Vec3(-std::sqrt(3.0f), -std::sqrt(3.0f), -std::sqrt(3.0f)),
         Vec3(std::sqrt(3.0f), std::sqrt(3.0f), std::sqrt(3.0f))},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ABBox out;
        GraphicsMTRenderer::CalculateShadowBounds(c.box, c.sphere, out);
        EXPECT_TRUE(Near(out.GetMin(), c.min, 1e-5f));
        EXPECT_TRUE(Near(out.GetMax(), c.max, 1e-5f));
    }
}

} // namespace
} // namespace GAME::Test
