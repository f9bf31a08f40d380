/*
 * Saves the entities of a hand-built level into a byte block and restores blocks into levels,
 * checking the format on both sides. For the round trip the block is copied out, the old level and
 * its entities are removed, and a fresh level of the same region reads the block back. Other tests
 * restore prepared blocks: with unknown chunks, with ids already in use, or cut and damaged. Old
 * entities have to be gone before a restore that expects the saved object ids back.
 */
#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/ObjectManager.h"
#include "core/UniqueIdMap.h"
#include "tests/support/LevelStateWriter.h"
#include "tests/support/StreamingFixture.h"
#include "world/Level.h"
#include "world/Region.h"

#include <gtest/gtest.h>

#include <memory>

namespace GAME {
namespace {

using GAME::Test::CounterProp;
using GAME::Test::CounterState;
using GAME::Test::LevelStateWriter;

class LevelStateTest : public ::testing::Test
{
protected:
    LevelStateTest() : region(fixture.AddRegion("levels/state.lvl"))
    {
        level = std::make_unique<Level>(region);
        level->NewSpace(Vec2(64.0f, 64.0f));
    }
    // Runs before the members are destroyed, so the level is unloaded while the region and the
    // fixture still exist.
    ~LevelStateTest() override { level->Unload(false); }

    // The returned pointer is borrowed: Replace removes the level's entities, after which it must
    // not be used.
    CounterProp* AddCounter(Vec3 const& origin, uint32_t counter)
    {
        auto* entity = ObjectManager::Get()->CreateObjectFromFile<CounterProp>("records/stream/counter.dbr");
        entity->counter = counter;
        Coords frame;
        frame.origin = origin;
        level->AddEntity(entity, frame);
        return entity;
    }

    std::vector<uint8_t> Save()
    {
        BinaryWriter writer(0);
        EXPECT_TRUE(level->SaveState(&writer));
        return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
    }

    // A fresh level for the region, the old one's entities gone.
    void Replace()
    {
        level->Unload(false);
        // Unloading alone can leave objects waiting to be destroyed. Were they still there, their
        // object ids would be taken and the restored entities would get new ones.
        fixture.DestroyPendingObjects();
        level = std::make_unique<Level>(region);
        level->NewSpace(Vec2(64.0f, 64.0f));
    }

