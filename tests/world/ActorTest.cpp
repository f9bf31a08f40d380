/*
 * Tests actors built from database records: how record keys become settings, which map markers an
 * actor yields, when it animates, which scenes take it, and how its state survives saving and
 * loading. A test writes its records first and then makes actors from them by record name. Where
 * position, region or terrain matters, the actor is placed in the fixture's world before it is
 * exercised. Results are read back from the actor, its mesh instance, the event bus or the saved
 * bytes. The engine, region and level come from the fixture, so a test that changes the network
 * role puts it back before going on.
 */
#include "world/Actor.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/EventManager.h"
#include "effects/EffectEntity.h"
#include "environment/Terrain.h"
#include "scene/AnimChannel.h"
#include "scene/GraphicsScene.h"
#include "tests/support/LevelFixture.h"
#include "tests/world/ActorFixture.h"
#include "world/CameraShakeEvent.h"
#include "world/MinimapGameNugget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace GAME::Test {
namespace {

class ActorTest : public ActorFixture
{
protected:
    // One record for each list of fields ("records/case<i>.dbr"), each made
    // into an actor.
    std::vector<TestActor*> ActorsOf(std::vector<std::function<void(ArzRecord&)>> const& fields)
    {
        // The records are written in a single pass before the first actor is made, since NewActor
        // looks them up by name. Index i ties a field list to its record and to its place in the
        // returned vector.
        Records([&](ArzWriter& writer) {
            for (size_t i = 0; i < fields.size(); ++i)
                fields[i](writer.AddRecord(CaseRecord(i), "TestActor").String("Class", {"TestActor"}));
        });
        std::vector<TestActor*> actors;
        for (size_t i = 0; i < fields.size(); ++i)
            actors.push_back(NewActor(CaseRecord(i)));
        return actors;
    }
    // The writer and NewActor both take the name from here, so they cannot drift apart: index 3
    // gives "records/case3.dbr" on both sides.
    static std::string CaseRecord(size_t i) { return "records/case" + std::to_string(i) + ".dbr"; }
};

// Receives the camera shakes of the bus.
class ShakeReceiver : public EventHandlerInterface
{
public:
    ShakeReceiver() { EventManager::Get()->Register(CameraShakeEvent::kKind, this); }
    // Receivers live on a test's stack, so the bus must drop its pointer before the object goes
    // out of scope.
    ~ShakeReceiver() override { EventManager::Get()->UnRegister(CameraShakeEvent::kKind, this); }
    void HandleEvent(GameEvent const* event) override
    {
        // The cast is unchecked and holds because the receiver registers for the camera shake kind
        // alone. The event is copied, so the list does not depend on how long the sender keeps it.
        shakes.push_back(*static_cast<CameraShakeEvent const*>(event));
    }
    char const* GetHandlerTypeName() const override { return "ShakeReceiver"; }

