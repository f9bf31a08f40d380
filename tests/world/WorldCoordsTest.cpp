/*
 * Tests a frame that belongs to a region: building and comparing it, composing, aiming, turning
 * and blending it, and writing it to bytes and back. Many cases cross from west into east, where
 * the same place has an x 1024 smaller, so a result may change region as well as position.
 * Rotations use row vectors, and results of trigonometry are compared with a tolerance. The last
 * two tests fix the 64-byte record, which the property streams store as well.
 */
#include "core/WorldCoords.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "resources/ChunkedBinaryWriter.h"
#include "resources/IOStreamRead.h"
#include "resources/IOStreamWrite.h"
#include "tests/support/MathConstants.h"
#include "tests/support/PropertyStreamFixture.h"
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
using Test::kPi;

class WorldCoordsTest : public testing::Test, protected GAME::Test::TwoRegionWorld
{};

TEST_F(WorldCoordsTest, ConstructionAndAccess)
{
    WorldCoords const identity(west);
    EXPECT_EQ(identity.GetRegion(), west);
    EXPECT_EQ(identity.GetRegionCoords(), Coords());

    Coords frame = Coords::Rotation(Vec3(0, 0, 1), 0.5f);
    frame.origin = Vec3(1, 2, 3);
    WorldCoords coords(east, frame);
    EXPECT_EQ(coords.GetRegionCoords(), frame);
    EXPECT_EQ(coords.TransformVector(Vec3(1, 2, 3)), frame.TransformVector(Vec3(1, 2, 3)));
    coords.ClearRotation();
    EXPECT_EQ(coords.GetRegionCoords(), Coords(Vec3(1, 2, 3)));
    // The new origin brings its own region, so the frame passes from east to west.
    coords.SetOrigin(WorldVec3(west, Vec3(7, 7, 7)));
    EXPECT_EQ(coords, WorldCoords::Translation(WorldVec3(west, Vec3(7, 7, 7))));
    coords.Translate(Vec3(600, 0, 0));
    // 7 + 600 is 607, past west's edge, and becomes 607 - 1024 = -417 in east.
    EXPECT_EQ(coords.GetOrigin(), WorldVec3(east, Vec3(-417, 7, 7)));
}

TEST_F(WorldCoordsTest, EqualityNeedsTheSameRotationAndRegion)
{
    WorldCoords const a(WorldVec3(nullptr, Vec3(1, 1, 1)), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1));
    WorldCoords const b(WorldVec3(nullptr, Vec3(2, 2, 2)), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1));
    EXPECT_TRUE(a == b) << "without a region the origins are not compared";
    // The x and y axes are swapped here. The rotation still counts without a region, even though
    // the origins do not.
    EXPECT_FALSE(a == WorldCoords(WorldVec3(nullptr, Vec3()), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)));
    // Both have the same axes and a zero origin, so the region alone tells them apart.
    EXPECT_FALSE(WorldCoords(west) == WorldCoords(east));
    EXPECT_FALSE(WorldCoords(west) == WorldCoords(west, Coords(Vec3(0, 0, 1))));
}

TEST_F(WorldCoordsTest, CompositionPlacesALocalFrameWithoutRebasing)
{
    Coords frame = Coords::Rotation(Vec3(0, 1, 0), kPi / 2);
    frame.origin = Vec3(500, 0, 0);
    Coords const local(Vec3(100, 0, 0));
    WorldCoords const placed = WorldCoords(west, frame) * local;
    EXPECT_EQ(placed.GetRegion(), west);
    EXPECT_TRUE(Near(placed.GetRegionCoords(), frame * local, 1e-4f));
    // The quarter turn takes the local (100, 0, 0) to (0, 0, -100), which is then added to the
    // origin at x = 500.
    EXPECT_TRUE(Near(placed.GetOrigin().GetRegionPosition(), Vec3(500, 0, -100), 1e-4f));
}

