/*
 * Writes animation files in memory, loads them and compares the sampled poses with values worked
 * out from the keys. Most tests start from one small walk of two bones, whose positions and angles
 * grow linearly with the frame, so any sample can be checked by hand. Bytes go in by two routes:
 * through the resource manager when poses, records or memory counts matter, and straight into
 * Initialize when only the result code does. Further tests cover damaged files, the text section,
 * the objects that its records name and loading through the graphics engine.
 */
#include "scene/GraphicsAnim.h"

#include "core/ObjectManager.h"
#include "core/Object.h"
#include "resources/DatabaseArchive.h"
#include "resources/ResourceManager.h"
#include "graphics/GraphicsEngine.h"
#include "resources/FileSystem.h"
#include "resources/ResourceLoader.h"
#include "tests/graphics/GraphicsResourceFixture.h"
#include "tests/resources/ResourceFixture.h"
#include "tests/support/FileContents.h"
#include "tests/support/AnimationFileWriter.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/ObjectCleanup.h"
#include "tests/support/MathExpect.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace GAME {
namespace {

// An object that entity records of animations name.
class SpawnedThing : public Object
{
    RTTI_DECLARE_CLASS(SpawnedThing)

public:
    // Static, so the count outlives a single test; the test that reads it sets it to 0 first.
    static inline int s_deleted = 0;

protected:
    ~SpawnedThing() override { ++s_deleted; }
};

RTTI_DEFINE_CLASS(SpawnedThing, Object)

struct SpawnedThingRegistration
{
    // Runs during static initialisation, so a database record whose Class is "SpawnedThing" can be
    // turned into an object by the time a test asks for one.
    SpawnedThingRegistration() { SpawnedThing::GetStaticClassInfo().Register("SpawnedThing"); }
} const s_spawnedThingRegistration;

} // namespace

namespace Test {
namespace {

Quat AboutY(float angle)
{
    // Components are x, y, z, w, and hold the sine and cosine of half the angle: 0.4 gives about
    // (0, 0.199, 0, 0.980).
    return {0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f)};
}

// A walk: the root moves 1 along x per frame and turns; the arm only turns.
AnimationLayout Walk(int version, uint32_t frames = 5)
{
    AnimationLayout layout;
    layout.version = version;
    AnimationTrack root{"Bip01", {}};
    AnimationTrack arm{"Bip01 L UpperArm", {}};
    for (uint32_t i = 0; i < frames; ++i) {
        // With the default five frames the last key is number 4: the root stands at x = 4 turned
        // by 0.4, and the arm is turned by -0.8. The height stays at 0.5, so travel along y is 0.
        root.keys.push_back({Vec3(static_cast<float>(i), 0.5f, 0.0f), AboutY(0.1f * i), Vec3(1, 1, 1), Quat()});
        arm.keys.push_back({Vec3(0.0f, 1.0f, 0.0f), AboutY(-0.2f * i), Vec3(1, 1, 1), Quat()});
    }
    layout.tracks = {root, arm};
    return layout;
}

class GraphicsAnimTest : public ResourceFixture
{
protected:
    void TearDown() override
    {
        // TearDown also runs after an ASSERT has left a test early, so neither objects nor a
        // database pointer carry over to the next test.
        DestroyEveryObject();
        m_engine.SetDatabaseArchive(nullptr);
    }

    GraphicsAnim const* LoadFile(std::string const& name, std::string const& bytes)
    {
        // Loading goes through the manager, which owns the animation and hands out a const
        // pointer. EnsureAvailable makes the outcome known before returning, and nothing is
        // asserted here, so that a test may load bytes that are meant to fail.
        WriteResourceFile(name, bytes);
        auto const* anim = static_cast<GraphicsAnim const*>(m_anims.LoadResource(name));
        anim->EnsureAvailable();
        return anim;
    }

