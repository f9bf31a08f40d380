/*
 * Tests the editor's filter, which hides objects in two ways: by kind, applied to registered ids
 * on a timed Sync, and by hand, applied at once to an actor and what is attached to it. The filter
 * is a single shared instance, so the fixtures destroy it after each test to keep flags and ids
 * from leaking into the next. Timed tests move a test clock and then call UpdateTime before Sync,
 * since the filter sees time only through that step. Tests of hiding by hand also count shader
 * references, to show that the filter returns what it takes.
 */
#include "world/EditorFilter.h"

#include "core/Clock.h"
#include "core/ObjectManager.h"
#include "core/TestClock.h"
#include "graphics/GraphicsShader2.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/SshWriter.h"
#include "tests/world/ActorFixture.h"
#include "world/Entity.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

struct EditorFilterTest : ::testing::Test
{
    void TearDown() override { EditorFilter::Destroy(); }
};

TEST_F(EditorFilterTest, KindFlags)
{
    EditorFilter& filter = *EditorFilter::Get();
    EXPECT_EQ(EditorFilter::Get(), &filter) << "one instance";
    EXPECT_TRUE(filter.GetFilterNone());
    EXPECT_FALSE(filter.GetFilterAll());
    filter.SetFilterAll();
    EXPECT_TRUE(filter.GetFilterAll());
    EXPECT_FALSE(filter.GetFilterNone());
    // Starts again from no kinds, so that the light kind checked next is on because of SetFilter
    // and not left over from SetFilterAll.
    filter.SetFilterNone();
    filter.SetFilter(EditorFilter::kLightType, true);
    EXPECT_TRUE(filter.GetFilter(EditorFilter::kLightType));
    // A value outside the kinds is ignored when set and reads as off.
    filter.SetFilter(static_cast<EditorFilter::EditorFilterType>(9), true);
    EXPECT_FALSE(filter.GetFilter(static_cast<EditorFilter::EditorFilterType>(9))) << "not a kind";
}

TEST_F(EditorFilterTest, ObjectsAreRegisteredByIdAndNeverZero)
{
    TestClock clock;
    EditorFilter& filter = *EditorFilter::Get();
    // Id 0 is refused on registration, so it cannot later be looked up as an object.
    filter.AddFilterObject(0, EditorFilter::kLightType);
    EXPECT_FALSE(filter.IsRegistered(0));
    filter.AddFilterObject(17, EditorFilter::kLightType);
    EXPECT_TRUE(filter.IsRegistered(17));
    EXPECT_FALSE(filter.IsObjectFiltered(17)) << "not applied before a Sync";
    filter.Sync();
    EXPECT_FALSE(filter.IsObjectFiltered(17)) << "within the first half second nothing is walked";
    filter.RemoveFilterObject(17);
    EXPECT_FALSE(filter.IsRegistered(17));
}

TEST_F(EditorFilterTest, SyncAppliesTheKindsEveryHalfSecond)
{
    GAME::Test::RecordingEngine engine;
    TestClock clock;
    // Takes over the test clock's time before the filter exists, so that its interval starts from
    // a known moment.
    UpdateTime();
    auto* entity = RegistryCast<Entity>(ObjectManager::Get()->CreateObject("Entity"));
    ASSERT_NE(entity, nullptr);
    EditorFilter& filter = *EditorFilter::Get();
    filter.AddFilterObject(entity->GetObjectId(), EditorFilter::kLightType);
    filter.AddFilterObject(4242, EditorFilter::kLightType); // no such object
    // Remembered instead of assumed, so the end of the test can check that the entity gets back
    // the very visibility it had.
    Visibility const shown = entity->GetVisibility();
    filter.SetFilter(EditorFilter::kLightType, true);
    // The filter runs on system time, which moves with the frames.
    clock.AdvanceMilliseconds(EditorFilter::kSyncIntervalMs);
    UpdateTime();
    filter.Sync();
    EXPECT_FALSE(filter.IsObjectFiltered(entity->GetObjectId())) << "not more than the interval yet";
    // One more millisecond makes the time passed greater than the interval; being equal to it was
    // not enough.
    clock.AdvanceMilliseconds(1);
    UpdateTime();
    filter.Sync();
    EXPECT_TRUE(filter.IsObjectFiltered(entity->GetObjectId()));
    EXPECT_TRUE(filter.IsObjectFiltered(4242)) << "applied even without the object";
    EXPECT_NE(entity->GetVisibility(), shown);
    filter.SetFilterNone();
    // The wait starts over after a Sync that was applied, so a whole interval and one millisecond
    // must pass again.
    clock.AdvanceMilliseconds(EditorFilter::kSyncIntervalMs + 1);
    UpdateTime();
    filter.Sync();
    EXPECT_EQ(entity->GetVisibility(), shown);
    ObjectManager::Get()->DestroyObjectEx(entity, __FILE__, __LINE__);
    // DestroyObjectEx leaves the object pending; this call carries the deletion out while the
    // engine is still there.
    ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
}

