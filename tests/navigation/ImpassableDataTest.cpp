/*
 * Checks the grid that tells pathing which cells are impassable, invisible and how high, along
 * with the token and byte buffers it carries. A grid is filled by loading a record made with
 * Block, by priming it to a size, or by giving its cells faces, and is then read back through its
 * getters. Saved turns a grid into bytes, which are compared directly or loaded into a second grid
 * to show what survives. Heights and invisible flags are not saved, so they are compared through
 * the getters instead.
 */
#include "navigation/ImpassableData.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "tests/support/PathingWriters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace GAME {
namespace {

using Test::MakePathingGridRecord;
using Test::PathingGridRecord;

// The record as a level file keeps it: version, sizes (sizeY 1), the
// impassable bytes, two reserved words, the token, then six empty buffers.
std::vector<uint8_t> Block(uint32_t version, uint32_t sizeX, uint32_t sizeZ, std::vector<uint8_t> const& cells,
                           std::vector<uint8_t> const& token, uint32_t count)
{
    PathingGridRecord record;
    record.version = version;
    record.sizeX = sizeX;
    record.sizeZ = sizeZ;
    record.cells = cells;
    record.token = token;
    // The count is given apart from the cells, so a record can state a number that disagrees with
    // sizeX * sizeZ, such as 4 for a 3 x 3 grid.
    record.count = count;
    return MakePathingGridRecord(record);
}

// Copies the written bytes into a vector of its own, so the result outlives the local writer.
std::vector<uint8_t> Saved(ImpassableData const& data)
{
    BinaryWriter writer(size_t{0});
    data.Save(writer);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

TEST(ImpassableData, SaveAndLoadKeepSizesCellsAndToken)
{
    // Cells run along x first, at index z * sizeX + x. With sizeX 3, cell (1, 0) is byte 1 and
    // cell (0, 1) is byte 3, the two that are set here.
    std::vector<uint8_t> const bytes = Block(116, 3, 2, {0, 1, 0, 1, 0, 0}, {'t', 'k'}, 6);
    ImpassableData data;
    BinaryReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(data.Load(reader));
    // Load has to consume the trailing buffers too, even though they are empty, or the next item
    // in the stream would be read from the wrong place.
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
    EXPECT_EQ(data.GetTokBuffer(), (mem::vector<uint8_t>{'t', 'k'}));
    // Equal bytes also cover what the getters above do not, such as the version and sizeY. This
    // holds only because the record's path and collision buffers are empty, as Save does not carry
    // their contents.
    EXPECT_EQ(Saved(data), bytes);
}

// A refused record must leave the grid as if nothing had been read: not loaded, no cell array, no
// token, and the default answers for cell (0, 0).
TEST(ImpassableData, RefusesOtherVersionsCountsAboveTheGridAndShortBlocks)
{
    struct Case
    {
        char const* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> const whole = Block(116, 2, 2, {1, 1, 1, 1}, {1, 2, 3}, 4);
    PathingGridRecord longBuffer;
    longBuffer.collisions[2] = {1, 2, 3};
    std::vector<uint8_t> pastTheEnd = MakePathingGridRecord(longBuffer);
    // Without its final byte the record states a buffer length that the remaining data cannot
    // satisfy.
    pastTheEnd.pop_back();
    std::vector<Case> cases = {
        {"version 115", Block(115, 2, 2, {1, 1, 1, 1}, {}, 4)},
        {"version 117", Block(117, 2, 2, {1, 1, 1, 1}, {}, 4)},
        {"more cells than the grid", Block(116, 1, 1, {1, 1, 1, 1}, {}, 4)},
        {"fewer cells than the grid", Block(116, 3, 3, {1, 1, 1, 1}, {}, 4)},
        {"a huge grid", Block(116, 0xFFFFFFFFu, 0xFFFFFFFFu, {1, 1, 1, 1}, {}, 4)},
        // 65536 x 65536 wraps to 0 in 32 bits.
        {"a grid whose cell count wraps", Block(116, 0x10000, 0x10000, {}, {}, 0x10000)},
        {"a buffer past the end", pastTheEnd},
    };
    // Tries each proper prefix, from no bytes at all up to one byte short. The full length is left
    // out because that record is valid.
    for (size_t length = 0; length < whole.size(); ++length)
        cases.push_back({"truncated", std::vector<uint8_t>(whole.begin(), whole.begin() + length)});
    for (Case const& c : cases) {
        // The truncated cases share one name, so the size is what tells them apart in a failure.
        SCOPED_TRACE(testing::Message() << c.name << " " << c.bytes.size());
        ImpassableData data;
        BinaryReader reader(c.bytes.data(), c.bytes.size());
        EXPECT_FALSE(data.Load(reader));
        EXPECT_FALSE(data.HasBeenLoadedOrPrimed());
        EXPECT_TRUE(data.GetImpassable(0, 0));
        EXPECT_EQ(data.GetHeight(0, 0), ImpassableData::kNoHeight);
        EXPECT_EQ(data.GetImpassableBuffer(), nullptr);
        EXPECT_EQ(data.GetTokBufferLength(), 0);
    }
}

// With no cell arrays behind it, a grid drops each write and gives the defaults, both inside and
// outside its stated sizes. The values written are the opposite of the defaults, so a write that
// got through would show.
TEST(ImpassableData, FreshOrCountlessGridAnswersTheDefaultsEverywhere)
{
    ImpassableData fresh;
    ImpassableData countless;
    PathingGridRecord record;
    // The count keeps the record's default, so the load succeeds with sizes of 4 x 4 but no cells
    // behind them.
    record.sizeX = 4;
    record.sizeZ = 4;
    // A filled path buffer shows that the data after the missing cells is still read from the
    // right position.
    record.paths[1] = {9, 9};
    std::vector<uint8_t> const bytes = MakePathingGridRecord(record);
    BinaryReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(countless.Load(reader));
    EXPECT_EQ(countless.GetPathBufferLength(1), 2);
    for (ImpassableData* data : {&fresh, &countless}) {
        // For the 4 x 4 grid, x of 0 and 2 and z of 0 and 3 are inside; the other values lie
        // beyond either edge.
        for (int x : {-1, 0, 2, 4}) {
            for (int z : {-3, 0, 3, 100}) {
                SCOPED_TRACE(testing::Message() << x << ", " << z);
                data->SetImpassable(x, z, false);
                data->SetInvisible(x, z, true);
                data->SetHeight(x, z, 5);
                EXPECT_TRUE(data->GetImpassable(x, z));
                EXPECT_FALSE(data->GetInvisible(x, z));
                EXPECT_EQ(data->GetHeight(x, z), -9999999);
            }
        }
        // Dropped writes do not invalidate the grid either.
        EXPECT_TRUE(data->GetIsValid());
    }
}

// Save keeps only part of a grid. After a round trip the invisible flags and heights are back at
// their defaults and the path and collision buffers are empty, so a caller that needs them must
// set them again.
TEST(ImpassableData, SaveThenLoadKeepsSizesFlagsAndTokenButNotTheRest)
{
    ImpassableData data;
    data.PrimeForTerrain(3, 2);
    data.SetImpassable(2, 1, true);
    data.SetImpassable(0, 0, true);
    data.SetInvisible(1, 1, true);
    data.SetHeight(1, 0, 42);
    uint8_t const token[] = {7, 8, 9};
    data.SetTokBuffer(token, 3);
    data.SetPathBuffer(0, token, 2);
    data.SetCollisionBuffer(2, token, 1);

    std::vector<uint8_t> const bytes = Saved(data);
    ImpassableData loaded;
    BinaryReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(loaded.Load(reader));
    EXPECT_EQ(loaded.GetSizeX(), 3);
    // Priming for terrain leaves sizeY at 0, and the record carries that value through unchanged.
    EXPECT_EQ(loaded.GetSizeY(), 0);
    EXPECT_EQ(loaded.GetSizeZ(), 2);
    for (int z = 0; z < 2; ++z) {
        for (int x = 0; x < 3; ++x) {
            SCOPED_TRACE(testing::Message() << x << ", " << z);
            EXPECT_EQ(loaded.GetImpassable(x, z), (x == 2 && z == 1) || (x == 0 && z == 0));
            EXPECT_FALSE(loaded.GetInvisible(x, z));
            EXPECT_EQ(loaded.GetHeight(x, z), -9999999);
        }
    }
    EXPECT_EQ(loaded.GetTokBuffer(), (mem::vector<uint8_t>{7, 8, 9}));
    for (int i = 0; i < ImpassableData::kNumBuffers; ++i) {
        EXPECT_EQ(loaded.GetPathBufferLength(i), 0);
        EXPECT_EQ(loaded.GetCollisionBufferLength(i), 0);
    }
    // The source keeps what it was given.
    EXPECT_EQ(data.GetPathBuffer(0), (mem::vector<uint8_t>{7, 8}));
    EXPECT_EQ(data.GetCollisionBuffer(2), (mem::vector<uint8_t>{7}));
}

// The two kinds of cell data treat outside coordinates differently: a height is written to and
// read from the nearest edge cell, while a flag write is dropped.
TEST(ImpassableData, HeightsClampIntoTheGridWhileFlagsIgnoreOutsideCells)
{
    ImpassableData data;
    data.PrimeForTerrain(4, 3);
    struct Case
    {
        int x, z;
        int cellX, cellZ;
    };
    // Each case gives the coordinates used, then the cell they land in. In a 4 x 3 grid the last
    // cell is (3, 2), so (-5, 6) becomes (0, 2) and (9, -1) becomes (3, 0).
    Case const cases[] = {{-5, 3 + 3, 0, 2}, {9, -1, 3, 0}, {2, 1, 2, 1}, {4, 3, 3, 2}};
    int value = 10;
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
        // The value grows with each case, so a height left by an earlier write cannot pass for the
        // new one.
        data.SetHeight(c.x, c.z, ++value);
        EXPECT_EQ(data.GetHeight(c.cellX, c.cellZ), value);
        EXPECT_EQ(data.GetHeight(c.x, c.z), value);
    }
    // Flags outside the grid change nothing and read as the defaults.
    data.SetImpassable(4, 0, true);
    data.SetInvisible(-1, 0, true);
    for (int z = 0; z < 3; ++z)
        for (int x = 0; x < 4; ++x)
            EXPECT_FALSE(data.GetImpassable(x, z) || data.GetInvisible(x, z)) << x << ", " << z;
    // Neither the height writes above nor the dropped flag writes invalidate the grid.
    EXPECT_TRUE(data.GetIsValid());
}

// Covers what clears the valid state. Setting an invisible flag does not, nor does a shift whose
// components are all zero or negative, but one positive component is enough, as 0.5 in z shows.
TEST(ImpassableData, InvalidationFollowsTheSwitchAndOnlyPositiveShifts)
{
    ImpassableData data;
    data.PrimeForTerrain(2, 2);
    data.SetInvisible(0, 0, true);
    data.ShiftBoxes(Vec3(-1.0f, 0.0f, 0.0f));
    data.ShiftBoxes(Vec3(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(data.GetIsValid());
    data.ShiftBoxes(Vec3(-1.0f, 0.0f, 0.5f));
    EXPECT_FALSE(data.GetIsValid());

    data.Validate();
    data.DisableInvalidate();
    // Switching invalidation off holds back only the change of state; the flag itself is still
    // written.
    data.SetImpassable(1, 1, true);
    data.Invalidate();
    EXPECT_TRUE(data.GetIsValid());
    EXPECT_TRUE(data.GetImpassable(1, 1));
    data.EnableInvalidate();
    data.SetImpassable(1, 1, false);
    EXPECT_FALSE(data.GetIsValid());
}

// A grid whose cell (x, z) holds 10 x + z in every array.
void FillNumbered(ImpassableData& data, int sizeX, int sizeZ)
{
    data.PrimeForTerrain(sizeX, sizeZ);
    for (int z = 0; z < sizeZ; ++z) {
        for (int x = 0; x < sizeX; ++x) {
            // Heights differ from cell to cell as long as sizeZ is at most 10. A flag has just two
            // values, so impassable follows a checkerboard and invisible marks the column x = 0.
            data.SetHeight(x, z, 10 * x + z);
            data.SetImpassable(x, z, (x + z) % 2 == 0);
            data.SetInvisible(x, z, x == 0);
        }
    }
}

TEST(ImpassableData, MirrorsMoveEveryArrayAndTransposeSwapsTheSizes)
{
    // Being constexpr, these can be read by lambdas without captures, which is what lets the
    // lambdas convert to the plain function pointers in Case.
    constexpr int kX = 3;
    constexpr int kZ = 2;
    struct Case
    {
        char const* name;
        void (ImpassableData::*mirror)();
        bool transposes;
        // Given a cell of the mirrored grid, fromX and fromZ return the original cell whose values
        // it must now hold. For MirrorX with kX = 3, cell (0, 1) takes from (2, 1), so its height
        // is 21.
        int (*fromX)(int x, int z);
        int (*fromZ)(int x, int z);
    };
    Case const cases[] = {
        {"x", &ImpassableData::MirrorX, false, [](int x, int) { return kX - 1 - x; }, [](int, int z) { return z; }},
        {"z", &ImpassableData::MirrorZ, false, [](int x, int) { return x; }, [](int, int z) { return kZ - 1 - z; }},
        {"xz", &ImpassableData::MirrorXZ, true, [](int, int z) { return z; }, [](int x, int) { return x; }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ImpassableData data;
        FillNumbered(data, kX, kZ);
        (data.*c.mirror)();
        // A transpose turns the 3 x 2 grid into 2 x 3, so the bounds of the loops below have to
        // swap as well.
        int const sizeX = c.transposes ? kZ : kX;
        int const sizeZ = c.transposes ? kX : kZ;
        ASSERT_EQ(data.GetSizeX(), sizeX);
        ASSERT_EQ(data.GetSizeZ(), sizeZ);
        for (int z = 0; z < sizeZ; ++z) {
            for (int x = 0; x < sizeX; ++x) {
                int const ox = c.fromX(x, z);
                int const oz = c.fromZ(x, z);
                EXPECT_EQ(data.GetHeight(x, z), 10 * ox + oz) << x << ", " << z;
                EXPECT_EQ(data.GetImpassable(x, z), (ox + oz) % 2 == 0);
                EXPECT_EQ(data.GetInvisible(x, z), ox == 0);
            }
        }
        // Twice gives the grid back.
        (data.*c.mirror)();
        ImpassableData original;
        FillNumbered(original, kX, kZ);
        EXPECT_EQ(Saved(data), Saved(original));
        // The saved bytes hold no heights, so these are compared cell by cell.
        for (int z = 0; z < kZ; ++z)
            for (int x = 0; x < kX; ++x)
                EXPECT_EQ(data.GetHeight(x, z), original.GetHeight(x, z));
    }
}

TEST(ImpassableData, PrimingForOtherSizesRemakesTheArrays)
{
    ImpassableData data;
    data.PrimeForTerrain(2, 2);
    data.SetImpassable(1, 1, true);
    // Priming again with the same sizes keeps the contents; only a change of size starts over with
    // cleared flags.
    data.PrimeForTerrain(2, 2);
    EXPECT_TRUE(data.GetImpassable(1, 1));
    data.PrimeForTerrain(5, 4);
    for (int z = 0; z < 4; ++z) {
        for (int x = 0; x < 5; ++x) {
            data.SetHeight(x, z, x);
            EXPECT_FALSE(data.GetImpassable(x, z));
            EXPECT_EQ(data.GetHeight(x, z), x);
        }
    }
    // Load refuses a count that does not fit the sizes, so this shows that the saved count
    // followed the new 5 x 4 grid.
    std::vector<uint8_t> const bytes = Saved(data);
    ImpassableData loaded;
    BinaryReader reader(bytes.data(), bytes.size());
    EXPECT_TRUE(loaded.Load(reader));
}

TEST(ImpassableData, GridCellsPlaceTheirFacesAndAnswerBoxQueries)
{
    ImpassableData data;
    data.PrimeForGrid(2, 1, 3);
    // Once primed for a grid, a second call with other sizes changes nothing, unlike priming for
    // terrain.
    data.PrimeForGrid(9, 9, 9);
    ASSERT_EQ(data.GetSizeX(), 2);
    ASSERT_EQ(data.GetSizeZ(), 3);
    ImpassableData::PassableFace const face{{Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)}};
    // Cell (1, 0, 2) sits at (200, 0, 0), turned a quarter about y; (0, 0, 0)
    // at the origin.
    Coords const turned(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(200, 0, 0));
    // Starts from the valid state, so the check below shows that placing a cell is what
    // invalidates the grid.
    data.Validate();
    data.SetPhysicsOffsetToWorldCoords(1, 0, 2, turned);
    EXPECT_FALSE(data.GetIsValid());
    data.SetPhysicsFaceData(1, 0, 2, {face, face});
    data.SetPhysicsFaceData(0, 0, 0, {face});
    // Outside the block: ignored.
    data.SetPhysicsFaceData(2, 0, 0, {face});
    // With sizes 2, 1 and 3, an x of 2 and a y of 1 are each one past the last index.
    data.SetPhysicsFaceData(0, 1, 0, {face});

    mem::vector<ImpassableData::PassableFace> faces;
    data.GetPhysicsFaceData(1, 0, 2, faces);
    ASSERT_EQ(faces.size(), 2u);
    // Faces come back in world space. The local corner (1, 0, 0) follows the cell's x axis (0, 0,
    // -1) from (200, 0, 0) to (200, 0, -1), and (0, 0, 1) follows the z axis to (201, 0, 0).
    EXPECT_EQ(faces[0].corners[1], Vec3(200, 0, -1));
    EXPECT_EQ(faces[0].corners[2], Vec3(201, 0, 0));

    struct Query
    {
        ABBox box;
        size_t faces;
    };
    // The number of faces tells which cells answered: 1 for the cell at the origin, 2 for the
    // turned one, 3 for both. Cells are picked by their reach of 72 in x, not face by face: the
    // box at 150 ends at 151, well short of the faces near 200, yet gets both.
    Query const queries[] = {
        {ABBox(Vec3(0, 0, 0), Vec3(1, 1, 1)), 1},
        {ABBox(Vec3(150, 0, 0), Vec3(1, 1, 1)), 2},
        // 28 + 72 reaches both cells exactly.
        {ABBox(Vec3(100, 0, 0), Vec3(28, 1, 1)), 3},
        {ABBox(Vec3(100, 0, 0), Vec3(27.5f, 1, 1)), 0},
        {ABBox(Vec3(0, 80, 0), Vec3(1, 1, 1)), 0},
    };
    for (Query const& q : queries) {
        mem::vector<ImpassableData::PassableFace> found;
        data.GetCellMeshesInBox(q.box, found);
        EXPECT_EQ(found.size(), q.faces) << q.box.center.x << " " << q.box.half.x;
    }
    data.ClearCell(1, 0, 2);
    // The vector still holds the two faces from before, so it is emptied to make the result depend
    // on the cleared cell alone.
    faces.clear();
    data.GetPhysicsFaceData(1, 0, 2, faces);
    EXPECT_TRUE(faces.empty());
}

TEST(ImpassableData, BuffersCopyTheirBytesAndIgnoreOtherIndices)
{
    ImpassableData data;
    uint8_t bytes[] = {1, 2, 3, 4};
    data.SetPathBuffer(1, bytes, 4);
    data.SetCollisionBuffer(0, bytes, 2);
    // Changing the source after the call shows that the grid holds its own copy.
    bytes[0] = 99;
    EXPECT_EQ(data.GetPathBuffer(1), (mem::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(data.GetCollisionBufferLength(0), 2);
    // The valid indices are 0 to 2. On either side of them a write is dropped, and a read gives
    // length 0 or an empty buffer.
    for (int index : {-1, 3}) {
        data.SetPathBuffer(index, bytes, 4);
        data.SetCollisionBuffer(index, bytes, 4);
        EXPECT_EQ(data.GetPathBufferLength(index), 0);
        EXPECT_TRUE(data.GetCollisionBuffer(index).empty());
    }
    data.Clear();
    EXPECT_EQ(data.GetPathBufferLength(1), 0);
    EXPECT_EQ(data.GetCollisionBufferLength(0), 0);
}

} // namespace
} // namespace GAME
