/*
 * Animates the waves along a shore and stores that shore. Neighbouring control points are joined
 * by a segment, whose Build turns its length and widths into counts, a vertex buffer and a box.
 * UpdateWaves then advances the random phases and rewrites the vertices, and Render draws them.
 * Writing and drawing share one buffer layout, the wave quads first and then a band and a trail
 * for each shore line, so they must change together. Segments read the set's WaveParams through a
 * pointer: new speeds and flags show without a rebuild, a new spacing does not.
 */
#include "environment/WaterWaveSet.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/Log.h"
#include "core/Rand.h"
#include "graphics/RenderBuffers.h"
#include "graphics/RenderDevice.h"
#include "world/Space.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace GAME {
namespace {

constexpr unsigned kWaveLengthSamples = 20;
constexpr float kWaveHeightAbove = 0.1f;
// A wave's phase runs from 0 to 2 at this rate a second.
constexpr float kWavePhaseRate = 0.333f;
constexpr float kWaveMaxPhase = 2.0f;
// Longest frame the waves take in one step, in seconds.
constexpr float kWaveMaxStep = 1.0f;
constexpr float kShoreLineRate = 0.1f;
constexpr float kShoreSpanMin = 0.6f;
constexpr float kShoreSpanRange = 0.4f;
constexpr float kShoreProbe = 0.1f;
constexpr float kShoreTrailProbe = 0.01f;
constexpr uint32_t kShoreClearWhite = 0x00FFFFFFu;
// First indices of the waves index buffer's strips: the three band strips
// and the trail strip.
constexpr int kBandStripFirst[3] = {600, 702, 804};
// The wave quads take the first 600 indices, 6 for each of up to 100 waves. Each strip has room
// for 2 indices at each of 51 column edges, 102 in all, hence 702, 804 and 906. These depend on
// kMaxWaves and kMaxColumns.
constexpr int kTrailStripFirst = 906;
constexpr unsigned kWaveSetUnusedBytes = 40;

float WaveRandom()
{
    return static_cast<float>(Rand()) / static_cast<float>(kRandMax);
}

// trunc(value) held to [low, high]; NaN gives `low`.
unsigned WaveCount(float value, unsigned low, unsigned high)
{
    if (!(value >= static_cast<float>(low)))
        return low;
    // Tested before the cast, since converting a float too large for unsigned is undefined.
    if (value >= static_cast<float>(high))
        return high;
    return static_cast<unsigned>(value);
}

// Puts the strength in the top byte and leaves the other 24 bits zero: 0.5 gives 127 << 24. NaN
// fails the first test and gives 0.
uint32_t WaveAlpha(float strength)
{
    if (!(strength > 0.0f))
        return 0;
    if (strength >= 1.0f)
        return 255u << 24;
    return static_cast<uint32_t>(strength * 255.0f) << 24;
}

Vec2 Perpendicular(Vec2 const& d)
{
    return Vec2(-d.y, d.x);
}

void SetWaveVertex(WaterVertex& vertex, Vec2 const& at, float y, float u, float v, Vec2 const& direction,
                   uint32_t color)
{
    vertex.position = Vec3(at.x, y, at.y);
    vertex.u = u;
    vertex.v = v;
    vertex.directionX = direction.x;
    vertex.directionZ = direction.y;
    vertex.color = color;
}

} // namespace

// ---- WaterWaveSegment ----

WaterWaveSegment::WaterWaveSegment(WaveParams const* params, RenderDevice* device)
    : WaterElement(KIND_WAVE, nullptr, nullptr), m_params(params), m_device(device)
{}

WaterWaveSegment::~WaterWaveSegment()
{
    ReleaseBuffer();
}

void WaterWaveSegment::ReleaseBuffer()
{
    if (m_buffer != nullptr && m_device != nullptr)
        m_device->DestroyDynamicVertexBuffer(m_buffer);
    m_buffer = nullptr;
}

// Must match what WriteWaves and WriteShoreLine fill: 10 waves and 8 columns with shore lines give
// 40 + 2 * (36 + 18) = 148.
unsigned WaterWaveSegment::GetNumVertices() const
{
    unsigned const waves = 4 * m_waves;
    return m_hasShoreLines ? waves + kShoreLines * (GetBandVertices() + GetTrailVertices()) : waves;
}

