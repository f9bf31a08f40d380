/*
 * Exercises the registry of water types through its singleton: look-up that ignores case,
 * reference counting, reuse of freed entries, renaming, the warning at destruction and use from
 * two threads. The fixture destroys the registry before each test, so Get() hands out one without
 * names. CreateWaterType, GetWaterType and a successful AddWaterType take a reference each, and
 * ReleaseWaterType gives one back and removes the entry with the last. Names() lists entries in
 * their order, which shows which entry was reused.
 */
#include "environment/WaterType.h"

#include "tests/support/ObjectCleanup.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace GAME::Test {
namespace {

class WaterTypeManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { WaterTypeManager::Destroy(); }
    void TearDown() override
    {
        // The registry goes before the objects, since registered types may still hold references
        // to some of them.
        WaterTypeManager::Destroy();
        DestroyEveryObject();
    }

    static std::vector<std::string> Names()
    {
        // The vector starts with a name in it, so a GetWaterTypeNames that appended instead of
        // replacing would fail the comparisons.
        std::vector<std::string> names{"left over"};
        WaterTypeManager::Get()->GetWaterTypeNames(names);
        return names;
    }

    RecordingEngine m_engine;
};

TEST_F(WaterTypeManagerTest, NamesIgnoreCaseAndReferencesAreCounted)
{
    WaterTypeManager& registry = *WaterTypeManager::Get();
    WaterType* lake = registry.CreateWaterType("Lake");
    ASSERT_NE(lake, nullptr);
    EXPECT_EQ(lake->TypeName(), "Lake");
    EXPECT_EQ(lake->MaxDepth(), 5.0f) << "a new type has the defaults";
    EXPECT_TRUE(registry.IsWaterType("LAKE"));
    EXPECT_FALSE(registry.IsWaterType("Lak"));
    // The count goes from 1 at creation to 2 here and to 3 with the next look-up; IsWaterType and
    // the failed look-up of "sea" add nothing.
    EXPECT_EQ(registry.CreateWaterType("lake"), lake);
    EXPECT_EQ(registry.GetWaterType("lAkE"), lake);
    EXPECT_EQ(registry.GetWaterType("sea"), nullptr);
    EXPECT_EQ(registry.GetReferenceCount(lake), 3);

    // Release goes by the object's address: a type of the same name that isn't registered is
    // refused and leaves the count at 3.
    WaterType unregistered("Lake");
    EXPECT_FALSE(registry.ReleaseWaterType(&unregistered));
    EXPECT_FALSE(registry.ReleaseWaterType(nullptr));
    // Only the release that brings the count to zero returns true: 3 to 2, 2 to 1, then 1 to 0.
    EXPECT_FALSE(registry.ReleaseWaterType(lake));
    EXPECT_FALSE(registry.ReleaseWaterType(lake));
    EXPECT_TRUE(registry.ReleaseWaterType(lake));
    EXPECT_FALSE(registry.IsWaterType("Lake"));
    EXPECT_EQ(Names(), std::vector<std::string>());
}

// The registered definition wins over a later one of the same name.
TEST_F(WaterTypeManagerTest, AddingACaseVariantGivesNull)
{
    WaterTypeManager& registry = *WaterTypeManager::Get();
    WaterType first("swamp");
    first.MaxDepth() = 2.0f;
    WaterType* added = registry.AddWaterType(first);
    ASSERT_NE(added, nullptr);
    EXPECT_NE(added, &first) << "the registry keeps a copy";
    EXPECT_EQ(added->MaxDepth(), 2.0f);
    EXPECT_EQ(registry.GetReferenceCount(added), 1);

    WaterType second("SWAMP");
    second.MaxDepth() = 8.0f;
    // The refusal takes no reference, so the look-up after it brings the count from 1 to 2.
    EXPECT_EQ(registry.AddWaterType(second), nullptr);
    WaterType* found = registry.GetWaterType("Swamp");
    ASSERT_EQ(found, added);
    EXPECT_EQ(found->MaxDepth(), 2.0f);
    EXPECT_EQ(registry.GetReferenceCount(added), 2);
    EXPECT_EQ(Names(), std::vector<std::string>{"swamp"});
}

