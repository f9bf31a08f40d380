#pragma once

#include "environment/WaterCurve.h"
#include "environment/WaterElement.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace GAME {

class RenderDynamicVertexBuffer;

// How a shore's waves look; one per wave set, edited in place.
struct WaveParams
{
    static constexpr uint32_t kDrawWaves = 1;
    static constexpr uint32_t kDrawShoreLines = 2;
    static constexpr float kMinSpacing = 1.0f;
    static constexpr float kMaxSpacing = 10.0f;

    float lineSpeed = 1.0f;
    float lineOffsetScale = 0.5f;
    // About 2 x length / spacing waves a segment.
    float waveSpacing = 1.0f;
    uint32_t flags = kDrawWaves | kDrawShoreLines;
};

// The waves of a shore between two control points: a row of small quads that
// grow, rise and fade as they roll in, and, on a wide enough shore, two lines
// that sweep out from the curve and fade. Its random state is drawn once and
// survives rebuilds and device resets; the vertices are written every frame.
// Threads as WaterElement.
class WaterWaveSegment final : public WaterElement
{
public:
    static constexpr unsigned kMinColumns = 8;
    static constexpr unsigned kMaxColumns = 50;
    static constexpr unsigned kMaxWaves = 100;
    static constexpr unsigned kShoreLines = 2;
    static constexpr unsigned kVertexBytes = 32;

    // The shore line's share of the segment and how far out it is.
    struct ShoreLine
    {
        float start = 0.0f;
        float span = 0.0f;
        float phase = 0.0f;
    };

    WaterWaveSegment(WaveParams const* params, RenderDevice* device);
    ~WaterWaveSegment() override;

    void Build(ControlPoint const& a, ControlPoint const& b, float height);
    // Advances the waves and shore lines and writes their vertices.
    void UpdateWaves(int milliseconds);
    // Wave pass 0 the shore-line bands, 1 their trails, 2 the waves.
    void Render(RenderDevice* device, unsigned pass) override;
    void ReleaseBuffer();

    unsigned GetNumColumns() const { return m_columns; }
    unsigned GetNumWaves() const { return m_waves; }
    bool HasShoreLines() const { return m_hasShoreLines; }
    unsigned GetNumVertices() const;
    float GetLength() const { return m_length; }
    float GetWavePhase(unsigned wave) const { return wave < kMaxWaves ? m_phases[wave] : 0.0f; }
    void SetWavePhase(unsigned wave, float phase);
    ShoreLine const& GetShoreLine(unsigned line) const { return m_lines[line < kShoreLines ? line : 0]; }
    RenderDynamicVertexBuffer* GetBuffer() const { return m_buffer; }

private:
    unsigned GetBandVertices() const { return 4 * (m_columns + 1); }
    unsigned GetTrailVertices() const { return 2 * (m_columns + 1); }
    unsigned GetLineFirstVertex(unsigned line) const;
    void WriteWaves(WaterVertex* out, float dt);
    void WriteShoreLine(WaterVertex* out, ShoreLine& line, float dt) const;
    static void DrawShoreLine(ShoreLine& line);

    WaveParams const* m_params;
    RenderDevice* m_device;
    unsigned m_columns = 0;
    unsigned m_waves = 0;
    bool m_hasShoreLines = false;
    float m_length = 0.0f;
    float m_drawHeight = 0.0f;
    float m_widthA = 0.0f;
    float m_widthB = 0.0f;
    bool m_initialized = false;
    WaterBezier m_centre{};
    WaterBezier m_outer{};
    std::array<ShoreLine, kShoreLines> m_lines{};
    std::array<float, kMaxWaves> m_phases{};
    RenderDynamicVertexBuffer* m_buffer = nullptr;
};

// A shore: waves along the Bezier segments between its control points, one
// WaterWaveSegment in the water's Space per pair of neighbours. Has no water
// type and cannot be picked. Made and loaded on the level-loading thread,
// then used on the main thread.
class WaterWaveSet final : public WaterCurve
{
public:
    // Bytes of the stored head before the count: five values and 40 unused.
    static constexpr unsigned kHeadBytes = 60;

    WaterWaveSet(unsigned index, Space<WaterElement>* space, RenderDevice* device, Water* water);
    ~WaterWaveSet() override;

    void Initialize(float height, ControlPoint const& point);

    // WaterObject.
    void Update() override;
    // False for a block cut short; the spacing is held to [1, 10].
    bool Load(BinaryReader& reader, unsigned version) override;
    void Save(BinaryWriter& writer) const override;

    // WaterCurve.
    void AddControlPoint(ControlPoint const& point) override;
    void RemoveEndControlPoint() override;
    void UpdateSegment(unsigned segment) override;
    void UpdateHeight(float height) override;

    void ConstructSegmentGeometry();
    void DestroySegmentGeometry();
    // Shores cannot be picked: always +infinity.
    float RayIntersection(Ray const&) const;
    void UpdateWaves(int milliseconds);
    WaveParams& GetWaveParams() { return m_params; }
    WaveParams const& GetWaveParams() const { return m_params; }

    unsigned GetNumSegments() const { return m_segments.GetCount(); }
    // Null for an index out of range.
    WaterWaveSegment* GetSegment(unsigned index) const { return m_segments.Get(index); }

    // Whether a stored wave set starting at the reader's position lies whole
    // within its data (the reader is not moved).
    static bool StoredWaveSetFits(BinaryReader const& reader);

private:
    void BuildSegment(unsigned index);

    WaveParams m_params;
    WaterSegmentList<WaterWaveSegment> m_segments;
};

} // namespace GAME
