// Shore wave sets: their counts, random state, per-frame motion, draws and
// stored form, on the headless device.

#include "environment/WaterWaveSet.h"

#include "core/BinaryWriter.h"
#include "core/Rand.h"
#include "environment/WaterRenderInterface.h"
#include "graphics/RenderBuffers.h"
#include "graphics/RenderDevice.h"
#include "tests/environment/WaterCurveFixture.h"
#include "tests/support/WaterChunkWriter.h"
#include "world/Space.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace GAME::Test {
namespace {

// A point of a straight shore along +x at z 50.
ControlPoint ShorePoint(float x, float third, float width)
{
    // The handle has no z part, so with a third of the length at both ends the curve runs straight
    // and evenly, and expected positions are plain fractions of the length.
    return ControlPoint::Make(x, 50.0f, third, 0.0f, width);
}

// Takes one step of the shared generator that SeedRand resets and scales it by kRandMax. Each call
// moves the sequence on, so a test that predicts random state must call this in the same order as
// the segment draws.
float ShoreRandom()
{
    return static_cast<float>(Rand()) / static_cast<float>(kRandMax);
}

// Reads a vertex by its place in the draw's index order, not by its place in the vertex buffer,
// which is why the bound is indexCount. A draw without recorded vertices, or an index past the
// end, gives an untouched WaterVertex instead of a bad read.
WaterVertex ShoreRecordedVertex(HeadlessDrawRecord const& draw, unsigned index)
{
    WaterVertex vertex;
    // The offset is counted in bytes of the draw's own stride, and the copy avoids any alignment
    // demand on the recorded data.
    if (draw.vertices != nullptr && index < draw.indexCount)
        std::memcpy(&vertex, draw.vertices + static_cast<size_t>(index) * draw.stride, sizeof(vertex));
    return vertex;
}

// Sets are made through m_water and taken away through RemoveWaterCurve, so a test using MakeShore
// never deletes one itself.
class WaterWaveSetTest : public WaterCurveFixture
{
protected:
    // A set of one straight segment of the length, spacing and end widths.
    WaterWaveSet* MakeShore(float length, float spacing = 1.0f, float widthA = 2.0f, float widthB = 2.0f)
    {
        // The height of 1 is what the box and vertex checks build on: 1 plus the 0.1 raise gives
        // 1.1.
        WaterWaveSet* set = m_water->AddWaveSet(1.0f, ShorePoint(20, length / 3, widthA));
        if (set == nullptr)
            return nullptr;
        // Spacing has to be in place before the second point, because that point creates the
        // segment and the wave count is worked out from the spacing.
        set->GetWaveParams().waveSpacing = spacing;
        set->AddControlPoint(ShorePoint(20 + length, length / 3, widthB));
        return set;
    }

