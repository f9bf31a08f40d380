/*
 * Pins down the four-word id: its stored form of 16 bytes, its order as a map key and its making
 * from a GUID. The stored form runs from the last word to the first, and Write and Read have to
 * agree on that. A Read that runs short must fail without touching the id.
 */
#include "core/UniqueId.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "platform/Guid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace GAME {
namespace {

TEST(UniqueId, IsWrittenLastWordFirstAndReadBack)
{
    UniqueId const id{0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
    BinaryWriter writer(64);
    id.Write(writer);
    ASSERT_EQ(writer.GetLength(), 16u);
    std::vector<uint8_t> const bytes(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
    std::vector<uint8_t> const expected = {0x44, 0x44, 0x44, 0x44, 0x33, 0x33, 0x33, 0x33,
                                           0x22, 0x22, 0x22, 0x22, 0x11, 0x11, 0x11, 0x11};
    EXPECT_EQ(bytes, expected);

    // Words with differing bytes reveal a swap inside a word, which the repeated bytes above
    // cannot show.
    UniqueId const mixed{0x01020304u, 0xA0B0C0D0u, 5u, 0xFFFFFFFEu};
    BinaryWriter again(64);
    mixed.Write(again);
    BinaryReader reader(again.GetBuffer(), again.GetLength());
    UniqueId read;
    ASSERT_TRUE(read.Read(reader));
    EXPECT_EQ(read, mixed);
}

TEST(UniqueId, ShortInputLeavesTheIdAlone)
{
    // One byte less than an id takes: three whole words are there, yet none of them may reach the
    // id.
    uint8_t const bytes[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    BinaryReader reader(bytes, sizeof(bytes));
    UniqueId id{7, 8, 9, 10};
    EXPECT_FALSE(id.Read(reader));
    EXPECT_EQ(id, (UniqueId{7, 8, 9, 10}));
}

TEST(UniqueId, IdsWithEqualWordSumsAreDifferentKeys)
{
    // Each pair sums to the same value modulo 2^32.
    UniqueId const pairs[][2] = {
        {{1, 2, 3, 4}, {4, 3, 2, 1}},
        {{0, 0, 0, 10}, {10, 0, 0, 0}},
        {{0xFFFFFFFFu, 1, 0, 0}, {0, 0, 0, 0}},
    };
    for (auto const& pair : pairs) {
        EXPECT_NE(pair[0], pair[1]);
        // One of the two has to come first, or std::map would take them for the same key. In the
        // third pair the sum wraps: 0xFFFFFFFF + 1 is 0.
        EXPECT_TRUE(pair[0] < pair[1] || pair[1] < pair[0]);
        std::map<UniqueId, int> keys{{pair[0], 1}, {pair[1], 2}};
        EXPECT_EQ(keys.size(), 2u);
        EXPECT_EQ(keys.at(pair[0]), 1);
        EXPECT_EQ(keys.at(pair[1]), 2);
    }
}

TEST(UniqueId, OrdersWordByWordFromTheFirst)
{
    // In the first three pairs the smaller id has the larger later words, so the first word that
    // differs must decide alone.
    EXPECT_TRUE((UniqueId{1, 9, 9, 9}) < (UniqueId{2, 0, 0, 0}));
    EXPECT_TRUE((UniqueId{1, 1, 9, 9}) < (UniqueId{1, 2, 0, 0}));
    EXPECT_TRUE((UniqueId{1, 1, 1, 9}) < (UniqueId{1, 1, 2, 0}));
    EXPECT_TRUE((UniqueId{1, 1, 1, 1}) < (UniqueId{1, 1, 1, 2}));
    EXPECT_FALSE((UniqueId{1, 1, 1, 1}) < (UniqueId{1, 1, 1, 1}));
}

TEST(UniqueId, GuidWordsTakeDataFourBigEndian)
{
    Guid guid;
    guid.Data1 = 0x01234567u;
    guid.Data2 = 0x89ABu;
    guid.Data3 = 0xCDEFu;
    uint8_t const data4[8] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
    std::copy(std::begin(data4), std::end(data4), guid.Data4);
    uint32_t words[4];
    GuidToWords(guid, words);
    EXPECT_EQ(words[0], 0x01234567u);
    // Data2 fills the high half and Data3 the low half, which puts the version nibble at mask
    // 0xF000 of this word.
    EXPECT_EQ(words[1], 0x89ABCDEFu);
    EXPECT_EQ(words[2], 0x10203040u);
    EXPECT_EQ(words[3], 0x50607080u);
}

TEST(UniqueId, CreateUniqueGivesDistinctVersionFourIds)
{
    std::set<UniqueId> seen;
    for (int i = 0; i < 64; ++i) {
        UniqueId const id = UniqueId::CreateUnique();
        EXPECT_EQ(id.w1 & 0xF000u, 0x4000u); // the GUID's version nibble
        // The top two bits of Data4 have to be 10, the standard GUID variant.
        EXPECT_EQ(id.w2 & 0xC0000000u, 0x80000000u);
        EXPECT_TRUE(seen.insert(id).second);
    }
}

} // namespace
} // namespace GAME
