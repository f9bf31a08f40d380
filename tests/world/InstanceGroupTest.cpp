/*
 * Checks groups of placed entities: how members and child groups are added, reordered and dropped,
 * and what is left of them after saving and loading. A group keeps an ordered list of unique ids,
 * each with a record of name, region and position. The manager is one shared object that lists the
 * groups and decides by group type which classes may join. The tests place an entity in the level
 * before they group it. Children are linked by group id and not by index, since indexes shift when
 * a group is deleted.
 */
#include "world/InstanceGroup.h"

#include "core/BinaryReader.h"
#include "core/UniqueIdMap.h"
#include "core/WorldRay.h"
#include "resources/ChunkedBinaryWriter.h"
#include "tests/support/GeometryMakers.h"
#include "tests/support/LevelFixture.h"
#include "tests/support/WorldFileWriter.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GAME {
namespace {

using GAME::Test::Prop;

// The bytes a writer holds (one block is enough for these tests).
std::vector<uint8_t> InstanceGroupBytes(ChunkedBinaryWriter const& writer)
{
    std::vector<uint8_t> bytes;
    // The blocks are joined in their order, so the result is the same whether the writer used one
    // block or several.
    for (size_t i = 0; i < writer.GetNumBlocks(); ++i)
        bytes.insert(bytes.end(), writer.GetBlock(i), writer.GetBlock(i) + writer.GetBlockLength(i));
    return bytes;
}

// Sets up a level with an empty group manager and two group types. "Props" admits the test entity
// class; "Nothing" is registered with a null class and admits no entity. The fixture member is
// built before the constructor body runs and goes after the destructor body, so the engine and the
// region are there for both.
class InstanceGroupTest : public ::testing::Test
{
protected:
    InstanceGroupTest()
    {
        // The manager outlives a single test, so it is destroyed first. Get then makes a new one
        // without groups or types from before.
        InstanceGroupManager::Destroy();
        manager = InstanceGroupManager::Get();
        manager->AddGroupAffiliation("Props", &Prop::GetStaticClassInfo());
        manager->AddGroupAffiliation("Nothing", nullptr);
        level = new Level(fixture.region);
        fixture.region->SetLevel(level);
        level->NewSpace(Vec2(256.0f, 256.0f));
    }
    ~InstanceGroupTest() override
    {
        // The group selection test leaves the editor mode on, so it is switched off here for
        // whatever runs next.
        fixture.engine.SetEditorMode(false);
        InstanceGroupManager::Destroy();
    }

    Prop* Placed(float x, float z, char const* record = "records/level/rock.dbr")
    {
        Prop* prop = fixture.NewProp(record);
        // The entity joins the level before it is returned, because a group's record takes the
        // region and position from where the entity stands.
        level->AddEntity(prop, GAME::Test::At(x, 0, z));
        return prop;
    }

    GAME::Test::LevelFixture fixture;
    Level* level = nullptr;
    InstanceGroupManager* manager = nullptr;
};

TEST_F(InstanceGroupTest, RenamedTypesAreExactAndEmptyTheMembers)
{
    struct Case
    {
        char const* given;
        char const* stored;
    };
    // The two old names are replaced only when they match exactly: a different case or one
    // trailing space leaves the name as given. The last row sets the type the group already has,
    // and even that empties the members.
    Case const cases[] = {
        {"Unique Proxies", "Unique Entities"},
        {"Unified Proxies", "Unified Entities"},
        {"unique proxies", "unique proxies"},
        {"Unique Proxies ", "Unique Proxies "},
        {"Props", "Props"},
    };
    Prop* rock = Placed(10, 10);
    for (Case const& c : cases) {
        InstanceGroup group("Props");
        group.AddEntity(rock);
        ASSERT_EQ(group.GetNumID(), 1) << c.given;
        group.SetType(c.given);
        EXPECT_EQ(group.GetType(), c.stored);
        EXPECT_EQ(group.GetNumID(), 0) << c.given;
        EXPECT_EQ(group.GetEntityData(rock->GetUniqueID()), nullptr) << c.given;
    }
}

TEST_F(InstanceGroupTest, AddingKeepsOneMemberAndOnlyAdmittedClasses)
{
    Prop* rock = Placed(10, 20);
    InstanceGroup group("Props");
    group.AddEntity(rock);
    group.AddEntity(rock);
    ASSERT_EQ(group.GetNumID(), 1);
    InstanceGroup::EntityData const* data = group.GetEntityData(rock->GetUniqueID());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->name, "records/level/rock.dbr");
    EXPECT_EQ(data->regionId, fixture.region->GetRegionId());
    EXPECT_EQ(data->position, Vec3(10, 0, 20));

