/*
 * Checks how the renderer gathers a scene and prepares its lights. BuildScene finds the regions in
 * view and adds their contents, lights and sun to a GraphicsScene, whose frame is that of the
 * camera's region. SetupLights then turns the scene's lights into LightEntry records with bounds
 * and scissor rectangles, sorts them and returns the sun's entry. That list belongs to the
 * renderer and points into the scene, so tests that run SetupLights again clear it first. A scene
 * used again for AddSceneLight is released in between, so that the light counts start from zero.
 */
#include "scene/GraphicsMTRenderer.h"

#include "core/WorldFrustum.h"
#include "effects/Skybox.h"
#include "engine/Options.h"
#include "environment/AmbianceManager.h"
#include "resources/DatabaseArchive.h"
#include "tests/support/ArzWriter.h"
#include "tests/scene/SceneFixture.h"
#include "tests/support/MathExpect.h"
#include "world/EntityListType.h"
#include "world/GridBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace GAME {
namespace {

using GAME::Test::Near;
using GAME::Test::ScenePiece;

class GraphicsMTRendererScene : public GAME::Test::SceneFixture
{
protected:
    AmbianceManager& Ambiance() { return *GetEngine().GetAmbianceManager(); }
    // A white sun from straight above.
    void LightTheDay()
    {
        // The sun's colour is this colour times the modifier. With white here, a test can set the
        // final colour through the modifier alone.
        Ambiance().SetLightColor(AmbianceManager::Outdoor, Color(1, 1, 1));
        Ambiance().SetLightModifier(AmbianceManager::Outdoor, Color(1, 1, 1));
        Ambiance().SetLightDirection(AmbianceManager::Outdoor, Vec3(0.3f, -1.0f, 0.2f));
        Ambiance().SetIsDay(true);
    }
    // A camera along +z from the origin that sees 2000 units far.
    static Camera FarCamera()
    {
        Camera camera;
        // Far enough to reach the neighbouring regions, which the tests place 1024 units away.
        camera.SetFarPlane(2000);
        return camera;
    }
    // The position is in the region's own frame. The light keeps the region with it, so the
    // renderer can carry it into the scene's frame.
    static GraphicsLight PointLight(Region* region, Vec3 const& position, float radius)
    {
        GraphicsLight light;
        light.SetObjectToWorldCoords(WorldCoords(region, Coords::Translation(position)));
        light.SetRadius(radius);
        return light;
    }
    // Identity coordinates are enough, since the tests that use this light look at its type and
    // its place in the list and not at its direction.
    static GraphicsLight Sun(Region* region)
    {
        GraphicsLight light;
        light.SetType(GraphicsLight::LIGHT_DIRECTIONAL);
        light.SetObjectToWorldCoords(WorldCoords(region, Coords()));
        return light;
    }
    // Counts by address instead of just looking, so that a renderable added twice is noticed as
    // well as one left out.
    size_t CountEntriesOf(GraphicsScene const& scene, GraphicsRenderable const* renderable)
    {
        auto const& entries = scene.GetRenderables();
        return static_cast<size_t>(
            std::count_if(entries.begin(), entries.end(),
                          [renderable](RenderableEntry const& e) { return e.renderable == renderable; }));
    }
};

TEST_F(GraphicsMTRendererScene, SphereScissorRectangles)
{
    Camera const camera;
    // An origin other than zero shows that the whole-viewport result carries the viewport's own x
    // and y.
    Viewport const viewport{5, 7, kWidth, kHeight};
    Rect const whole(5, 7, kWidth, kHeight);
    struct Case
    {
        char const* what;
        Sphere sphere;
        Rect expected;
    };
    // The radius is grown by 1 before the tests, so a sphere of radius 2 counts as 3. At z = -10
    // it lies wholly behind the eye and gives an empty rectangle, while at -2.5 it still reaches
    // past the eye. At 3.5 the eye is just outside the grown sphere, and the full viewport is used
    // all the same.
    Case const cases[] = {
        {"behind beyond r + 1", Sphere(Vec3(0, 0, -10), 2), Rect()},
        {"behind within r + 1", Sphere(Vec3(0, 0, -2.5f), 2), whole},
        {"eye inside", Sphere(Vec3(0, 0, 0.5f), 2), whole},
        {"near the eye", Sphere(Vec3(0, 0, 3.5f), 2), whole},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GraphicsMTRenderer::GetSphereScissorRect(c.sphere, camera, viewport), c.expected);
    }