TEST_F(WaterTypeManagerTest, FreedEntriesAreReusedInEntryOrder)
{
    WaterTypeManager& registry = *WaterTypeManager::Get();
    registry.CreateWaterType("a");
    WaterType* b = registry.CreateWaterType("b");
    WaterType* c = registry.CreateWaterType("c");
    ASSERT_TRUE(registry.ReleaseWaterType(b));
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "c"}));
    // "d" takes entry 1, freed by "b"; "e" finds no free entry and goes to the end.
    registry.AddWaterType(WaterType("d"));
    registry.CreateWaterType("e");
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "d", "c", "e"}));
    ASSERT_TRUE(registry.ReleaseWaterType(c));
    registry.CreateWaterType("f");
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "d", "f", "e"}));
}

TEST_F(WaterTypeManagerTest, RenameNeedsAFreeNewName)
{
    WaterTypeManager& registry = *WaterTypeManager::Get();
    WaterType* river = registry.CreateWaterType("river");
    registry.CreateWaterType("lava");
    struct Case
    {
        char const* from;
        char const* to;
        bool renamed;
    };
    // The rows run in order on one registry. "River" is refused although only its own entry has
    // that name, and the last row fails because "river" has become "stream".
    Case const cases[] = {
        {"river", "LAVA", false},  {"ocean", "sea", false},   {"river", "River", false},
        {"RIVER", "stream", true}, {"river", "brook", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(registry.RenameWaterType(c.from, c.to), c.renamed) << c.from << " to " << c.to;
    EXPECT_EQ(river->TypeName(), "stream");
    EXPECT_EQ(registry.GetWaterType("STREAM"), river);
    EXPECT_EQ(Names(), (std::vector<std::string>{"stream", "lava"}));
}

TEST_F(WaterTypeManagerTest, DestroyWarnsOfTypesStillHeld)
{
    WaterTypeManager& registry = *WaterTypeManager::Get();
    WaterType* held = registry.CreateWaterType("held");
    // A second reference, which gives the '2' in the warning.
    registry.GetWaterType("held");
    WaterType* gone = registry.CreateWaterType("gone");
    ASSERT_TRUE(registry.ReleaseWaterType(gone));
    ASSERT_NE(held, nullptr);
    m_engine.ClearMessages();

    WaterTypeManager::Destroy();
    EXPECT_FALSE(WaterTypeManager::HasInstantiated());
    std::vector<RecordingEngine::Message> const messages = m_engine.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].priority, LOG_WARNING);
    EXPECT_EQ(messages[0].text, "Warning: removing water type 'held' with '2' references remaining.");
}

// Run under the thread sanitizer: every registration, look-up and release
// of two threads goes through the one lock.
TEST_F(WaterTypeManagerTest, TwoThreadsRegisterAndRelease)
{
    constexpr int kRounds = 200;
    WaterTypeManager& registry = *WaterTypeManager::Get();
    // This reference keeps "shared" registered however the threads' releases interleave.
    WaterType* anchor = registry.CreateWaterType("shared");
    auto work = [&registry](char const* own) {
        for (int i = 0; i < kRounds; ++i) {
            WaterType* shared = registry.CreateWaterType("SHARED");
            // Each thread has its own name, so this never returns null because of the other
            // thread; the two releases below then free the entry for the next round.
            WaterType* mine = registry.AddWaterType(WaterType(own));
            WaterType* again = registry.GetWaterType(own);
            std::vector<std::string> names;
            registry.GetWaterTypeNames(names);
            EXPECT_TRUE(registry.IsWaterType("shared"));
            registry.ReleaseWaterType(again);
            registry.ReleaseWaterType(mine);
            registry.ReleaseWaterType(shared);
        }
    };
    std::thread first(work, "first");
    std::thread second(work, "second");
    first.join();
    second.join();
    EXPECT_EQ(registry.GetReferenceCount(anchor), 1);
    EXPECT_EQ(Names(), std::vector<std::string>{"shared"});
}

} // namespace
} // namespace GAME::Test