    // The first type is unknown to the manager and the second is known but has no class. Both
    // admit nothing, and AddEntity skips the entity without an error.
    for (char const* type : {"Unregistered", "Nothing"}) {
        InstanceGroup other(type);
        other.AddEntity(Placed(1, 1));
        EXPECT_EQ(other.GetNumID(), 0) << type;
        EXPECT_FALSE(manager->FilterEntity(type, rock)) << type;
    }
    EXPECT_TRUE(manager->FilterEntity("Props", rock));
}

TEST_F(InstanceGroupTest, RemoveAndMoveOutsideTheListDoNothing)
{
    InstanceGroup group("Props");
    Prop* props[3] = {Placed(1, 1), Placed(2, 2), Placed(3, 3)};
    for (Prop* prop : props)
        group.AddEntity(prop);
    std::vector<UniqueId> const ids = {props[0]->GetUniqueID(), props[1]->GetUniqueID(), props[2]->GetUniqueID()};
    // Reads the ids in list order and checks on the way that a lookup by index and one by id reach
    // the same record. Each reordering below is therefore also a test that ids and records move
    // together.
    auto order = [&] {
        std::vector<UniqueId> now;
        for (int i = 0; i < group.GetNumID(); ++i) {
            now.push_back(group.GetID(i));
            EXPECT_EQ(group.GetEntityData(i), group.GetEntityData(group.GetID(i))) << i;
        }
        return now;
    };
    // With three members the valid indexes are 0 to 2. A removal outside them returns a default
    // id; a move outside them, or past either end of the list, returns false.
    EXPECT_EQ(group.RemoveEntity(-1), UniqueId());
    EXPECT_EQ(group.RemoveEntity(3), UniqueId());
    EXPECT_FALSE(group.MoveEntityUp(0));
    EXPECT_FALSE(group.MoveEntityUp(3));
    EXPECT_FALSE(group.MoveEntityDown(2));
    EXPECT_FALSE(group.MoveEntityDown(-1));
    EXPECT_EQ(order(), ids);

    // Starting from 0, 1, 2, moving index 0 down gives 1, 0, 2 and moving index 2 up gives 1, 2,
    // 0. Removing index 1 then returns the id of prop 2 and leaves 1, 0.
    EXPECT_TRUE(group.MoveEntityDown(0));
    EXPECT_EQ(order(), (std::vector<UniqueId>{ids[1], ids[0], ids[2]}));
    EXPECT_EQ(group.GetEntityData(0)->position, Vec3(2, 0, 2));
    EXPECT_TRUE(group.MoveEntityUp(2));
    EXPECT_EQ(order(), (std::vector<UniqueId>{ids[1], ids[2], ids[0]}));
    EXPECT_EQ(group.RemoveEntity(1), ids[2]);
    EXPECT_EQ(order(), (std::vector<UniqueId>{ids[1], ids[0]}));

    InstanceGroup empty("Props");
    EXPECT_FALSE(empty.MoveEntityDown(0));
}

TEST_F(InstanceGroupTest, DeletingAGroupUnlinksItFromItsParents)
{
    for (int i = 0; i < 3; ++i)
        manager->CreateNewGroup();
    InstanceGroup* parent = manager->GetGroup(0);
    InstanceGroup* child = manager->GetGroup(1);
    InstanceGroup* other = manager->GetGroup(2);
    EXPECT_EQ(parent->GetType(), "Props");
    EXPECT_EQ(parent->GetName(), "New Group");
    // The child hangs under two parents, so deleting it must clean up both lists. Adding it twice
    // to the same parent counts once, which is why two children are expected and not three.
    parent->AddChild(child);
    parent->AddChild(child);
    parent->AddChild(other);
    other->AddChild(child);
    ASSERT_EQ(parent->GetNumChildren(), 2);
    UniqueId const otherId = other->GetGroupID();

    // After this the child pointer must not be used. The parent and the other group stay where
    // they are in memory, but the other group's index drops from 2 to 1.
    manager->DeleteGroup(1);
    ASSERT_EQ(manager->GetNumGroups(), 2);
    ASSERT_EQ(parent->GetNumChildren(), 1);
    EXPECT_EQ(parent->GetChildId(0), otherId);
    EXPECT_EQ(other->GetNumChildren(), 0);
    EXPECT_EQ(manager->GetGroupIndex(otherId), 1);
}