    // Straight ahead: centred, and as wide as the tangent lines allow.
    float const t = std::tan(camera.GetFOV() * 0.5f);
    float const r = 5.0f, d = 60.0f;
    // The sphere is passed with radius r - 1 = 4, so that the grown radius is the 5 used in the
    // formula.
    Rect const ahead = GraphicsMTRenderer::GetSphereScissorRect(Sphere(Vec3(0, 0, d), r - 1), camera, viewport);
    // The tangent line makes an angle with sine r / d, whose tangent is r / sqrt(d * d - r * r),
    // here about 0.084. Using r / d would give a rectangle slightly too small for the sphere's
    // outline.
    float const tangent = r / std::sqrt(d * d - r * r);
    EXPECT_NEAR(ahead.x + ahead.width / 2, kWidth / 2.0f, 1e-3);
    EXPECT_NEAR(ahead.y + ahead.height / 2, kHeight / 2.0f, 1e-3);
    // The field of view is vertical, so the half width of the view is t times the aspect ratio.
    // The sphere's share of that half width is also its share of the full width in pixels.
    EXPECT_NEAR(ahead.width, tangent / (t * kWidth / kHeight) * kWidth, 1e-2);
    EXPECT_NEAR(ahead.height, tangent / t * kHeight, 1e-2);

    // The first axis points left; a sphere beyond the right edge clamps.
    Rect const left = GraphicsMTRenderer::GetSphereScissorRect(Sphere(Vec3(10, 0, d), 2), camera, viewport);
    EXPECT_LT(left.x + left.width / 2, kWidth / 2.0f);
    Rect const edge = GraphicsMTRenderer::GetSphereScissorRect(Sphere(Vec3(-55, 0, 60), 10), camera, viewport);
    EXPECT_NEAR(edge.x + edge.width, kWidth, 1e-3);
    // The clamp must cut the rectangle at the edge and not empty it, as part of the sphere is
    // still in view.
    EXPECT_GT(edge.width, 0.0f);
}

TEST_F(GraphicsMTRendererScene, LightingOffLeavesTheListEmpty)
{
    auto scene = NewScene(m_region);
    // One light of each kind, both of which would get an entry with lighting on.
    scene->AddLight(Sun(m_region), true);
    scene->AddLight(PointLight(m_region, Vec3(0, 0, 30), 5), false);
    m_renderer->SetLightingEnabled(false);
    EXPECT_EQ(m_renderer->SetupLights(*scene), nullptr);
    EXPECT_TRUE(m_renderer->GetLights().empty());
}

