/*
 * Pins down a curve that is given as points and sampled along the straight lines between them. The
 * point list is the source and the segment list, with start, end and slope, is derived from it, so
 * the two must be kept in step after each edit. The tests compare GetY with GetYFast, which differ
 * outside the points, then follow the edits that rescale or thin out the points. The last ones
 * pass curves through BinaryWrite and BinaryRead, where a refused block must leave the curve as it
 * was.
 */
#include "effects/CurveData.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace GAME {
namespace {

// The domain is set before the points, because SetDomain would move points that are already there.
// Writing through GetPointList does not touch the segments, so UpdateSegmentList has to follow or
// sampling would use the old ones.
CurveData MakeCurve(std::vector<Vec2> const& points, float domain = 10.0f)
{
    CurveData curve;
    curve.SetDomain(domain);
    curve.GetPointList() = points;
    curve.UpdateSegmentList();
    return curve;
}

// The bytes are copied out because the writer and its buffer end with this function.
std::vector<uint8_t> Written(CurveData const& curve)
{
    BinaryWriter writer(0);
    curve.BinaryWrite(writer);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

TEST(CurveData, DefaultsAndSegments)
{
    CurveData curve;
    EXPECT_EQ(curve.GetDomain(), 10.0f);
    EXPECT_EQ(curve.GetRange(), 1.0f);
    EXPECT_FALSE(curve.GetLoop());
    EXPECT_FALSE(curve.GetHalfGraph());
    EXPECT_EQ(curve.GetColor(), PSCOLOR_DEFAULT);
    EXPECT_FLOAT_EQ(curve.GetValueBeyondDomain(), 0.01f);
    ASSERT_EQ(curve.GetPointList(), (std::vector<Vec2>{{0, 0}, {10, 1}}));
    ASSERT_EQ(curve.GetNumSegments(), 1u);
    CurveData::Segment const& segment = curve.GetSegmentList()[0];
    EXPECT_EQ(segment.startX, 0.0f);
    EXPECT_EQ(segment.endX, 10.0f);
    EXPECT_FLOAT_EQ(segment.slope, 0.1f);
    EXPECT_EQ(segment.startY, 0.0f);
    // The size covers the elements of both lists, two points and one segment, but not the curve
    // object itself.
    EXPECT_EQ(curve.GetAllocatedSize(), 2 * sizeof(Vec2) + sizeof(CurveData::Segment));
}

TEST(CurveData, SamplingAtBetweenAndOutsideThePoints)
{
    struct Case
    {
        bool loop;
        float x;
        float y;
        float fast;
    };
    // The default curve is y = x / 10 from 0 to 10. With the loop on, GetY wraps 12 to 2 and 25 to
    // 5, but leaves 10 itself at the end. With it off, 12 gives the value beyond the domain, 0.01.
    // Before the first point GetY holds 0 while GetYFast carries the first slope on, so -3 gives
    // -0.3. Past the end GetYFast gives 0 whether or not the curve loops.
    Case const cases[] = {
        {false, 5.0f, 0.5f, 0.5f},   {false, 0.0f, 0.0f, 0.0f},     {false, 10.0f, 1.0f, 1.0f},
        {false, -3.0f, 0.0f, -0.3f}, {false, -1.0f, 0.0f, -0.1f},   {false, 12.0f, 0.01f, 0.0f},
        {true, 12.0f, 0.2f, 0.0f},   {true, 25.0f, 0.5f, 0.0f},     {true, 10.0f, 1.0f, 1.0f},
        {true, 2.5f, 0.25f, 0.25f},  {false, 0.00005f, 0.0f, 0.0f}, {true, 34.0f, 0.4f, 0.0f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "loop " << c.loop << " x " << c.x);
        CurveData curve;
        curve.SetLoop(c.loop);
        // At x = 0.00005 the line itself gives 0.000005, which the tolerance cannot tell from the
        // 0 in the table.
        EXPECT_NEAR(curve.GetY(c.x), c.y, 1e-5f);
        EXPECT_NEAR(curve.GetYFast(c.x), c.fast, 1e-5f);
    }
}

TEST(CurveData, HintedAndScannedSamplesAgree)
{
    CurveData const curve = MakeCurve({{0, 1}, {2, 3}, {5, 0}, {10, 4}});
    // Sample back and forth so that the hint is sometimes right and
    // sometimes stale.
    float const xs[] = {1.0f, 3.5f, 1.0f, 9.0f, 2.0f, 6.0f, 4.9f, 0.5f, 10.0f};
    for (float x : xs) {
        SCOPED_TRACE(x);
        EXPECT_FLOAT_EQ(curve.GetY(x), curve.GetYFast(x));
    }
    // On the segment from (2, 3) to (5, 0) the slope is -1, so 1.5 past its start y is 3 - 1.5.
    EXPECT_FLOAT_EQ(curve.GetY(3.5f), 1.5f);
    EXPECT_EQ(curve.GetMaxY(), 4.0f);
}

TEST(CurveData, PointsPastTheDomainAndStepsSampleSoundly)
{
    // The last point lies before the domain: GetY gives its y beyond it,
    // GetYFast gives 0.
    CurveData const shortCurve = MakeCurve({{0, 1}, {4, 2}});
    EXPECT_EQ(shortCurve.GetY(6.0f), 2.0f);
    EXPECT_EQ(shortCurve.GetYFast(6.0f), 0.0f);

    // Two points on one x: the step holds its start value, never NaN.
    CurveData const step = MakeCurve({{0, 0}, {5, 1}, {5, 3}, {10, 3}});
    // This segment starts and ends at x = 5, so dividing the rise of 2 by its width would not give
    // a finite slope; it is set to 0 instead.
    EXPECT_EQ(step.GetSegmentList()[1].slope, 0.0f);
    EXPECT_EQ(step.GetYFast(5.0f), 1.0f);
    EXPECT_FALSE(std::isnan(step.GetY(5.0f)));
}

TEST(CurveData, OnePointAndEmptyCurves)
{
    CurveData one = MakeCurve({{3, 7}});
    // A segment needs two points, and GetYFast gives 0 where there are no segments.
    EXPECT_EQ(one.GetNumSegments(), 0u);
    for (float x : {-1.0f, 0.0f, 3.0f, 20.0f})
        EXPECT_EQ(one.GetYFast(x), 0.0f);
    EXPECT_EQ(one.GetMaxY(), 7.0f);
    // The only point is first and last at once, and it keeps its y rather than taking either
    // value.
    one.SetFirstLastY(1.0f, 2.0f);
    EXPECT_EQ(one.GetPointList()[0], Vec2(3, 7));
    // The last point is put on the new domain, here 4, and not merely scaled, which would give 3 *
    // 4 / 10 = 1.2.
    one.SetDomain(4.0f);
    EXPECT_EQ(one.GetPointList()[0], Vec2(4, 7));
    EXPECT_EQ(one.GetY(2.0f), 7.0f);

    CurveData empty = MakeCurve({});
    EXPECT_EQ(empty.GetMaxY(), 0.0f);
    EXPECT_EQ(empty.GetYFast(1.0f), 0.0f);
    // Not the first point of an empty list.
    EXPECT_EQ(empty.GetY(0.0f), 0.0f);
    EXPECT_EQ(empty.GetY(5.0f), 0.0f);
    // These edits reach for first and last points, so each has to cope with a list that has none.
    empty.SetDomain(5.0f);
    empty.SetRange(5.0f);
    empty.Simplify(1.0f);
    EXPECT_TRUE(empty.GetPointList().empty());
}

TEST(CurveData, RescalingEditsThePoints)
{
    CurveData curve = MakeCurve({{0, 0.5f}, {2, 1}, {10, 0.25f}});
    // Going from 10 to 5 halves each x, so the point at 2 moves to 1. The y values and the value
    // beyond the domain stay.
    curve.SetDomain(5.0f);
    EXPECT_EQ(curve.GetPointList(), (std::vector<Vec2>{{0, 0.5f}, {1, 1}, {5, 0.25f}}));
    EXPECT_FLOAT_EQ(curve.GetYFast(0.5f), 0.75f);
    EXPECT_EQ(curve.GetValueBeyondDomain(), 0.01f);
    EXPECT_EQ(curve.GetY(6.0f), 0.01f);

    // The range was still at its default of 1, so each y is multiplied by 4.
    curve.SetRange(4.0f);
    EXPECT_EQ(curve.GetPointList(), (std::vector<Vec2>{{0, 2}, {1, 4}, {5, 1}}));
    curve.SetFirstLastY(3.0f, 0.0f);
    EXPECT_EQ(curve.GetPointList(), (std::vector<Vec2>{{0, 3}, {1, 4}, {5, 0}}));
    // From (1, 4) to (5, 0) the slope is -1, so x = 3 gives 2; a segment list not rebuilt after
    // the edits would give something else.
    EXPECT_FLOAT_EQ(curve.GetYFast(3.0f), 2.0f);

    // From a zero domain or range there is no scale to apply: the points
    // stay (the last one still lands on the domain) and nothing turns NaN.
    curve.SetDomain(0.0f);
    curve.SetDomain(8.0f);
    EXPECT_EQ(curve.GetPointList(), (std::vector<Vec2>{{0, 3}, {0, 4}, {8, 0}}));
    // A range of 0 flattens each y to 0. The next range has nothing to scale up from, so the old
    // shape does not come back.
    curve.SetRange(0.0f);
    curve.SetRange(2.0f);
    EXPECT_EQ(curve.GetPointList(), (std::vector<Vec2>{{0, 0}, {0, 0}, {8, 0}}));
    curve.SetLoop(true);
    // 20 wraps to 4 on the domain of 8, so nothing left over from the domain of 0 may enter the
    // wrapping.
    EXPECT_FALSE(std::isnan(curve.GetY(20.0f)));
}

TEST(CurveData, HalfGraphValueIsTakenFromTheRangeAtTheTime)
{
    CurveData curve;
    // Turning the half graph on stores half of the range as it is at that moment: 0.5 for the
    // default range of 1. A later SetRange does not renew it, so it takes a second call to get 5
    // from the range of 10.
    curve.SetHalfGraph(true);
    curve.SetRange(10.0f);
    EXPECT_EQ(curve.GetValueBeyondDomain(), 0.5f);
    EXPECT_EQ(curve.GetPointList(), (std::vector<Vec2>{{0, 0}, {10, 10}}));
    curve.SetHalfGraph(true);
    EXPECT_EQ(curve.GetValueBeyondDomain(), 5.0f);
    curve.SetHalfGraph(false);
    EXPECT_FLOAT_EQ(curve.GetValueBeyondDomain(), 0.01f);
}

TEST(CurveData, SimplifyKeepsCornersAndAtLeastTwoPoints)
{
    struct Case
    {
        char const* name;
        std::vector<Vec2> points;
        float tolerance;
        std::vector<Vec2> expected;
    };
    // A point goes only if it lies closer than the tolerance to the line between its neighbours.
    // The corner at (5, 3) is 3 off that line, so it survives a tolerance of 1 but not of 4, and a
    // tolerance of 0 keeps even a point exactly on the line. Where both neighbours coincide there
    // is no line to measure from, and the point stays.
    Case const cases[] = {
        {"collinear", {{0, 0}, {5, 0.5f}, {10, 1}}, 1e-3f, {{0, 0}, {10, 1}}},
        {"zero tolerance keeps", {{0, 0}, {5, 0.5f}, {10, 1}}, 0.0f, {{0, 0}, {5, 0.5f}, {10, 1}}},
        {"corner kept", {{0, 0}, {5, 3}, {10, 0}}, 1.0f, {{0, 0}, {5, 3}, {10, 0}}},
        {"corner removed", {{0, 0}, {5, 3}, {10, 0}}, 4.0f, {{0, 0}, {10, 0}}},
        {"repeated passes", {{0, 0}, {1, 0.1f}, {2, 0}, {3, 0.1f}, {4, 0}}, 0.5f, {{0, 0}, {4, 0}}},
        {"coincident ends", {{0, 0}, {1, 1}, {0, 0}}, 5.0f, {{0, 0}, {1, 1}, {0, 0}}},
        {"two points", {{0, 0}, {10, 1}}, 100.0f, {{0, 0}, {10, 1}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CurveData curve = MakeCurve(c.points);
        curve.Simplify(c.tolerance);
        EXPECT_EQ(curve.GetPointList(), c.expected);
        EXPECT_EQ(curve.GetNumSegments(), c.expected.size() - 1);
    }
}

TEST(CurveData, CopyAndMove)
{
    CurveData source = MakeCurve({{0, 2}, {3, 1}, {10, 5}});
    source.SetLoop(true);
    source.SetColor(PSCOLOR_RED);
    source.SetHalfGraph(true);
    CurveData copy;
    copy.Copy(&source);
    // Copying from null changes nothing, so the checks below still see the first copy.
    copy.Copy(nullptr);
    EXPECT_EQ(copy.GetPointList(), source.GetPointList());
    EXPECT_TRUE(copy.GetLoop());
    EXPECT_EQ(copy.GetColor(), PSCOLOR_RED);
    EXPECT_EQ(copy.GetValueBeyondDomain(), source.GetValueBeyondDomain());
    // Sampling shows that the segments came along with the points.
    EXPECT_FLOAT_EQ(copy.GetYFast(6.5f), source.GetYFast(6.5f));

    CurveData moved(std::move(source));
    EXPECT_EQ(moved.GetPointList(), copy.GetPointList());
    // The moved-from curve samples as an empty one.
    EXPECT_TRUE(source.GetPointList().empty()); // NOLINT(bugprone-use-after-move)
    // Emptying the points alone would not do, because GetYFast works from the segments.
    EXPECT_EQ(source.GetNumSegments(), 0u);
    EXPECT_EQ(source.GetYFast(1.0f), 0.0f);
    EXPECT_EQ(source.GetY(1.0f), 0.0f);
}

TEST(CurveData, BlockRoundTripKeepsTheFlagsOfTheReader)
{
    CurveData const written = MakeCurve({{0, 0.5f}, {4, 2}, {8, 1}}, 8.0f);
    std::vector<uint8_t> const bytes = Written(written);
    // Domain, range and point count take 4 bytes each and every point takes 8, so three points
    // make 36 bytes.
    ASSERT_EQ(bytes.size(), 12u + 3 * 8u);

    CurveData read;
    // The block carries no loop flag, colour or half graph flag. They are set here to values that
    // the written curve does not have, so the checks show that reading leaves them alone.
    read.SetLoop(true);
    read.SetColor(PSCOLOR_BLUE);
    read.SetHalfGraph(true);
    BinaryReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(read.BinaryRead(reader));
    EXPECT_EQ(reader.GetRemaining(), 0u);
    EXPECT_EQ(read.GetDomain(), 8.0f);
    EXPECT_EQ(read.GetPointList(), written.GetPointList());
    EXPECT_EQ(read.GetNumSegments(), 2u);
    // From (4, 2) to (8, 1) the slope is -0.25, so 2 past the start gives 1.5.
    EXPECT_FLOAT_EQ(read.GetYFast(6.0f), 1.5f);
    EXPECT_TRUE(read.GetLoop());
    EXPECT_TRUE(read.GetHalfGraph());
    EXPECT_EQ(read.GetColor(), PSCOLOR_BLUE);
    EXPECT_EQ(read.GetValueBeyondDomain(), 0.5f);
    // The inverse domain follows the domain read: 12 wraps to 4.
    EXPECT_FLOAT_EQ(read.GetY(12.0f), 2.0f);
}

TEST(CurveData, EmptyBlockGivesAnEmptyCurve)
{
    BinaryWriter writer(0);
    writer.WriteFloat(10.0f);
    writer.WriteFloat(1.0f);
    writer.WriteUInt32(0);
    BinaryReader reader(writer.GetBuffer(), writer.GetLength());
    CurveData curve;
    ASSERT_TRUE(curve.BinaryRead(reader));
    // A count of 0 is valid and must replace the two default points, not leave them standing.
    EXPECT_TRUE(curve.GetPointList().empty());
    EXPECT_EQ(curve.GetNumSegments(), 0u);
}

TEST(CurveData, BlocksCutShortOrOverCountedAreRefused)
{
    std::vector<uint8_t> const whole = Written(MakeCurve({{0, 1}, {10, 2}}));
    std::vector<std::vector<uint8_t>> blocks;
    // The whole block has 28 bytes. Lengths 0, 3 and 11 end inside the 12-byte head, 12 ends right
    // behind it with both points lacking, 19 ends inside the first point, and 27 lacks only the
    // last byte.
    for (size_t length : {size_t(0), size_t(3), size_t(11), size_t(12), size_t(19), whole.size() - 1})
        blocks.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    std::vector<uint8_t> huge = whole;
    // Bytes 8 to 11 hold the point count. With all bits set it claims 4294967295 points, where
    // only 16 bytes follow.
    huge[8] = huge[9] = huge[10] = huge[11] = 0xFF;
    blocks.push_back(huge);
    for (auto const& block : blocks) {
        SCOPED_TRACE(block.size());
        CurveData curve;
        BinaryReader reader(block.data(), block.size());
        EXPECT_FALSE(curve.BinaryRead(reader));
        // A refused read puts the reader back at the start and keeps the default points and
        // domain, even where the head was complete and only the points fell short.
        EXPECT_EQ(reader.GetPosition(), 0u);
        EXPECT_EQ(curve.GetPointList(), (std::vector<Vec2>{{0, 0}, {10, 1}}));
        EXPECT_EQ(curve.GetDomain(), 10.0f);
    }
}

} // namespace
} // namespace GAME