unsigned WaterWaveSegment::GetLineFirstVertex(unsigned line) const
{
    return 4 * m_waves + line * (GetBandVertices() + GetTrailVertices());
}

void WaterWaveSegment::SetWavePhase(unsigned wave, float phase)
{
    if (wave < kMaxWaves)
        m_phases[wave] = phase;
}

// The start is drawn from what the span leaves over, so the line ends within the segment: a span
// of 0.7 allows starts from 0 to 0.3.
void WaterWaveSegment::DrawShoreLine(ShoreLine& line)
{
    line.span = kShoreSpanMin + kShoreSpanRange * WaveRandom();
    line.start = WaveRandom() * (1.0f - line.span);
}

void WaterWaveSegment::Build(ControlPoint const& a, ControlPoint const& b, float height)
{
    m_length = WaterCurve::GetSegmentLength(a, b, kWaveLengthSamples);
    m_columns = WaveCount(m_length, kMinColumns, kMaxColumns);
    // At spacing 1 a length of 12.5 gives 25 waves and 12 columns; a length of 60 meets both
    // limits, 100 and 50.
    m_waves = WaveCount(2.0f / m_params->waveSpacing * m_length, 1, kMaxWaves);
    m_drawHeight = height + kWaveHeightAbove;
    m_widthA = a.width;
    m_widthB = b.width;
    m_hasShoreLines = a.width > 1.0f && b.width > 1.0f;
    // Runs once, so a rebuild does not make the waves jump. All kMaxWaves phases are drawn,
    // because a later rebuild may use more waves than this one.
    if (!m_initialized) {
        m_initialized = true;
        for (float& phase : m_phases)
            phase = kWaveMaxPhase * WaveRandom();
        // Sets the lines one apart in a cycle two long, so they take turns: a base of 0.4 gives
        // 0.4 and 1.4, which wraps to -0.6.
        float const base = 2.0f * WaveRandom() - 1.0f;
        for (unsigned j = 0; j < kShoreLines; ++j) {
            DrawShoreLine(m_lines[j]);
            m_lines[j].phase = static_cast<float>(j) + base;
            if (m_lines[j].phase > 1.0f)
                m_lines[j].phase -= 2.0f;
        }
    }
    // Without a device only the counts, sizes and random state are set; curves, box and buffer
    // stay as they were.
    if (m_device == nullptr)
        return;
    ReleaseBuffer();
    unsigned const bytes = GetNumVertices() * kVertexBytes;
    m_buffer = m_device->CreateDynamicVertexBuffer(bytes);
    if (m_buffer == nullptr) {
        Log(LOG_ERROR, "Failed to create vertex buffer for water wave segment.");
        return;
    }
    m_centre = WaterCurve::GetCentreCurve(a, b);
    m_outer = WaterCurve::GetBankCurve(a, b, 1.0f);
    // A Bezier curve stays inside the hull of its control points, so bounding the points bounds
    // both curves without sampling.
    Vec2 lowest = m_centre.points[0];
    Vec2 highest = lowest;
    for (WaterBezier const* curve : {&m_centre, &m_outer}) {
        for (Vec2 const& p : curve->points) {
            lowest = Vec2(std::min(lowest.x, p.x), std::min(lowest.y, p.y));
            highest = Vec2(std::max(highest.x, p.x), std::max(highest.y, p.y));
        }
    }
    m_box = ABBox::FromMinMax(Vec3(lowest.x, m_drawHeight - 1.0f, lowest.y),
                              Vec3(highest.x, m_drawHeight + 1.0f, highest.y));
    // The vertices come with the first frame.
    if (m_buffer->Lock(bytes) != nullptr)
        m_buffer->Unlock();
}