    Resource::InitResult InitResultOf(std::string const& bytes)
    {
        // Calls Initialize on a local animation with the bytes in memory, with no file and no load
        // by the manager, so a test sees the exact result code.
        GraphicsAnim anim(&m_anims, "direct.anm");
        return anim.Initialize("direct.anm", bytes.data(), static_cast<int>(bytes.size()));
    }

    ResourceManager<GraphicsAnim> m_anims{"- AnimationResourceManager", &m_loader};
    Name const m_root = Name::Create("Bip01");
    Name const m_arm = Name::Create("Bip01 L UpperArm");
};

TEST_F(GraphicsAnimTest, VersionOneAndTwoGiveTheSamePoses)
{
    GraphicsAnim const* v1 = LoadFile("walk1.anm", MakeAnimationFile(Walk(1)));
    GraphicsAnim const* v2 = LoadFile("walk2.anm", MakeAnimationFile(Walk(2)));
    for (GraphicsAnim const* anim : {v1, v2}) {
        ASSERT_TRUE(anim->IsAvailable());
        EXPECT_EQ(anim->GetResourceType(), RESOURCE_TYPE_ANIM);
        EXPECT_EQ(anim->GetNumBones(), 2u);
        EXPECT_STREQ(anim->GetBoneName(1), "Bip01 L UpperArm");
        // An index one past the last bone gives null.
        EXPECT_EQ(anim->GetBoneName(2), nullptr);
        EXPECT_EQ(anim->GetLength(), 5u);
        EXPECT_EQ(anim->GetFrameRate(), 30u);
    }
    // The positions take in the first key, points between keys, the last key at 4 and one beyond
    // the end, where looping and clipping part ways.
    for (float frame : {0.0f, 1.5f, 3.25f, 4.0f, 7.5f}) {
        for (bool loop : {false, true}) {
            SCOPED_TRACE(testing::Message() << frame << (loop ? " looping" : ""));
            SkeletalPose a;
            SkeletalPose b;
            v1->GetFramePose(a, frame, loop);
            v2->GetFramePose(b, frame, loop);
            for (Name bone : {m_root, m_arm}) {
                ASSERT_TRUE(a.ContainsBone(bone));
                EXPECT_TRUE(Near(a.GetBoneCoords(bone), b.GetBoneCoords(bone), 1e-6f));
                EXPECT_EQ(a.GetBone(bone).scale, b.GetBone(bone).scale);
            }
        }
    }
}

TEST_F(GraphicsAnimTest, StoredQuaternionsAreConjugatedOnReading)
{
    AnimationLayout layout;
    layout.tracks = {{"b", {{Vec3(), Quat(0.1f, 0.2f, 0.3f, 0.9f), Vec3(2, 2, 2), Quat(0.4f, 0.0f, 0.0f, 0.8f)}}}};
    std::string const bytes = MakeAnimationFile(layout);
    // The file holds the conjugates: the first rotation component is -0.1.
    float stored = 0;
    // The offset skips a 4-byte prefix, 12 bytes of header, a 4-byte name length, the one
    // character of "b" and the 12 bytes of the translation, and so lands at byte 33, on the x of
    // the rotation.
    std::memcpy(&stored, bytes.data() + 4 + 12 + 4 + 1 + 12, 4);
    EXPECT_FLOAT_EQ(stored, -0.1f);
    GraphicsAnim const* anim = LoadFile("b.anm", bytes);
    SkeletalPose pose;
    anim->GetFramePose(pose, 0.0f, false);
    SkeletalPose::AffineParts const& parts = pose.GetBone(Name::Create("b"));
    // Conjugating negates x, y and z and keeps w. Reading undoes what the file holds, so the pose
    // gives back the quaternions of the layout.
    EXPECT_TRUE(Near(parts.rotation, Quat(0.1f, 0.2f, 0.3f, 0.9f)));
    EXPECT_TRUE(Near(parts.stretchRotation, Quat(0.4f, 0.0f, 0.0f, 0.8f)));
    EXPECT_EQ(parts.scale, Vec3(2, 2, 2));
}

TEST_F(GraphicsAnimTest, LoopingAccumulatesTravelAndClipsHoldTheLastKey)
{
    GraphicsAnim const* anim = LoadFile("walk.anm", MakeAnimationFile(Walk(2)));
    // The lambda returns the bone's parts by value; the pose they come from ends with the call.
    auto rootAt = [&](float frame, bool loop) {
        SkeletalPose pose;
        anim->GetFramePose(pose, frame, loop);
        return pose.GetBone(m_root);
    };
    // Five keys, a period of four frames and a travel of 4 along x per period.
    EXPECT_TRUE(Near(rootAt(4.0f, true).translation, Vec3(4, 0.5f, 0)));
    // Frame 4 is frame 0 of the second period, so the rotation starts again at 0, while the
    // translation above carries one period's travel on: 4 + 0.
    EXPECT_TRUE(Near(rootAt(4.0f, true).rotation, AboutY(0.0f)));
    EXPECT_TRUE(Near(rootAt(8.0f, true).translation, Vec3(8, 0.5f, 0)));
    // 9.5 is two whole periods and 1.5 frames: 2 x 4 + 1.5 = 9.5.
    EXPECT_TRUE(Near(rootAt(9.5f, true).translation, Vec3(9.5f, 0.5f, 0)));
    EXPECT_TRUE(Near(rootAt(3.5f, true).translation, Vec3(3.5f, 0.5f, 0)));

    // Past the end a clip gives the last key exactly.
    SkeletalPose::AffineParts const last = rootAt(25.0f, false);
    EXPECT_EQ(last.translation, Vec3(4, 0.5f, 0));
    EXPECT_TRUE(Near(last.rotation, AboutY(0.4f)));
    EXPECT_TRUE(Near(last.coords, Coords::FromQuaternion(AboutY(0.4f), Vec3(4, 0.5f, 0))));
    EXPECT_TRUE(Near(rootAt(4.5f, false).translation, Vec3(4, 0.5f, 0)));
    EXPECT_TRUE(Near(rootAt(2.25f, false).translation, Vec3(2.25f, 0.5f, 0)));
    // Halfway between the keys at 0.2 and 0.3 the angle is 0.25.
    EXPECT_TRUE(Near(rootAt(2.5f, false).rotation, AboutY(0.25f)));

    // Before the first frame, and for positions that are no number, the identity.
    for (float frame : {-0.5f, std::numeric_limits<float>::quiet_NaN()}) {
        // NaN compares false with every number, so a plain test for frames below 0 would let it
        // through; both inputs have to end at the identity.
        SkeletalPose::AffineParts const parts = rootAt(frame, true);
        EXPECT_EQ(parts.translation, Vec3());
        EXPECT_EQ(parts.coords, Coords::Identity());
    }
    // Huge positions stay finite in the key arithmetic.
    EXPECT_TRUE(std::isfinite(rootAt(1e30f, true).translation.x));
    EXPECT_EQ(rootAt(std::numeric_limits<float>::infinity(), false).translation, Vec3(4, 0.5f, 0));

    // The travel of a bone over the whole animation.
    Vec3 travel(9, 9, 9);
    // A bone the animation does not have leaves the caller's vector as it was.
    anim->GetBoneCoords(Name::Create("nobody"), travel, false);
    EXPECT_EQ(travel, Vec3(9, 9, 9));
    anim->GetBoneCoords(m_root, travel, false);
    // The last key minus the first: (4, 0.5, 0) - (0, 0.5, 0). The result replaces the old 9s and
    // is not added to them.
    EXPECT_EQ(travel, Vec3(4, 0, 0));
}

TEST_F(GraphicsAnimTest, SingleFrameAnimationsHoldTheirKeyEvenWhenLooping)
{
    GraphicsAnim const* anim = LoadFile("still.anm", MakeAnimationFile(Walk(2, 1)));
    ASSERT_TRUE(anim->IsAvailable());
    SkeletalPose pose;
    // One key makes a period of 0 frames, so wrapping 3.7 into it would divide by zero; the key
    // itself is expected.
    anim->GetFramePose(pose, 3.7f, true);
    EXPECT_EQ(pose.GetBone(m_root).translation, Vec3(0, 0.5f, 0));
}

TEST_F(GraphicsAnimTest, TimesBecomeFramePositionsAndOneBoneCanBeSampledAlone)
{
    AnimationLayout layout = Walk(2);
    layout.frameRate = 20;
    GraphicsAnim const* anim = LoadFile("walk.anm", MakeAnimationFile(layout));
    SkeletalPose pose;
    anim->GetPose(pose, 125.0f, false); // 20 x 125 x 0.001 = frame 2.5
    EXPECT_TRUE(Near(pose.GetBone(m_root).translation, Vec3(2.5f, 0.5f, 0)));

    SkeletalPose one;
    anim->GetPose(one, 100.0f, false, m_arm);
    EXPECT_TRUE(one.ContainsBone(m_arm));
    EXPECT_FALSE(one.ContainsBone(m_root));
    // 20 x 100 x 0.001 is frame 2, where the arm is turned by -0.2 x 2 = -0.4.
    EXPECT_TRUE(Near(one.GetBone(m_arm).rotation, AboutY(-0.4f)));
}

TEST_F(GraphicsAnimTest, AnimSpeedIsTheDurationInSeconds)
{
    struct Case
    {
        uint32_t frames;
        uint32_t rate;
        float speed;
    };
    // The duration counts frames and not the gaps between them: 30 frames at 30 per second give
    // 1.0, not 29 / 30. A rate of 0 gives 0 in place of a division by zero.
    for (Case const& c : {Case{30, 30, 1.0f}, Case{45, 30, 1.5f}, Case{10, 0, 0.0f}}) {
        AnimationLayout layout = Walk(2, c.frames);
        layout.frameRate = c.rate;
        // Each case needs a file name of its own, as the manager shares an animation between loads
        // of the same name.
        GraphicsAnim const* anim = LoadFile("speed" + std::to_string(c.frames) + ".anm", MakeAnimationFile(layout));
        EXPECT_FLOAT_EQ(anim->GetAnimSpeed(), c.speed);
    }
}

TEST_F(GraphicsAnimTest, PrefixesOtherThanVersionTwoAreRefused)
{
    // A version 1 file has no prefix, so this body loads as it stands. The same body behind
    // another "ANM" prefix is refused, which puts the refusal down to the prefix alone.
    std::string const body = MakeAnimationFile(Walk(1));
    struct Case
    {
        char const* name;
        std::string bytes;
        Resource::InitResult result;
    };
    Case const cases[] = {
        {"version 1", body, Resource::INIT_SUCCESS},
        {"version 2", MakeAnimationFile(Walk(2)), Resource::INIT_SUCCESS},
        {"ANM 1", std::string("ANM\x01", 4) + body, Resource::INIT_NOT_INITIALIZED},
        {"ANM 3", std::string("ANM\x03", 4) + body, Resource::INIT_NOT_INITIALIZED},
        {"ANM only", "ANM", Resource::INIT_NOT_INITIALIZED},
        {"empty", "", Resource::INIT_NOT_INITIALIZED},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InitResultOf(c.bytes), c.result);
    }
    GraphicsAnim anim(&m_anims, "x.anm");
    // Null data is refused even though the size given is 16.
    EXPECT_EQ(anim.Initialize("x.anm", nullptr, 16), Resource::INIT_NOT_INITIALIZED);
}