TEST_F(GraphicsMTRendererScene, PointLightsOutOfViewGetNoEntry)
{
    Region* const ahead = AddRegion("ahead", IntVec3(0, 0, 100));
    auto scene = NewScene(m_region, RENDER_FLAG_DEFAULT, FarCamera());
    scene->AddLight(PointLight(m_region, Vec3(0, 0, -20), 5), false);
    GraphicsLight far = PointLight(ahead, Vec3(0, 0, -40), 5);
    far.SetGroup(7);
    scene->AddLight(far, false);

    // The return value is the sun's entry and nothing else. Null says that there is no sun, not
    // that the list is empty, as the next check shows.
    EXPECT_EQ(m_renderer->SetupLights(*scene), nullptr) << "no directional light";
    ASSERT_EQ(m_renderer->GetLights().size(), 1u) << "the light behind the camera is not entered";
    LightEntry const& entry = m_renderer->GetLights()[0];
    // The entry refers to the second light of the scene but has index 0, because the index counts
    // entries and the culled light takes none.
    EXPECT_EQ(entry.light, &scene->GetLights()[1]);
    EXPECT_EQ(entry.group, 7u);
    EXPECT_EQ(entry.index, 0u);
    // A light without shadows still gets a target and a matrix, so an entry has no null surface to
    // watch for.
    EXPECT_EQ(entry.shadowTarget, m_renderer->GetWhiteShadowSurface());
    EXPECT_EQ(entry.shadowMatrix, Mat4());
    // The light stands at -40 in a region whose origin is at 100, which makes 60 in the scene.
    EXPECT_TRUE(Near(entry.bounds.center, Vec3(0, 0, 60))) << "in scene space";
    EXPECT_EQ(entry.bounds.radius, 5.0f);
    EXPECT_EQ(scene->GetRegionToSceneCoords(ahead).origin, Vec3(0, 0, 100)) << "the light's region got a frame";

    GraphicsStats stats;
    m_graphics->GetStats(stats);
    EXPECT_EQ(stats.renderedLights, 1);
}

// The sun ties with point lights that also cover the whole viewport and
// outranks one entered before it; the entry returned is the sun's wherever
// the sort puts it.
TEST_F(GraphicsMTRendererScene, TheSunEntryIsFoundByIdentityAfterTheSort)
{
    // The sort may leave equal entries in any order, so neither the sun's position before it nor a
    // pointer taken before it can be returned. The varied counts put the ties into lists of
    // different lengths.
    for (int before : {0, 1, 3, 20}) {
        for (int after : {0, 2, 20}) {
            SCOPED_TRACE(testing::Message() << before << " lights before the sun, " << after << " after");
            // The entries of the previous round point into a scene that is gone, and they would
            // also add to the size checked below.
            m_renderer->GetLights().clear();
            auto scene = NewScene(m_region);
            for (int i = 0; i < before; ++i)
                scene->AddLight(PointLight(m_region, Vec3(0, 0, 0.5f * i), 4), false);
            // A small light ahead, entered before the sun, moves behind it.
            scene->AddLight(PointLight(m_region, Vec3(0, 0, 60), 1), false);
            scene->AddLight(Sun(m_region), false);
            for (int i = 0; i < after; ++i)
                scene->AddLight(PointLight(m_region, Vec3(0.5f * i, 0, 0), 4), false);
            LightEntry const* sun = m_renderer->SetupLights(*scene);
            ASSERT_NE(sun, nullptr);
            EXPECT_EQ(sun->light->GetType(), GraphicsLight::LIGHT_DIRECTIONAL);
            // The lights before the sun and the small one put it at this index. The same two extra
            // lights, small one and sun, make the + 2 in the size check.
            EXPECT_EQ(sun->light, &scene->GetLights()[before + 1]);
            EXPECT_EQ(m_renderer->GetLights().size(), static_cast<size_t>(before + after + 2));
        }
    }
}

