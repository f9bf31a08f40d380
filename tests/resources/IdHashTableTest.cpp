/*
 * Pins down how the table picks its size, orders its chains and shifts its keys. Traversal order
 * serves as the probe: ForEach walks buckets upward and each chain newest first, so the order of
 * the output reveals which bucket a key landed in.
 */
#include "resources/IdHashTable.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace GAME {
namespace {

TEST(IdHashTable, BucketPowerTruncatesTheDoublePrecisionLogarithm)
{
    // Some exact powers of two fall just short of the whole number.
    std::pair<size_t, unsigned> const cases[] = {
        {0, 2},  {1, 2},  {4, 2},  {7, 2},   {8, 2},   {9, 3},      {16, 4},     {31, 4},
        {32, 5}, {64, 5}, {65, 6}, {128, 6}, {129, 7}, {65535, 15}, {65536, 16}, {1u << 20, 16},
    };
    // The expected powers stay between 2 and 16: 0 still gives 2, and 2^20 gives only 16.
    for (auto const& [h, power] : cases)
        EXPECT_EQ(IdHashTable<uint32_t>::BucketPower(h), power) << h;
}

TEST(IdHashTable, LaterNodeOfAKeyWinsAndChainsSurviveGrowth)
{
    IdHashTable<uint32_t> table;
    EXPECT_FALSE(table.Insert(1, 1)) << "no buckets before Reset";
    table.Reset(2, 0, 0);
    for (uint32_t key = 0; key < 100; ++key)
        ASSERT_TRUE(table.Insert(key, static_cast<int32_t>(key * 10)));
    ASSERT_TRUE(table.Insert(42, -1));
    for (uint32_t key = 0; key < 100; ++key) {
        int32_t const* value = table.Find(key);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*value, key == 42 ? -1 : static_cast<int32_t>(key * 10));
    }
    EXPECT_EQ(table.Find(100), nullptr);

    // Buckets in ascending order, each chain from its head (newest first).
    std::vector<uint32_t> order;
    table.ForEach([&](uint32_t key, int32_t) { order.push_back(key); });
    ASSERT_EQ(order.size(), 101u);
    // Keys 96 and 92 lead the first chain, four apart, so there are still four buckets (2^2) after
    // 101 inserts.
    EXPECT_EQ(order[0], 96u);
    EXPECT_EQ(order[1], 92u);
}

TEST(IdHashTable, ShiftDropsTheLowBitsOfAddresses)
{
    IdHashTable<uintptr_t> table;
    table.Reset(2, 4, 2);
    table.Insert(0x1000, 1);
    // Shifted right by 2, the keys end in 0, 1 and 2; unshifted, all three would share bucket 0.
    table.Insert(0x1004, 2);
    table.Insert(0x1008, 3);
    std::vector<int32_t> values;
    table.ForEach([&](uintptr_t, int32_t value) { values.push_back(value); });
    EXPECT_EQ(values, (std::vector<int32_t>{1, 2, 3})) << "consecutive words land in consecutive buckets";
}

} // namespace
} // namespace GAME