TEST_F(GraphicsAnimTest, HostileFilesFailWithoutReadingPastTheirBytes)
{
    // Every cut of a file without a text section loses data.
    for (int version : {1, 2}) {
        std::string const whole = MakeAnimationFile(Walk(version));
        for (size_t length = 0; length < whole.size(); ++length) {
            // An exact copy, so that the sanitizer sees any over-read.
            std::string const cut = whole.substr(0, length);
            // The assert stops at the first length that gives another result, and the message
            // names that version and length.
            ASSERT_EQ(InitResultOf(cut), Resource::INIT_NOT_INITIALIZED) << version << " " << length;
        }
    }

    // Changes only the counts in the header; the file still carries two tracks of five keys, so
    // the counts and the data disagree.
    auto withCounts = [](uint32_t bones, uint32_t frames) {
        AnimationLayout layout = Walk(2);
        layout.boneCount = bones;
        layout.frameCount = frames;
        return MakeAnimationFile(layout);
    };
    AnimationLayout longV1 = Walk(1);
    // 32 characters are one too many for a version 1 name, and 31 is the longest that loads.
    longV1.tracks[0].name = std::string(32, 'n');
    AnimationLayout okV1 = Walk(1);
    okV1.tracks[0].name = std::string(31, 'n');
    std::string hugeName = MakeAnimationFile(Walk(2));
    uint32_t const tooLong = 0x100001;
    // Byte 16 follows the 4-byte prefix and the 12-byte header and is where the first name's
    // length starts. The value written is 2^20 + 1.
    std::memcpy(&hugeName[16], &tooLong, 4);

    struct Case
    {
        char const* name;
        std::string bytes;
        Resource::InitResult result;
    };
    // A key takes 12 + 16 + 12 + 16 = 56 bytes. 0x4924925 x 56 is 2^32 + 24, which a 32-bit
    // product would cut to 24 and so let pass as a tiny file. With one bone in place of two, the
    // second track's bytes are read as text, where unknown words do no harm.
    Case const cases[] = {
        {"more bones than tracks", withCounts(3, 5), Resource::INIT_NOT_INITIALIZED},
        {"more frames than keys", withCounts(2, 6), Resource::INIT_NOT_INITIALIZED},
        {"every count at its largest", withCounts(0xFFFFFFFFu, 0xFFFFFFFFu), Resource::INIT_NOT_INITIALIZED},
        // 2^16 x 2^16 wraps a 32-bit product to 0.
        {"bones times frames wrapping", withCounts(0x10000, 0x10000), Resource::INIT_NOT_INITIALIZED},
        {"frames times key size wrapping", withCounts(1, 0x4924925), Resource::INIT_NOT_INITIALIZED},
        {"32-character version-1 name", MakeAnimationFile(longV1), Resource::INIT_NOT_INITIALIZED},
        {"31-character version-1 name", MakeAnimationFile(okV1), Resource::INIT_SUCCESS},
        {"version-2 name over the limit", hugeName, Resource::INIT_NOT_INITIALIZED},
        {"fewer bones than tracks: the rest is text", withCounts(1, 5), Resource::INIT_SUCCESS},
        {"no bones", withCounts(0, 0), Resource::INIT_SUCCESS},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InitResultOf(c.bytes), c.result);
    }
}