TEST_F(GraphicsMTRendererScene, LowQualityLightingPutsShadowCastersFirst)
{
    GetOptions().SetQuality(Options::lightingQuality, Options::QUALITY_LOW);
    // The graphics object works from its own copy of the setting, so a changed option has no
    // effect on the lights until this call.
    m_graphics->UpdateFromOptions();
    ASSERT_TRUE(m_graphics->UseLowQualityLighting());

    auto scene = NewScene(m_region, RENDER_FLAG_DEFAULT, FarCamera());
    scene->AddLight(Sun(m_region), false);
    // Far away and small, so its rectangle is the smallest of the three. By size alone it would
    // come last, and only its shadows can bring it to the front.
    GraphicsLight caster = PointLight(m_region, Vec3(0, 0, 300), 2);
    caster.SetCastsShadows(true);
    scene->AddLight(caster, false);
    scene->AddLight(PointLight(m_region, Vec3(0, 0, 40), 5), false);
    LightEntry const* sun = m_renderer->SetupLights(*scene);
    auto const& lights = m_renderer->GetLights();
    ASSERT_EQ(lights.size(), 3u);
    EXPECT_EQ(lights[0].light, &scene->GetLights()[1]) << "the small caster leads";
    EXPECT_EQ(lights[1].light, &scene->GetLights()[0]);
    ASSERT_NE(sun, nullptr);
    // The sun was entered first and moved to second place. A result that still pointed at the
    // first entry would now name the caster.
    EXPECT_EQ(sun->light, &scene->GetLights()[0]) << "the sun, not what the sort put in its place";
    GraphicsStats stats;
    m_graphics->GetStats(stats);
    EXPECT_EQ(stats.shadowCastingLights, 1);

    // At night the low-quality sun casts no shadows; by day priority 1 does.
    LightTheDay();
    for (bool day : {false, true}) {
        Ambiance().SetIsDay(day);
        // Emptied in each round, so the one light found below is the sun just added.
        scene->Release();
        m_renderer->AddSceneLight(*scene, m_region);
        ASSERT_EQ(scene->GetLights().size(), 1u);
        EXPECT_EQ(scene->GetLights()[0].GetCastsShadows(), day);
    }
}

TEST_F(GraphicsMTRendererScene, LargerRectanglesFirstAndRigsAfterUnsorted)
{
    auto scene = NewScene(m_region, RENDER_FLAG_DEFAULT, FarCamera());
    scene->AddLight(PointLight(m_region, Vec3(0, 0, 400), 3), false);
    scene->AddLight(PointLight(m_region, Vec3(0, 0, 40), 3), false);
    GAME::Test::BoxRenderable target;
    GraphicsLight rigSmall = PointLight(m_region, Vec3(), 1);
    // With targets the sphere given here is what counts for bounds and rectangle. The light itself
    // stands at the camera, where its own radius would cover the whole view.
    rigSmall.SetTargets({&target}, Sphere(Vec3(0, 0, 500), 1));
    GraphicsLight rigLarge = PointLight(m_region, Vec3(), 1);
    rigLarge.SetTargets({&target}, Sphere(Vec3(0, 0, 30), 8));
    // The small rig goes in before the large one. A sort by size would swap them, so keeping this
    // order proves that rigs are left unsorted.
    scene->AddLight(rigSmall, false);
    scene->AddLight(rigLarge, false);

    m_renderer->SetLightRigsEnabled(false);
    m_renderer->SetupLights(*scene);
    // A reference to the renderer's own list, so it also shows the second SetupLights after the
    // clear below.
    auto const& lights = m_renderer->GetLights();
    ASSERT_EQ(lights.size(), 2u) << "targeted lights skipped without rigs";
    EXPECT_EQ(lights[0].light, &scene->GetLights()[1]) << "the nearer, larger light first";
    EXPECT_GT(lights[0].scissorRect.width * lights[0].scissorRect.height,
              lights[1].scissorRect.width * lights[1].scissorRect.height);

    m_renderer->GetLights().clear();
    m_renderer->SetLightRigsEnabled(true);
    m_renderer->SetupLights(*scene);
    ASSERT_EQ(lights.size(), 4u);
    EXPECT_EQ(lights[2].light, &scene->GetLights()[2]) << "rigs follow in scene order";
    EXPECT_EQ(lights[3].light, &scene->GetLights()[3]);
    EXPECT_TRUE(Near(lights[3].bounds.center, Vec3(0, 0, 30))) << "the target sphere";
    EXPECT_EQ(lights[3].bounds.radius, 8.0f);
    // For rigs too the index is the place in the whole list, so it goes on after the two point
    // lights and does not start again at zero.
    EXPECT_EQ(lights[3].index, 3u);
}