void WaterWaveSegment::UpdateWaves(int milliseconds)
{
    if (m_buffer == nullptr)
        return;
    unsigned const count = GetNumVertices();
    auto* vertices = static_cast<WaterVertex*>(m_buffer->Lock(count * kVertexBytes));
    if (vertices == nullptr)
        return;
    if (milliseconds > 0) {
        // After a stall the waves move on by one second at most: a 5000 ms frame advances a phase
        // by 0.333, not 1.665.
        float const dt = std::min(static_cast<float>(milliseconds) * 0.001f, kWaveMaxStep);
        WriteWaves(vertices, dt);
        if (m_hasShoreLines) {
            for (unsigned j = 0; j < kShoreLines; ++j)
                WriteShoreLine(vertices + GetLineFirstVertex(j), m_lines[j], dt);
        }
    }
    m_buffer->Unlock();
}

// Quad i sits beside the curve at t = i / m_waves, laid along the chord to the next such point. It
// is drawn with the phase from before this step.
void WaterWaveSegment::WriteWaves(WaterVertex* out, float dt)
{
    Vec2 previous = m_centre.points[0];
    float const step = 1.0f / static_cast<float>(m_waves);
    float t = 0.0f;
    float const top = m_drawHeight;
    for (unsigned i = 0; i < m_waves; ++i) {
        float const p = m_phases[i];
        m_phases[i] = p + dt * kWavePhaseRate;
        // The drop to 0 does not show, since a wave is faded out at both ends of its run of about
        // 6 seconds.
        if (m_phases[i] > kWaveMaxPhase)
            m_phases[i] = 0.0f;
        t += step;
        Vec2 const c = m_centre.Evaluate(t);
        Vec2 const d = WaterCurve::Normalized(c - previous);
        Vec2 const n = Perpendicular(d);
        // Growth of the quad with its phase. For length 20, 10 waves and phase 1, s is 2: the quad
        // is 4 long, 2.5 wide and raised 0.5 along one edge.
        float const s = p * m_length / static_cast<float>(m_waves);
        float const halfLength = 0.5f * s + 1.0f;
        float const width = s + 0.5f;
        float const raise = 0.25f * s;
        Vec2 const base = previous + n * (1.5f - 0.5f * p);
        // Peaks at phase 1. The cube keeps young and old waves faint: phase 0.5 gives 0.125, an
        // alpha of 31.
        float const strength = 1.0f - std::fabs(p - 1.0f);
        uint32_t const color = WaveAlpha(strength * strength * strength);
        WaterVertex* quad = out + 4 * i;
        SetWaveVertex(quad[0], base + d * halfLength, top, 1.0f, 0.0f, d, color);
        SetWaveVertex(quad[1], base + d * halfLength - n * width, top + raise, 1.0f, 1.0f, d, color);
        SetWaveVertex(quad[2], base - d * halfLength - n * width, top + raise, 0.0f, 1.0f, d, color);
        SetWaveVertex(quad[3], base - d * halfLength, top, 0.0f, 0.0f, d, color);
        previous = c;
    }
}