    std::vector<CameraShakeEvent> shakes;
};

// Runs in two passes over one table: the field writers of the cases go into records and become
// actors together, then each actor meets the check of its own case. To add a key, add a row with
// its writer and its check.
TEST_F(ActorTest, RecordKeysTakeTheirDefaultsFallbacksAndClamps)
{
    struct Case
    {
        char const* name;
        std::function<void(ArzRecord&)> fields;
        // Takes the actor by non-const reference because one case scales it before it looks.
        std::function<void(TestActor&)> check;
    };
    // Reads the x half extent of the mesh instance's box. One axis is enough here, as the unloaded
    // box is given by a single number.
    auto const objectHalf = [](TestActor& actor) {
        return actor.GetMeshInstance()->GetObjectSpaceBoundingBox().half.x;
    };
    // The checks that use objectHalf capture it by reference, which works because the table and
    // the lambda share the test's scope.
    Case const cases[] = {
        {"defaults", [](ArzRecord&) {},
         [&](TestActor& actor) {
             EXPECT_EQ(actor.GetTransparencyMode(), 0u);
             EXPECT_FLOAT_EQ(actor.GetMaxTransparency(), 0.5f);
             EXPECT_TRUE(actor.GetCastsShadows());
             EXPECT_FLOAT_EQ(actor.GetExtents(), 1.0f);
             EXPECT_FLOAT_EQ(actor.GetHeight(), 1.0f);
             EXPECT_FLOAT_EQ(actor.GetPhysicsMass(), 1.0f);
             EXPECT_FLOAT_EQ(actor.GetPhysicsFriction(), 1.0f);
             EXPECT_FLOAT_EQ(actor.GetPhysicsRestitution(), 0.0f);
             EXPECT_EQ(actor.GetCollisionShape(), PHYSICS_SHAPE_BOX);
             EXPECT_EQ(actor.GetMapNuggetType(), -1);
             EXPECT_EQ(actor.GetBaseScale(), Vec3(1, 1, 1));
             EXPECT_FALSE(actor.IsDescriptionVisible());
             // The engine's default bias, and an unloaded box of half extent 10.
             EXPECT_FLOAT_EQ(actor.GetMeshInstance()->GetShadowBias(), -0.003f);
             EXPECT_FLOAT_EQ(objectHalf(actor), 10.0f);
         }},
        {"exactly Instant",
         [](ArzRecord& r) { r.Bool("allowTransparency", {true}).String("transparencyMode", {"Instant"}); },
         [](TestActor& actor) { EXPECT_EQ(actor.GetTransparencyMode(), 1u); }},
        {"begins with Instant",
         [](ArzRecord& r) { r.Bool("allowTransparency", {true}).String("transparencyMode", {"Instantly"}); },
         [](TestActor& actor) { EXPECT_EQ(actor.GetTransparencyMode(), 2u); }},
        {"transparency not allowed",
         [](ArzRecord& r) { r.Bool("allowTransparency", {false}).String("transparencyMode", {"Instant"}); },
         [](TestActor& actor) { EXPECT_EQ(actor.GetTransparencyMode(), 0u); }},
        {"max transparency above 1", [](ArzRecord& r) { r.Float("maxTransparency", {1.7f}); },
         [](TestActor& actor) { EXPECT_FLOAT_EQ(actor.GetMaxTransparency(), 1.0f); }},
        {"max transparency below 0", [](ArzRecord& r) { r.Float("maxTransparency", {-0.2f}); },
         [](TestActor& actor) { EXPECT_FLOAT_EQ(actor.GetMaxTransparency(), 0.0f); }},
        {"unloaded extent 0", [](ArzRecord& r) { r.Float("unloadedBoundingBoxExtents", {0.0f}); },
         [&](TestActor& actor) { EXPECT_FLOAT_EQ(objectHalf(actor), 10.0f); }},
        {"unloaded extent negative", [](ArzRecord& r) { r.Float("unloadedBoundingBoxExtents", {-3.0f}); },
         [&](TestActor& actor) { EXPECT_FLOAT_EQ(objectHalf(actor), 10.0f); }},
        {"unloaded extent 4 at scale 2",
         [](ArzRecord& r) { r.Float("unloadedBoundingBoxExtents", {4.0f}).Float("scale", {2.0f}); },
         [&](TestActor& actor) {
             // The record's scale is part of the object space box: an extent of 4 at scale 2 gives
             // 8.
             EXPECT_FLOAT_EQ(objectHalf(actor), 8.0f);
             EXPECT_EQ(actor.GetBaseScale(), Vec3(2, 2, 2));
             // The mesh instance must carry the same scale as the actor, or the drawn size and the
             // box would disagree.
             EXPECT_EQ(actor.GetMeshInstance()->GetScale(), Vec3(2, 2, 2));
         }},
        {"small shadow bias", [](ArzRecord& r) { r.Float("shadowBias", {0.0001f}); },
         [](TestActor& actor) { EXPECT_FLOAT_EQ(actor.GetMeshInstance()->GetShadowBias(), 0.0001f); }},
        {"capsule", [](ArzRecord& r) { r.String("collisionShape", {"Capsule"}); },
         [](TestActor& actor) { EXPECT_EQ(actor.GetCollisionShape(), PHYSICS_SHAPE_CAPSULE); }},
        {"shape names are exact", [](ArzRecord& r) { r.String("collisionShape", {"sphere"}); },
         [](TestActor& actor) { EXPECT_EQ(actor.GetCollisionShape(), PHYSICS_SHAPE_BOX); }},
        {"description", [](ArzRecord& r) { r.String("description", {"tagSign"}); },
         [](TestActor& actor) {
             EXPECT_EQ(actor.GetDescriptionTag(), "tagSign");
             EXPECT_TRUE(actor.IsDescriptionVisible());
         }},
        {"no shadows", [](ArzRecord& r) { r.Bool("castsShadows", {false}); },
         [](TestActor& actor) {
             EXPECT_FALSE(actor.GetCastsShadows());
             // The setting is checked on the mesh instance too, because the actor has to pass it
             // on.
             EXPECT_FALSE(actor.GetMeshInstance()->GetCastsShadows(0));
         }},
        {"height at a stretched scale", [](ArzRecord& r) { r.Float("actorHeight", {2.0f}); },
         [](TestActor& actor) {
             // Stretches y alone, so the expected height shows which axis counts: 2.0 from the
             // record times 3 gives 6, while x or z would leave it at 2.
             actor.SetScale(Vec3(1, 3, 1));
             EXPECT_FLOAT_EQ(actor.GetHeight(), 6.0f);
             EXPECT_EQ(actor.GetCurrentScale(), Vec3(1, 3, 1));
         }},
        {"texture lists",
         [](ArzRecord& r) {
             r.String("baseTextures", {"a.tex", "", "c.tex"}).String("glowTexture", {"g.tex"});
         },
         [](TestActor& actor) {
             // The blank middle entry still counts, which keeps "c.tex" at index 2. Skipping
             // blanks would shift the textures after them.
             EXPECT_EQ(actor.GetBaseTexturesSize(), 3u);
             EXPECT_EQ(actor.GetBaseTextureName(2), "c.tex");
             EXPECT_EQ(actor.GetBaseTextureName(1), "");
             // An index past the end reads as an empty name, the same answer as the blank entry at
             // index 1, so a caller cannot tell the two apart by name and needs the size.
             EXPECT_EQ(actor.GetBaseTextureName(7), "");
             EXPECT_EQ(actor.GetGlowTextureName(), "g.tex");
             EXPECT_EQ(actor.GetBumpTexturesSize(), 0u);
         }},
    };
    // Filled in table order, so that actors[i] below belongs to cases[i].
    std::vector<std::function<void(ArzRecord&)>> fields;
    for (Case const& c : cases)
        fields.push_back(c.fields);
    std::vector<TestActor*> const actors = ActorsOf(fields);
    for (size_t i = 0; i < actors.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // A missing actor ends the whole test here, since the check would dereference it.
        ASSERT_NE(actors[i], nullptr);
        cases[i].check(*actors[i]);
    }
}

// Covers the names that give a marker, those that give none, and the custom type, which depends on
// its bitmap as well. Names match by exact case: "Boss" gives type 17, "boss" gives nothing.
TEST_F(ActorTest, MapMarkersFollowTheTypeTable)
{
    // The texture has to exist on disk before the last case loads it as its custom bitmap.
    WriteTexture("textures/nugget.dds");
    struct Case
    {
        char const* type;
        char const* bitmap;
        // A negative value means that the actor must add no marker; the scale of such a row is not
        // looked at.
        int32_t expected;
        float scale;
    };
    // "Custom" appears twice on purpose: without a bitmap it gives no marker, with one it gives
    // type 14 at scale 0.75 instead of the 1.0 of the named types.
    Case const cases[] = {
        {"Boss", "", 17, 1.0f},
        {"Hero", "", 0, 1.0f},
        {"EndlessDungeonExit", "", 20, 1.0f},
        {"Custom", "", -1, 0.0f},
        {"boss", "", -1, 0.0f},
        {"None", "", -1, 0.0f},
        {"Custom", "textures/nugget.dds", 14, 0.75f},
    };
    // The frame is turned about the y axis so that its Z differs from the world's. A marker that
    // ignored the actor's rotation would then fail the facing check.
    Coords frame = Coords::Rotation(Vec3(0, 1, 0), 0.5f);
    frame.origin = Vec3(20, 1, 30);
    std::vector<std::function<void(ArzRecord&)>> fields;
    for (Case const& c : cases) {
        // Capturing c by reference is sound because it refers to the element of the table, not to
        // a loop copy, and the table outlives the call to ActorsOf.
        fields.push_back([&c](ArzRecord& r) {
            r.String("mapNuggetType", {c.type});
            // An empty bitmap leaves the key out of the record altogether instead of writing an
            // empty string.
            if (*c.bitmap != '\0')
                r.String("mapNuggetCustom", {c.bitmap});
        });
    }
    std::vector<TestActor*> const actors = ActorsOf(fields);
    for (size_t i = 0; i < actors.size(); ++i) {
        Case const& c = cases[i];
        TestActor* actor = actors[i];
        SCOPED_TRACE(std::string(c.type) + " " + c.bitmap);
        ASSERT_NE(actor, nullptr);
        // The marker's position and facing come from the actor's place in the world, so it is
        // added before it is asked for map data.
        ASSERT_TRUE(m_world->AddEntity(actor, WorldCoords(m_region, frame), false));
        // A new list for each actor, as AppendDetailMapData adds to what it is given and the size
        // check expects one entry.
        mem::vector<MinimapGameNugget> nuggets;
        actor->AppendDetailMapData(nuggets);
        if (c.expected < 0) {
            EXPECT_TRUE(nuggets.empty());
            continue;
        }
        ASSERT_EQ(nuggets.size(), 1u);
        EXPECT_EQ(nuggets[0].type, c.expected);
        EXPECT_FLOAT_EQ(nuggets[0].iconScale, c.scale);
        EXPECT_EQ(nuggets[0].position, WorldVec3(m_region, frame.origin));
        EXPECT_EQ(nuggets[0].facing, frame.Z);
        // Compares two conditions: a bitmap is present exactly when the row names one.
        EXPECT_EQ(nuggets[0].customBitmap != nullptr, *c.bitmap != '\0');
        EXPECT_TRUE(nuggets[0].secondText.empty());
    }
}

// Follows two actors of the same record through the same frames, one made without a network role
// and one made while the engine is a server. The server's keeps animating fully, while the other
// drops to the light update once it has gone undrawn long enough.
TEST_F(ActorTest, AnActorOutOfViewForTwoFramesGetsOnlyTheLightUpdate)
{
    Records([](ArzWriter& writer) {
        writer.AddRecord("records/walker.dbr", "TestActor")
            .String("Class", {"TestActor"})
            .String("mesh", {"meshes/box.msh"});
    });
    TestActor* local = NewActor("records/walker.dbr");
    HostConnectionManager server(0);
    // The role is set around this one creation and cleared before the checks, so the differing
    // GetAlwaysAnimate answers show that the choice is made when the actor is created.
    m_engine.SetNetworkRole(&server, false);
    TestActor* onServer = NewActor("records/walker.dbr");
    m_engine.SetNetworkRole(nullptr, false);
    ASSERT_NE(local, nullptr);
    ASSERT_NE(onServer, nullptr);
    EXPECT_FALSE(local->GetAlwaysAnimate());
    EXPECT_TRUE(onServer->GetAlwaysAnimate());
    ASSERT_TRUE(Place(local, Vec3(10, 0, 10)));
    ASSERT_TRUE(Place(onServer, Vec3(20, 0, 10)));

    // Whether an update adjusted the pose, as only the full update does.
    auto const fullUpdate = [](TestActor* actor) {
        // Compares the counter before and after, so the result does not depend on what earlier
        // updates added to it.
        int const before = actor->tweaks;
        actor->Update(16);
        return actor->tweaks > before;
    };
    // The first update counts as drawn: the initial update stamps the frame.
    EXPECT_TRUE(fullUpdate(local));
    EXPECT_TRUE(fullUpdate(onServer));
    // One frame later it is still fresh.
    m_engine.Update(nullptr, nullptr, false, nullptr);
    EXPECT_TRUE(fullUpdate(local));
    m_engine.Update(nullptr, nullptr, false, nullptr);
    // Two engine updates have now passed since the frame was stamped. The full update one frame
    // ago did not renew the stamp, or this one would still be full.
    EXPECT_FALSE(fullUpdate(local));
    // Same age and equally undrawn, but an actor that always animates is not held back by the
    // frame check.
    EXPECT_TRUE(fullUpdate(onServer));
    // A fast update always animates fully.
    int const before = local->tweaks;
    local->FastUpdate(16);
    // The light update was in force just above with no engine update since, so the rise can only
    // come from the fast path.
    EXPECT_GT(local->tweaks, before);
}

// Checks the decision and its effect together: ShouldRenderForScene gives the answer, and the
// number of renderables shows that AddToScene obeys it.
TEST_F(ActorTest, ScenesTakeTheActorByTheirFlagsItsShadowsAndItsVisibility)
{
    Records([](ArzWriter& writer) {
        writer.AddRecord("records/lit.dbr", "TestActor")
            .String("Class", {"TestActor"})
            .String("mesh", {"meshes/box.msh"});
        writer.AddRecord("records/unlit.dbr", "TestActor")
            .String("Class", {"TestActor"})
            .String("mesh", {"meshes/box.msh"})
            .Bool("castsShadows", {false});
    });
    TestActor* lit = NewActor("records/lit.dbr");
    TestActor* unlit = NewActor("records/unlit.dbr");
    ASSERT_NE(lit, nullptr);
    ASSERT_NE(unlit, nullptr);
    ASSERT_TRUE(Place(lit, Vec3(10, 0, 10)));
    ASSERT_TRUE(Place(unlit, Vec3(12, 0, 10)));
    struct Case
    {
        uint32_t flags;
        GraphicsScene::SceneType type;
        bool lit;
        bool unlit;
    };
    // With the actor flag a camera scene takes both actors and a shadow scene just the one that
    // casts shadows. With the other seven low bits set but not the actor's, neither is taken.
    Case const cases[] = {{Actor::kActorRenderFlag, GraphicsScene::SCENE_CAMERA, true, true},
                          {Actor::kActorRenderFlag, GraphicsScene::SCENE_SHADOW, true, false},
                          {0xFFu & ~Actor::kActorRenderFlag, GraphicsScene::SCENE_CAMERA, false, false}};
    for (Case const& c : cases) {
        // Packs flags and scene type into one number, so that a failure names its row.
        SCOPED_TRACE(c.flags * 10 + c.type);
        GraphicsScene scene(nullptr);
        scene.SetRenderFlags(c.flags);
        scene.SetType(c.type);
        // The scene must know where the actors' region lies before they are added to it.
        scene.SetRegionToSceneCoords(m_region, Coords::Identity());
        EXPECT_EQ(lit->ShouldRenderForScene(scene), c.lit);
        EXPECT_EQ(unlit->ShouldRenderForScene(scene), c.unlit);
        lit->AddToScene(scene, nullptr);
        unlit->AddToScene(scene, nullptr);
        // The expected sizes are 2, 1 and 0 for the three rows.
        EXPECT_EQ(scene.GetRenderables().size(), (c.lit ? 1u : 0u) + (c.unlit ? 1u : 0u));
    }

    // A hidden actor draws nothing; one faded to nothing only its attachments.
    GraphicsScene scene(nullptr);
    scene.SetRenderFlags(Actor::kActorRenderFlag);
    scene.SetRegionToSceneCoords(m_region, Coords::Identity());
    lit->SetVisibility(VISIBILITY_HIDDEN);
    EXPECT_EQ(lit->GetVisibility(), VISIBILITY_HIDDEN);
    // Nothing is checked right after this call: the scene is kept, and the empty check below
    // covers both this attempt and the faded one.
    lit->AddToScene(scene, nullptr);
    lit->SetVisibility(VISIBILITY_SELF);
    // Fading changes the visibility that is reported, not the one that was set: at 0 it reads as
    // attachments, and back at 1 it reads as self again without another SetVisibility.
    lit->GetMeshInstance()->SetGlobalBlendAlphaMultiplier(0.0f);
    EXPECT_EQ(lit->GetVisibility(), VISIBILITY_ATTACHMENTS);
    lit->AddToScene(scene, nullptr);
    EXPECT_TRUE(scene.GetRenderables().empty());
    lit->GetMeshInstance()->SetGlobalBlendAlphaMultiplier(1.0f);
    EXPECT_EQ(lit->GetVisibility(), VISIBILITY_SELF);
    lit->SetHighlight(true);
    lit->SetTintColor(Color(1, 0, 0, 1));
    lit->AddToScene(scene, nullptr);
    // Exactly one renderable, as the two earlier calls on this same scene left none behind.
    EXPECT_EQ(scene.GetRenderables().size(), 1u);
    // The actor's highlight is an on or off switch, but on the mesh instance it shows as a
    // strength, here 0.25.
    EXPECT_FLOAT_EQ(lit->GetMeshInstance()->GetHighlight(), 0.25f);
    EXPECT_EQ(lit->GetMeshInstance()->GetDiffuseColor(), Color(1, 0, 0, 1));
    // No engine update has run since the actor was added, so the stamped frame must equal the
    // current count.
    EXPECT_EQ(lit->GetLastFrameRendered(), m_engine.GetFrameCount());
}

// The carrier gets one actor and one effect entity, so that passing the settings on has to cope
// with a child that is not an actor. Neither needs a place in the world for this.
TEST_F(ActorTest, HighlightAndOutlineReachAttachedActorsOnlyAndLeaveOnDetach)
{
    Records(
        [](ArzWriter& writer) { writer.AddRecord("records/rider.dbr", "TestActor").String("Class", {"TestActor"}); });
    TestActor* carrier = NewActor("records/rider.dbr");
    TestActor* rider = NewActor("records/rider.dbr");
    auto* effect = RegistryCast<EffectEntity>(ObjectManager::Get()->CreateObject("EffectEntity"));
    ASSERT_NE(carrier, nullptr);
    ASSERT_NE(rider, nullptr);
    ASSERT_NE(effect, nullptr);
    carrier->Attach(rider, Coords::Identity(), Name::Create("saddle"), false, false);
    carrier->Attach(effect, Coords::Identity(), Name::Create("torch"), false, false);

    // Set after attaching, so the values on the rider can only have come from the carrier.
    carrier->SetHighlight(true);
    carrier->EnableOutline(true);
    carrier->SetOutlineColor(Color(0, 1, 0, 1));
    EXPECT_TRUE(rider->GetHighlight());
    EXPECT_TRUE(rider->GetMeshInstance()->GetOutlined());
    EXPECT_EQ(rider->GetMeshInstance()->GetOutlineColor(), Color(0, 1, 0, 1));
    EXPECT_TRUE(carrier->GetMeshInstance()->GetOutlined());

    // Detaching takes back what the carrier passed on, or the rider would stay lit with nobody
    // left to switch it off. The carrier keeps its own highlight.
    carrier->Detach(rider);
    EXPECT_EQ(rider->GetParent(), nullptr);
    EXPECT_FALSE(rider->GetHighlight());
    EXPECT_FALSE(rider->GetOutlineEnabled());
    EXPECT_TRUE(carrier->GetHighlight());
}

// Feeds event names straight into the animation callback and watches the two outlets, the event
// bus and the terrain. A name that matches neither must leave both untouched.
TEST_F(ActorTest, AnimationEventsShakeTheCameraAndDisplaceGrass)
{
    Records(
        [](ArzWriter& writer) { writer.AddRecord("records/drum.dbr", "TestActor").String("Class", {"TestActor"}); });
    TestActor* actor = NewActor("records/drum.dbr");
    ASSERT_NE(actor, nullptr);
    ASSERT_TRUE(Place(actor, Vec3(10, 0, 12)));
    // Made after the actor is placed, and taken off the bus again when the test ends.
    ShakeReceiver receiver;
    struct Case
    {
        char const* event;
        float duration;
        float amplitude;
    };
    // The first two names have fixed durations and amplitudes. The third carries its numbers in
    // the name, and "_1_1" comes out as a duration of 1000 and an amplitude of 0.1.
    Case const cases[] = {
        {"CameraShake", 500, 0.5f}, {"LongCameraShake", 9000, 0.75f}, {"CameraShake_1_1", 1000, 0.1f}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.event);
        // Emptied for each case, so that the size check below counts the shakes of one callback.
        receiver.shakes.clear();
        actor->AnimationCallback(0, Name::Create(c.event));
        ASSERT_EQ(receiver.shakes.size(), 1u);
        EXPECT_EQ(receiver.shakes[0].kind, 7u);
        EXPECT_FLOAT_EQ(receiver.shakes[0].duration, c.duration);
        EXPECT_FLOAT_EQ(receiver.shakes[0].amplitude, c.amplitude);
        // The shake starts where the actor was placed, given relative to its region.
        EXPECT_EQ(receiver.shakes[0].position, WorldVec3(m_region, Vec3(10, 0, 12)));
    }