TEST_F(GraphicsMTRendererScene, SunFromTheAmbianceManager)
{
    LightTheDay();
    Ambiance().SetLightModifier(AmbianceManager::Outdoor, Color(0.5f, 0.5f, 0.25f));
    auto scene = NewScene(m_region);
    // A light already in the scene shows that the sun is put in front of it and not appended.
    scene->AddLight(PointLight(m_region, Vec3(0, 0, 30), 5), false);
    m_renderer->AddSceneLight(*scene, m_region);
    ASSERT_EQ(scene->GetLights().size(), 2u);
    GraphicsLight const& sun = scene->GetLights()[0];
    EXPECT_EQ(sun.GetType(), GraphicsLight::LIGHT_DIRECTIONAL) << "the sun leads";
    EXPECT_EQ(sun.GetColor(), Color(0.5f, 0.5f, 0.25f, 1.0f));
    // The linear colour is the plain one raised to 2.2, so blue goes from 0.25 to about 0.047.
    EXPECT_FLOAT_EQ(sun.GetLinearColor().b, std::pow(0.25f, 2.2f));
    EXPECT_EQ(sun.GetObjectToWorldCoords().GetRegion(), m_region);
    EXPECT_TRUE(Near(sun.GetObjectToWorldCoords().GetZAxis(), Normalize(Vec3(0.3f, -1.0f, 0.2f))));
    EXPECT_TRUE(sun.GetCastsShadows()) << "priority 1 at the default quality";

    struct Case
    {
        Vec3 direction;
        Vec3 up;
    };
    // A light pointing almost straight down is nearly parallel to the y axis, and their cross
    // product would give no usable x axis, so the x axis serves as up instead. The change lies
    // between y = -0.9998 and -0.9999. The last direction has a y of about -0.95 once normalised,
    // yet its raw -3 is past the limit.
    Case const ups[] = {{Vec3(0, -1, 0), Vec3(1, 0, 0)},
                        {Vec3(0, -0.9999f, 0.01f), Vec3(1, 0, 0)},
                        {Vec3(0, -0.9998f, 0.02f), Vec3(0, 1, 0)},
                        {Vec3(0.5f, 0.5f, 0.5f), Vec3(0, 1, 0)},
                        // The test reads the unnormalised direction.
                        {Vec3(0, -3, 1), Vec3(1, 0, 0)}};
    for (Case const& c : ups) {
        SCOPED_TRACE(testing::Message() << c.direction.y);
        Ambiance().SetLightDirection(AmbianceManager::Outdoor, c.direction);
        scene->Release();
        m_renderer->AddSceneLight(*scene, m_region);
        ASSERT_EQ(scene->GetLights().size(), 1u);
        WorldCoords const& frame = scene->GetLights()[0].GetObjectToWorldCoords();
        // For straight down this is the cross product of (1, 0, 0) and (0, -1, 0), which is (0, 0,
        // -1). With the y axis as up it would be the zero vector.
        EXPECT_TRUE(Near(frame.GetXAxis(), Normalize(Cross(c.up, Normalize(c.direction)))));
        EXPECT_EQ(frame.GetOrigin().GetRegionPosition(), Vec3());
    }

    // No direction, or a colour too dim, adds nothing.
    Ambiance().SetLightDirection(AmbianceManager::Outdoor, Vec3());
    scene->Release();
    m_renderer->AddSceneLight(*scene, m_region);
    EXPECT_TRUE(scene->GetLights().empty());
    // Puts the direction back first, so that the dim colour is the one thing left that can hold
    // the sun back.
    LightTheDay();
    Ambiance().SetLightModifier(AmbianceManager::Outdoor, Color(0.03f, 0.03f, 0.03f));
    m_renderer->AddSceneLight(*scene, m_region);
    EXPECT_TRUE(scene->GetLights().empty());
}

