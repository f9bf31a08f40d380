/*
 * Runs the region-relative coordinate math against a table of callbacks backed by two fake
 * regions. The fixture installs the table and fills a shared list that the lookups search, so a
 * test can make regions vanish by clearing that list. Fake addresses pass through the core as
 * Region pointers and are cast back inside the callbacks. The last test works with no table
 * installed.
 */
#include "core/RegionSpace.h"

#include "core/ABBox.h"
#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/Coords.h"
#include "core/Ray.h"
#include "core/RegionId.h"
#include "core/WorldCoords.h"
#include "core/WorldFrustum.h"
#include "core/WorldVec3.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace GAME {
namespace {

// A region as the math sees one: an offset, an identifier and bounds. The
// table below stands in for the world's, so the math runs with no world at
// all; the core only ever passes the opaque pointers back.
struct FakeRegion
{
    IntVec3 offset;
    RegionId id;
    ABBox bounds;
};

std::vector<FakeRegion*> s_regions;

FakeRegion const& Fake(Region const& region)
{
    // Holds only for pointers made by AsRegion, because the memory is read with the layout of
    // FakeRegion.
    return reinterpret_cast<FakeRegion const&>(region);
}

Region* AsRegion(FakeRegion& fake)
{
    return reinterpret_cast<Region*>(&fake);
}

Region* FindContaining(Region const& start, Vec3 const& point)
{
    for (FakeRegion* fake : s_regions) {
        // The point is relative to the start region, so it is moved into each candidate's space
        // first. From west, x = 530 becomes 530 - 1024 = -494 in east, which lies within its half
        // extent of 512.
        if (fake->bounds.Contains(point + GetOffsetDifference(&start, AsRegion(*fake))))
            return AsRegion(*fake);
    }
    return nullptr;
}

Region* FindById(RegionId const& id)
{
    for (FakeRegion* fake : s_regions) {
        if (fake->id == id)
            return AsRegion(*fake);
    }
    return nullptr;
}

// The entries are matched to the table's members by position, so their order must follow the
// declaration of RegionSpace. The ray and floor callbacks report failure, which is why PutOnFloor
// is expected to return false below.
RegionSpace const kFakeSpace = {
    [](Region const& region) { return Fake(region).offset; },
    [](Region const& region) { return Fake(region).id; },
    [](Region const& region, Vec3 const& point) { return Fake(region).bounds.Contains(point); },
    [](Region const&, Ray const&, Coords&, Region*&) { return false; },
    FindContaining,
    [](WorldVec3&) { return false; },
    FindById,
};

// Two cubes of half extent 512 side by side along x, the second one far
// from the origin, where floats alone could not re-base exactly.
class RegionSpaceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The earlier table is kept so that TearDown can put it back for tests that run later in
        // the same process.
        m_previous = InstallRegionSpace(&kFakeSpace);
        s_regions = {&m_west, &m_east};
    }
    void TearDown() override
    {
        InstallRegionSpace(m_previous);
        s_regions.clear();
    }

    FakeRegion m_west{IntVec3(100000000, 0, 0), RegionId{1, 2, 3, 4}, ABBox(Vec3(), Vec3(512, 512, 512))};
    // The offsets differ by 1024, twice the half extent, so the cubes share a face. Near 100000000
    // a float moves in steps of 8, so a fraction such as 0.25 survives only if the integer offsets
    // are subtracted first.
    FakeRegion m_east{IntVec3(100001024, 0, 0), RegionId{5, 6, 7, 8}, ABBox(Vec3(), Vec3(512, 512, 512))};
    Region* west = AsRegion(m_west);
    Region* east = AsRegion(m_east);

private:
    RegionSpace const* m_previous = nullptr;
};

