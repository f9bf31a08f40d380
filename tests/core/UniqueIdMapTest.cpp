/*
 * Checks the one shared map that finds entities by a four-word id. It holds plain pointers: the
 * entities belong to the fixture, and TearDown destroys the map before they go. Get makes a map
 * when there is none, so the one asked for after Destroy starts empty.
 */
#include "core/UniqueIdMap.h"

#include "world/Entity.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

// Entities the test owns; the map never deletes what it holds.
class OwnedEntity : public Entity
{
public:
    ~OwnedEntity() override = default;
};

class UniqueIdMapTest : public ::testing::Test
{
protected:
    void TearDown() override { UniqueIdMap::Destroy(); }

    OwnedEntity first;
    OwnedEntity second;
};

TEST_F(UniqueIdMapTest, KeepsTheFirstEntityOfAnId)
{
    UniqueIdMap* map = UniqueIdMap::Get();
    EXPECT_EQ(UniqueIdMap::Get(), map);
    UniqueId const id{0xAu, 0xBu, 0xCu, 0xDu};
    EXPECT_EQ(map->GetEntity(id), nullptr);
    map->AddEntity(id, &first);
    // An id already present keeps its entity. The second one is not queued behind it either: after
    // the removal below the lookup gives null.
    map->AddEntity(id, &second);
    EXPECT_EQ(map->GetEntity(id), &first);

    map->RemoveEntity(id);
    EXPECT_EQ(map->GetEntity(id), nullptr);
    map->RemoveEntity(id); // absent: nothing happens
    map->AddEntity(id, &second);
    EXPECT_EQ(map->GetEntity(id), &second);
}

TEST_F(UniqueIdMapTest, IdsWithEqualWordSumsAreSeparateEntries)
{
    UniqueIdMap* map = UniqueIdMap::Get();
    UniqueId const ascending{1, 2, 3, 4};
    UniqueId const descending{4, 3, 2, 1};
    map->AddEntity(ascending, &first);
    map->AddEntity(descending, &second);
    // The words of both ids add up to 10, so entries told apart by that sum alone would collide.
    EXPECT_EQ(map->GetEntity(ascending), &first);
    EXPECT_EQ(map->GetEntity(descending), &second);
    map->RemoveEntity(descending);
    EXPECT_EQ(map->GetEntity(ascending), &first);
}

TEST_F(UniqueIdMapTest, DestroyForgetsTheInstance)
{
    UniqueId const id{9, 9, 9, 9};
    UniqueIdMap::Get()->AddEntity(id, &first);
    UniqueIdMap::Destroy();
    UniqueIdMap::Destroy(); // none: nothing happens
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(id), nullptr);
}

} // namespace
} // namespace GAME