TEST_F(GraphicsAnimTest, TextSectionRecords)
{
    AnimationLayout layout = Walk(2);
    layout.text = R"(
        // Events of the walk.
        CallbackPoint { name = "footstep" frame = 2 }
        CallbackPoint { frame = 3 }
        Unknown
        CreateEntity { frame = 4 entity = "Records\Effects\Dust.DBR" attach = "Foot" }
        CreateEntity { entity = "records/never.dbr" attach = x }
        CallbackPoint { name = land frame = -7 unused = 1 }
        RagDollData { effectType = "Fall" direction = "Sideways" elevation = "Upward" push = Up }
        RagDollData { direction = Pull }
    )";
    GraphicsAnim const* anim = LoadFile("events.anm", MakeAnimationFile(layout));
    ASSERT_TRUE(anim->IsAvailable());
    // A callback point without a name is dropped, which leaves "footstep" and "land". Values may
    // stand with or without quotes, a negative frame is kept, and the unknown key in the last
    // record does not spoil it.
    ASSERT_EQ(anim->GetNumCallbackPoints(), 2u);
    EXPECT_EQ(anim->GetCallbackPoint(0)->nameText, "footstep");
    EXPECT_EQ(anim->GetCallbackPoint(0)->name, Name::Create("footstep"));
    EXPECT_EQ(anim->GetCallbackPoint(0)->frame, 2);
    EXPECT_EQ(anim->GetCallbackPoint(1)->nameText, "land");
    EXPECT_EQ(anim->GetCallbackPoint(1)->frame, -7);
    EXPECT_EQ(anim->GetCallbackPoint(2), nullptr);
    // The second CreateEntity is dropped because it gives no frame.
    ASSERT_EQ(anim->GetNumCreateEntity(), 1u);
    EXPECT_EQ(anim->GetCreateEntity(0)->frame, 4);
    // The entity path comes out in lower case with forward slashes, while the attach point keeps
    // its case.
    EXPECT_EQ(anim->GetCreateEntity(0)->entityFile, "records/effects/dust.dbr");
    EXPECT_EQ(anim->GetCreateEntity(0)->attachPoint, "Foot");
    EXPECT_EQ(anim->GetCreateEntity(1), nullptr);
    EXPECT_EQ(anim->GetRagDollEffectType(), "Fall");
    // The second RagDollData replaces only the direction that it names, so the effect type and the
    // elevation of the first record stay.
    EXPECT_EQ(anim->GetRagDollDirection(), "Pull");
    EXPECT_EQ(anim->GetRagDollElevation(), "Upward");
    EXPECT_EQ(anim->GetRagDollPush(), "Up");
    EXPECT_TRUE(m_engine.Logged("animation - events.anm - illegal ragDollDirection - Sideways"));
    // An illegal value is logged but still stored: GetRagDollPush gives "Up" above.
    EXPECT_TRUE(m_engine.Logged("animation - events.anm - illegal ragDollPush - Up"));
    EXPECT_FALSE(m_engine.Logged("illegal ragDollElevation"));
}