TEST_F(WorldCoordsTest, LookAtAimsAcrossRegions)
{
    WorldVec3 const eye(west, Vec3(500, 0, 0));
    // East -424 is west 600, which gives the 100 from the eye at 500.
    WorldVec3 const target(east, Vec3(-424, 10, 0)); // 100 along x and 10 up
    WorldCoords const look = WorldCoords::LookAt(eye, target, Vec3(0, 1, 0));
    EXPECT_EQ(look.GetOrigin(), eye);
    EXPECT_TRUE(Near(look.GetZAxis(), Normalize(Vec3(100, 10, 0))));
    // LookIn takes a direction where LookAt takes a target; the same line of sight must give the
    // same frame.
    EXPECT_TRUE(
        Near(WorldCoords::LookIn(eye, Vec3(100, 10, 0), Vec3(0, 1, 0)).GetRegionCoords(), look.GetRegionCoords()));
    // Drops the rise of 10 towards the target, so z stays level and y stays upright.
    WorldCoords const level = WorldCoords::LookAtNoLean(eye, target, Vec3(0, 1, 0));
    EXPECT_TRUE(Near(level.GetZAxis(), Vec3(1, 0, 0)));
    EXPECT_TRUE(Near(level.GetYAxis(), Vec3(0, 1, 0)));
}

TEST_F(WorldCoordsTest, RotateAroundPointTurnsThePositionInRegionAxesAndTheFrameInItsOwn)
{
    // A quarter turn about y: (1, 0, 0) becomes (0, 0, -1) with row vectors.
    WorldCoords const start(west, Coords(Vec3(510, 0, 0)));
    WorldVec3 const pivot(west, Vec3(500, 0, 0));
    WorldCoords const turned = WorldCoords::RotateAroundPoint(start, pivot, Vec3(0, 1, 0), kPi / 2);
    EXPECT_EQ(turned.GetRegion(), west);
    // The offset from the pivot, (10, 0, 0), turns into (0, 0, -10).
    EXPECT_TRUE(Near(turned.GetOrigin().GetRegionPosition(), Vec3(500, 0, -10), 1e-4f));
    EXPECT_TRUE(Near(turned.GetXAxis(), Vec3(0, 0, -1)));

    // A frame lying on its side: its own y axis is the region's x.
    Coords side = Coords::Rotation(Vec3(0, 0, 1), -kPi / 2);
    side.origin = Vec3(510, 0, 0);
    WorldCoords const spun = WorldCoords::RotateAroundPoint(WorldCoords(west, side), pivot, Vec3(0, 1, 0), kPi);
    // The half turn flips the offset from +10 to -10 about the region's y axis. Turned about the
    // frame's own y, which lies along x, the position would have stayed at 510.
    EXPECT_TRUE(Near(spun.GetOrigin().GetRegionPosition(), Vec3(490, 0, 0), 1e-4f));
    EXPECT_TRUE(Near(spun.GetYAxis(), side.Y, 1e-5f)) << "turned about its own y, its y stays";

    // The turned offset may carry the position into the neighbour.
    WorldCoords const across =
        WorldCoords::RotateAroundPoint(WorldCoords(west, Coords(Vec3(400, 0, 0))), pivot, Vec3(0, 1, 0), kPi);
    // The offset of -100 becomes +100, so the position is 600 in west, or -424 in east.
    EXPECT_EQ(across.GetRegion(), east);
    EXPECT_TRUE(Near(across.GetOrigin().GetRegionPosition(), Vec3(-424, 0, 0), 1e-3f));
}

TEST_F(WorldCoordsTest, LerpInterpolatesTheShortWayRound)
{
    Coords rotated = Coords::Rotation(Vec3(0, 1, 0), 0.7f);
    rotated.origin = Vec3(10, 0, 0);
    WorldCoords const a(west, Coords(Vec3(500, 0, 0)));
    WorldCoords const b(east, rotated);
    WorldCoords const atStart = Lerp(a, b, 0.0f);
    // A weight of 0 must give back the first frame, its region included, although the second one
    // lies in east.
    EXPECT_TRUE(Near(atStart.GetRegionCoords(), a.GetRegionCoords()));
    EXPECT_EQ(atStart.GetRegion(), west);

    // 180 degrees and a little more is the same as a little less than 180 the
    // other way: halfway lies a quarter turn the other way.
    float const epsilon = 0.05f;
    // The extra 0.05 radians keeps the frames off an exact half turn, where both ways round would
    // be equally long.
    WorldCoords const far(west, Coords::Rotation(Vec3(0, 1, 0), kPi + epsilon));
    WorldCoords const half = Lerp(WorldCoords(west), far, 0.5f);
    // The short way is about 177 degrees backwards, so half of it is about -88.6. The long way
    // would give +91.4.
    Coords const expected = Coords::Rotation(Vec3(0, 1, 0), -(kPi - epsilon) / 2);
    EXPECT_TRUE(Near(half.GetRegionCoords(), expected, 1e-4f));
    // The axis must keep its length of 1. Averaging the two x axes by component would leave only
    // about 0.025 of it.
    EXPECT_TRUE(Near(half.GetXAxis(), Normalize(half.GetXAxis())));

    // The origins lie 534 apart: halfway is past the shared face.
    EXPECT_EQ(Lerp(a, b, 0.5f).GetOrigin(), WorldVec3(east, Vec3(-257, 0, 0)));
}

