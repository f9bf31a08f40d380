/*
 * Exercises the light classes and the light rig through what they submit to a GraphicsScene. Most
 * tests build a light from text fields, step it with UpdateSelf in milliseconds, then call
 * AddToScene and inspect the resulting GraphicsLight entries. The object manager, the editor
 * filter and the engine's ambiance are shared state, so the fixture resets the manager around each
 * of its tests, and the picking test clears the filter itself. Random behaviour is checked by
 * ranges, or pinned by giving equal minimum and maximum values.
 */
#include "effects/Light.h"
#include "effects/LightRig.h"

#include "core/Frustum.h"
#include "core/ObjectManager.h"
#include "core/Intersection.h"
#include "core/Rand.h"
#include "core/Ray.h"
#include "core/WorldCoords.h"
#include "core/WorldVec3.h"
#include "environment/AmbianceManager.h"
#include "physics/PhysicsSurface.h"
#include "scene/GraphicsLight.h"
#include "scene/GraphicsScene.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TextRecordTable.h"
#include "world/EditorFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace GAME::Test {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

class LightTest : public ::testing::Test
{
protected:
    // The engine member is already constructed when this runs. Dropping the object manager gives
    // the test a fresh one on the next Get(), and the fixed seed makes the random spans repeat
    // from run to run.
    void SetUp() override
    {
        ObjectManager::Destroy();
        SeedRand(7);
    }
    void TearDown() override
    {
        // DestroyObjectEx can leave objects pending, so they are flushed while both the manager
        // and the engine still exist.
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Destroy();
    }

    // A light of the class loaded from the fields.
    template <class T> T* Make(char const* className, Fields const& fields)
    {
        // Gives null when the created object is not a T, so callers assert on the result before
        // using it. The caller also has to destroy the light.
        auto* light = RegistryCast<T>(ObjectManager::Get()->CreateObject(className));
        if (light == nullptr)
            return nullptr;
        TextRecordWriter writer;
        for (auto const& [name, value] : fields)
            writer.Field(name, value);
        // Both writer and table end with this call, so the light can rely on their contents only
        // during Load.
        TextRecordTable const table(writer);
        light->Load(table.Table());
        return light;
    }

    // As a fixture member it outlives TearDown, which lets objects be destroyed with an engine
    // still present.
    RecordingEngine m_engine;
};

TEST_F(LightTest, TheClassesAreRegisteredUnderLight)
{
    for (char const* name : {"Light", "DayNightLight", "FlickerLight", "FireLight", "PulseLight", "NightLight"}) {
        Object* object = ObjectManager::Get()->CreateObject(name);
        // An ASSERT, because the next line dereferences the object.
        ASSERT_NE(RegistryCast<Light>(object), nullptr) << name;
        EXPECT_STREQ(object->GetRTTIClassInfo().GetName(), name);
        ObjectManager::Get()->DestroyObjectEx(object, __FILE__, __LINE__);
    }
    EXPECT_EQ(FireLight::GetStaticClassInfo().GetParent(), &Light::GetStaticClassInfo());
    // Emitter lights cannot be made by name; their own test constructs one directly.
    EXPECT_EQ(ObjectManager::Get()->CreateObject("EmitterLight"), nullptr) << "not registered";
}

