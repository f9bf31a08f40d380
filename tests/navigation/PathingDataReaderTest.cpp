/*
 * Builds small pathing blobs in memory and checks how PathingDataReader::Read walks them: a
 * 24-byte header, then tiles that each lead with a four-byte size and hold layers that lead with a
 * four-byte size of their own. The fixture's sink notes the layers it is handed and can turn one
 * index down. The tests then compare those notes, the bounds and the engine's log. A damaged blob
 * must fail before the sink hears of any layer, while a layer the sink turns down costs only a log
 * message.
 */
#include "navigation/PathingData.h"

#include "tests/support/PathingWriters.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace GAME {
namespace {

using Test::MakePathingData;
using Test::MakeTileCacheLayer;
using Test::PathingDataBlob;
using Test::TileCacheLayerDesc;

std::vector<uint8_t> Layer(int32_t tileX, int32_t tileZ, int32_t index)
{
    TileCacheLayerDesc desc;
    desc.tileX = tileX;
    desc.tileZ = tileZ;
    desc.layer = index;
    return MakeTileCacheLayer(desc);
}

// The framework makes a new fixture for each test, so `refused` and `bounds` start afresh there.
// Within one test they carry over from read to read, and only `seen` is cleared.
class PathingDataReaderTest : public ::testing::Test
{
protected:
    // Reads with a sink that keeps every layer's tile and index and refuses
    // the indices in `refused`.
    bool Read(std::vector<uint8_t> const& bytes, IntVec3 const& offset = IntVec3(), size_t size = SIZE_MAX)
    {
        seen.clear();
        return PathingDataReader::Read(
            bytes.data(), size == SIZE_MAX ? bytes.size() : size, offset, 32, "east",
            [this](uint8_t const* layer, uint32_t length) {
                EXPECT_GE(length, 56u);
                // Copied out rather than read through a cast pointer, since a layer inside the
                // blob need not be aligned for int32_t. The three values from byte 8 on are the
                // tile's x, its z and the layer index.
                int32_t fields[3];
                std::memcpy(fields, layer + 8, sizeof(fields));
                // Noted before the answer is given, so a refused layer still shows up in `seen`.
                seen.push_back({fields[0], fields[1], fields[2]});
                return fields[2] != refused;
            },
            &bounds);
    }

