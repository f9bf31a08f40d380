/*
 * Checks positions stored as a region plus a vector local to that region. Arithmetic between
 * regions goes through their offsets, and a translation may hand the position over to a neighbour
 * or through a portal. The tests follow that change of region through rebasing, translation,
 * interpolation and lookup from world space, and then through writing and reading. Positions
 * without a region run through most of them, since they follow rules of their own.
 */
#include "core/WorldVec3.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "resources/ChunkedBinaryWriter.h"
#include "tests/support/MathConstants.h"
#include "tests/support/MathExpect.h"
#include "tests/support/RegionFixture.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace GAME {
namespace {

using GAME::Test::Near;
using Test::kInfinity;

// Two regions side by side along x, each a cube of half extent 512 around
// its local origin; and a third, far away, for portals to lead to.
class WorldVec3Test : public testing::Test, protected GAME::Test::TwoRegionWorld
{
protected:
    // The base supplies regions 0 and 1, so this one gets index 2. At offset 100000 none of the
    // translations below can reach it by distance, so arriving there proves a portal was used.
    void SetUp() override
    {
        GAME::Test::AddRegionRow(world, 1, "beyond", 100000, 0x200);
        m_beyond = world.GetRegion(2);
    }

    // Copies the bytes out, because the writer and its buffer end with this call.
    std::vector<uint8_t> Written(WorldVec3 const& position)
    {
        BinaryWriter writer(0);
        position.Write(writer);
        return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
    }