    Terrain* terrain = m_level->GetEditableTerrain();
    ASSERT_NE(terrain, nullptr);
    receiver.shakes.clear();
    // The count is compared with its value before the callback, so disturbances already on the
    // terrain do not matter.
    uint32_t const before = terrain->GetNumDisturbances();
    actor->AnimationCallback(0, Name::Create("DisplaceGrass"));
    EXPECT_EQ(terrain->GetNumDisturbances(), before + 1);
    actor->AnimationCallback(0, Name::Create("Footstep"));
    // Differs from a known name by case alone, which is enough for it to be ignored.
    actor->AnimationCallback(0, Name::Create("camerashake"));
    EXPECT_EQ(terrain->GetNumDisturbances(), before + 1);
    EXPECT_TRUE(receiver.shakes.empty());
}

// Shows that the actor keeps no multiplier of its own: a value set through the actor is found on
// the mesh instance's channel, and reading it through the actor gives the same.
TEST_F(ActorTest, TheAnimationSpeedMultiplierIsTheInstanceChannels)
{
    TestActor* actor = ActorsOf({[](ArzRecord&) {}})[0];
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(actor->GetAnimationSpeedMultiplier(0), 1.0f);
    actor->SetAnimationSpeedMultiplier(0, 2.5f);
    EXPECT_EQ(actor->GetMeshInstance()->GetAnimChannel(0)->GetSpeedMultiplier(), 2.5f);
    EXPECT_EQ(actor->GetAnimationSpeedMultiplier(0), 2.5f);
    // The instance has the one channel: others read as 1 and take nothing.
    for (int channel : {-1, 1}) {
        actor->SetAnimationSpeedMultiplier(channel, 7.0f);
        EXPECT_EQ(actor->GetAnimationSpeedMultiplier(channel), 1.0f);
    }
    // The 7.0 aimed at the other channels must not have landed on channel 0.
    EXPECT_EQ(actor->GetAnimationSpeedMultiplier(0), 2.5f);
    actor->StopAnimations();
    // Stopping the animations does not reset the speed, so a later animation on the channel would
    // start with 2.5.
    EXPECT_EQ(actor->GetAnimationSpeedMultiplier(0), 2.5f);
}

