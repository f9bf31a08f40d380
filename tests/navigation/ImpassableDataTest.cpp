#include "navigation/ImpassableData.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace GAME {
namespace {

// The block as a level file keeps it: version, sizes, the impassable bytes,
// two reserved words, the token, then six empty buffers.
std::vector<uint8_t> Block(uint32_t version, uint32_t sizeX, uint32_t sizeZ, std::vector<uint8_t> const& cells,
                           std::vector<uint8_t> const& token, uint32_t count)
{
    BinaryWriter writer(0);
    writer.WriteUInt32(version);
    writer.WriteUInt32(sizeX);
    writer.WriteUInt32(1);
    writer.WriteUInt32(sizeZ);
    writer.WriteUInt32(count);
    writer.WriteBytes(cells.data(), cells.size());
    writer.WriteUInt32(0);
    writer.WriteUInt32(7);
    writer.WriteUInt32(static_cast<uint32_t>(token.size()));
    writer.WriteBytes(token.data(), token.size());
    for (int i = 0; i < 6; ++i)
        writer.WriteUInt32(0);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

TEST(ImpassableData, SaveAndLoadKeepSizesCellsAndToken)
{
    std::vector<uint8_t> const bytes = Block(116, 3, 2, {0, 1, 0, 1, 0, 0}, {'t', 'k'}, 6);
    ImpassableData data;
    BinaryReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(data.Load(reader));
    EXPECT_EQ(reader.GetRemaining(), 0u);
    EXPECT_TRUE(data.HasBeenLoadedOrPrimed());
    EXPECT_EQ(data.GetSizeX(), 3);
    EXPECT_EQ(data.GetSizeZ(), 2);
    EXPECT_TRUE(data.GetImpassable(1, 0));
    EXPECT_FALSE(data.GetImpassable(2, 0));
    EXPECT_TRUE(data.GetImpassable(0, 1));
    // Outside the grid counts as impassable.
    EXPECT_TRUE(data.GetImpassable(3, 0));
    EXPECT_TRUE(data.GetImpassable(-1, 0));
    EXPECT_EQ(data.GetToken(), (mem::vector<uint8_t>{'t', 'k'}));

    BinaryWriter writer(0);
    data.Save(writer);
    EXPECT_EQ(std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength()), bytes);
}

TEST(ImpassableData, RefusesOtherVersionsCountsAboveTheGridAndShortBlocks)
{
    struct Case
    {
        char const* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> const whole = Block(116, 2, 2, {1, 1, 1, 1}, {1, 2, 3}, 4);
    std::vector<Case> cases = {
        {"version 115", Block(115, 2, 2, {1, 1, 1, 1}, {}, 4)},
        {"more cells than the grid", Block(116, 1, 1, {1, 1, 1, 1}, {}, 4)},
        {"fewer cells than the grid", Block(116, 3, 3, {1, 1, 1, 1}, {}, 4)},
        {"a huge grid", Block(116, 0xFFFFFFFFu, 0xFFFFFFFFu, {1, 1, 1, 1}, {}, 4)},
    };
    for (size_t length = 0; length < whole.size(); ++length)
        cases.push_back({"truncated", std::vector<uint8_t>(whole.begin(), whole.begin() + length)});
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.bytes.size());
        ImpassableData data;
        BinaryReader reader(c.bytes.data(), c.bytes.size());
        EXPECT_FALSE(data.Load(reader));
        EXPECT_FALSE(data.HasBeenLoadedOrPrimed());
        EXPECT_TRUE(data.GetImpassable(0, 0));
        EXPECT_TRUE(data.GetToken().empty());
    }
}

} // namespace
} // namespace GAME