TEST_F(InstanceGroupTest, BlocksRoundTripAndAVersionOneBlockKeepsItsFreshId)
{
    manager->CreateNewGroup();
    manager->CreateNewGroup();
    InstanceGroup* first = manager->GetGroup(0);
    InstanceGroup* second = manager->GetGroup(1);
    first->SetName("Camp");
    second->SetName("Ruins");
    first->AddEntity(Placed(5, 6));
    first->AddEntity(Placed(7, 8, "records/level/tree.dbr"));
    second->AddChild(first);
    ChunkedBinaryWriter writer;
    manager->Save(writer);
    std::vector<uint8_t> const bytes = InstanceGroupBytes(writer);

    // Ids and records are copied out before loading, because Load replaces the manager's groups
    // and the pointers to the old ones end with them.
    std::vector<UniqueId> ids;
    std::vector<InstanceGroup::EntityData> records;
    for (int i = 0; i < first->GetNumID(); ++i) {
        ids.push_back(first->GetID(i));
        records.push_back(*first->GetEntityData(i));
    }
    UniqueId const firstId = first->GetGroupID();
    UniqueId const secondId = second->GetGroupID();

    BinaryReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(manager->Load(reader, false));
    // The reader must stand exactly at the end, which shows that Load consumed as many bytes as
    // Save wrote.
    EXPECT_EQ(reader.GetRemaining(), 0u);
    ASSERT_EQ(manager->GetNumGroups(), 2);
    InstanceGroup* camp = manager->GetGroup(0);
    EXPECT_EQ(camp->GetName(), "Camp");
    EXPECT_EQ(camp->GetType(), "Props");
    EXPECT_EQ(camp->GetGroupID(), firstId);
    EXPECT_EQ(manager->GetGroup(1)->GetGroupID(), secondId);
    ASSERT_EQ(camp->GetNumID(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(camp->GetID(i), ids[static_cast<size_t>(i)]);
        EXPECT_EQ(*camp->GetEntityData(i), records[static_cast<size_t>(i)]);
    }
    ASSERT_EQ(manager->GetGroup(1)->GetNumChildren(), 1);
    EXPECT_EQ(manager->GetGroup(1)->GetChildId(0), firstId);
    EXPECT_TRUE(manager->IsGrouped(ids[1]));

    // Version 1: no record names, no group id, no children.
    std::vector<uint8_t> const old = GAME::Test::MakeVersion1GroupBlock("Old", "Unique Proxies", ids[0]);
    // The group makes an id when it is constructed, and a version 1 block has none to replace it
    // with. The type is overwritten from the block and passes through the same renaming as in
    // SetType.
    InstanceGroup oldGroup("Temporary");
    UniqueId const fresh = oldGroup.GetGroupID();
    BinaryReader oldReader(old.data(), old.size());
    ASSERT_TRUE(oldGroup.Load(oldReader));
    EXPECT_EQ(oldGroup.GetGroupID(), fresh);
    EXPECT_EQ(oldGroup.GetType(), "Unique Entities");
    EXPECT_EQ(oldGroup.GetName(), "Old");
    ASSERT_EQ(oldGroup.GetNumID(), 1);
    EXPECT_EQ(oldGroup.GetEntityData(0)->name, "");
    EXPECT_EQ(oldGroup.GetEntityData(0)->position, Vec3(1, 2, 3));
    EXPECT_EQ(oldGroup.GetNumChildren(), 0);
}

TEST_F(InstanceGroupTest, EveryTruncatedBlockIsRefusedInsideItsBytes)
{
    manager->CreateNewGroup();
    manager->GetGroup(0)->AddEntity(Placed(5, 6));
    // The group becomes its own child, so that the saved bytes hold a child id as well as a member
    // record and the cuts below fall into both.
    manager->GetGroup(0)->AddChild(manager->GetGroup(0));
    ChunkedBinaryWriter writer;
    manager->Save(writer);
    std::vector<uint8_t> const bytes = InstanceGroupBytes(writer);
    for (size_t length = 0; length < bytes.size(); ++length) {
        // A copy of exactly the kept bytes, so that a sanitizer sees an
        // over-read.
        std::vector<uint8_t> const part(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(length));
        BinaryReader reader(part.data(), part.size());
        EXPECT_FALSE(manager->Load(reader, false)) << length;
        // A failed load leaves no groups at all, not even those that were complete before the cut.
        EXPECT_EQ(manager->GetNumGroups(), 0) << length;
    }
    // A count far beyond the bytes is refused before anything is made.
    std::vector<uint8_t> hostile = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 3, 0, 0, 0};
    BinaryReader reader(hostile.data(), hostile.size());
    EXPECT_FALSE(manager->Load(reader, true));
}

TEST_F(InstanceGroupTest, MovingAMemberRefreshesItsRecordInTheEditorOnly)
{
    for (bool editor : {true, false}) {
        fixture.engine.SetEditorMode(editor);
        Prop* rock = Placed(10, 10);
        manager->CreateNewGroup();
        // Each pass adds a group to the same manager, so the newest one is the last in the list.
        InstanceGroup* group = manager->GetGroup(manager->GetNumGroups() - 1);
        group->AddEntity(rock);
        level->MoveEntity(rock, GAME::Test::At(40, 2, 50));
        // In the editor the record follows the move. Otherwise it keeps the position from the
        // moment the entity was added.
        Vec3 const expected = editor ? Vec3(40, 2, 50) : Vec3(10, 0, 10);
        EXPECT_EQ(group->GetEntityData(rock->GetUniqueID())->position, expected) << editor;
    }
}