TEST_F(GraphicsMTRendererScene, NoSunUnderground)
{
    LightTheDay();
    GiveLevel(m_region, true);
    auto scene = NewScene(m_region);
    m_renderer->AddSceneLight(*scene, m_region);
    EXPECT_TRUE(scene->GetLights().empty());

    Region* const above = AddRegion("above", IntVec3(1024, 0, 0));
    GiveLevel(above);
    // The scene is the same one, with its camera in the underground region. The region passed in
    // decides about the sun, not the one the camera is in.
    m_renderer->AddSceneLight(*scene, above);
    EXPECT_EQ(scene->GetLights().size(), 1u);
}

TEST_F(GraphicsMTRendererScene, BuildSceneGathersTheRegionsInView)
{
    LightTheDay();
    Region* const ahead = AddRegion("ahead", IntVec3(0, 0, 1024));
    Region* const behind = AddRegion("behind", IntVec3(0, 0, -1024));
    GiveLevel(m_region);
    GiveLevel(ahead);
    GiveLevel(behind);
    ScenePiece* const near = PlacePiece(m_region, Vec3(0, 0, 20));
    // At z = -300 in a region 1024 ahead, the piece is 724 from the camera and inside its far
    // plane of 2000.
    ScenePiece* const far = PlacePiece(ahead, Vec3(10, 0, -300));
    ScenePiece* const hidden = PlacePiece(behind, Vec3(0, 0, 0));
    // Gives this piece a light of its own, which is why the scene below is expected to hold two
    // lights, the sun and this one.
    far->lightColor = Color(1, 0.5f, 0.5f);
    ASSERT_NE(near, nullptr);

    auto scene = NewScene(m_region, RENDER_FLAG_DEFAULT, FarCamera());
    mem::vector<Region*> regions;
    m_renderer->BuildScene(false, nullptr, *scene, regions);
    EXPECT_EQ(scene->GetState(), GraphicsScene::STATE_READY);
    EXPECT_NE(std::find(regions.begin(), regions.end(), ahead), regions.end());
    EXPECT_EQ(std::find(regions.begin(), regions.end(), behind), regions.end());
    // Exactly one entry, so a piece must not be added again however the search comes upon it.
    EXPECT_EQ(CountEntriesOf(*scene, &near->renderable), 1u);
    EXPECT_EQ(CountEntriesOf(*scene, &far->renderable), 1u);
    EXPECT_EQ(CountEntriesOf(*scene, &hidden->renderable), 0u);
    EXPECT_TRUE(near->lastFrustumGiven);
    for (RenderableEntry const& entry : scene->GetRenderables())
        if (entry.renderable == &far->renderable) {
            EXPECT_TRUE(Near(entry.bounds.center, Vec3(10, 0, 724)));
        }
    ASSERT_EQ(scene->GetLights().size(), 2u);
    EXPECT_EQ(scene->GetLights()[0].GetType(), GraphicsLight::LIGHT_DIRECTIONAL);
    // The light keeps the region it was made in. It is carried into the scene's frame later, when
    // the lights are set up.
    EXPECT_EQ(scene->GetLights()[1].GetObjectToWorldCoords().GetRegion(), ahead);

    // A region added with its contents to a scene of its own brings the
    // same piece at the same place.
    auto single = NewScene(m_region, RENDER_FLAG_DEFAULT, FarCamera());
    single->AddRegion(ahead, true);
    ASSERT_EQ(CountEntriesOf(*single, &far->renderable), 1u);
    EXPECT_EQ(single->GetRegionToSceneCoords(ahead).origin, Vec3(0, 0, 1024));
    // The piece stands at this region's origin, so it would have turned up if contents had been
    // added.
    single->AddRegion(behind, false);
    EXPECT_EQ(CountEntriesOf(*single, &hidden->renderable), 0u) << "a frame only";

    // Without the sun bit, no sun; the contents stay.
    auto plain = NewScene(m_region, RENDER_FLAG_DEFAULT & ~RENDER_FLAG_SUN, FarCamera());
    m_renderer->BuildScene(false, nullptr, *plain, regions);
    // What remains is the light of the far piece, so the flag holds back the sun and leaves other
    // lights alone.
    EXPECT_EQ(plain->GetLights().size(), 1u);
    EXPECT_EQ(CountEntriesOf(*plain, &far->renderable), 1u);
}