TEST_F(WorldCoordsTest, RecordIs64BytesThroughEitherWriterAndReadsBack)
{
    Coords frame = Coords::Rotation(Normalize(Vec3(1, 2, 3)), 0.9f);
    frame.origin = Vec3(-3, 4.5f, 6);
    // The second frame has no region, so writing and reading must cope with null as well.
    WorldCoords const frames[] = {WorldCoords(east, frame), WorldCoords(nullptr, frame)};
    for (WorldCoords const& coords : frames) {
        BinaryWriter plain(0);
        coords.Write(plain);
        ASSERT_EQ(plain.GetLength(), 64u);
        std::vector<uint8_t> const bytes(plain.GetBuffer(), plain.GetBuffer() + 64);
        ChunkedBinaryWriter chunked;
        coords.Write(chunked);
        ASSERT_EQ(chunked.GetPosition(), 64u);
        EXPECT_EQ(std::vector<uint8_t>(chunked.GetBlock(0), chunked.GetBlock(0) + 64), bytes);

        // Walks the layout by hand: nine floats of rotation take 36 bytes, the origin 12 and the
        // region id the last 16. A frame without a region stores a default id.
        BinaryReader fields(bytes.data(), bytes.size());
        EXPECT_EQ(fields.ReadFloat(), frame.X.x);
        fields.Skip(32);
        EXPECT_EQ(fields.ReadFloat(), frame.origin.x);
        fields.Skip(8);
        RegionId id;
        ASSERT_TRUE(id.Read(fields));
        EXPECT_EQ(id, coords.GetRegion() ? coords.GetRegion()->GetRegionId() : RegionId());

        // Starts out in west, so that a read which left the region alone would show up for both
        // frames.
        WorldCoords read(west);
        BinaryReader reader(bytes.data(), bytes.size());
        ASSERT_TRUE(read.Read(reader));
        EXPECT_EQ(read.GetRegion(), coords.GetRegion());
        EXPECT_EQ(read.GetRegionCoords(), frame);

        WorldCoords kept(west);
        // One byte short, so the reader runs out inside the region id, after the rotation and the
        // origin. The frame must not keep the half that was read.
        BinaryReader cut(bytes.data(), 63);
        EXPECT_FALSE(kept.Read(cut));
        EXPECT_TRUE(cut.HasOverrun());
        EXPECT_EQ(kept, WorldCoords(west));
        EXPECT_EQ(kept.GetOrigin().GetRegionPosition(), Vec3());
    }
}

// A property stream keeps a frame as its 64-byte record after the name, and
// finds the region again by its id.
TEST_F(WorldCoordsTest, PropertyStreamsKeepTheRecordAndTheRegion)
{
    GAME::Test::StreamSample const written = GAME::Test::ChangedStreamSample(east);
    std::vector<uint8_t> const bytes = GAME::Test::WriteStreamSample(written);
    IOStreamRead stream(bytes.data(), bytes.size());
    GAME::Test::StreamSample read;
    read.Stream(&stream);
    EXPECT_EQ(read, written);
    EXPECT_EQ(read.frame.GetRegion(), east);

    IOStreamWrite writer(nullptr, IOStream::IOSTREAM_MEMORY, 0);
    WorldCoords frame = written.frame;
    writer.StreamPropertyEx("f", frame);
    // The name takes the first 5 bytes, so the record fills bytes 5 to 68.
    ASSERT_EQ(writer.GetFileLength(), 5u + 64u);
    BinaryWriter record(0);
    frame.Write(record);
    EXPECT_EQ(std::vector<uint8_t>(writer.GetFileBuffer() + 5, writer.GetFileBuffer() + 69),
              std::vector<uint8_t>(record.GetBuffer(), record.GetBuffer() + 64));

    // Cut inside the record: the frame keeps its value.
    IOStreamRead cut(writer.GetFileBuffer(), writer.GetFileLength() - 1);
    WorldCoords kept(west);
    EXPECT_FALSE(cut.StreamPropertyEx("f", kept));
    EXPECT_EQ(kept, WorldCoords(west));
    // The stream also remembers which property it could not read.
    EXPECT_EQ(cut.GetRefusedProperty(), "f");
}

} // namespace
} // namespace GAME