TEST_F(InstanceGroupTest, DisavowingAnEntityDropsItEverywhere)
{
    Prop* rock = Placed(10, 10);
    manager->CreateNewGroup();
    manager->CreateNewGroup();
    manager->GetGroup(0)->AddEntity(rock);
    manager->GetGroup(1)->AddEntity(rock);
    // The id is read beforehand because the entity has lost it after the call, and the checks
    // below still need it.
    UniqueId const id = rock->GetUniqueID();
    std::vector<int> holding;
    manager->GetGroupsThatContain(id, holding);
    EXPECT_EQ(holding, (std::vector<int>{0, 1}));
    manager->DisavowAllKnowledge(rock);
    EXPECT_FALSE(rock->HasUniqueID());
    EXPECT_FALSE(manager->IsGrouped(id));
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(id), nullptr);
}

TEST_F(InstanceGroupTest, GroupSelectionReturnsTheFirstListedGroupHit)
{
    fixture.engine.SetEditorMode(true);
    // The groups stand at x = 30, 10 and 50 under indexes 0, 1 and 2. A ray from x = 0 along +x
    // meets the one at 10 first but returns 0: the order of the list decides, not the distance.
    // From x = 40 only the group at 50 lies ahead, which gives 2.
    for (float x : {30.0f, 10.0f, 50.0f}) {
        manager->CreateNewGroup();
        manager->GetGroup(manager->GetNumGroups() - 1)->AddEntity(Placed(x, 0));
    }
    // The box of a prop of size 1 stands around its origin.
    Vec3 const firstCenter = manager->GetGroup(0)->GetCenter().GetRegionPosition();
    EXPECT_EQ(manager->GetGroup(0)->GetCenter().GetRegion(), fixture.region);
    WorldRay ray;
    ray.origin = WorldVec3(fixture.region, Vec3(0, firstCenter.y, 0));
    ray.direction = Vec3(1, 0, 0);
    EXPECT_EQ(manager->WorldGroupSelection(ray), 0);
    ray.direction = Vec3(-1, 0, 0);
    EXPECT_EQ(manager->WorldGroupSelection(ray), -1);
    ray.origin = WorldVec3(fixture.region, Vec3(40, firstCenter.y, 0));
    ray.direction = Vec3(1, 0, 0);
    EXPECT_EQ(manager->WorldGroupSelection(ray), 2);
    // Beside the first marker, 0.4 above the second one's centre.
    ray.origin = WorldVec3(fixture.region, Vec3(10, firstCenter.y + 0.4f, 0));
    // Straight down at x = 10 the ray misses group 0 at x = 30, so the search goes on to index 1.
    ray.direction = Vec3(0, -1, 0);
    EXPECT_EQ(manager->WorldGroupSelection(ray), 1);
}

TEST_F(InstanceGroupTest, ALevelSaveKeepsTheIdsOfGroupedEntitiesOnly)
{
    Prop* grouped = Placed(10, 10);
    Prop* loose = Placed(20, 20, "records/level/tree.dbr");
    manager->CreateNewGroup();
    manager->GetGroup(0)->AddEntity(grouped);
    UniqueId const groupedId = grouped->GetUniqueID();
    // The loose entity is asked for its id too, so that it has one to lose when the level is
    // saved.
    UniqueId const looseId = loose->GetUniqueID();

    std::vector<uint8_t> saved;
    ASSERT_TRUE(level->SaveToMemory(saved, false));
    EXPECT_TRUE(grouped->HasUniqueID());
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(groupedId), grouped);
    EXPECT_FALSE(loose->HasUniqueID());
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(looseId), nullptr);

    // The reload finds the member by its id again.
    level->RemoveEntity(grouped, false);
    level->RemoveEntity(loose, false);
    fixture.DestroyAllObjects();
    // With the old entities destroyed the id leads nowhere, so a later hit can only come from the
    // reloaded level.
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(groupedId), nullptr);
    auto* reloaded = new Level(fixture.region);
    fixture.region->SetLevel(reloaded);
    ASSERT_TRUE(reloaded->Load(saved.data(), static_cast<int>(saved.size()), false, false));
    Entity* found = UniqueIdMap::Get()->GetEntity(groupedId);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->GetObjectName(), "records/level/rock.dbr");
    std::vector<Entity*> entities;
    reloaded->GetEntities(entities, ENTITY_LIST_ALL);
    ASSERT_EQ(entities.size(), 2u);
    // Just the grouped entity has an id after loading; the loose one comes back without.
    for (Entity* entity : entities)
        EXPECT_EQ(entity->HasUniqueID(), entity == found) << entity->GetObjectName();
}

} // namespace
} // namespace GAME
