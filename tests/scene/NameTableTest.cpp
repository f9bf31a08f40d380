/*
 * Exercises NameTable<int> with keys whose digests are chosen so that their slots can be worked
 * out by hand. The table has 503 slots: a key starts at its digest modulo 503 and, where that slot
 * is taken, moves on by a step of its own. Two orders follow and are checked apart: ForEach walks
 * the slots upward, while positions count first arrivals. Each test builds its own tables, so none
 * depends on another having run.
 */
#include "scene/NameTable.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace GAME::Test {
namespace {

// Gives a name exactly this digest instead of making one from text, so a test decides where the
// key starts, as digest 510 does at slot 7.
Name Key(uint32_t digest)
{
    Name name;
    name.SetDigest(digest);
    return name;
}

std::vector<std::pair<uint32_t, int>> Entries(NameTable<int> const& table)
{
    std::vector<std::pair<uint32_t, int>> entries;
    table.ForEach([&entries](Name key, int value) { entries.emplace_back(key.GetDigest(), value); });
    return entries;
}

TEST(NameTable, CollidingKeysProbeByTheirOwnStep)
{
    NameTable<int> table;
    EXPECT_TRUE(table.IsEmpty());
    // An empty table reports 503, one past the last slot, as its lowest slot.
    EXPECT_EQ(table.GetLowestSlot(), 503u);
    EXPECT_EQ(table.Find(Key(7)), nullptr);

    // 7 and 7 + 503 both start at slot 7; the second steps by
    // (510 mod 502) + 1 = 9 to slot 16. 16 itself then has to step by 17 to 33.
    ASSERT_NE(table.Insert(Key(7), 1), nullptr);
    ASSERT_NE(table.Insert(Key(510), 2), nullptr);
    ASSERT_NE(table.Insert(Key(16), 3), nullptr);
    EXPECT_EQ(Entries(table), (std::vector<std::pair<uint32_t, int>>{{7, 1}, {510, 2}, {16, 3}}));
    EXPECT_EQ(table.GetLowestSlot(), 7u);
    EXPECT_EQ(*table.Find(Key(510)), 2);
    EXPECT_EQ(*table.Find(Key(16)), 3);
    // A key whose path passes filled slots and ends at an empty one is absent.
    EXPECT_EQ(table.Find(Key(7 + 2 * 503)), nullptr);

    // Replacement keeps the slot and the count.
    ASSERT_NE(table.Insert(Key(510), 20), nullptr);
    EXPECT_EQ(table.GetCount(), 3u);
    EXPECT_EQ(*table.Find(Key(510)), 20);

    ASSERT_NE(table.Insert(Key(2), 4), nullptr);
    EXPECT_EQ(table.GetLowestSlot(), 2u);
    EXPECT_EQ(Entries(table).front(), (std::pair<uint32_t, int>{2, 4}));
}

TEST(NameTable, NoNameIsNeverAKey)
{
    NameTable<int> table;
    EXPECT_EQ(table.Insert(Name::noName, 5), nullptr);
    EXPECT_TRUE(table.IsEmpty());
    // A real key goes in first so that the lookup of noName runs against a table that is not
    // empty.
    table.Insert(Key(1), 1);
    EXPECT_EQ(table.Find(Name::noName), nullptr);
    EXPECT_EQ(table.GetCount(), 1u);
}

TEST(NameTable, HoldsAtMost503KeysAndDropsTheRest)
{
    NameTable<int> table;
    // 1000003 mod 503 is 39 and 503 is prime, so the 503 digests start at 503 different slots; the
    // last one, k = 503, starts at slot 0. The largest digest, 503001509, still fits in 32 bits.
    for (uint32_t k = 1; k <= 503; ++k)
        ASSERT_NE(table.Insert(Key(k * 1000003u), static_cast<int>(k)), nullptr) << k;
    EXPECT_EQ(table.GetCount(), 503u);
    EXPECT_EQ(table.GetLowestSlot(), 0u);
    EXPECT_EQ(table.Insert(Key(99), 0), nullptr);
    // With no empty slot left to end the search, the lookup of an absent key has to stop by
    // itself.
    EXPECT_EQ(table.Find(Key(99)), nullptr);
    // A full table still replaces and finds.
    ASSERT_NE(table.Insert(Key(503 * 1000003u), -1), nullptr);
    EXPECT_EQ(*table.Find(Key(503 * 1000003u)), -1);
    EXPECT_EQ(*table.Find(Key(1000003u)), 1);
}

TEST(NameTable, PositionsFollowFirstInsertionAndValuesStayPut)
{
    NameTable<int> table;
    EXPECT_EQ(table.FindPosition(Key(7)), -1);
    // 510 takes slot 7, so 7 steps on to 15: slot order 2, 510, 7; positions
    // are the order of arrival.
    int const* first = table.Insert(Key(510), 1);
    table.Insert(Key(7), 2);
    table.Insert(Key(2), 3);
    EXPECT_EQ(Entries(table), (std::vector<std::pair<uint32_t, int>>{{2, 3}, {510, 1}, {7, 2}}));
    uint32_t const digests[] = {510, 7, 2};
    for (uint32_t position = 0; position < 3; ++position) {
        EXPECT_EQ(table.GetKeyAt(position).GetDigest(), digests[position]);
        EXPECT_EQ(table.FindPosition(Key(digests[position])), static_cast<int32_t>(position));
        EXPECT_EQ(table.GetPosition(table.Find(Key(digests[position]))), position);
    }
    EXPECT_EQ(table.GetValueAt(2), 3);
    // Replacing keeps the position; many more keys do not move a value.
    table.Insert(Key(7), 20);
    EXPECT_EQ(table.FindPosition(Key(7)), 1);
    // These 300 keys bring the count to 303, below the limit of 503, so none is turned away.
    for (uint32_t k = 100; k < 400; ++k)
        table.Insert(Key(k * 7919u), 0);
    EXPECT_EQ(table.Find(Key(510)), first);
    EXPECT_EQ(*first, 1);
    EXPECT_EQ(table.FindPosition(Key(99999)), -1);
}

TEST(NameTable, CopiesAreWholeAndClearEmptiesForReuse)
{
    NameTable<int> table;
    NameTable<int> copyOfEmpty(table);
    EXPECT_TRUE(copyOfEmpty.IsEmpty());

    table.Insert(Key(40), 4);
    table.Insert(Key(50), 5);
    NameTable<int> copy(table);
    table.Insert(Key(40), 400);
    EXPECT_EQ(*copy.Find(Key(40)), 4);
    EXPECT_EQ(copy.GetLowestSlot(), 40u);
    copyOfEmpty = copy;
    EXPECT_EQ(Entries(copyOfEmpty), Entries(copy));

    table.Clear();
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_EQ(table.GetCount(), 0u);
    EXPECT_EQ(table.Find(Key(40)), nullptr);
    EXPECT_TRUE(Entries(table).empty());
    table.Insert(Key(60), 6);
    // Clearing resets the lowest slot along with the keys: had it stayed at 40, a key in slot 60
    // could not have raised it.
    EXPECT_EQ(table.GetLowestSlot(), 60u);
    EXPECT_EQ(*table.Find(Key(60)), 6);
}

} // namespace
} // namespace GAME::Test