TEST_F(GraphicsMTRendererScene, ReflectionPlanesOnlyForAnAbovegroundCameraView)
{
    Region* const ahead = AddRegion("ahead", IntVec3(0, 0, 1024));
    GiveLevel(m_region);
    Level* const level = GiveLevel(ahead);
    // The pointer is kept because the counters in it are the only sign of which calls BuildScene
    // made.
    auto* water = new GAME::Test::CountingWater(ahead);
    level->SetWater(water);

    struct Case
    {
        char const* what;
        GraphicsScene::SceneType type;
        uint32_t flags;
        bool reflections;
        bool underground;
        int planes;
    };
    // The first case meets each condition and the others break one at a time, so a failure names
    // the condition that was missed.
    Case const cases[] = {
        {"camera view", GraphicsScene::SCENE_CAMERA, RENDER_FLAG_DEFAULT, true, false, 1},
        {"reflections off", GraphicsScene::SCENE_CAMERA, RENDER_FLAG_DEFAULT, false, false, 0},
        {"no sun bit", GraphicsScene::SCENE_CAMERA, RENDER_FLAG_DEFAULT & ~RENDER_FLAG_SUN, true, false, 0},
        {"shadow view", GraphicsScene::SCENE_SHADOW, RENDER_FLAG_DEFAULT, true, false, 0},
        {"camera underground", GraphicsScene::SCENE_CAMERA, RENDER_FLAG_DEFAULT, true, true, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Having a grid is what makes the camera's region count as underground. It is set in each
        // round, so that one case does not carry over to the next. The water's own region stays
        // above ground throughout.
        m_region->GetLevelPtr()->SetGrid(c.underground ? new GridBase(m_region) : nullptr);
        // The water lives through all cases, so its counters would otherwise add up.
        water->reflectionCalls = 0;
        water->scenesAdded = 0;
        auto scene = NewScene(m_region, c.flags, FarCamera());
        scene->SetType(c.type);
        m_renderer->SetReflectionsEnabled(c.reflections);
        mem::vector<Region*> regions;
        m_renderer->BuildScene(false, nullptr, *scene, regions);
        EXPECT_EQ(water->reflectionCalls, c.planes);
        EXPECT_EQ(water->scenesAdded, 1) << "the water is drawn either way";
        if (c.planes > 0) {
            EXPECT_EQ(water->lastRegion, ahead);
        }
    }
}

// An entity filter that keeps every entity but one.
class AllBut : public FilterFunction<Entity>
{
public:
    explicit AllBut(Entity const* left) : m_left(left) {}
    // True keeps the entity. The comparison is by address, so the entity left out is never read.
    bool operator()(Entity const* entity) const override { return entity != m_left; }

private:
    Entity const* m_left;
};

TEST_F(GraphicsMTRendererScene, LevelsApplyTheRenderFilterViewerAndDetailObjects)
{
    Level* const level = GiveLevel(m_region);
    ScenePiece* const kept = PlacePiece(m_region, Vec3(0, 0, 20));
    ScenePiece* const filtered = PlacePiece(m_region, Vec3(3, 0, 20));
    // The decal set stands for the detail objects of a level. It lies ahead of the camera, so that
    // only the option can keep it out of the scene.
    level->GetDecalSet().AddDecal(nullptr, Coords::Translation(Vec3(0, 0, 30)), 0);
    Camera const camera = FarCamera();
    // Taken from the same camera as the scene, so both pieces lie inside the viewer's frustum and
    // can be asked about their transparency.
    WorldFrustum const viewer(m_region, camera.GetFrustum(GetViewport()));

    AllBut filter(filtered);
    struct Case
    {
        bool filterOn;
        bool detailObjects;
        bool withViewer;
    };
    Case const cases[] = {{false, true, false}, {true, true, true}, {true, false, false}, {false, false, true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "filter " << c.filterOn << " detail " << c.detailObjects << " viewer "
                                        << c.withViewer);
        GetEngine().SetEntityRenderFilter(c.filterOn ? &filter : nullptr);
        GetOptions().SetBool(Options::detailObjects, c.detailObjects);
        kept->transparencyCalls = filtered->transparencyCalls = 0;
        auto scene = NewScene(m_region, RENDER_FLAG_DEFAULT, camera);
        mem::vector<Region*> regions;
        m_renderer->BuildScene(false, c.withViewer ? &viewer : nullptr, *scene, regions);
        EXPECT_EQ(CountEntriesOf(*scene, &kept->renderable), 1u);
        EXPECT_EQ(CountEntriesOf(*scene, &filtered->renderable), c.filterOn ? 0u : 1u);
        EXPECT_EQ(CountEntriesOf(*scene, &level->GetDecalSet()), c.detailObjects ? 1u : 0u);
        // Transparency is asked for only when there is a viewer. A filtered piece is not asked
        // even then, so the filter has to run before that step.
        EXPECT_EQ(kept->transparencyCalls, c.withViewer ? 1 : 0);
        EXPECT_EQ(filtered->transparencyCalls, c.withViewer && !c.filterOn ? 1 : 0);
    }
    // The filter is a local object, and the engine would be left with a pointer to it once the
    // test returns.
    GetEngine().SetEntityRenderFilter(nullptr);
}

TEST_F(GraphicsMTRendererScene, TheSkyBoxDrawsInItsOwnMainViewOnly)
{
    Region* const other = AddRegion("other", IntVec3(0, 0, 1024));
    GiveLevel(m_region);
    GiveLevel(other);
    GAME::Test::ArzWriter records(true);
    records.AddRecord("records/sky/dome.dbr").String("mesh", {"meshes/sky/dome.msh"});
    std::vector<uint8_t> const bytes = records.Build();
    DatabaseArchive archive;
    ASSERT_TRUE(archive.Load(bytes.data(), static_cast<uint32_t>(bytes.size())));
    // The record is looked up while the sky box is being set, so the archive has to be in place
    // for that one call. It is taken out again right after, because it is local to this test.
    GetEngine().SetDatabaseArchive(&archive);
    m_region->SetSkyboxRecord("records/sky/dome.dbr");
    GetEngine().SetDatabaseArchive(nullptr);
    Skybox const* sky = m_region->GetSkybox();
    ASSERT_NE(sky, nullptr);
    // Without a mesh instance there would be no entry to find, and the two cases that expect none
    // would pass for the wrong reason.
    ASSERT_NE(sky->GetMeshInstance(), nullptr);

    struct Case
    {
        char const* what;
        Region* cameraRegion;
        GraphicsScene::SceneType type;
        unsigned added;
    };
    Case const cases[] = {
        {"its own main view", m_region, GraphicsScene::SCENE_CAMERA, 1},
        {"a reflection", m_region, GraphicsScene::SCENE_REFLECTION, 0},
        {"another region's view", other, GraphicsScene::SCENE_CAMERA, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Camera camera = FarCamera();
        // The other region lies 1024 ahead, so a camera there has to look back along -z to have
        // the sky box's region in view.
        camera.SetCoords(Coords::LookAt(Vec3(), Vec3(0, 0, c.cameraRegion == other ? -1.0f : 1.0f), Vec3(0, 1, 0)));
        auto scene = NewScene(c.cameraRegion, RENDER_FLAG_DEFAULT, camera);
        scene->SetType(c.type);
        mem::vector<Region*> regions;
        m_renderer->BuildScene(false, nullptr, *scene, regions);
        // The region is in view in all three cases, so a missing sky box comes from the rule under
        // test and not from culling.
        ASSERT_NE(std::find(regions.begin(), regions.end(), m_region), regions.end());
        EXPECT_EQ(CountEntriesOf(*scene, sky->GetMeshInstance()), c.added);
    }
}

} // namespace
} // namespace GAME