    Region* m_beyond = nullptr;
};

TEST_F(WorldVec3Test, DifferencesAcrossRegionsAreExact)
{
    // East's origin is at 1024, so -1023 there is world x 1, the same point as 1 in west.
    EXPECT_EQ(WorldVec3(west, Vec3(1, 0, 0)) - WorldVec3(east, Vec3(-1023, 0, 0)), Vec3(0, 0, 0));
    EXPECT_EQ(WorldVec3(east, Vec3(0.25f, 2, 3)) - WorldVec3(west, Vec3(0, 0, 1)), Vec3(1024.25f, 2, 2));
    EXPECT_EQ(WorldVec3(east, Vec3(1, 2, 3)).GetWorldPosition(), Vec3(1025, 2, 3));
    // Length looks at the local vector alone: (3, 4, 0) gives 5 although the point is over 1000
    // from the world origin.
    EXPECT_EQ(WorldVec3(east, Vec3(3, 4, 0)).Length(), 5.0f);

    // A missing region on either side makes the difference infinite in all three components.
    Vec3 const nowhere(kInfinity, kInfinity, kInfinity);
    EXPECT_EQ(WorldVec3(nullptr, Vec3()) - WorldVec3(west, Vec3()), nowhere);
    EXPECT_EQ(WorldVec3(west, Vec3()) - WorldVec3(nullptr, Vec3()), nowhere);
}

TEST_F(WorldVec3Test, MakeRelativeRebasesIntoTheGivenRegion)
{
    WorldVec3 position(west, Vec3(1, 2, 3));
    // 1 in west becomes 1 - 1024 = -1023 in east. The position itself is changed, as the next
    // check relies on.
    EXPECT_EQ(position.MakeRelative(east), WorldVec3(east, Vec3(-1023, 2, 3)));
    // Null is ignored and keeps both region and vector.
    position.MakeRelative(nullptr);
    EXPECT_EQ(position, WorldVec3(east, Vec3(-1023, 2, 3)));
    WorldVec3 nowhere(nullptr, Vec3(5, 5, 5));
    // Without an old region there is no offset to convert from, so (5, 5, 5) is dropped and the
    // position lands at the new region's origin.
    EXPECT_EQ(nowhere.MakeRelative(west).GetRegionPosition(), Vec3());
    EXPECT_EQ(nowhere.GetRegion(), west);
}

TEST_F(WorldVec3Test, TranslateRebasesIntoTheRegionHoldingTheResult)
{
    struct Case
    {
        char const* name;
        WorldVec3 start;
        Vec3 offset;
        // The expected return value. It tells whether a region holds the result, not whether the
        // position changed: leaving all regions returns false but still moves it.
        bool moved;
        WorldVec3 expected;
    };
    // Crossing at 512: 500 + 100 = 600 in west is 600 - 1024 = -424 in east, and -424 - 100 + 1024
    // = 500 leads back. Exactly 512 stays in west, since boxes include their faces.
    Case const cases[] = {
        {"within the region", WorldVec3(west, Vec3(0, 0, 0)), Vec3(500, 0, 0), true, WorldVec3(west, Vec3(500, 0, 0))},
        {"onto the shared face", WorldVec3(west, Vec3(500, 0, 0)), Vec3(12, 0, 0), true,
         WorldVec3(west, Vec3(512, 0, 0))},
        {"into the neighbour", WorldVec3(west, Vec3(500, 0, 0)), Vec3(100, 0, 0), true,
         WorldVec3(east, Vec3(-424, 0, 0))},
        {"back again", WorldVec3(east, Vec3(-424, 0, 0)), Vec3(-100, 7, 0), true, WorldVec3(west, Vec3(500, 7, 0))},
        {"into no region: moved, kept in the old one", WorldVec3(west, Vec3(500, 0, 0)), Vec3(2000, 0, 0), false,
         WorldVec3(west, Vec3(2500, 0, 0))},
        {"without a region: not moved", WorldVec3(nullptr, Vec3(1, 2, 3)), Vec3(5, 0, 0), false,
         WorldVec3(nullptr, Vec3(1, 2, 3))},
    };
    for (Case const& c : cases) {
        WorldVec3 position = c.start;
        EXPECT_EQ(position.Translate(c.offset, false), c.moved) << c.name;
        // Region and vector are compared separately, because == on two positions without a region
        // does not look at their vectors.
        EXPECT_EQ(position.GetRegion(), c.expected.GetRegion()) << c.name;
        EXPECT_EQ(position.GetRegionPosition(), c.expected.GetRegionPosition()) << c.name;
    }

    WorldVec3 inRegion(west, Vec3(500, 0, 0));
    // This variant never rebases: x 600 lies outside west's box and the region is still west.
    inRegion.TranslateInRegion(Vec3(100, 0, 0));
    EXPECT_EQ(inRegion, WorldVec3(west, Vec3(600, 0, 0)));
}

TEST_F(WorldVec3Test, ACrossedPortalWinsUnlessPortalsAreIgnored)
{
    // An opening facing +z at (100, 0, 0) of the west region.
    GAME::Test::AddSamplePortalPair(*west, *m_beyond);

    WorldVec3 through(west, Vec3(100, 0, 0.5f));
    // z goes from 0.5 to -0.5, crossing the opening at z 0 from its front side.
    EXPECT_TRUE(through.Translate(Vec3(0, 0, -1), false));
    EXPECT_EQ(through.GetRegion(), m_beyond) << "the end point is still in the west box, but the portal wins";
    // Compared with a tolerance, as the position has passed through the portal's transform.
    EXPECT_TRUE(Near(through.GetRegionPosition(), Vec3(50.5f, 0, 50), 1e-4f));

    WorldVec3 past(west, Vec3(100, 0, 0.5f));
    // With portals ignored, the same step is plain addition: 0.5 - 1 = -0.5, still in west.
    EXPECT_TRUE(past.Translate(Vec3(0, 0, -1), true));
    EXPECT_EQ(past, WorldVec3(west, Vec3(100, 0, -0.5f)));

    // Too short to reach the opening, or moving away from it: no crossing.
    WorldVec3 shy(west, Vec3(100, 0, 0.5f));
    EXPECT_TRUE(shy.Translate(Vec3(0, 0, -0.25f), false));
    EXPECT_EQ(shy.GetRegion(), west);
    // This path does pass z 0, but from behind and along the facing direction, which does not
    // count as a crossing.
    WorldVec3 back(west, Vec3(100, 0, -0.5f));
    EXPECT_TRUE(back.Translate(Vec3(0, 0, 1), false));
    EXPECT_EQ(back.GetRegion(), west);

    // Lerp follows the portal as Translate does.
    WorldVec3 const a(west, Vec3(100, 0, 0.5f));
    WorldVec3 const b(west, Vec3(100, 0, -0.5f));
    // A share of 0.75 ends at z -0.25, clearly behind the opening; 0.5 would stop exactly on it.
    EXPECT_EQ(Lerp(a, b, 0.75f).GetRegion(), m_beyond);
}

TEST_F(WorldVec3Test, SetFromWorldPositionFindsTheRegionFromTheStart)
{
    WorldVec3 position;
    EXPECT_TRUE(position.SetFromWorldPosition(Vec3(600, 1, 2), west));
    EXPECT_EQ(position, WorldVec3(east, Vec3(-424, 1, 2)));
    // Starting in the region that holds the point must give the same answer as starting next to
    // it.
    EXPECT_TRUE(position.SetFromWorldPosition(Vec3(600, 1, 2), east));
    EXPECT_EQ(position, WorldVec3(east, Vec3(-424, 1, 2)));
    EXPECT_FALSE(position.SetFromWorldPosition(Vec3(5000, 0, 0), west));
    // The point lies inside west, but without a start region there is nothing to search from.
    EXPECT_FALSE(position.SetFromWorldPosition(Vec3(1, 1, 1), nullptr));
    // The position was in east before the two failures, so west comes from the first of them; the
    // null start did not clear it.
    EXPECT_EQ(position.GetRegion(), west) << "a failed search keeps the start region";
}

TEST_F(WorldVec3Test, NoFloorWithoutALoadedLevel)
{
    WorldVec3 position(west, Vec3(500, 0, 0));
    EXPECT_FALSE(position.PutOnFloor());
    // The step and the drop to the floor are separate: 500 + 100 crosses into east at -424, then
    // the missing level makes the call return false.
    EXPECT_FALSE(position.TranslateToFloor(Vec3(100, 0, 0)));
    EXPECT_EQ(position, WorldVec3(east, Vec3(-424, 0, 0))) << "the translation stays done";
    WorldVec3 nowhere;
    EXPECT_FALSE(nowhere.PutOnFloor());
    EXPECT_FALSE(nowhere.TranslateToFloor(Vec3(1, 0, 0)));
}

TEST_F(WorldVec3Test, EqualityWithoutARegionIsAsymmetric)
{
    WorldVec3 const a(nullptr, Vec3(1, 2, 3));
    WorldVec3 const b(nullptr, Vec3(4, 5, 6));
    // For two positions without a region, == is settled by the regions, while != also compares the
    // vectors. Both can be true at once, so neither may be replaced by negating the other.
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a != b);
    EXPECT_FALSE(a != WorldVec3(nullptr, Vec3(1, 2, 3)));