TEST_F(ActorTest, SoundsNeedANameOfTwoCharactersAndPlayWhereTheActorStands)
{
    Records(
        [](ArzWriter& writer) { writer.AddRecord("records/bell.dbr", "TestActor").String("Class", {"TestActor"}); });
    TestActor* actor = NewActor("records/bell.dbr");
    ASSERT_NE(actor, nullptr);
    ASSERT_TRUE(Place(actor, Vec3(3, 4, 5)));
    SoundDescriptor sound;
    // One character is below the minimum, so the call leaves the last sound as it was, still
    // empty.
    sound.fileName = "x";
    actor->PlaySound(sound, true);
    EXPECT_TRUE(actor->GetLastSound().fileName.empty());
    sound.fileName = "ab";
    sound.volume = 0.25f;
    actor->PlaySound(sound, true);
    EXPECT_EQ(actor->GetLastSound().fileName, "ab");
    EXPECT_FLOAT_EQ(actor->GetLastSound().volume, 0.25f);
    // The test does not set a position on the descriptor; it is filled in from where the actor
    // stands.
    EXPECT_EQ(actor->GetLastSound().position, WorldVec3(m_region, Vec3(3, 4, 5)));
    EXPECT_TRUE(actor->GetLastSoundFlag());
}

// Saves a posed actor, restores its bytes into an actor that has no pose, and saves that one
// again. Equal bytes prove that nothing of the pose is lost or altered on the way.
TEST_F(ActorTest, ARestoredPoseIsSavedAgainAndACutOneIsRefused)
{
    Records([](ArzWriter& writer) {
        writer.AddRecord("records/ragdoll.dbr", "TestActor")
            .String("Class", {"TestActor"})
            .String("mesh", {"meshes/box.msh"});
    });
    TestActor* thrown = NewActor("records/ragdoll.dbr");
    TestActor* still = NewActor("records/ragdoll.dbr");
    TestActor* cut = NewActor("records/ragdoll.dbr");
    ASSERT_NE(thrown, nullptr);
    ASSERT_NE(still, nullptr);
    ASSERT_NE(cut, nullptr);

    // Without a pose: the entity's 17 bytes and a zero word.
    BinaryWriter plain(0);
    still->SaveState(plain);
    // 17 bytes and a 4 byte word make 21. Any pose data comes on top of that, which is why the
    // posed state below must be longer.
    ASSERT_EQ(plain.GetLength(), 21u);
    EXPECT_EQ(plain.GetBuffer()[17], 0u);

    // Putting the actor under physics simulation is what gives it a pose to save.
    thrown->SetPhysicsSimulation(PHYSICS_SIMULATION_ACTOR);
    BinaryWriter posed(0);
    thrown->SaveState(posed);
    ASSERT_GT(posed.GetLength(), 21u);
    std::vector<uint8_t> const bytes(posed.GetBuffer(), posed.GetBuffer() + posed.GetLength());

    BinaryReader reader(bytes.data(), bytes.size());
    // The prepare stage must read nothing. The position stays at 0, so the same reader serves the
    // full stage that follows.
    still->RestoreState(reader, RESTORATION_PREPARE);
    EXPECT_EQ(reader.GetPosition(), 0u);
    still->RestoreState(reader, RESTORATION_FULL);
    EXPECT_FALSE(reader.HasOverrun());
    // The restore must use up the state exactly, or whatever follows it in a saved stream would be
    // read from the wrong place.
    EXPECT_EQ(reader.GetRemaining(), 0u);
    EXPECT_TRUE(still->GetPoseRestored());
    // Taking over a pose does not start the simulation, so the second save has to work from the
    // restored pose.
    EXPECT_EQ(still->GetPhysicsSimulation(), PHYSICS_SIMULATION_NONE);
    BinaryWriter again(0);
    still->SaveState(again);
    EXPECT_EQ(std::vector<uint8_t>(again.GetBuffer(), again.GetBuffer() + again.GetLength()), bytes);

    // Drops the last four bytes, so the read runs out inside the pose and the pose must be refused
    // as a whole.
    std::vector<uint8_t> const shortBytes(bytes.begin(), bytes.end() - 4);
    BinaryReader shortReader(shortBytes.data(), shortBytes.size());
    cut->RestoreState(shortReader, RESTORATION_FULL);
    EXPECT_TRUE(shortReader.HasOverrun());
    EXPECT_FALSE(cut->GetPoseRestored());
}