    // Sets the state that a direct call to Render relies on: the shared index buffer and the
    // vertex layout. Call it before rendering a segment by hand.
    void BindWaves()
    {
        m_device->SetIndexBuffer(m_water->GetWavesIndexBuffer());
        m_device->SetVertexDeclaration(m_water->GetRenderer()->GetVertexDeclaration());
    }
};

// The expected columns fit the whole part of the length held to 8..50, and the waves fit the whole
// part of 2 x length / spacing held to 1..100. A length of 20.5 at spacing 3 gives 20 columns and
// 41 / 3 = 13 waves; a length of 3.2 at spacing 10 gives 0.64, lifted to 1. Shore lines need
// enough width at both ends: 2 is enough, 1 at either end is not.
TEST_F(WaterWaveSetTest, ColumnsWavesAndShoreLinesFollowTheSegment)
{
    struct Case
    {
        char const* name;
        float length;
        float spacing;
        float widthA;
        float widthB;
        unsigned columns;
        unsigned waves;
        bool lines;
    } const cases[] = {
        {"short: the fewest columns", 5.5f, 1.0f, 2.0f, 2.0f, 8, 11, true},
        {"long: the most columns", 80.0f, 1.0f, 2.0f, 2.0f, 50, 100, true},
        {"the most waves", 75.2f, 1.0f, 2.0f, 2.0f, 50, 100, true},
        {"at least one wave", 3.2f, 10.0f, 2.0f, 2.0f, 8, 1, true},
        {"between", 20.5f, 3.0f, 2.0f, 2.0f, 20, 13, true},
        {"narrow start", 20.5f, 3.0f, 1.0f, 2.0f, 20, 13, false},
        {"narrow end", 20.5f, 3.0f, 2.0f, 1.0f, 20, 13, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        WaterWaveSet* set = MakeShore(c.length, c.spacing, c.widthA, c.widthB);
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->GetNumSegments(), 1u);
        WaterWaveSegment const* segment = set->GetSegment(0);
        EXPECT_EQ(segment->GetNumColumns(), c.columns);
        EXPECT_EQ(segment->GetNumWaves(), c.waves);
        EXPECT_EQ(segment->HasShoreLines(), c.lines);
        // Four vertices make a wave quad. Each of the two shore lines has six rows, four for the
        // band and two for the trail, with one more vertex per row than there are columns. The
        // "between" case has 52 + 2 x 6 x 21 = 304 vertices, or 9728 bytes at 32 each.
        unsigned const vertices = 4 * c.waves + (c.lines ? 2 * 6 * (c.columns + 1) : 0);
        EXPECT_EQ(segment->GetNumVertices(), vertices);
        ASSERT_NE(segment->GetBuffer(), nullptr);
        EXPECT_EQ(segment->GetBuffer()->GetSize(), vertices * 32);
        // Raised 0.1 over the set, one unit up and down.
        EXPECT_FLOAT_EQ(segment->GetBoundingBox().center.y, 1.1f);
        EXPECT_FLOAT_EQ(segment->GetBoundingBox().GetMin().x, 20.0f);
        // Removal also takes the segment out of the space, which the zero counts after the loop
        // confirm for all the cases together.
        m_water->RemoveWaterCurve(set);
    }
    EXPECT_EQ(m_water->GetNumWaveSets(), 0u);
    EXPECT_EQ(m_water->GetSpace()->GetCount(), 0u);
}

// Bit 1 of the flags turns on the wave quads of pass 2, and bit 2 turns on the shore lines, whose
// bands are drawn in pass 0 and trails in pass 1. Two lines of three band strips make the six
// draws of pass 0. A narrow segment has no line vertices, so bit 2 changes nothing for it.
TEST_F(WaterWaveSetTest, FlagsChooseTheDrawsOfEachPass)
{
    WaterWaveSet* set = MakeShore(20.5f, 3.0f);
    WaterWaveSet* narrow = MakeShore(20.5f, 3.0f, 1.0f, 1.0f);
    ASSERT_NE(set, nullptr);
    ASSERT_NE(narrow, nullptr);
    BindWaves();
    struct Case
    {
        uint32_t flags;
        WaterWaveSet* set;
        unsigned draws[3];
    } const cases[] = {
        {3, set, {6, 2, 1}}, {1, set, {0, 0, 1}}, {2, set, {6, 2, 0}}, {0, set, {0, 0, 0}}, {3, narrow, {0, 0, 1}},
    };
    // 13 waves (52 vertices) first, then per shore line a band of 84 and a
    // trail of 42 vertices.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.flags);
        // The flags change after the segment was built and no rebuild follows, so Render must look
        // at them on every call.
        c.set->GetWaveParams().flags = c.flags;
        WaterWaveSegment* segment = c.set->GetSegment(0);
        for (unsigned pass = 0; pass < 3; ++pass) {
            // Clearing before each pass makes the count and the draw indices belong to that pass
            // alone.
            m_control.ClearDrawLog(m_device);
            segment->Render(m_device, pass);
            ASSERT_EQ(m_control.GetDrawCount(m_device), c.draws[pass]) << pass;
            for (unsigned i = 0; i < c.draws[pass]; ++i) {
                HeadlessDrawRecord const draw = m_control.GetDraw(m_device, i);
                switch (pass) {
                case 0:
                    EXPECT_EQ(draw.primitiveType, RPT_TRIANGLE_STRIP);
                    // The index buffer is laid out for the largest segment: 6 x 100 wave indices
                    // come first, then strips of 2 x 51 indices each. Draw 4 is strip 1 of the
                    // second line, so it starts at 600 + 102 = 702.
                    EXPECT_EQ(draw.firstIndex, 600 + 102 * static_cast<int>(i % 3));
                    EXPECT_EQ(draw.vertexCount, 84);
                    // A 20-column strip uses just the front of its 102 indices, with two triangles
                    // per column.
                    EXPECT_EQ(draw.primitiveCount, 40);
                    // The base vertex picks the line, since both lines share the same indices. A
                    // line takes 84 + 42 = 126 vertices, so the second band starts at 52 + 126 =
                    // 178.
                    EXPECT_EQ(draw.baseVertex, 52 + 126 * static_cast<int>(i / 3));
                    break;
                case 1:
                    EXPECT_EQ(draw.primitiveType, RPT_TRIANGLE_STRIP);
                    // The trail strip follows the three band strips: 600 + 3 x 102 = 906.
                    EXPECT_EQ(draw.firstIndex, 906);
                    EXPECT_EQ(draw.vertexCount, 42);
                    EXPECT_EQ(draw.primitiveCount, 40);
                    EXPECT_EQ(draw.baseVertex, 52 + 84 + 126 * static_cast<int>(i));
                    break;
                default:
                    EXPECT_EQ(draw.primitiveType, RPT_TRIANGLE_LIST);
                    EXPECT_EQ(draw.firstIndex, 0);
                    EXPECT_EQ(draw.vertexCount, 4 * static_cast<int>(segment->GetNumWaves()));
                    EXPECT_EQ(draw.primitiveCount, 2 * static_cast<int>(segment->GetNumWaves()));
                    EXPECT_EQ(draw.baseVertex, 0);
                    break;
                }
            }
        }
    }
}