TEST_F(LightTest, SubmissionColourFrustumAndFlags)
{
    Light* light = Make<Light>("Light", {{"color.r", "1"}, {"color.g", "0.5"}, {"color.b", "0.25"}});
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetRadius(), 0.0f) << "no radius key";
    // Intensity is clamped to 0..1: 1.5 reads back as 1 and -1 as 0. It is put back to 1 before
    // the light is submitted.
    light->SetIntensity(1.5f);
    EXPECT_EQ(light->GetIntensity(), 1.0f);
    light->SetIntensity(-1.0f);
    EXPECT_EQ(light->GetIntensity(), 0.0f);
    light->SetIntensity(1.0f);

    GraphicsScene scene(nullptr);
    light->AddToScene(scene, nullptr);
    ASSERT_EQ(scene.GetLights().size(), 1u) << "a light without radius is still submitted";
    GraphicsLight const& submitted = scene.GetLights()[0];
    EXPECT_EQ(submitted.GetType(), GraphicsLight::LIGHT_POINT);
    EXPECT_EQ(submitted.GetId(), light->GetObjectId());
    // The scene receives the colour in linear space with a 2.2 exponent, so a green of 0.5 arrives
    // as about 0.218.
    EXPECT_FLOAT_EQ(submitted.GetLinearColor().g, std::pow(0.5f, 2.2f));
    EXPECT_EQ(submitted.GetColor().a, 1.0f);
    EXPECT_TRUE(submitted.GetCastsSpecular());
    EXPECT_FALSE(submitted.GetCastsShadows()) << "priority 0";

    // Frustums: none holds everything, one without planes nothing, a plane
    // with the sphere wholly behind it excludes the light.
    light->SetRadius(2.0f);
    Frustum empty;
    Frustum behind;
    // A point is inside when normal · point + d >= 0. The light sits at the origin with radius 2:
    // here its distance is -5, beyond the radius, so it is culled. At -1.5 in the next frustum
    // part of the sphere still reaches across, so it stays.
    behind.AddPlane(Plane(Vec3(1.0f, 0.0f, 0.0f), -5.0f));
    Frustum touching;
    touching.AddPlane(Plane(Vec3(1.0f, 0.0f, 0.0f), -1.5f));
    struct Case
    {
        Frustum const* frustum;
        size_t submitted;
    };
    for (Case const c : {Case{nullptr, 1}, Case{&empty, 0}, Case{&behind, 0}, Case{&touching, 1}}) {
        // A new scene for each case keeps the counts from adding up.
        GraphicsScene each(nullptr);
        light->AddToScene(each, c.frustum);
        EXPECT_EQ(each.GetLights().size(), c.submitted);
    }

    // Shadows by priority at the default (medium) quality; simple mode has
    // neither shadows nor specular; a disabled light is not submitted.
    struct Flags
    {
        int priority;
        bool simple;
        bool shadows;
        bool specular;
    };
    // Priority 2 still casts shadows at medium quality and 3 does not. The last case uses priority
    // 1, so its missing shadows come from simple mode and not from the priority.
    for (Flags const f : {Flags{2, false, true, true}, Flags{3, false, false, true}, Flags{1, true, false, false}}) {
        light->SetShadowPriority(f.priority);
        light->SetSimpleMode(f.simple);
        GraphicsScene each(nullptr);
        light->AddToScene(each, nullptr);
        ASSERT_EQ(each.GetLights().size(), 1u);
        EXPECT_EQ(each.GetLights()[0].GetCastsShadows(), f.shadows) << f.priority;
        EXPECT_EQ(each.GetLights()[0].GetCastsSpecular(), f.specular) << f.priority;
    }
    light->Disable();
    GraphicsScene none(nullptr);
    light->AddToScene(none, nullptr);
    EXPECT_TRUE(none.GetLights().empty());
    ObjectManager::Get()->DestroyObjectEx(light, __FILE__, __LINE__);
}

TEST_F(LightTest, FlickerSpans)
{
    // The keys pair up by prefix, not by suffix: minOff to minOn (0.1 to 0.2 s) bounds the dark
    // span, and maxOff to maxOn (1 to 3 s) bounds the lit one. The countdown is in milliseconds.
    auto* light = Make<FlickerLight>(
        "FlickerLight",
        {{"color.r", "1"}, {"radius", "4"}, {"minOff", "0.1"}, {"minOn", "0.2"}, {"maxOff", "1.0"}, {"maxOn", "3.0"}});
    ASSERT_NE(light, nullptr);
    EXPECT_FALSE(light->IsLit());
    light->UpdateSelf(0);
    // Each turn ends in the opposite state, so twenty turns check ten lit and ten dark spans,
    // whichever comes first.
    for (int flip = 0; flip < 20; ++flip) {
        int const span = light->GetCountdown();
        if (light->IsLit()) {
            EXPECT_GE(span, 1000);
            EXPECT_LE(span, 3000);
        } else {
            EXPECT_GE(span, 100);
            EXPECT_LE(span, 200);
        }
        GraphicsScene scene(nullptr);
        light->AddToScene(scene, nullptr);
        EXPECT_EQ(scene.GetLights().size(), light->IsLit() ? 1u : 0u);
        bool const wasLit = light->IsLit();
        // Probes the exact boundary: a span of 150 must hold after 149 ms and flip on the next
        // one. The step can be as long as 2999 ms, so the 100 ms cap on motion must not reach the
        // countdown.
        light->UpdateSelf(span - 1);
        EXPECT_EQ(light->IsLit(), wasLit) << "not yet";
        light->UpdateSelf(1);
        EXPECT_NE(light->IsLit(), wasLit);
    }
    ObjectManager::Get()->DestroyObjectEx(light, __FILE__, __LINE__);
}