    EXPECT_TRUE(WorldVec3(west, Vec3(1, 2, 3)) == WorldVec3(west, Vec3(1, 2, 3)));
    EXPECT_FALSE(WorldVec3(west, Vec3(1, 2, 3)) == WorldVec3(west, Vec3(1, 2, 4)));
    // Equal vectors in different regions are different positions.
    EXPECT_TRUE(WorldVec3(west, Vec3(1, 2, 3)) != WorldVec3(east, Vec3(1, 2, 3)));
    EXPECT_FALSE(WorldVec3(west, Vec3()) == WorldVec3(nullptr, Vec3()));
}

TEST_F(WorldVec3Test, LerpMovesByAShareOfTheDifference)
{
    WorldVec3 const a(west, Vec3(500, 0, 0));
    WorldVec3 const b(east, Vec3(-324, 10, 0)); // 200 further along x
    EXPECT_EQ(Lerp(a, b, 0.0f), a);
    // Half of 200 added to 500 gives 600 in west, which is -424 in east; the region changes along
    // the way as in Translate.
    EXPECT_EQ(Lerp(a, b, 0.5f), WorldVec3(east, Vec3(-424, 5, 0)));
    EXPECT_EQ(Lerp(a, b, 1.0f), b);
}

TEST_F(WorldVec3Test, RecordIs28BytesThroughEitherWriterAndReadsBack)
{
    // One position with a region and one without, as both must produce a record of the same size.
    WorldVec3 const positions[] = {WorldVec3(east, Vec3(1.5f, -2, 3)), WorldVec3(nullptr, Vec3(4, 5, 6))};
    for (WorldVec3 const& position : positions) {
        std::vector<uint8_t> const bytes = Written(position);
        // Three floats take 12 bytes and the region id 16.
        ASSERT_EQ(bytes.size(), 28u);
        ChunkedBinaryWriter chunked;
        position.Write(chunked);
        ASSERT_EQ(chunked.GetPosition(), 28u);
        // The whole record lies in the first block, so it can be compared as one run of bytes.
        EXPECT_EQ(std::vector<uint8_t>(chunked.GetBlock(0), chunked.GetBlock(0) + 28), bytes);

        BinaryReader reader(bytes.data(), bytes.size());
        EXPECT_EQ(reader.ReadFloat(), position.GetRegionPosition().x);
        // Skips y and z, 4 bytes each, to reach the id.
        reader.Skip(8);
        RegionId id;
        ASSERT_TRUE(id.Read(reader));
        EXPECT_EQ(id, position.GetRegion() ? position.GetRegion()->GetRegionId() : RegionId());

        // Starts with a region and vector that neither record contains, so a field left unread
        // would show.
        WorldVec3 read(west, Vec3(9, 9, 9));
        BinaryReader again(bytes.data(), bytes.size());
        ASSERT_TRUE(read.Read(again));
        EXPECT_EQ(read.GetRegion(), position.GetRegion());
        EXPECT_EQ(read.GetRegionPosition(), position.GetRegionPosition());
    }
}

TEST_F(WorldVec3Test, UnknownRegionReadsAsNoneAndAShortRecordChangesNothing)
{
    BinaryWriter writer(0);
    writer.WriteVec3(Vec3(1, 2, 3));
    // An id that no region in this world has. The read still succeeds and keeps the vector.
    RegionId{0xBAD, 0, 0, 0}.Write(writer);
    BinaryReader reader(writer.GetBuffer(), writer.GetLength());
    WorldVec3 read(west, Vec3());
    ASSERT_TRUE(read.Read(reader));
    EXPECT_EQ(read.GetRegion(), nullptr);
    EXPECT_EQ(read.GetRegionPosition(), Vec3(1, 2, 3));

    std::vector<uint8_t> const bytes = Written(WorldVec3(east, Vec3(7, 8, 9)));
    WorldVec3 kept(west, Vec3(4, 4, 4));
    // One byte short, so the vector is complete and the id is cut off. The read must fail as a
    // whole: the reader is back at 0 with its overrun flag set, and the target keeps both its old
    // parts.
    BinaryReader shortReader(bytes.data(), bytes.size() - 1);
    EXPECT_FALSE(kept.Read(shortReader));
    EXPECT_TRUE(shortReader.HasOverrun());
    EXPECT_EQ(shortReader.GetPosition(), 0u);
    EXPECT_EQ(kept, WorldVec3(west, Vec3(4, 4, 4)));
}

} // namespace
} // namespace GAME