// Replays the generator by hand to predict what a new segment draws, then checks that rebuilding
// and losing the device leave those values alone. The comparisons are exact, so the expressions
// here must keep the same float arithmetic as the segment.
TEST_F(WaterWaveSetTest, RandomStateIsDrawnOnceAndKeptThroughRebuildsAndResets)
{
    SeedRand(7);
    std::vector<float> phases;
    // A phase is drawn for all kMaxWaves slots, not just for the 41 waves this shore shows.
    // Stopping at 41 would shift every later value in the sequence.
    for (unsigned i = 0; i < WaterWaveSegment::kMaxWaves; ++i)
        phases.push_back(2.0f * ShoreRandom());
    float const base = 2.0f * ShoreRandom() - 1.0f;
    // Each line draws its span first and its start second. The start is scaled by what the span
    // leaves free, so start + span stays within 1: a span of 0.8 allows a start of at most 0.2.
    float const span0 = 0.6f + 0.4f * ShoreRandom();
    float const start0 = ShoreRandom() * (1.0f - span0);
    float const span1 = 0.6f + 0.4f * ShoreRandom();
    float const start1 = ShoreRandom() * (1.0f - span1);
    // The second line draws no phase of its own but runs half a cycle from the first, wrapped back
    // into -1..1. A base of 0.5 gives 1.5, which becomes -0.5.
    float phase1 = 1.0f + base;
    if (phase1 > 1.0f)
        phase1 -= 2.0f;

    // Seeding again puts the generator back at the start, so nothing else may draw from it before
    // the set is made.
    SeedRand(7);
    WaterWaveSet* set = MakeShore(20.5f);
    ASSERT_NE(set, nullptr);
    WaterWaveSegment const* segment = set->GetSegment(0);
    // A failed ASSERT in here leaves just the lambda; the test itself carries on.
    auto check = [&] {
        for (unsigned i = 0; i < WaterWaveSegment::kMaxWaves; ++i)
            ASSERT_EQ(segment->GetWavePhase(i), phases[i]) << i;
        EXPECT_EQ(segment->GetShoreLine(0).phase, base);
        EXPECT_EQ(segment->GetShoreLine(0).span, span0);
        EXPECT_EQ(segment->GetShoreLine(0).start, start0);
        EXPECT_EQ(segment->GetShoreLine(1).phase, phase1);
        EXPECT_EQ(segment->GetShoreLine(1).span, span1);
        EXPECT_EQ(segment->GetShoreLine(1).start, start1);
    };
    check();
    // Moving the set to height 3 and updating it rebuilds the segment; the box centre at 3.1 shows
    // that the new height arrived.
    set->UpdateHeight(3.0f);
    set->Update();
    check();
    EXPECT_FLOAT_EQ(segment->GetBoundingBox().center.y, 3.1f);
    // The buffer is dropped before the reset and made again after it, while the random state lives
    // outside the buffer and so survives.
    m_water->PreDeviceReset();
    EXPECT_EQ(segment->GetBuffer(), nullptr);
    m_water->PostDeviceReset();
    EXPECT_NE(segment->GetBuffer(), nullptr);
    check();
}