TEST_F(RegionSpaceTest, OffsetsComeFromTheInstalledTable)
{
    EXPECT_EQ(GetRegionOffset(east), IntVec3(100001024, 0, 0));
    EXPECT_EQ(GetRegionOffset(nullptr), IntVec3());
    EXPECT_EQ(GetOffsetDifference(east, west), Vec3(1024, 0, 0));
    // A null region counts as having a zero offset, which leaves 0 - 100000000.
    EXPECT_EQ(GetOffsetDifference(nullptr, west), Vec3(-100000000.0f, 0, 0));
    EXPECT_EQ(GetRegionIdOf(east), (RegionId{5, 6, 7, 8}));
    EXPECT_TRUE(GetRegionIdOf(nullptr).IsInvalid());
}

TEST_F(RegionSpaceTest, PositionsRebaseAcrossRegions)
{
    EXPECT_EQ(WorldVec3(east, Vec3(0.25f, 2, 3)) - WorldVec3(west, Vec3(0, 0, 1)), Vec3(1024.25f, 2, 2));
    WorldVec3 position(west, Vec3(500, 1, 2));
    // 500 + 30 = 530 passes west's limit of 512, so the position is handed to east as 530 - 1024 =
    // -494.
    EXPECT_TRUE(position.Translate(Vec3(30, 0, 0), false));
    EXPECT_EQ(position, WorldVec3(east, Vec3(-494, 1, 2)));
    // No region contains -494 + 5000 = 4506. The move reports false, yet the position still
    // advances and stays relative to east.
    EXPECT_FALSE(position.Translate(Vec3(5000, 0, 0), true));
    EXPECT_EQ(position, WorldVec3(east, Vec3(4506, 1, 2)));
    EXPECT_FALSE(position.PutOnFloor());

    Frustum rebased;
    Frustum planes;
    planes.count = 1;
    planes.planes[0] = Plane(Vec3(1, 0, 0), 0.0f);
    WorldFrustum(west, planes).GetRelativeFrustum(east, rebased);
    // The plane x = 0 of west lies at x = -1024 in east, so x + d = 0 gives d = 1024.
    EXPECT_EQ(rebased.planes[0].d, 1024.0f);
}

TEST_F(RegionSpaceTest, RecordsNameTheRegionByItsIdentifier)
{
    WorldCoords const frame(WorldVec3(east, Vec3(1, 2, 3)), Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0));
    BinaryWriter writer(0);
    frame.Write(writer);
    // Four vectors of three floats take 48 bytes and the region id another 16, which puts the id
    // at offset 48.
    ASSERT_EQ(writer.GetLength(), 64u);
    uint32_t words[4];
    BinaryReader tail(writer.GetBuffer() + 48, 16);
    ASSERT_TRUE(tail.ReadBytes(words, sizeof(words)));
    EXPECT_EQ(words[0], 5u);
    EXPECT_EQ(words[3], 8u);

    WorldCoords read;
    BinaryReader reader(writer.GetBuffer(), writer.GetLength());
    ASSERT_TRUE(read.Read(reader));
    EXPECT_EQ(read, frame);

    // With the list empty the id matches nothing. The record still reads successfully, but its
    // region becomes null.
    s_regions.clear();
    BinaryReader again(writer.GetBuffer(), writer.GetLength());
    ASSERT_TRUE(read.Read(again));
    EXPECT_EQ(read.GetRegion(), nullptr);
}

TEST(RegionSpace, WithoutATableNoRegionIsFound)
{
    RegionSpace const* previous = InstallRegionSpace(nullptr);
    WorldVec3 position;
    BinaryWriter writer(0);
    WorldVec3(nullptr, Vec3(1, 2, 3)).Write(writer);
    BinaryReader reader(writer.GetBuffer(), writer.GetLength());
    EXPECT_TRUE(position.Read(reader));
    EXPECT_EQ(position.GetRegion(), nullptr);
    EXPECT_EQ(position.GetRegionPosition(), Vec3(1, 2, 3));
    // The table returned after installing null must still be callable, and its lookup finds
    // nothing.
    EXPECT_EQ(GetRegionSpace().findRegionById(RegionId{1, 0, 0, 0}), nullptr);
    InstallRegionSpace(previous);
}

} // namespace
} // namespace GAME