TEST_F(GraphicsAnimTest, MalformedTextSectionsFail)
{
    for (char const* text :
         {"CallbackPoint name = x }", "CallbackPoint { name x }", "CreateEntity { frame = 1", "RagDollData { push"}) {
        SCOPED_TRACE(text);
        AnimationLayout layout = Walk(2);
        layout.text = text;
        EXPECT_EQ(InitResultOf(MakeAnimationFile(layout)), Resource::INIT_NOT_INITIALIZED);
    }
    AnimationLayout ignored = Walk(2);
    ignored.text = "   Nothing we know { = } ";
    // Braces and signs behind an unknown word are skipped like any other word, so this text loads
    // without records.
    EXPECT_EQ(InitResultOf(MakeAnimationFile(ignored)), Resource::INIT_SUCCESS);
}

TEST_F(GraphicsAnimTest, LoadedBytesCountInTheManagersMemoryUntilUnloaded)
{
    std::string const bytes = MakeAnimationFile(Walk(2));
    GraphicsAnim const* anim = LoadFile("walk.anm", bytes);
    // The manager counts the length of the file, whereas the animation's own figure below is
    // larger than its ten keys, two bones of five each.
    EXPECT_EQ(m_anims.GetMemoryUsage(), bytes.size());
    EXPECT_GT(anim->GetSystemMemoryUsage(), 2 * 5 * sizeof(GraphicsAnim::Key));
    EXPECT_EQ(anim->GetVideoMemoryUsage(), 0u);
    const_cast<GraphicsAnim*>(anim)->Unload(0);
    EXPECT_EQ(m_anims.GetMemoryUsage(), 0u);
    // A failed load counts nothing.
    LoadFile("bad.anm", bytes.substr(0, 20));
    // The first 20 bytes end right after the first name's length, so the name itself is cut off
    // and the load fails.
    EXPECT_EQ(m_anims.GetMemoryUsage(), 0u);
}