TEST_F(LightTest, MotionStepsAreCappedAt100Ms)
{
    auto* pulse = Make<PulseLight>("PulseLight", {{"minRadius", "1"},
                                                  {"maxRadius", "10"},
                                                  {"expandSpeed", "2"},
                                                  {"firstColor.r", "1"},
                                                  {"secondColor.g", "1"},
                                                  {"colorPeriod", "3"}});
    ASSERT_NE(pulse, nullptr);
    EXPECT_EQ(pulse->GetRadius(), 1.0f);
    pulse->UpdateSelf(250);
    // 1 + 2 x 0.1 = 1.2; the full 250 ms would have given 1.5.
    EXPECT_NEAR(pulse->GetRadius(), 1.2f, 1e-5f) << "expandSpeed x 0.1";

    // Equal minimum and maximum values leave nothing to chance: the flicker offset is always 0.25,
    // so red becomes 0.5 + 0.25 = 0.75.
    auto* fire = Make<FireLight>("FireLight", {{"color.r", "0.5"},
                                               {"minRadius", "3"},
                                               {"maxRadius", "3"},
                                               {"expandSpeed", "1"},
                                               {"flickerMin", "0.25"},
                                               {"flickerMax", "0.25"},
                                               {"maxOff", "1"},
                                               {"maxOn", "1"}});
    ASSERT_NE(fire, nullptr);
    EXPECT_EQ(fire->GetRadius(), 3.0f);
    fire->UpdateSelf(250);
    EXPECT_TRUE(fire->IsLit());
    EXPECT_NEAR(fire->GetColor().r, 0.75f, 1e-6f) << "the flickered colour first";
    // One step may carry the radius past maxRadius: 3 + 1 x 0.1 = 3.1, not held at 3.
    EXPECT_NEAR(fire->GetRadius(), 3.1f, 1e-5f);
    ObjectManager::Get()->DestroyObjectEx(pulse, __FILE__, __LINE__);
    ObjectManager::Get()->DestroyObjectEx(fire, __FILE__, __LINE__);
}

TEST_F(LightTest, EditorPickingAndFilter)
{
    Light* light = Make<Light>("Light", {{"radius", "2"}, {"color.r", "1"}});
    ASSERT_NE(light, nullptr);
    light->InitialUpdate();
    EXPECT_FALSE(EditorFilter::HasInstance()) << "outside the editor nothing registers";
    Ray const ray(Vec3(-10.0f, 0.0f, 0.0f), Vec3(1.0f, 0.0f, 0.0f));
    Intersection hit;
    light->GetIntersection(ray, hit, static_cast<PhysicsSurface>(1), true);
    // An infinite distance stands for no hit.
    EXPECT_TRUE(std::isinf(hit.distance)) << "only the editor picks lights";

    // The mode has to be set before InitialUpdate, which registers the light with the filter only
    // while the editor is on.
    m_engine.SetEditorMode(true);
    light->InitialUpdate();
    ASSERT_TRUE(EditorFilter::HasInstance());
    EXPECT_TRUE(EditorFilter::Get()->IsRegistered(light->GetObjectId()));
    struct Case
    {
        Ray ray;
        uint32_t surface;
        float distance;
    };
    float const inf = std::numeric_limits<float>::infinity();
    // The sphere has radius 2 around the origin, so a ray from x = -10 enters at x = -2, a
    // distance of 8. Surface 0 misses along the very same ray, and the ray at y = 3 passes outside
    // the radius.
    Case const cases[] = {
        {ray, 1, 8.0f},
        {ray, 0, inf},
        {Ray(Vec3(10.0f, 0.0f, 0.0f), Vec3(1.0f, 0.0f, 0.0f)), 1, inf},  // pointing away
        {Ray(Vec3(0.5f, 0.0f, 0.0f), Vec3(1.0f, 0.0f, 0.0f)), 1, 0.0f},  // from inside
        {Ray(Vec3(-10.0f, 3.0f, 0.0f), Vec3(1.0f, 0.0f, 0.0f)), 1, inf}, // passing by
    };
    for (Case const& c : cases) {
        Intersection each;
        light->GetIntersection(c.ray, each, static_cast<PhysicsSurface>(c.surface), true);
        EXPECT_EQ(each.distance, c.distance) << c.ray.origin.x << "," << c.ray.origin.y << " " << c.surface;
        if (std::isfinite(c.distance)) {
            // A hit reports surface 0 even though the query asked for 1.
            EXPECT_EQ(each.surface, 0u);
        }
    }
    // Taken now because the light must not be touched once it is destroyed.
    uint32_t const id = light->GetObjectId();
    ObjectManager::Get()->DestroyObjectEx(light, __FILE__, __LINE__);
    // Flushes pending destruction first, so the check below sees the light after it has really
    // gone.
    ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    EXPECT_FALSE(EditorFilter::Get()->IsRegistered(id));
    m_engine.SetEditorMode(false);
    // The filter is a singleton that would outlive this test, and the check near the top expects
    // none to exist.
    EditorFilter::Destroy();
}