// Wave phases run from 0 to 2 and are brightest at 1. The order matters: set the phases, let
// UpdateWaves write the vertices, turn recording on, then render.
TEST_F(WaterWaveSetTest, WavesFadeInAndOutAndAdvanceAtMostASecondAFrame)
{
    WaterWaveSet* set = MakeShore(20.5f, 3.0f);
    ASSERT_NE(set, nullptr);
    WaterWaveSegment* segment = set->GetSegment(0);
    float const start[] = {1.0f, 0.0f, 2.0f, 0.5f, 1.9f};
    for (unsigned i = 0; i < 5; ++i)
        segment->SetWavePhase(i, start[i]);
    // One millisecond is enough to get the vertices written while hardly moving the phases.
    segment->UpdateWaves(1);
    BindWaves();
    m_control.SetDrawRecording(m_device, true);
    m_control.ClearDrawLog(m_device);
    segment->Render(m_device, 2);
    ASSERT_EQ(m_control.GetDrawCount(m_device), 1u);
    HeadlessDrawRecord const draw = m_control.GetDraw(m_device, 0);
    // Quad q's first vertex is read at index 6q of the list.
    unsigned const alphas[] = {255, 0, 0, 31, 0};
    for (unsigned q = 0; q < 5; ++q) {
        WaterVertex const vertex = ShoreRecordedVertex(draw, 6 * q);
        EXPECT_EQ(vertex.color >> 24, alphas[q]) << q;
        EXPECT_EQ(vertex.color & 0xFFFFFFu, 0u) << q;
    }
    // A full-phase wave: s = L / k, raised by s / 4 on its outer edge, half
    // length s / 2 + 1 either side of its base 1 unit out along the normal.
    float const s = segment->GetLength() / 13.0f;
    // With s = 20.5 / 13, about 1.577, this corner lies near x 21.79, y 1.49 and z 48.92.
    WaterVertex const outer = ShoreRecordedVertex(draw, 1);
    EXPECT_NEAR(outer.position.y, 1.1f + 0.25f * s, 1e-4f);
    EXPECT_NEAR(outer.position.x, 20.0f + 0.5f * s + 1.0f, 1e-3f);
    EXPECT_NEAR(outer.position.z, 50.0f + 1.0f - (s + 0.5f), 1e-3f);
    EXPECT_EQ(outer.u, 1.0f);
    EXPECT_EQ(outer.v, 1.0f);
    m_control.SetDrawRecording(m_device, false);

    // A 3 s frame counts as one second.
    float before[5];
    // Taken again here because the earlier 1 ms step has already moved the phases.
    for (unsigned i = 0; i < 5; ++i)
        before[i] = segment->GetWavePhase(i);
    m_water->Update(3000);
    for (unsigned i = 0; i < 5; ++i) {
        // A wave gains 0.333 per second. Going past 2 restarts it at exactly 0 and drops the
        // excess: 1.9 + 0.333 = 2.233 becomes 0, not 0.233.
        float const expected = before[i] + 0.333f > 2.0f ? 0.0f : before[i] + 0.333f;
        EXPECT_FLOAT_EQ(segment->GetWavePhase(i), expected) << i;
    }
    // A wave past 2 starts again at 0.
    EXPECT_EQ(segment->GetWavePhase(4), 0.0f);
    // No time, no motion.
    m_water->Update(0);
    EXPECT_EQ(segment->GetWavePhase(3), before[3] + 0.333f);
}