TEST_F(GraphicsAnimTest, CreateEntityObjectsAreCachedOnceAndReleased)
{
    ArzWriter writer(true);
    writer.AddRecord("records/spawn.dbr").String("Class", {"SpawnedThing"});
    std::vector<uint8_t> const database = writer.Build();
    DatabaseArchive archive;
    ASSERT_TRUE(archive.Load(database.data(), static_cast<uint32_t>(database.size())));
    m_engine.SetDatabaseArchive(&archive);
    SpawnedThing::s_deleted = 0;

    AnimationLayout layout = Walk(2);
    layout.text = R"(CreateEntity { frame = 1 entity = "Records/Spawn.dbr" }
                     CreateEntity { frame = 2 entity = "records/missing.dbr" }
                     CreateEntity { frame = 3 })";
    GraphicsAnim const* anim = LoadFile("spawn.anm", MakeAnimationFile(layout));
    // A record stays when its entity is not in the database or when it names none; caching has to
    // pass over both.
    ASSERT_EQ(anim->GetNumCreateEntity(), 3u);
    ObjectManager* objects = ObjectManager::Get();

    anim->CacheCreateEntities();
    // The second call must not take another reference, and neither may the second release below
    // give back more than one.
    anim->CacheCreateEntities();
    // The test takes a reference of its own, so the object now has two: one from the animation and
    // one from here.
    Object* spawned = objects->CacheObjectEx("records/spawn.dbr", __FILE__, __LINE__);
    ASSERT_NE(spawned, nullptr);
    anim->ReleaseCreateEntities();
    anim->ReleaseCreateEntities();
    objects->DestroyPendingObjects(ObjectManager::kDestroyAll);
    // The two releases together gave back the animation's single reference, so the test's own
    // still keeps the object alive. Had the second release counted, the object would be gone by
    // now.
    EXPECT_EQ(SpawnedThing::s_deleted, 0);
    objects->Release("records/spawn.dbr");
    objects->DestroyPendingObjects(ObjectManager::kDestroyAll);
    // Had caching twice taken two references, one would be left here and the count would still be
    // 0.
    EXPECT_EQ(SpawnedThing::s_deleted, 1);

    // Unloading gives the references back along with the records.
    anim->CacheCreateEntities();
    const_cast<GraphicsAnim*>(anim)->Unload(0);
    objects->DestroyPendingObjects(ObjectManager::kDestroyAll);
    EXPECT_EQ(SpawnedThing::s_deleted, 2);
    // The archive is a local of this test, so the engine has to let go of it before the scope
    // ends.
    m_engine.SetDatabaseArchive(nullptr);
}