TEST_F(LightTest, EmitterLightStandsWhereTheEmitterPutsIt)
{
    // Lives on the stack, outside the object manager, so it needs no DestroyObjectEx and is
    // submitted with the default id.
    EmitterLight light;
    light.SetRadius(3.0f);
    light.SetColor(Color(0.5f, 0.5f, 0.5f));
    light.SetShadowPriority(2);
    light.SetPosition(WorldVec3(nullptr, Vec3(40.0f, 0.0f, 0.0f)));
    Frustum nearOrigin;
    nearOrigin.AddPlane(Plane(Vec3(-1.0f, 0.0f, 0.0f), 10.0f)); // x <= 10
    GraphicsScene culled(nullptr);
    // The light is at x = 40, so its distance to the plane is -40 + 10 = -30, far beyond its
    // radius of 3.
    light.AddToScene(culled, &nearOrigin);
    EXPECT_TRUE(culled.GetLights().empty());
    GraphicsScene scene(nullptr);
    light.AddToScene(scene, nullptr);
    ASSERT_EQ(scene.GetLights().size(), 1u);
    GraphicsLight const& submitted = scene.GetLights()[0];
    EXPECT_EQ(submitted.GetObjectToWorldCoords().GetRegionCoords().origin, Vec3(40.0f, 0.0f, 0.0f));
    EXPECT_TRUE(submitted.GetCastsSpecular());
    EXPECT_TRUE(submitted.GetCastsShadows());
    EXPECT_EQ(submitted.GetId(), GraphicsLight().GetId()) << "the default identity";
    // The class info is that of Light, so the runtime name does not tell an emitter light apart.
    EXPECT_STREQ(light.GetRTTIClassInfo().GetName(), "Light");
}

TEST_F(LightTest, NightAndDayNightLightsFollowTheAmbiance)
{
    auto* night = Make<NightLight>("NightLight", {{"radius", "5"}, {"color.b", "1"}});
    auto* dayNight = Make<DayNightLight>(
        "DayNightLight", {{"dayColor.r", "1"}, {"nightColor.b", "1"}, {"radius", "6"}, {"shadowPriority", "1"}});
    ASSERT_NE(night, nullptr);
    ASSERT_NE(dayNight, nullptr);
    EXPECT_EQ(dayNight->GetRadius(), 6.0f);
    EXPECT_EQ(dayNight->GetShadowPriority(), 1);
    // Starts from 0 so that the 1 expected below can only come from UpdateSelf, which gets there
    // in a single 16 ms step.
    night->SetIntensity(0.0f);
    // After a reset both environments have the full night-light scale.
    night->UpdateSelf(16);
    dayNight->UpdateSelf(16);
    EXPECT_EQ(night->GetIntensity(), 1.0f);
    EXPECT_EQ(night->GetShadowIntensity(), m_engine.GetAmbianceManager()->GetShadowIntensity());
    // At full night scale the colour is purely nightColor, with nothing left of the red dayColor.
    EXPECT_EQ(dayNight->GetColor().b, 1.0f);
    EXPECT_EQ(dayNight->GetColor().r, 0.0f);
    ObjectManager::Get()->DestroyObjectEx(night, __FILE__, __LINE__);
    ObjectManager::Get()->DestroyObjectEx(dayNight, __FILE__, __LINE__);
}

// A plain TEST, so neither the fixture's engine nor its object manager reset applies here.
TEST(LightRig, OnlyLightsWithARadiusCount)
{
    TextRecordWriter writer;
    // Only the first slot survives. The second has a colour but radius 0, and the third's 0.00005
    // is small enough to count as none.
    writer.Field("radius1", "2")
        .Field("position1.x", "1")
        .Field("position1.z", "-2")
        .Field("color1.g", "0.5")
        .Field("radius2", "0")
        .Field("color2.r", "1")
        .Field("radius3", "0.00005")
        .Field("cameraRelative", "1");
    TextRecordTable const table(writer);
    LightRig rig(table.Table());
    ASSERT_EQ(rig.GetLights().size(), 1u);
    EXPECT_EQ(rig.GetLights()[0].radius, 2.0f);
    EXPECT_EQ(rig.GetLights()[0].offset, Vec3(1.0f, 0.0f, -2.0f));
    // Channels without a field load as 0, while alpha defaults to 1.
    EXPECT_EQ(rig.GetLights()[0].color, Color(0.0f, 0.5f, 0.0f, 1.0f));
    EXPECT_TRUE(rig.IsCameraRelative());
    EXPECT_TRUE(rig.ShouldRender());

    GraphicsScene scene(nullptr);
    // The group is assigned before the rig is added to the scene; a group of 0 would mean none was
    // given.
    rig.AssignLightGroup(scene);
    EXPECT_NE(rig.GetLightGroup(), 0u);
    rig.AddToScene(scene, WorldCoords(), {});
    EXPECT_TRUE(scene.GetLights().empty()) << "no renderables, nothing to light";
    rig.Clear();
    EXPECT_FALSE(rig.ShouldRender());
}

} // namespace
} // namespace GAME::Test
