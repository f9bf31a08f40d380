#include "world/EditorFilter.h"

#include "core/Clock.h"
#include "core/ObjectManager.h"
#include "core/TestClock.h"
#include "tests/support/RecordingEngine.h"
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
    filter.SetFilterNone();
    filter.SetFilter(EditorFilter::kLightType, true);
    EXPECT_TRUE(filter.GetFilter(EditorFilter::kLightType));
    filter.SetFilter(static_cast<EditorFilter::EditorFilterType>(9), true);
    EXPECT_FALSE(filter.GetFilter(static_cast<EditorFilter::EditorFilterType>(9))) << "not a kind";
}

TEST_F(EditorFilterTest, ObjectsAreRegisteredByIdAndNeverZero)
{
    TestClock clock;
    EditorFilter& filter = *EditorFilter::Get();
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
    UpdateTime();
    auto* entity = RegistryCast<Entity>(ObjectManager::Get()->CreateObject("Entity"));
    ASSERT_NE(entity, nullptr);
    EditorFilter& filter = *EditorFilter::Get();
    filter.AddFilterObject(entity->GetObjectId(), EditorFilter::kLightType);
    filter.AddFilterObject(4242, EditorFilter::kLightType); // no such object
    Visibility const shown = entity->GetVisibility();
    filter.SetFilter(EditorFilter::kLightType, true);
    // The filter runs on system time, which moves with the frames.
    clock.AdvanceMilliseconds(EditorFilter::kSyncIntervalMs);
    UpdateTime();
    filter.Sync();
    EXPECT_FALSE(filter.IsObjectFiltered(entity->GetObjectId())) << "not more than the interval yet";
    clock.AdvanceMilliseconds(1);
    UpdateTime();
    filter.Sync();
    EXPECT_TRUE(filter.IsObjectFiltered(entity->GetObjectId()));
    EXPECT_TRUE(filter.IsObjectFiltered(4242)) << "applied even without the object";
    EXPECT_NE(entity->GetVisibility(), shown);
    filter.SetFilterNone();
    clock.AdvanceMilliseconds(EditorFilter::kSyncIntervalMs + 1);
    UpdateTime();
    filter.Sync();
    EXPECT_EQ(entity->GetVisibility(), shown);
    ObjectManager::Get()->DestroyObjectEx(entity, __FILE__, __LINE__);
    ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
}

} // namespace
} // namespace GAME