// A line's phase falls from 1 towards -1 and then wraps. The test predicts one step of it and
// derives the band and trail vertices from the new phase.
TEST_F(WaterWaveSetTest, ShoreLinesSweepOutAndFade)
{
    WaterWaveSet* set = MakeShore(20.5f, 3.0f);
    ASSERT_NE(set, nullptr);
    WaterWaveSegment* segment = set->GetSegment(0);
    set->GetWaveParams().lineSpeed = 2.0f;
    // Copied by value, so it keeps the phase from before the step.
    WaterWaveSegment::ShoreLine const line = segment->GetShoreLine(0);
    segment->UpdateWaves(500);
    // The step grows with the distance from 0, so a line is slowest in mid-sweep. Half a second at
    // speed 2 takes phase 0.5 down by 1.0 x 0.1 to 0.4, and takes -1 down by 0.15 to -1.15, which
    // wraps to 0.85.
    float phase = line.phase - (std::fabs(line.phase) + 0.5f) * 0.5f * 2.0f * 0.1f;
    if (phase < -1.0f)
        phase += 2.0f;
    ASSERT_FLOAT_EQ(segment->GetShoreLine(0).phase, phase);
    WaterWaveSegment::ShoreLine const now = segment->GetShoreLine(0);

    BindWaves();
    m_control.SetDrawRecording(m_device, true);
    m_control.ClearDrawLog(m_device);
    // Bands before trails in a single log: draws 0 to 5 are the bands and 6 and 7 the trails,
    // which the indices below depend on.
    segment->Render(m_device, 0);
    segment->Render(m_device, 1);
    ASSERT_EQ(m_control.GetDrawCount(m_device), 8u);
    // Band strip 0 reads f0 then f1 of each column; the straight shore runs
    // along +x, so the band lies at z 50 + 2 f.
    HeadlessDrawRecord const band = m_control.GetDraw(m_device, 0);
    // The band reaches from f0 to f3, both held to the shore's width, and f1 lies 7.5 % of the way
    // in. Phase 0.4 gives f0 0.4, f3 1 and f1 0.445, so z is 50.8 and 50.89.
    float const f0 = std::clamp(now.phase, 0.0f, 1.0f);
    float const f3 = std::clamp(now.phase + 1.0f, 0.0f, 1.0f);
    float const f1 = 0.925f * f0 + 0.075f * f3;
    // The seventh power keeps a line near full strength for most of its sweep and fades it out
    // close to phase -1 or 1. At 0.4 the strength is still about 0.998.
    float const strength = 1.0f - std::pow(std::fabs(now.phase), 7.0f);
    WaterVertex const outer = ShoreRecordedVertex(band, 0);
    WaterVertex const inner = ShoreRecordedVertex(band, 1);
    EXPECT_NEAR(outer.position.z, 50.0f + 2.0f * f0, 1e-4f);
    EXPECT_NEAR(inner.position.z, 50.0f + 2.0f * f1, 1e-4f);
    EXPECT_NEAR(outer.position.x, 20.0f + 20.5f * now.start, 1e-3f);
    EXPECT_EQ(outer.color, 0x00FFFFFFu);
    EXPECT_EQ(inner.color, static_cast<uint32_t>(strength * 255.0f) << 24);
    EXPECT_NEAR(inner.v, f1 - (0.5f - 0.5f * now.phase) * 0.5f, 1e-5f);
    // The trail's middle column has full width 1 either side of w x phase.
    HeadlessDrawRecord const trail = m_control.GetDraw(m_device, 6);
    // The strip reads two vertices per column, so index 20 is column 10, the middle of columns 0
    // to 20. Index 0 is the trail's end, where it has faded to nothing.
    WaterVertex const middle = ShoreRecordedVertex(trail, 20);
    WaterVertex const edge = ShoreRecordedVertex(trail, 0);
    EXPECT_NEAR(middle.position.z, 50.0f + 2.0f * now.phase - 1.0f, 1e-4f);
    EXPECT_NEAR(static_cast<double>(middle.color >> 24), strength * 255.0, 1.0);
    EXPECT_EQ(middle.color & 0xFFFFFFu, 0u);
    EXPECT_EQ(edge.color, 0u);
    m_control.SetDrawRecording(m_device, false);
}