    // Declared first, so it is built before region and level and destroyed after them; the
    // constructor asks it for the region.
    GAME::Test::StreamingFixture fixture;
    Region* region;
    std::unique_ptr<Level> level;
};

TEST_F(LevelStateTest, ALevelWithoutStateKeepingEntitiesSavesAnEmptyChunkThatRestoresNothing)
{
    auto* rock = ObjectManager::Get()->CreateObjectFromFile<Entity>("records/stream/rock.dbr");
    level->AddEntity(rock, Coords());
    std::vector<uint8_t> const block = Save();
    // Chunk id 5 and length 0, both as four little-endian bytes.
    EXPECT_EQ(block, (std::vector<uint8_t>{5, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(level->RestoreState(block.data(), static_cast<unsigned>(block.size())));
    EXPECT_EQ(level->GetNumEntities(), 1u);
    EXPECT_FALSE(level->SaveState(nullptr));
}

TEST_F(LevelStateTest, TheUniqueIdIsWrittenOnlyForAnEntityWithOneOfItsOwn)
{
    struct Case
    {
        char const* name;
        bool hasId;
        bool parents;
        uint32_t flag;
    };
    Case const cases[] = {
        {"no id", false, false, 0},
        {"own id", true, false, 1},
        {"parent's id", true, true, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Replace();
        CounterProp* const entity = AddCounter(Vec3(1, 2, 3), 5);
        // An entity whose id is its parent's must write flag 0 even though an id is set.
        entity->parentsId = c.parents;
        if (c.hasId)
            entity->SetUniqueID(UniqueId{11, 12, 13, 14}, false);
        std::vector<uint8_t> const block = Save();
        BinaryReader reader(block.data(), block.size());
        EXPECT_EQ(reader.ReadUInt32(), 5u);
        // The length leaves out the chunk id and itself, 4 + 4 = 8 bytes.
        EXPECT_EQ(reader.ReadUInt32(), block.size() - 8);
        std::string name;
        ASSERT_TRUE(reader.ReadString(name));
        EXPECT_EQ(name, "records/stream/counter.dbr");
        EXPECT_EQ(reader.ReadUInt32(), entity->GetObjectId());
        reader.Skip(36);
        Vec3 origin;
        reader.ReadVec3(origin);
        EXPECT_EQ(origin, Vec3(1, 2, 3));
        EXPECT_EQ(reader.ReadUInt32(), c.flag);
        // The four words of the id are there only after flag 1; read without it, they would be
        // taken out of the state.
        if (c.flag == 1) {
            // Initialisers in braces are evaluated from left to right, so the words come in the
            // order of the block.
            uint32_t const words[] = {reader.ReadUInt32(), reader.ReadUInt32(), reader.ReadUInt32(),
                                      reader.ReadUInt32()};
            EXPECT_EQ(words[0], 11u);
            EXPECT_EQ(words[3], 14u);
        }
        // The entity's own state closes the entry.
        std::vector<uint8_t> rest(reader.GetRemaining());
        reader.ReadBytes(rest.data(), rest.size());
        std::vector<uint8_t> const own = CounterState(5);
        ASSERT_GE(rest.size(), 4u);
        EXPECT_EQ(rest.back(), 0u);
        EXPECT_EQ(rest[rest.size() - 4], 5u);
        // The state is 16 bytes longer whenever an id is set, so the parent's id case has them
        // too, although its flag is 0.
        EXPECT_EQ(rest.size(), own.size() + (c.hasId ? 16u : 0u));
    }
}

TEST_F(LevelStateTest, RestoredEntitiesKeepTheirObjectIdsFramesAndState)
{
    CounterProp* const first = AddCounter(Vec3(4, 0, -2), 7);
    CounterProp* const second = AddCounter(Vec3(-8, 1, 6), 9);
    second->SetUniqueID(UniqueId{1, 2, 3, 4}, true);
    uint32_t const ids[] = {first->GetObjectId(), second->GetObjectId()};
    std::vector<uint8_t> const block = Save();
    Replace();
    // The map has lost the id with the old level, so finding it again below is the work of the
    // restore.
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(UniqueId{1, 2, 3, 4}), nullptr);

    ASSERT_TRUE(level->RestoreState(block.data(), static_cast<unsigned>(block.size())));
    EXPECT_EQ(level->GetNumEntities(), 2u);
    auto* const again = ObjectManager::Get()->GetObject<CounterProp>(ids[0]);
    auto* const withId = ObjectManager::Get()->GetObject<CounterProp>(ids[1]);
    ASSERT_NE(again, nullptr);
    ASSERT_NE(withId, nullptr);
    EXPECT_TRUE(again->IsRestored());
    EXPECT_TRUE(again->IsInSpace());
    EXPECT_EQ(again->counter, 7u);
    EXPECT_EQ(withId->counter, 9u);
    EXPECT_EQ(again->GetCoords().GetOrigin().GetRegionPosition(), Vec3(4, 0, -2));
    EXPECT_EQ(again->GetRegion(), region);
    EXPECT_EQ(withId->GetUniqueID(), (UniqueId{1, 2, 3, 4}));
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(UniqueId{1, 2, 3, 4}), withId);
}

TEST_F(LevelStateTest, ChunksOfOtherIdsAreSkippedAndARegisteredIdKeepsItsOwner)
{
    CounterProp* const owner = AddCounter(Vec3(), 1);
    owner->SetUniqueID(UniqueId{1, 2, 3, 4}, true);
    std::vector<uint8_t> const block = GAME::Test::MakeSampleLevelState();

    ASSERT_TRUE(level->RestoreState(block.data(), static_cast<unsigned>(block.size())));
    EXPECT_EQ(level->GetNumEntities(), 3u);
    auto* const restored = ObjectManager::Get()->GetObject<CounterProp>(302);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->counter, 9u);
    EXPECT_EQ(restored->GetUniqueID(), (UniqueId{1, 2, 3, 4}));
    // The restored entity carries the same id, but the map goes on naming the one that had it
    // first.
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(UniqueId{1, 2, 3, 4}), owner);
}

TEST_F(LevelStateTest, ATakenObjectIdGivesWayToAFreshOne)
{
    CounterProp* const live = AddCounter(Vec3(), 1);
    std::vector<uint8_t> const block =
        LevelStateWriter()
            .Entry("records/stream/counter.dbr", live->GetObjectId(), Coords(), std::nullopt, CounterState(3))
            .Build();
    ASSERT_TRUE(level->RestoreState(block.data(), static_cast<unsigned>(block.size())));
    EXPECT_EQ(ObjectManager::Get()->GetObject<CounterProp>(live->GetObjectId()), live);
    EXPECT_EQ(level->GetNumEntities(), 2u);
    EXPECT_TRUE(fixture.engine.Logged("is taken; the entity gets a new one"));
}

TEST_F(LevelStateTest, DamagedBlocksStopWithinTheDataAndFail)
{
    std::vector<uint8_t> const sample = GAME::Test::MakeSampleLevelState();
    // Every cut of the sample: never read past its end, and only whole chunks
    // (none, or the leading chunk of id 9 alone) succeed.
    for (size_t length = 0; length < sample.size(); ++length) {
        SCOPED_TRACE(length);
        Replace();
        // A copy of the exact length, so that a read past the cut leaves the buffer and does not
        // quietly find the rest of the sample.
        std::vector<uint8_t> const cut(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(length));
        bool const restored = level->RestoreState(cut.empty() ? nullptr : cut.data(), static_cast<unsigned>(length));
        // The leading chunk has 8 bytes of id and length and 3 of content, so a cut at 11 is
        // whole; at 10 its length claims more than is left.
        EXPECT_EQ(restored, length == 0 || length == 11) << "cut at " << length;
    }

    struct Case
    {
        char const* name;
        std::vector<uint8_t> block;
        char const* message;
    };
    // In the first two cases 01 00 10 00 is 0x100001, one above 0x100000, and FF 00 00 00 is 255
    // with just 60 bytes behind it. Both leave the name in the message empty.
    Case const cases[] = {
        {"a name longer than 0x100000 bytes",
         LevelStateWriter().Raw({0x01, 0x00, 0x10, 0x00}).Raw(std::vector<uint8_t>(80, 0)).Build(),
         "Failed to create entity '' while restoring level state"},
        {"a name past the end",
         LevelStateWriter().Raw({0xFF, 0x00, 0x00, 0x00}).Raw(std::vector<uint8_t>(60, 0)).Build(),
         "Failed to create entity '' while restoring level state"},
        {"a record of no entity class",
         LevelStateWriter().Entry("records/stream/missing.dbr", 0, Coords(), std::nullopt, {}).Build(),
         "Failed to create entity 'records/stream/missing.dbr' while restoring level state"},
        {"a chunk longer than the data", {5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, "claims"},
        {"a state shorter than the entity reads",
         LevelStateWriter().Entry("records/stream/counter.dbr", 0, Coords(), std::nullopt, {0, 0, 0, 0, 3}).Build(),
         "cut short"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Replace();
        // The first two cases expect the same text, so a message left from the first would let the
        // second pass unearned.
        fixture.engine.ClearMessages();
        EXPECT_FALSE(level->RestoreState(c.block.data(), static_cast<unsigned>(c.block.size())));
        EXPECT_TRUE(fixture.engine.Logged(c.message));
    }
}

} // namespace
} // namespace GAME
