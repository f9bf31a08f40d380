/*
 * Pins down the region identifier as four 32-bit words, from its invalid state to its stored form.
 * Comparison and storage both start at word 0, and reading takes the full 16 bytes or nothing. The
 * write test feeds its own output back through a reader, so both directions must agree on the
 * layout.
 */
#include "core/RegionId.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/UniqueId.h"
#include "resources/ChunkedBinaryWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace GAME {
namespace {

TEST(RegionId, ValidityAndWords)
{
    RegionId const invalid;
    EXPECT_TRUE(invalid.IsInvalid());
    EXPECT_EQ(invalid, RegionId());
    // Sets one word at a time, so a validity check that skipped a word would fail at that index.
    for (int word = 0; word < 4; ++word) {
        RegionId id;
        (word == 0 ? id.w0 : word == 1 ? id.w1 : word == 2 ? id.w2 : id.w3) = 1;
        EXPECT_FALSE(id.IsInvalid()) << word;
        EXPECT_EQ(id.GetData(word), 1u) << word;
    }
}

TEST(RegionId, OrdersWordByWordUnsigned)
{
    // Each pair: the first is less.
    RegionId const pairs[][2] = {
        {{1, 0, 0, 0}, {0x80000000u, 0, 0, 0}},
        {{5, 1, 0, 0}, {5, 2, 0, 0}},
        {{5, 5, 5, 1}, {5, 5, 5, 2}},
        {{0, 0, 0, 0xFFFFFFFFu}, {1, 0, 0, 0}},
    };
    // The first pair would come out reversed if words were compared as signed, since 0x80000000 is
    // negative there. In the last pair word 0 decides, although word 3 of the lesser id is at its
    // maximum.
    for (auto const& pair : pairs) {
        EXPECT_LT(pair[0], pair[1]);
        EXPECT_FALSE(pair[1] < pair[0]);
        EXPECT_FALSE(pair[0] < pair[0]);
        std::map<RegionId, int> keys{{pair[0], 1}, {pair[1], 2}};
        EXPECT_EQ(keys.size(), 2u);
    }
}

TEST(RegionId, IsWrittenWordZeroFirstThroughEitherWriter)
{
    RegionId const id{0x04030201u, 0x08070605u, 0x0C0B0A09u, 0x100F0E0Du};
    BinaryWriter plain(0);
    id.Write(plain);
    std::vector<uint8_t> const bytes(plain.GetBuffer(), plain.GetBuffer() + plain.GetLength());
    std::vector<uint8_t> const expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(bytes, expected);

    ChunkedBinaryWriter chunked;
    id.Write(chunked);
    ASSERT_EQ(chunked.GetPosition(), 16u);
    EXPECT_EQ(std::vector<uint8_t>(chunked.GetBlock(0), chunked.GetBlock(0) + 16), expected);

    // A unique id of the same words is stored the other way round.
    BinaryWriter unique(0);
    UniqueId{id.w0, id.w1, id.w2, id.w3}.Write(unique);
    EXPECT_NE(std::vector<uint8_t>(unique.GetBuffer(), unique.GetBuffer() + 16), expected);

    BinaryReader reader(bytes.data(), bytes.size());
    RegionId read;
    ASSERT_TRUE(read.Read(reader));
    EXPECT_EQ(read, id);
}

TEST(RegionId, ShortInputLeavesTheIdAloneAndMarksTheReader)
{
    // One byte short of an id: the read must fail without storing the words that were there or
    // moving the position.
    uint8_t const bytes[15] = {};
    BinaryReader reader(bytes, sizeof(bytes));
    RegionId id{7, 8, 9, 10};
    EXPECT_FALSE(id.Read(reader));
    EXPECT_EQ(id, (RegionId{7, 8, 9, 10}));
    EXPECT_TRUE(reader.HasOverrun());
    EXPECT_EQ(reader.GetPosition(), 0u);
}

TEST(RegionId, CreateUniqueGivesFreshValidIds)
{
    std::set<RegionId> ids;
    for (int i = 0; i < 32; ++i) {
        RegionId id;
        EXPECT_TRUE(id.CreateUnique());
        EXPECT_FALSE(id.IsInvalid());
        ids.insert(id);
    }
    // The set drops equal ids, so a single repeat would leave fewer than 32.
    EXPECT_EQ(ids.size(), 32u);
}

} // namespace
} // namespace GAME