// Spacing is held to 1..10 on loading, and a value that is not a number becomes 1. Cut data must
// fail as a whole, leaving neither segments nor entries in the space.
TEST_F(WaterWaveSetTest, StoredSpacingIsHeldToItsRangeAndEveryCutIsRefused)
{
    struct Case
    {
        float stored;
        float loaded;
    } const cases[] = {
        {0.5f, 1.0f}, {20.0f, 10.0f}, {4.0f, 4.0f}, {std::numeric_limits<float>::quiet_NaN(), 1.0f},
    };
    WaterWaveSetBlock block;
    block.height = 2.0f;
    block.lineSpeed = 1.5f;
    block.lineOffsetScale = 0.25f;
    block.flags = 2;
    block.points = {WaterChunkWriter::Point(10, 10, 3, 0, 2), WaterChunkWriter::Point(20, 10, 3, 0, 2),
                    WaterChunkWriter::Point(30, 14, 3, 1, 2)};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.stored);
        block.waveSpacing = c.stored;
        std::vector<uint8_t> const bytes = WaterChunkWriter::WaveSetBytes(block);
        // Local to the loop, so its segments leave the space when it is destroyed. That is why the
        // space holds exactly 2 in every case.
        WaterWaveSet set(0, m_water->GetSpace(), m_device, m_water.get());
        BinaryReader reader(bytes.data(), bytes.size());
        ASSERT_TRUE(set.Load(reader, 2));
        EXPECT_EQ(reader.GetRemaining(), 0u);
        EXPECT_EQ(set.GetWaveParams().waveSpacing, c.loaded);
        EXPECT_EQ(set.GetWaveParams().flags, 2u);
        EXPECT_EQ(set.GetHeight(), 2.0f);
        EXPECT_EQ(set.GetNumSegments(), 2u);
        EXPECT_EQ(m_water->GetSpace()->GetCount(), 2u);
        BinaryWriter writer(size_t{64});
        set.Save(writer);
        // Save writes the held spacing, not the one that was read, so the expected bytes are built
        // from the loaded value. It also leaves a valid spacing of 1 in the block for the cut
        // tests below.
        block.waveSpacing = c.loaded;
        EXPECT_EQ(std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength()),
                  WaterChunkWriter::WaveSetBytes(block));
    }
    EXPECT_EQ(m_water->GetSpace()->GetCount(), 0u);

    std::vector<uint8_t> const bytes = WaterChunkWriter::WaveSetBytes(block);
    // Tries each length short of the full one, including 0. The data is otherwise valid, so its
    // length is the sole reason for refusal.
    for (size_t length = 0; length < bytes.size(); ++length) {
        WaterWaveSet set(0, m_water->GetSpace(), m_device, m_water.get());
        BinaryReader reader(bytes.data(), length);
        EXPECT_FALSE(WaterWaveSet::StoredWaveSetFits(reader)) << length;
        EXPECT_FALSE(set.Load(reader, 2)) << length;
        EXPECT_EQ(set.GetNumSegments(), 0u) << length;
    }
    EXPECT_EQ(m_water->GetSpace()->GetCount(), 0u);
    // A count beyond the bytes left reads no points.
    block.count = 4;
    std::vector<uint8_t> const over = WaterChunkWriter::WaveSetBytes(block);
    WaterWaveSet set(0, m_water->GetSpace(), m_device, m_water.get());
    BinaryReader reader(over.data(), over.size());
    EXPECT_FALSE(set.Load(reader, 2));
    EXPECT_EQ(set.GetNumControlPoints(), 0u);
}

} // namespace
} // namespace GAME::Test