// The graphics engine's animation manager makes animations.
class GraphicsAnimThroughEngine : public GraphicsResourceFixture
{
};

TEST_F(GraphicsAnimThroughEngine, LoadAnimationGivesTheSharedAnimation)
{
    ASSERT_TRUE(WriteFileContents(m_dir.File("data/anims/walk.anm"), MakeAnimationFile(Walk(2))));
    auto const* anim = static_cast<GraphicsAnim const*>(m_graphics.LoadAnimation("Anims\\Walk.anm"));
    ASSERT_NE(anim, nullptr);
    // Case and the kind of slash make no difference to the name, so both calls give the same
    // animation, and each adds a reference that has to be unloaded.
    EXPECT_EQ(m_graphics.LoadAnimation("anims/walk.anm"), anim);
    EXPECT_EQ(anim->GetResourceType(), RESOURCE_TYPE_ANIM);
    EXPECT_EQ(anim->GetLength(), 5u);
    EXPECT_TRUE(anim->IsAvailable());
    EXPECT_EQ(m_graphics.GetAnimationManager()->GetReferenceCount(anim), 2u);
    m_graphics.UnloadAnimation(anim);
    m_graphics.UnloadAnimation(anim);
    EXPECT_EQ(m_graphics.GetAnimationManager()->GetReferenceCount(anim), 0u);
}

} // namespace
} // namespace Test
} // namespace GAME
