#pragma once

#include "environment/WaterCurve.h"
#include "environment/WaterElement.h"

#include <memory>
#include <string>
#include <vector>

namespace GAME {

class RenderVertexBuffer;

// The drawable strip of a river between two control points: up to 64 rows of
// ten vertices across from the left bank to the right, drawn as one strip
// over the first rows of the water's block index buffer. Threads as
// WaterElement.
class WaterPathSegment final : public WaterElement
{
public:
    static constexpr unsigned kVerticesPerRow = 10;
    static constexpr unsigned kMaxSubdivisions = 64;
    static constexpr unsigned kVertexBytes = 32;

    WaterPathSegment(WaterType const* type, GraphicsReflectionPlane* plane, RenderDevice* device);
    ~WaterPathSegment() override;

    // Rebuilds the rows from `a` to `b` at `height`. The first and last
    // segments of a river fade out at their open ends. A segment under 4
    // units long, or one without a device, keeps what it had.
    void Build(ControlPoint const& a, ControlPoint const& b, float height, bool first, bool last,
               TerrainBase const* terrain);
    void Render(RenderDevice* device, unsigned pass) override;
    // The device buffer only; the vertices stay for the next build.
    void ReleaseBuffer();

    unsigned GetNumSubdivisions() const { return m_subdivisions; }
    unsigned GetNumVertices() const { return (m_subdivisions + 1) * kVerticesPerRow; }
    unsigned GetNumPrimitives() const { return m_subdivisions > 0 ? m_subdivisions * 20 - 2 : 0; }
    // Rows of ten, from the start of the segment.
    std::vector<WaterVertex> const& GetVertices() const { return m_vertices; }
    RenderVertexBuffer* GetBuffer() const { return m_buffer; }

private:
    RenderDevice* m_device;
    unsigned m_subdivisions = 0;
    std::vector<WaterVertex> m_vertices;
    RenderVertexBuffer* m_buffer = nullptr;
};

// A river: a flat band of water at one height along the Bezier segments
// between its control points, one WaterPathSegment in the water's Space per
// pair of neighbours. Gives the flow at a point of it and answers ray picks.
// Made and loaded on the level-loading thread, then used on the main thread.
class WaterPath final : public WaterCurve
{
public:
    WaterPath(unsigned index, Space<WaterElement>* space, RenderDevice* device, Water* water);
    ~WaterPath() override;

    // False (logged) when no type of that name is registered; the path is
    // made all the same, without a type.
    bool Initialize(std::string const& typeName, float height, ControlPoint const& point);
    // Gives the segments the new type without rebuilding them.
    bool SetWaterType(std::string const& typeName);

    // WaterObject.
    void Update() override;
    // False for a block cut short, and (logged) for an unknown type; the
    // segments are built in both cases and leave the Space with the path.
    bool Load(BinaryReader& reader, unsigned version) override;
    void Save(BinaryWriter& writer) const override;

    // WaterCurve.
    void AddControlPoint(ControlPoint const& point) override;
    // The new last segment keeps its full end until the next Update.
    void RemoveEndControlPoint() override;
    void UpdateSegment(unsigned segment) override;
    void UpdateHeight(float height) override;
    void DrawEditing(GraphicsPrimitiveDrawer& drawer, Vec3 const& offset) override;

    // Rebuild and release every segment's device buffer (device resets).
    void ConstructSegmentGeometry();
    void DestroySegmentGeometry();
    // Distance along the ray to the river within `maxDistance`, with the
    // segment hit and the curve parameter there; +infinity when it misses.
    float RayIntersection(Ray const& ray, float maxDistance, unsigned& segment, float& t) const;
    // The type's scroll speed along the river at (segment, t); left as it
    // was for a bad segment or without a type.
    void CalcSurfaceVelocity(unsigned segment, float t, Vec3& velocity) const;

    // The integer offset of the water's region, as the water's layers take
    // it.
    using WaterObject::GetOffsetFromWorld;

    unsigned GetNumSegments() const { return m_segments.GetCount(); }
    // Null for an index out of range.
    WaterPathSegment const* GetSegment(unsigned index) const { return m_segments.Get(index); }

    // Whether a stored path starting at the reader's position lies whole
    // within its data (the reader is not moved).
    static bool StoredPathFits(BinaryReader const& reader);

private:
    void BuildSegment(unsigned index);
    void UpdateReflectionPlane();

    WaterSegmentList<WaterPathSegment> m_segments;
};

} // namespace GAME