void WaterWaveSegment::WriteShoreLine(WaterVertex* out, ShoreLine& line, float dt) const
{
    // The phase falls from 1 to -1, slowest near 0: at speed 1 it loses 0.15 a second at the ends
    // and 0.05 in the middle, about 22 seconds a sweep.
    line.phase -= (std::fabs(line.phase) + 0.5f) * dt * m_params->lineSpeed * kShoreLineRate;
    if (line.phase < -1.0f) {
        line.phase += 2.0f;
        DrawShoreLine(line);
    }
    float const phase = line.phase;
    float const middle = line.start + line.span * 0.5f;
    // One direction, taken at the middle, serves the whole band, so its columns run parallel even
    // where the curve bends.
    Vec2 const dm = WaterCurve::Normalized(m_centre.Evaluate(middle + kShoreProbe) - m_centre.Evaluate(middle));
    Vec2 const n = Perpendicular(dm);
    // Band edges as shares of the width. f0 moves in first while f3 waits, then f3 follows: phase
    // 1 gives 1 and 1, phase 0 gives 0 and 1, phase -1 gives 0 and 0.
    float const f0 = std::clamp(phase, 0.0f, 1.0f);
    float const f3 = std::clamp(phase + 1.0f, 0.0f, 1.0f);
    // The two middle rows carry the visible colour close to f0, between clear outer rows: phase
    // 0.5 gives 0.5, 0.5375, 0.55 and 1.
    float const bands[4] = {f0, 0.925f * f0 + 0.075f * f3, 0.9f * f0 + 0.1f * f3, f3};
    float const offset = (0.5f - 0.5f * phase) * m_params->lineOffsetScale;
    // The seventh power keeps the line strong until late: 0.99 at phase 0.5, 0.52 at 0.9 and 0 at
    // either end, which hides the jump to a new place.
    float const strength = 1.0f - std::pow(std::fabs(phase), 7.0f);
    uint32_t const bandColor = WaveAlpha(strength);
    WaterVertex* band = out;
    WaterVertex* trail = out + GetBandVertices();
    float const step = 1.0f / static_cast<float>(m_columns);
    float u = 0.0f;
    for (unsigned c = 0; c <= m_columns; ++c, u += step) {
        float const t = line.start + u * line.span;
        float const w = m_widthA * (1.0f - u) + m_widthB * u;
        Vec2 const q = m_centre.Evaluate(t);
        for (unsigned f = 0; f < 4; ++f) {
            bool const outer = f == 0 || f == 3;
            SetWaveVertex(band[4 * c + f], q + n * (w * bands[f]), m_drawHeight, u, bands[f] - offset, dm,
                          outer ? kShoreClearWhite : bandColor);
        }
        Vec2 const dl = WaterCurve::Normalized(m_centre.Evaluate(t + kShoreTrailProbe) - q);
        float const g = 1.0f - std::fabs(2.0f * u - 1.0f);
        // Uses the raw phase, not the clamped one, so the trail crosses the curve once the phase
        // is negative. Width 4 at phase 0.5 centres it 2 out, from 1 to 3 at mid-line.
        float const r0 = w * phase;
        uint32_t const trailColor = WaveAlpha(g * strength);
        SetWaveVertex(trail[2 * c], q + n * (r0 - g), m_drawHeight, u, 0.0f, dl, trailColor);
        SetWaveVertex(trail[2 * c + 1], q + n * (r0 + g), m_drawHeight, u, 1.0f, dl, trailColor);
    }
}

void WaterWaveSegment::Render(RenderDevice* device, unsigned pass)
{
    if (device == nullptr || m_buffer == nullptr || m_params == nullptr)
        return;
    int const columns = static_cast<int>(m_columns);
    bool const lines = (m_params->flags & WaveParams::kDrawShoreLines) != 0 && m_hasShoreLines;
    switch (pass) {
    case 0:
        if (!lines)
            return;
        m_buffer->Bind(0, kVertexBytes);
        for (unsigned j = 0; j < kShoreLines; ++j) {
            // The same indices serve both lines, as the base vertex picks the line. 8 columns make
            // 16 triangles and use the first 18 of a strip's 102 indices.
            for (int first : kBandStripFirst)
                device->DrawIndexedPrimitive(RPT_TRIANGLE_STRIP, first, static_cast<int>(GetBandVertices()),
                                             2 * columns, static_cast<int>(GetLineFirstVertex(j)), 0);
        }
        break;
    case 1:
        if (!lines)
            return;
        m_buffer->Bind(0, kVertexBytes);
        for (unsigned j = 0; j < kShoreLines; ++j)
            device->DrawIndexedPrimitive(RPT_TRIANGLE_STRIP, kTrailStripFirst, static_cast<int>(GetTrailVertices()),
                                         2 * columns, static_cast<int>(GetLineFirstVertex(j) + GetBandVertices()),
                                         0);
        break;
    case 2:
        if ((m_params->flags & WaveParams::kDrawWaves) == 0)
            return;
        m_buffer->Bind(0, kVertexBytes);
        device->DrawIndexedPrimitive(RPT_TRIANGLE_LIST, 0, static_cast<int>(4 * m_waves),
                                     static_cast<int>(2 * m_waves), 0, 0);
        break;
    default:
        break;
    }
}

// ---- WaterWaveSet ----

WaterWaveSet::WaterWaveSet(unsigned index, Space<WaterElement>* space, RenderDevice* device, Water* water)
    : WaterCurve(index, space, device, water, CURVE_WAVE_SET)
{}

WaterWaveSet::~WaterWaveSet()
{
    m_segments.Clear(m_space);
}

void WaterWaveSet::Initialize(float height, ControlPoint const& point)
{
    m_height = height;
    AddControlPoint(point);
}