TEST_F(ActorTest, ALevelSavedAndLoadedAgainKeepsAnActorsScale)
{
    Records(
        [](ArzWriter& writer) { writer.AddRecord("records/statue.dbr", "TestActor").String("Class", {"TestActor"}); });
    TestActor* statue = NewActor("records/statue.dbr");
    ASSERT_NE(statue, nullptr);
    ASSERT_TRUE(Place(statue, Vec3(30, 0, 40)));
    // Differs on each axis, so that swapped or repeated components would show after loading.
    statue->SetScale(Vec3(2, 3, 4));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(m_level->SaveToMemory(bytes, false));

    // Loading goes into a new level, not the one that was saved, so what is found there must come
    // from the bytes. The fixture's pointer moves along with the region's.
    m_level = new Level(m_region);
    m_region->SetLevel(m_level);
    ASSERT_TRUE(m_level->Load(bytes.data(), static_cast<int>(bytes.size()), false, true));
    mem::vector<Entity*> entities;
    m_level->GetEntities(entities, ENTITY_LIST_ALL);
    std::vector<Actor*> actors;
    for (Entity* entity : entities) {
        // The list holds entities of all kinds; the cast picks out the actors among them.
        if (Actor* actor = RegistryCast<Actor>(entity))
            actors.push_back(actor);
    }
    ASSERT_EQ(actors.size(), 1u);
    EXPECT_EQ(actors[0]->GetCurrentScale(), Vec3(2, 3, 4));
    // The base scale still comes from the record, which sets none. The level's scale is kept apart
    // from it.
    EXPECT_EQ(actors[0]->GetBaseScale(), Vec3(1, 1, 1));
    EXPECT_EQ(actors[0]->GetCoords().GetRegionCoords().origin, Vec3(30, 0, 40));
}