// A carrier actor with an actor and a plain entity attached, the hidden-object
// shader on disk and one reference to it held by the test, so that the
// filter's own references can be counted.
class EditorFilterCustomTest : public GAME::Test::ActorFixture
{
protected:
    void SetUp() override
    {
        // The fixture comes first, as the data files, records and graphics used below rely on it.
        ActorFixture::SetUp();
        WriteData(EditorFilter::kHiddenShader, GAME::Test::MakeDrawingSsh());
        // Has the same contents as the hidden shader, so the two are told apart by their path
        // alone.
        WriteData("shaders/other.ssh", GAME::Test::MakeDrawingSsh());
        Records([](GAME::Test::ArzWriter& writer) {
            writer.AddRecord("records/carrier.dbr", "TestActor").String("Class", {"TestActor"});
        });
        m_carrier = NewActor("records/carrier.dbr");
        m_rider = NewActor("records/carrier.dbr");
        m_torch = RegistryCast<Entity>(ObjectManager::Get()->CreateObject("Entity"));
        ASSERT_TRUE(m_carrier != nullptr && m_rider != nullptr && m_torch != nullptr);
        m_carrier->Attach(m_rider, Coords::Identity(), "saddle", false, false);
        m_carrier->Attach(m_torch, Coords::Identity(), "torch", false, false);
        m_hidden = m_graphics.LoadShader2(EditorFilter::kHiddenShader);
        ASSERT_NE(m_hidden, nullptr);
    }
    void TearDown() override
    {
        // The filter goes first because it may still hold shader references, which have to be
        // given back while the graphics are up. The test's own reference follows, and the fixture
        // last.
        EditorFilter::Destroy();
        m_graphics.UnloadShader2(m_hidden);
        ActorFixture::TearDown();
    }

    // Includes the reference taken in SetUp, so 1 means that the filter holds none.
    uint32_t HiddenReferences() const { return m_graphics.GetShaderManager()->GetReferenceCount(m_hidden); }

    GAME::Test::TestActor* m_carrier = nullptr;
    GAME::Test::TestActor* m_rider = nullptr;
    Entity* m_torch = nullptr;
    GraphicsShader2 const* m_hidden = nullptr;
};

TEST_F(EditorFilterCustomTest, HidesAnActorWithItsAttachmentsAndGivesEveryReferenceBack)
{
    EditorFilter& filter = *EditorFilter::Get();
    Visibility const shown = m_torch->GetVisibility();
    filter.AddCustomFilter(m_carrier->GetObjectId());
    EXPECT_EQ(m_carrier->GetMeshInstance()->GetOverrideShader(), m_hidden);
    EXPECT_EQ(m_rider->GetMeshInstance()->GetOverrideShader(), m_hidden) << "an attached actor is drawn hidden";
    EXPECT_EQ(m_torch->GetVisibility(), VISIBILITY_HIDDEN) << "an attached non-actor is made invisible";
    // One is the test's, one the carrier's and one the rider's. The torch is hidden through its
    // visibility and takes none.
    EXPECT_EQ(HiddenReferences(), 3u);
    for (Entity* entity : {static_cast<Entity*>(m_carrier), static_cast<Entity*>(m_rider), m_torch})
        EXPECT_TRUE(filter.IsCustomFiltered(entity->GetObjectId()));

    filter.AddCustomFilter(m_carrier->GetObjectId());
    // Repeating the call must not load the shader again, or the single clear below would leave
    // references behind.
    EXPECT_EQ(HiddenReferences(), 3u) << "hiding twice takes no more";

    filter.ClearCustomFilter();
    EXPECT_EQ(m_carrier->GetMeshInstance()->GetOverrideShader(), nullptr);
    EXPECT_EQ(m_rider->GetMeshInstance()->GetOverrideShader(), nullptr);
    EXPECT_EQ(m_torch->GetVisibility(), shown);
    EXPECT_EQ(HiddenReferences(), 1u) << "only the test's own";
    for (Entity* entity : {static_cast<Entity*>(m_carrier), static_cast<Entity*>(m_rider), m_torch})
        EXPECT_FALSE(filter.IsCustomFiltered(entity->GetObjectId()));
}

TEST_F(EditorFilterCustomTest, ClearingSkipsDeletedObjectsAndLeavesOtherOverridesAlone)
{
    EditorFilter& filter = *EditorFilter::Get();
    filter.AddCustomFilter(m_carrier->GetObjectId());
    uint32_t const torchId = m_torch->GetObjectId();
    // Deletes the torch while its id is still in the filter's set, so clearing meets an id with no
    // object behind it.
    ObjectManager::Get()->DestroyObjectEx(m_torch, __FILE__, __LINE__);
    ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    m_torch = nullptr;
    // Something else puts its own override on the rider meanwhile.
    GraphicsShader2 const* other = m_rider->GetMeshInstance()->SetOverrideShader("shaders/other.ssh");
    ASSERT_NE(other, nullptr);
    // The new override gave back the rider's reference, taking the count from 3 to 2: the test's
    // and the carrier's.
    EXPECT_EQ(HiddenReferences(), 2u);

    filter.ClearCustomFilter();
    EXPECT_FALSE(filter.IsCustomFiltered(torchId)) << "the set empties all the same";
    EXPECT_FALSE(filter.IsCustomFiltered(m_carrier->GetObjectId()));
    EXPECT_EQ(m_carrier->GetMeshInstance()->GetOverrideShader(), nullptr);
    // Clearing removes an override only where it is still the hidden shader, so the rider keeps
    // the one set since.
    EXPECT_EQ(m_rider->GetMeshInstance()->GetOverrideShader(), other);
    // The rider's reference was already returned when its override changed. Returning it a second
    // time here would take away the test's own.
    EXPECT_EQ(HiddenReferences(), 1u);
}

TEST_F(EditorFilterCustomTest, OnlyActorsAreHiddenByHand)
{
    EditorFilter& filter = *EditorFilter::Get();
    Visibility const shown = m_torch->GetVisibility();
    // An entity that is not an actor, an id without an object, and zero: each is turned away
    // without a trace. The torch can be hidden as an attachment of the carrier, but not by its own
    // id.
    for (uint32_t id : {m_torch->GetObjectId(), 4242u, 0u}) {
        filter.AddCustomFilter(id);
        EXPECT_FALSE(filter.IsCustomFiltered(id)) << id;
    }
    EXPECT_EQ(m_torch->GetVisibility(), shown);
    EXPECT_EQ(HiddenReferences(), 1u);
}

} // namespace
} // namespace GAME