void WaterWaveSet::BuildSegment(unsigned index)
{
    m_segments.Get(index)->Build(m_points[index], m_points[index + 1], m_height);
}

void WaterWaveSet::AddControlPoint(ControlPoint const& point)
{
    if (!PushControlPoint(point))
        return;
    auto segment = std::make_unique<WaterWaveSegment>(&m_params, m_device);
    // Segment i joins points i and i + 1, so the count before adding is the new index. Build comes
    // before Add so that the box is set when the segment is filed.
    unsigned const index = m_segments.GetCount();
    segment->Build(m_points[index], m_points[index + 1], m_height);
    m_segments.Add(m_space, std::move(segment));
    if (index > 0)
        UpdateSegment(index - 1);
}

void WaterWaveSet::RemoveEndControlPoint()
{
    if (m_points.empty())
        return;
    m_segments.RemoveLast(m_space);
    PopControlPoint();
}

void WaterWaveSet::UpdateSegment(unsigned segment)
{
    if (segment >= m_segments.GetCount())
        return;
    // A rebuild can move the box, so the segment must be filed in the space again afterwards.
    BuildSegment(segment);
    m_segments.Refile(m_space, segment);
}

void WaterWaveSet::Update()
{
    for (unsigned i = 0; i < m_segments.GetCount(); ++i)
        UpdateSegment(i);
}

void WaterWaveSet::UpdateHeight(float height)
{
    if (height == m_height)
        return;
    m_height = height;
    Update();
}

// The phases live in the segments, so after DestroySegmentGeometry the waves carry on from where
// they stopped.
void WaterWaveSet::ConstructSegmentGeometry()
{
    Update();
}

void WaterWaveSet::DestroySegmentGeometry()
{
    m_segments.ReleaseBuffers();
}

float WaterWaveSet::RayIntersection(Ray const&) const
{
    return std::numeric_limits<float>::infinity();
}

void WaterWaveSet::UpdateWaves(int milliseconds)
{
    for (unsigned i = 0; i < m_segments.GetCount(); ++i)
        m_segments.Get(i)->UpdateWaves(milliseconds);
}

// ---- Stored form ----

bool WaterWaveSet::StoredWaveSetFits(BinaryReader const& reader)
{
    return StoredPointsFit(reader, kHeadBytes);
}

bool WaterWaveSet::Load(BinaryReader& reader, unsigned)
{
    m_segments.Clear(m_space);
    m_points.clear();
    if (reader.GetRemaining() < kHeadBytes) {
        Log(LOG_ERROR, "Water wave set: the stored wave set is cut short");
        return false;
    }
    // Height and spacing must be set before the points are added, since the segments are built
    // from them. The order of fields matches Save.
    m_height = reader.ReadFloat();
    m_params.lineSpeed = reader.ReadFloat();
    m_params.lineOffsetScale = reader.ReadFloat();
    m_params.flags = reader.ReadUInt32();
    float const spacing = reader.ReadFloat();
    // NaN counts as the low end.
    m_params.waveSpacing = !(spacing >= WaveParams::kMinSpacing) ? WaveParams::kMinSpacing
                                                                 : std::min(spacing, WaveParams::kMaxSpacing);
    reader.Skip(kWaveSetUnusedBytes);
    std::vector<ControlPoint> points;
    if (!ReadControlPoints(reader, points)) {
        Log(LOG_ERROR, "Water wave set: the stored wave set is cut short");
        return false;
    }
    for (ControlPoint const& point : points)
        AddControlPoint(point);
    return true;
}

void WaterWaveSet::Save(BinaryWriter& writer) const
{
    // Zeroes fill the bytes that Load skips, so the point count stays at offset 60.
    static constexpr uint8_t kUnused[kWaveSetUnusedBytes] = {};
    writer.WriteFloat(m_height);
    writer.WriteFloat(m_params.lineSpeed);
    writer.WriteFloat(m_params.lineOffsetScale);
    writer.WriteUInt32(m_params.flags);
    writer.WriteFloat(m_params.waveSpacing);
    writer.WriteBytes(kUnused, sizeof(kUnused));
    WriteControlPoints(writer);
}

} // namespace GAME