// A level's extra data for an actor: a cut or damaged scale keeps the one
// the actor has.
TEST_F(ActorTest, ExtraDataScaleMustBeWholeAndFinite)
{
    struct Case
    {
        char const* name;
        std::vector<float> floats;
        // Bytes taken off the end of the written floats before they are read.
        size_t cut;
        Vec3 scale;
        bool logged;
    };
    float const nan = std::nanf("");
    float const inf = HUGE_VALF;
    // Three floats take 12 bytes, so the cut row leaves 11 and its last float is incomplete. A
    // short scale is passed over silently, while one that is not finite is logged.
    Case const cases[] = {
        {"whole", {2, 3, 4}, 0, Vec3(2, 3, 4), false},
        {"cut", {2, 3, 4}, 1, Vec3(1, 1, 1), false},
        {"nan", {2, nan, 4}, 0, Vec3(1, 1, 1), true},
        {"endless", {inf, 3, 4}, 0, Vec3(1, 1, 1), true},
        {"endless below", {2, 3, -inf}, 0, Vec3(1, 1, 1), true},
    };
    Records([](ArzWriter& writer) { writer.AddRecord("records/statue.dbr", "TestActor").String("Class", {"TestActor"}); });
    for (Case const& c : cases) {
        // Clears what earlier cases logged, as the check below searches the engine's messages.
        m_engine.ClearMessages();
        TestActor* actor = NewActor("records/statue.dbr");
        ASSERT_NE(actor, nullptr);
        BinaryWriter writer(0);
        for (float value : c.floats)
            writer.WriteFloat(value);
        BinaryReader reader(writer.GetBuffer(), writer.GetLength() - c.cut);
        actor->Read(reader);
        // The scale is taken whole or not at all: 2, nan, 4 leaves 1, 1, 1 and not 2, 1, 4.
        EXPECT_EQ(actor->GetCurrentScale(), c.scale) << c.name;
        EXPECT_EQ(m_engine.Logged("is not a number, the record's is kept"), c.logged) << c.name;
        ObjectManager::Get()->DestroyObjectEx(actor, __FILE__, __LINE__);
    }
}

} // namespace
} // namespace GAME::Test
