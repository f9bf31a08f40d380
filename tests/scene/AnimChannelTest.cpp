/*
 * Plays small generated animations on a channel and checks what its updates give back: events,
 * created entities, root velocity and blended pose. The usual path is that Stride builds a layout,
 * LoadAnim writes it to a file and loads it, PlayAnimation starts it and Step advances the channel
 * into the shared m_pose and m_motion. A recorder entity at the far end turns callbacks into one
 * string that can be compared whole. The fixture shares channel, recorder and pose between the
 * cases of a test, so a case has to clear what it reads before it starts.
 */
#include "scene/AnimChannel.h"

#include "core/ObjectManager.h"
#include "effects/EffectEntity.h"
#include "resources/DatabaseArchive.h"
#include "resources/ResourceManager.h"
#include "scene/GraphicsAnim.h"
#include "tests/resources/ResourceFixture.h"
#include "tests/support/AnimationFileWriter.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/ObjectCleanup.h"
#include "tests/support/MathExpect.h"
#include "world/Entity.h"

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace GAME {
namespace {

// Writes down the events a channel delivers, by the names the tests use.
class AnimRecorder : public Entity
{
    RTTI_DECLARE_CLASS(AnimRecorder)

public:
    // Names are compared as Name values, so one outside the list is logged as "?" and still shows
    // up as an unexpected event. Events of one update are joined by single spaces, as in "Zero
    // End", in the order of delivery.
    void AnimationCallback(int event, Name const& name) override
    {
        lastIndex = event;
        std::string text = "?";
        for (char const* known : {"Zero", "ZeroToo", "Two", "End"}) {
            if (Name::Create(known) == name)
                text = known;
        }
        events += (events.empty() ? "" : " ") + text;
        // The event is logged before the stop, so the one that stops the channel is the last in
        // the string. The text is not empty here, so an empty stopOn matches nothing and the
        // recorder just listens.
        if (stopOn == text && channel != nullptr)
            channel->StopAnimation();
    }

    std::string events;
    int lastIndex = -1;
    // The event on which the recorder stops the channel.
    std::string stopOn;
    AnimChannel* channel = nullptr;

protected:
    ~AnimRecorder() override = default;
};

RTTI_DEFINE_CLASS(AnimRecorder, Entity)

struct AnimRecorderRegistration
{
    // Registers during static initialisation, before any test runs. The string has to be the one
    // SetUp hands to CreateObject, which creates the recorder by class name.
    AnimRecorderRegistration() { AnimRecorder::GetStaticClassInfo().Register("AnimRecorder"); }
} const s_animRecorderRegistration;

} // namespace

namespace Test {
namespace {

// Five frames at 10 frames a second (100 ms a frame). The root moves 1 along
// x and 0.5 up per frame; the arm turns.
AnimationLayout Stride(std::string const& text = "", uint32_t frames = 5)
{
    AnimationLayout layout;
    layout.frameRate = 10;
    AnimationTrack root{"Bip01", {}};
    AnimationTrack arm{"Arm", {}};
    for (uint32_t i = 0; i < frames; ++i) {
        float const f = static_cast<float>(i);
        root.keys.push_back({Vec3(f, 0.5f * f, 0.0f), Quat(), Vec3(1, 1, 1), Quat()});
        // The quaternion holds the sine and cosine of half the angle, so the arm turns 0.2 radians
        // about y per frame. At frame 3 its y component is sin(0.3), about 0.296.
        arm.keys.push_back(
            {Vec3(0, 1, 0), Quat(0.0f, std::sin(0.1f * f), 0.0f, std::cos(0.1f * f)), Vec3(1, 1, 1), Quat()});
    }
    layout.tracks = {root, arm};
    layout.text = text;
    return layout;
}

// Frame 0 tests the very start of the animation and frame 2 its middle. "End" has no callback
// point here: the channel raises it itself.
char const* const kCallbacks = R"(CallbackPoint { name = "Zero" frame = 0 }
                                  CallbackPoint { name = "Two" frame = 2 })";

class AnimChannelTest : public ResourceFixture
{
protected:
    void SetUp() override
    {
        // Starting from a fresh manager keeps objects of an earlier test out of the object counts.
        ObjectManager::Destroy();
        m_recorder = RegistryCast<AnimRecorder>(ObjectManager::Get()->CreateObject("AnimRecorder"));
        ASSERT_NE(m_recorder, nullptr);
        m_recorder->channel = &m_channel;
    }
    void TearDown() override
    {
        // The channel is stopped first, while the recorder it points to still exists. Destroying
        // the objects before that would leave the channel with a dangling entity.
        m_channel.StopAnimation();
        DestroyEveryObject();
        // The archive is a member of the fixture and dies with it, so the engine must let go of
        // the pointer here.
        m_engine.SetDatabaseArchive(nullptr);
    }

    GraphicsAnim const* LoadAnim(std::string const& name, AnimationLayout const& layout)
    {
        WriteResourceFile(name, MakeAnimationFile(layout));
        auto const* anim = static_cast<GraphicsAnim const*>(m_anims.LoadResource(name));
        // Makes sure the animation is loaded before a test plays it, so that results do not depend
        // on when loading would otherwise happen.
        anim->EnsureAvailable();
        m_loaded.push_back(anim);
        return anim;
    }

    // Records of the named classes in the engine's database.
    void UseRecords(std::vector<std::pair<std::string, std::string>> const& records)
    {
        ArzWriter writer(true);
        for (auto const& [name, className] : records)
            writer.AddRecord(name).String("Class", {className});
        // The bytes are kept in a member declared before the archive, so they outlive the archive
        // that was loaded from them.
        m_database = writer.Build();
        ASSERT_TRUE(m_archive.Load(m_database.data(), static_cast<uint32_t>(m_database.size())));
        m_engine.SetDatabaseArchive(&m_archive);
    }

    bool Step(int elapsed, bool rootOnly = false)
    {
        // Pose and velocity go into fixture members that the next step overwrites or adds to, so
        // tests read them straight after the step they are about.
        return m_channel.Update(elapsed, m_root, m_pose, m_motion, rootOnly);
    }

    ResourceManager<GraphicsAnim> m_anims{"- AnimationResourceManager", &m_loader};
    std::vector<GraphicsAnim const*> m_loaded;
    std::vector<uint8_t> m_database;
    DatabaseArchive m_archive;
    AnimChannel m_channel;
    AnimRecorder* m_recorder = nullptr;
    SkeletalPose m_pose;
    Vec3 m_motion;
    Name const m_root = Name::Create("Bip01");
    Name const m_arm = Name::Create("Arm");
};

// A step covers the frames from its start position up to, but not including, its end position. In
// the clip, the second update goes from 1 to 2 and stays silent; "Two" comes with the third, which
// goes from 2 to 3.
TEST_F(AnimChannelTest, EventsFireAsTheirFramesArePassed)
{
    struct Case
    {
        char const* name;
        bool loop;
        int step;
        // One string for each update in turn; an empty one means that the update must deliver
        // nothing.
        std::vector<std::string> perUpdate;
    };
    Case const cases[] = {
        // The start frame fires on the first update; "End" once, on the step
        // that reaches the last frame; then the last key holds silently.
        {"clip", false, 100, {"Zero", "", "Two", "End", "", ""}},
        // Period 4: positions 0, 1.5, 3, 0.5, 2, 3.5, 1. Every wrap fires
        // "End", after frame 0 passed on the wrapping step.
        {"loop", true, 150, {"Zero", "Two", "Zero End", "", "Two", "Zero End"}},
    };
    GraphicsAnim const* anim = LoadAnim("stride.anm", Stride(kCallbacks));
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_channel.SetEntity(3, m_recorder);
        m_channel.PlayAnimation(anim, c.loop, 1.0f, 0);
        for (size_t i = 0; i < c.perUpdate.size(); ++i) {
            // Cleared before each step so that the string holds the events of this update alone.
            m_recorder->events.clear();
            EXPECT_TRUE(Step(c.step));
            EXPECT_EQ(m_recorder->events, c.perUpdate[i]) << "update " << i;
        }
        // The index given to SetEntity comes back unchanged as the event argument of the callback.
        EXPECT_EQ(m_recorder->lastIndex, 3);
        m_channel.StopAnimation();
    }
}

TEST_F(AnimChannelTest, ACallbackThatStopsTheChannelEndsTheStep)
{
    // The CreateEntity point names a record, so the engine needs a database in which that record
    // has a class.
    UseRecords({{"records/thing.dbr", "Entity"}});
    GraphicsAnim const* anim = LoadAnim("stop.anm", Stride(R"(CallbackPoint { name = "Zero" frame = 0 }
                                                         CallbackPoint { name = "ZeroToo" frame = 0 }
                                                         CreateEntity { frame = 0 entity = "records/thing.dbr" })"));
    for (char const* stopOn : {"", "Zero"}) {
        SCOPED_TRACE(stopOn);
        m_recorder->events.clear();
        m_recorder->stopOn = stopOn;
        m_channel.SetEntity(0, m_recorder);
        m_channel.PlayAnimation(anim, false, 1.0f, 0);
        // One step over the whole clip: everything is due at once.
        EXPECT_TRUE(Step(1000));
        // Looks at the first character because comparing two char pointers would compare
        // addresses, not text.
        if (stopOn[0] == '\0') {
            EXPECT_EQ(m_recorder->events, "Zero ZeroToo End");
            EXPECT_EQ(m_recorder->GetNumAttachedEntities(), 1);
            EXPECT_TRUE(m_channel.IsValid());
        } else {
            // "ZeroToo" is due on the same frame and "End" in the same step, yet neither arrives
            // once the callback has stopped the channel. Update still returns true for that step.
            EXPECT_EQ(m_recorder->events, "Zero");
            EXPECT_FALSE(m_channel.IsValid());
            EXPECT_EQ(m_channel.GetCurrentAnimationName(), "(none)");
        }
        for (int i = 0; i < m_recorder->GetNumAttachedEntities(); ++i)
            m_recorder->Detach(m_recorder->GetAttachedEntity(i));
        m_channel.StopAnimation();
    }
}

// The first entity path differs in case from its record name and is still found. The steps move
// from 0 to 1, 1 to 2 and 2 to 4, so frame 1 is passed by the second and frame 3 by the third.
TEST_F(AnimChannelTest, CreatedEntitiesAreAttachedAndEffectsDeleteThemselves)
{
    UseRecords({{"records/fx.dbr", "EffectEntity"}, {"records/thing.dbr", "Entity"}});
    GraphicsAnim const* anim =
        LoadAnim("spawn.anm", Stride(R"(CreateEntity { frame = 1 entity = "Records/FX.dbr" attach = "hand" }
                                                           CreateEntity { frame = 3 entity = "records/thing.dbr" })"));
    m_channel.SetEntity(0, m_recorder);
    m_channel.PlayAnimation(anim, false, 1.0f, 0);
    Step(100);
    EXPECT_EQ(m_recorder->GetNumAttachedEntities(), 0) << "frame 1 is not passed by the step from 0 to 1";
    Step(100);
    ASSERT_EQ(m_recorder->GetNumAttachedEntities(), 1);
    auto* effect = RegistryCast<EffectEntity>(m_recorder->GetAttachedEntity(0));
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->IsSelfDeleting());
    EXPECT_EQ(effect->GetParent(), m_recorder);
    EXPECT_EQ(effect->GetAttachPoint(), Name::Create("hand"));
    EXPECT_EQ(effect->GetAttachOffset(), Coords::Identity());
    Step(200);
    ASSERT_EQ(m_recorder->GetNumAttachedEntities(), 2);
    Entity* thing = m_recorder->GetAttachedEntity(1);
    ASSERT_NE(thing, nullptr);
    // A plain entity is attached as well, but it is no effect, so the self-deleting check made
    // above does not apply to it.
    EXPECT_EQ(RegistryCast<EffectEntity>(thing), nullptr);

    // A channel without an entity (a fading record) creates nothing.
    AnimChannel silent;
    silent.PlayAnimation(anim, false, 1.0f, 0);
    silent.Update(1000, m_root, m_pose, m_motion, false);
    EXPECT_EQ(m_recorder->GetNumAttachedEntities(), 2);
}

TEST_F(AnimChannelTest, EveryRecordGivesBackTheObjectsItsAnimationCached)
{
    UseRecords({{"records/thing.dbr", "Entity"}});
    // Frame 9 lies beyond the five frames of the clip, so playback does not reach it. The one
    // object counted below therefore comes from caching, not from an entity created by an event.
    GraphicsAnim const* anim =
        LoadAnim("cached.anm", Stride(R"(CreateEntity { frame = 9 entity = "records/thing.dbr" })"));
    GraphicsAnim const* other = LoadAnim("other.anm", Stride());
    ObjectManager* objects = ObjectManager::Get();
    // Taken after both animations are loaded, so that the difference shows just what playing and
    // caching add.
    unsigned const before = objects->GetNumObjects();
    auto cachedObjects = [&] {
        // Destruction is deferred, so pending objects have to be flushed before counting;
        // otherwise released ones would still be counted.
        objects->DestroyPendingObjects(ObjectManager::kDestroyAll);
        return objects->GetNumObjects() - before;
    };

    // Replaced, stopped, faded out and destroyed with the channel.
    std::function<void(AnimChannel&)> const endings[] = {
        [&](AnimChannel& channel) { channel.PlayAnimation(other, true, 1.0f, 300); },
        [&](AnimChannel& channel) { channel.StopAnimation(); },
        [&](AnimChannel& channel) {
            // Replacing the animation already releases its objects, as the first ending shows.
            // They are cached again while it is merely fading, so that the end of the 300 ms fade
            // has something to release.
            channel.PlayAnimation(other, true, 1.0f, 300);
            anim->CacheCreateEntities();
            channel.Update(300, m_root, m_pose, m_motion, false);
        },
    };
    for (size_t i = 0; i < std::size(endings); ++i) {
        SCOPED_TRACE(i);
        // A new channel for each ending, so that no record left by the one before can hold or
        // release objects.
        AnimChannel channel;
        channel.PlayAnimation(anim, true, 1.0f, 0);
        anim->CacheCreateEntities();
        ASSERT_EQ(cachedObjects(), 1u);
        endings[i](channel);
        EXPECT_EQ(cachedObjects(), 0u);
    }
    {
        // The fourth ending is the scope itself: the channel is destroyed while still playing, and
        // its destructor has to give the object back.
        AnimChannel channel;
        channel.PlayAnimation(anim, true, 1.0f, 0);
        anim->CacheCreateEntities();
        ASSERT_EQ(cachedObjects(), 1u);
    }
    EXPECT_EQ(cachedObjects(), 0u);
}

TEST_F(AnimChannelTest, RootTravelBecomesAVelocityAndLeavesThePose)
{
    GraphicsAnim const* anim = LoadAnim("stride.anm", Stride());
    for (bool rootOnly : {false, true}) {
        SCOPED_TRACE(rootOnly);
        // The first pass leaves the arm in the pose. Without a reset it could still be there in
        // the root-only pass and spoil the check that the arm is absent.
        m_pose.Reset();
        m_channel.PlayAnimation(anim, false, 1.0f, 0);
        Step(100, rootOnly);
        // One frame of travel in a tenth of a second.
        EXPECT_TRUE(Near(m_motion, Vec3(10.0f, 5.0f, 0.0f), 1e-3f));
        EXPECT_TRUE(m_pose.ContainsBone(m_root));
        EXPECT_EQ(m_pose.ContainsBone(m_arm), !rootOnly);
        EXPECT_TRUE(Near(m_pose.GetBone(m_root).translation, Vec3()));
        EXPECT_TRUE(Near(m_pose.GetBoneCoords(m_root).origin, Vec3()));
        // No time, no velocity (and no division by it).
        Step(0, rootOnly);
        EXPECT_TRUE(Near(m_motion, Vec3()));
        // Half a frame in half the time gives the same velocity: 0.5 / 0.05 s = 10 along x and
        // 0.25 / 0.05 s = 5 upwards.
        Step(50, rootOnly);
        EXPECT_TRUE(Near(m_motion, Vec3(10.0f, 5.0f, 0.0f), 1e-3f));
    }
}

TEST_F(AnimChannelTest, AZeroFadeDropsThePreviousAnimationAtTheNextUpdate)
{
    GraphicsAnim const* first = LoadAnim("first.anm", Stride());
    AnimationLayout still = Stride();
    // Copying the first key over all the others freezes both bones. The arm's y component then
    // stays at 0, so any turn seen in the result must come from the first animation.
    for (AnimationTrack& track : still.tracks) {
        for (AnimationKey& key : track.keys)
            key = track.keys[0];
    }
    GraphicsAnim const* second = LoadAnim("second.anm", still);

    struct Case
    {
        int fade;
        bool blended;
    };
    for (Case const c : {Case{0, false}, Case{400, true}}) {
        SCOPED_TRACE(c.fade);
        m_channel.PlayAnimation(first, true, 1.0f, 0);
        Step(200);
        m_channel.PlayAnimation(second, true, 1.0f, c.fade);
        std::vector<std::string> names;
        // PlayAnimation alone drops nothing, even with no fade: until the next update the old
        // animation is still listed and the blend amount is 1.
        m_channel.GetPreviousAnimationNames(names);
        EXPECT_EQ(names, std::vector<std::string>{"first.anm"});
        EXPECT_EQ(m_channel.GetBlendAmount(), 1.0f);
        EXPECT_TRUE(m_channel.IsValid());

        Step(100);
        // Emptied so that a name from the earlier call cannot be taken for one still fading.
        names.clear();
        m_channel.GetPreviousAnimationNames(names);
        EXPECT_EQ(names.empty(), !c.blended);
        SkeletalPose alone;
        // The reference is the second animation by itself at frame 1, where 100 ms at 10 frames a
        // second bring it.
        second->GetFramePose(alone, 1.0f, true);
        float const armTurn = m_pose.GetBone(m_arm).rotation.y;
        if (c.blended) {
            // 100 of 400 ms faded: three quarters of the first animation.
            EXPECT_GT(std::fabs(armTurn - alone.GetBone(m_arm).rotation.y), 0.1f);
        } else {
            EXPECT_FLOAT_EQ(armTurn, alone.GetBone(m_arm).rotation.y);
            EXPECT_EQ(m_channel.GetBlendAmount(), 0.0f);
        }
        m_channel.StopAnimation();
    }
}

// The stored arm sits at height 10 and the animated one at 1, so the height shows the mix
// directly. The blend lasts 500 ms, and its weight grows from 0 to 1 in favour of the animation.
TEST_F(AnimChannelTest, BlendingOutOfAStoredPose)
{
    GraphicsAnim const* anim = LoadAnim("stride.anm", Stride());
    SkeletalPose stored;
    SkeletalPose::AffineParts raised = SkeletalPose::affineIdentity;
    raised.translation = Vec3(0, 10, 0);
    SkeletalPose::CacheCoords(raised);
    stored.SetBone(m_arm, raised);

    EXPECT_FALSE(Step(100)) << "nothing to play or blend";
    m_channel.StorePose(stored);
    EXPECT_TRUE(Step(100)) << "a stored pose is blended even without an animation";

    // Stored again because the step above has already used 100 ms of the blend; this starts it
    // from 0.
    m_channel.StorePose(stored);
    // It has to loop: a clip would reach its last key after 400 ms and have no travel left for the
    // velocity checks at 600 and 700 ms.
    m_channel.PlayAnimation(anim, true, 1.0f, 0);
    EXPECT_EQ(m_channel.GetBlendAmount(), 0.0f);
    Step(100);
    // w = 100 / 500; the animation's own velocity is (10, 5, 0).
    EXPECT_TRUE(Near(m_motion, Vec3(-2.0f, -1.0f, 0.0f), 1e-3f));
    EXPECT_FLOAT_EQ(m_channel.GetBlendAmount(), 0.2f);
    EXPECT_NEAR(m_pose.GetBone(m_arm).translation.y, 10.0f * 0.8f + 1.0f * 0.2f, 1e-4f);
    for (int i = 0; i < 4; ++i)
        Step(100);
    EXPECT_FLOAT_EQ(m_channel.GetBlendAmount(), 1.0f);
    // The update that passes 500 ms still blends, with the full weight.
    Step(100);
    EXPECT_TRUE(Near(m_motion, Vec3(-10.0f, -5.0f, 0.0f), 1e-3f));
    // The blend is over: the animation alone, its velocity no longer negated.
    Step(100);
    EXPECT_TRUE(Near(m_motion, Vec3(10.0f, 5.0f, 0.0f), 1e-3f));
    EXPECT_NEAR(m_pose.GetBone(m_arm).translation.y, 1.0f, 1e-5f);
}

TEST_F(AnimChannelTest, QueriesAndTheirGuards)
{
    EXPECT_EQ(m_channel.GetCurrentFrame(), 0);
    EXPECT_EQ(m_channel.GetRemainingAnimationTime(), 0);
    EXPECT_EQ(m_channel.GetBlendAmount(), 0.0f);
    EXPECT_FALSE(m_channel.IsValid());
    EXPECT_EQ(m_channel.GetCurrentAnimationName(), "(none)");

    GraphicsAnim const* anim = LoadAnim("stride.anm", Stride());
    struct Case
    {
        float speed;
        int frame;
        int remaining;
    };
    // 500 ms long; 100 ms of updates.
    for (Case const c : {Case{1.0f, 1, 400}, Case{2.0f, 2, 150}, Case{0.0f, 0, std::numeric_limits<int>::max()}}) {
        SCOPED_TRACE(c.speed);
        m_channel.PlayAnimation(anim, false, c.speed, 0);
        Step(100);
        EXPECT_EQ(m_channel.GetCurrentFrame(), c.frame);
        EXPECT_EQ(m_channel.GetRemainingAnimationTime(), c.remaining);
        EXPECT_EQ(m_channel.GetCurrentAnimationName(), "stride.anm");
    }

    // A looping animation of one frame has no period to wrap over: it holds
    // like a clip and never ends.
    GraphicsAnim const* single = LoadAnim("single.anm", Stride(R"(CallbackPoint { name = "Zero" frame = 0 })", 1));
    m_channel.SetEntity(0, m_recorder);
    m_channel.PlayAnimation(single, true, 1.0f, 0);
    m_recorder->events.clear();
    // These 350 ms go well past the single frame's 100 ms, enough to show a false wrap as a second
    // "Zero" or an "End".
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(Step(70));
    EXPECT_EQ(m_recorder->events, "Zero");
    EXPECT_TRUE(Near(m_motion, Vec3()));
}

TEST_F(AnimChannelTest, TheSpeedMultiplierScalesTheTimeStillToCome)
{
    EXPECT_EQ(m_channel.GetSpeedMultiplier(), 1.0f);
    GraphicsAnim const* anim = LoadAnim("stride.anm", Stride()); // 500 ms, 10 frames a second
    m_channel.PlayAnimation(anim, false, 1.0f, 0);
    Step(100);
    m_channel.SetSpeedMultiplier(3.0f);
    EXPECT_EQ(m_channel.GetSpeedMultiplier(), 3.0f);
    EXPECT_EQ(m_channel.GetCurrentFrame(), 1) << "the time played so far stays";
    // 400 ms of animation at triple speed take 133.3 ms, cut to a whole number. The next 100 ms
    // then play 300 ms, which brings the total to 400 ms, frame 4, and leaves 100 / 3 = 33 ms.
    EXPECT_EQ(m_channel.GetRemainingAnimationTime(), 133);
    Step(100);
    EXPECT_EQ(m_channel.GetCurrentFrame(), 4);
    EXPECT_EQ(m_channel.GetRemainingAnimationTime(), 33);

    m_channel.StopAnimation();
    // Stopping keeps the multiplier; it is the speed given to the next PlayAnimation that replaces
    // it.
    EXPECT_EQ(m_channel.GetSpeedMultiplier(), 3.0f);
    m_channel.PlayAnimation(anim, false, 0.5f, 0);
    EXPECT_EQ(m_channel.GetSpeedMultiplier(), 0.5f);
    Step(100);
    // 100 ms at half speed play 50 ms, and the other 450 ms take 900.
    EXPECT_EQ(m_channel.GetRemainingAnimationTime(), 900);
}

} // namespace
} // namespace Test
} // namespace GAME