    GAME::Test::RecordingEngine engine;
    std::vector<std::vector<int32_t>> seen;
    // The layers made here have indices from 0 up, so -1 refuses none of them.
    int32_t refused = -1;
    PathingDataBounds bounds;
};

TEST_F(PathingDataReaderTest, HeaderOnlyAndEmptyTilesAddNoLayers)
{
    PathingDataBlob blob;
    // The offset read below, (64, 0, -32), divided by the 32 handed to the reader gives tile (2,
    // -1), the blob's minimum corner. Tiles 2 to 4 by -1 to 0 make 3 x 2 = 6, the number of empty
    // tiles added later.
    blob.minTileX = 2;
    blob.minTileZ = -1;
    blob.maxTileX = 4;
    blob.maxTileZ = 0;
    std::vector<uint8_t> const header = MakePathingData(blob);
    ASSERT_EQ(header.size(), 24u);
    EXPECT_TRUE(Read(header, IntVec3(64, 0, -32)));
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(bounds.minTileX, 2);
    EXPECT_EQ(bounds.maxTileX, 4);
    EXPECT_EQ(bounds.minTileZ, -1);
    EXPECT_EQ(bounds.maxTileZ, 0);

    // Six tiles without layers: four bytes each.
    blob.tiles.assign(6, {});
    std::vector<uint8_t> const empty = MakePathingData(blob);
    EXPECT_EQ(empty.size(), 24u + 6u * 4u);
    EXPECT_TRUE(Read(empty, IntVec3(64, 0, -32)));
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(engine.Logged("NavManager"));
}

TEST_F(PathingDataReaderTest, LayersAreHandedOnInOrderAndRefusalsAreLogged)
{
    PathingDataBlob blob;
    blob.maxTileX = 1;
    // The empty tile in the middle shows that the walk steps over it, and the refusal of index 1
    // comes before the last layer, so that layer's arrival shows that the read went on.
    blob.tiles = {{Layer(0, 0, 0), Layer(0, 0, 1)}, {}, {Layer(1, 0, 0)}};
    refused = 1;
    EXPECT_TRUE(Read(MakePathingData(blob)));
    EXPECT_EQ(seen, (std::vector<std::vector<int32_t>>{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}));
    EXPECT_EQ(engine.CountLogged("NavManager - Failed to add pathing data for 'east'!"), 1u);
}

// Each case damages one thing in a blob that reads well otherwise, and names a fragment of the
// message expected for it.
TEST_F(PathingDataReaderTest, RefusesDamagedBlobsWholeWithTheirMessage)
{
    PathingDataBlob good;
    good.tiles = {{Layer(0, 0, 0)}, {Layer(1, 0, 0), Layer(1, 0, 1)}};
    std::vector<uint8_t> const whole = MakePathingData(good);

    struct Case
    {
        std::string name;
        std::vector<uint8_t> bytes;
        IntVec3 offset;
        char const* message; // null: refused without a message
    };
    std::vector<Case> cases;
    PathingDataBlob blob = good;
    blob.magic = 0x44485451;
    cases.push_back({"bad magic", MakePathingData(blob), {}, "Pathing data for 'east' is invalid!"});
    blob = good;
    blob.version = 2;
    cases.push_back(
        {"version 2", MakePathingData(blob), {}, "Pathing data for 'east' is old version (2)! (Current version is 1)"});
    // 1024 / 32 is tile 32 and, in the next case, -64 / 32 is tile -2, while the blob starts at
    // tile 0 on both axes.
    cases.push_back({"another region", whole, IntVec3(1024, 0, 0), "Pathing data for 'east' has an invalid location!"});
    cases.push_back({"another region in z", whole, IntVec3(0, 0, -64), "has an invalid location!"});
    blob = good;
    TileCacheLayerDesc shortCells;
    shortCells.cellBytes = 11;
    blob.tiles = {{MakeTileCacheLayer(shortCells)}};
    cases.push_back({"layer cells short of its size", MakePathingData(blob), {}, "is invalid!"});
    // One byte less than the 56 of a layer's header.
    blob.tiles = {{std::vector<uint8_t>(55, 0)}};
    cases.push_back({"layer shorter than a header", MakePathingData(blob), {}, "is invalid!"});
    // A tile size past the end; a layer size past its tile.
    std::vector<uint8_t> tilePast = whole;
    // Byte 24, straight after the header, is the low byte of the first tile's size; byte 28 is the
    // low byte of its first layer's size, and byte 27 the top byte of the tile's.
    tilePast[24] += 1;
    cases.push_back({"tile past the end", tilePast, {}, "is invalid!"});
    std::vector<uint8_t> layerPast = whole;
    layerPast[28] += 1;
    cases.push_back({"layer past its tile", layerPast, {}, "is invalid!"});
    std::vector<uint8_t> hugeTile = whole;
    // The size becomes 0xFF000000 or more, so adding it to a position in 32 bits could wrap round
    // and pass a careless bounds check.
    hugeTile[27] = 0xFF;
    cases.push_back({"huge tile size", hugeTile, {}, "is invalid!"});
    // Cut anywhere but between two tiles (the walk ends with the bytes, so a
    // blob cut there is whole, with fewer tiles).
    size_t const betweenTiles = 24 + 4 + 4 + Layer(0, 0, 0).size();
    // Starts at 25 because a cut at 24 leaves a bare header, which is a valid blob without tiles.
    for (size_t length = 25; length < whole.size(); ++length)
        if (length != betweenTiles)
            cases.push_back({"cut at " + std::to_string(length),
                             std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(length)),
                             {},
                             "is invalid!"});
    for (size_t length = 0; length < 24; ++length)
        cases.push_back({"short header " + std::to_string(length),
                         std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(length)),
                         {},
                         nullptr});

    // The undamaged blob must read first, with its 1 + 2 layers; otherwise the refusals below
    // would prove nothing about the damage.
    EXPECT_TRUE(Read(whole));
    EXPECT_EQ(seen.size(), 3u);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        engine.ClearMessages();
        // Marker values: a refused read must leave the caller's bounds as they were.
        bounds = PathingDataBounds{9, 9, 9, 9};
        EXPECT_FALSE(Read(c.bytes, c.offset));
        // Several cases are damaged only in the second tile, after a sound first layer. For `seen`
        // to stay empty, the reader has to check the whole blob before it hands on anything.
        EXPECT_TRUE(seen.empty());
        EXPECT_EQ(bounds.minTileX, 9);
        if (c.message != nullptr) {
            EXPECT_EQ(engine.CountLogged(c.message), 1u);
            for (auto const& message : engine.Messages())
                EXPECT_EQ(message.priority, LOG_ERROR) << message.text;
        } else
            EXPECT_FALSE(engine.Logged("NavManager"));
    }
}

TEST_F(PathingDataReaderTest, LayersOfAnotherKindAreTheCachesToRefuse)
{
    // A layer with another magic holds no cells the reader could check; the
    // cache refuses it and the reader goes on.
    TileCacheLayerDesc other;
    other.magic = 0x12345678;
    other.layer = 3;
    // With the usual magic, cells short of the layer's size make the whole blob invalid, as the
    // 11-byte case above shows; here the other magic keeps that check from applying.
    other.cellBytes = 0;
    PathingDataBlob blob;
    blob.tiles = {{MakeTileCacheLayer(other), Layer(0, 0, 0)}};
    refused = 3;
    EXPECT_TRUE(Read(MakePathingData(blob)));
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(engine.CountLogged("Failed to add pathing data"), 1u);
}

} // namespace
} // namespace GAME
