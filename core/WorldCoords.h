#pragma once

#include "core/Coords.h"
#include "core/Vec3.h"
#include "core/WorldVec3.h"

namespace GAME {

class BinaryReader;
class Region;
template <class Writer> class ValueWriter;

// A frame relative to a region: the origin as a WorldVec3, then the rotation
// rows X, Y, Z with the conventions of Coords (row vectors, Z forward, Y up).
// Plain value; main thread.
class WorldCoords
{
public:
    // Identity rotation at the origin of no region.
    WorldCoords() = default;
    // Identity rotation at the local origin of `region`.
    explicit WorldCoords(Region* region) : m_origin(region, Vec3()) {}
    // The frame's rotation and origin, in `region`.
    WorldCoords(Region* region, Coords const& frame);
    WorldCoords(WorldVec3 const& origin, Vec3 const& x, Vec3 const& y, Vec3 const& z);

    Region* GetRegion() const { return m_origin.GetRegion(); }
    WorldVec3 const& GetOrigin() const { return m_origin; }
    Vec3 const& GetXAxis() const { return m_x; }
    Vec3 const& GetYAxis() const { return m_y; }
    Vec3 const& GetZAxis() const { return m_z; }
    // Rotation and local origin.
    Coords GetRegionCoords() const { return Coords(m_x, m_y, m_z, m_origin.GetRegionPosition()); }
    Vec3 TransformVector(Vec3 const& v) const { return m_x * v.x + m_y * v.y + m_z * v.z; }

    // Moves the origin (WorldVec3::Translate, following portals); the
    // rotation stays.
    void Translate(Vec3 const& offset) { m_origin.Translate(offset, false); }
    // Region and origin replaced, rotation kept.
    void SetOrigin(WorldVec3 const& origin) { m_origin = origin; }
    void ClearRotation();
    // Gram-Schmidt on the rows, as Coords::Orthonormalize.
    void Orthonormalize();

    static WorldCoords Translation(WorldVec3 const& position);
    static WorldCoords LookIn(WorldVec3 const& eye, Vec3 const& direction, Vec3 const& up);
    static WorldCoords LookAt(WorldVec3 const& eye, WorldVec3 const& target, Vec3 const& up);
    // As LookAt with the forward vector kept level, so the frame only turns
    // about the vertical axis.
    static WorldCoords LookAtNoLean(WorldVec3 const& eye, WorldVec3 const& target, Vec3 const& up);
    // The orientation turns about `axis` taken in the frame's own axes, the
    // position about `axis` through `pivot` taken in region axes (the same
    // for a frame without rotation).
    static WorldCoords RotateAroundPoint(WorldCoords const& frame, WorldVec3 const& pivot, Vec3 const& axis,
                                         float angle);

    // `local` placed in `frame` (as Coords::operator*); the region is the
    // frame's, without re-basing.
    friend WorldCoords operator*(WorldCoords const& frame, Coords const& local);
    // Same rotation, same region, and, with a region, the same origin.
    friend bool operator==(WorldCoords const& a, WorldCoords const& b)
    {
        return a.m_x == b.m_x && a.m_y == b.m_y && a.m_z == b.m_z && a.m_origin == b.m_origin;
    }

    // The 64-byte record: X, Y, Z (f32 each), the origin x, y, z, then the
    // region's RegionId (w0..w3; zeros without a region). Every writer
    // (BinaryWriter, ChunkedBinaryWriter) gives the same bytes.
    template <class Writer> void Write(ValueWriter<Writer>& writer) const
    {
        writer.WriteVec3(m_x);
        writer.WriteVec3(m_y);
        writer.WriteVec3(m_z);
        m_origin.Write(writer);
    }
    // The region is looked up in the engine's world by its identifier (none
    // when unknown). False, with the frame unchanged and the reader marked
    // overrun, when fewer than 64 bytes remain.
    bool Read(BinaryReader& reader);

private:
    WorldVec3 m_origin;
    Vec3 m_x{1.0f, 0.0f, 0.0f};
    Vec3 m_y{0.0f, 1.0f, 0.0f};
    Vec3 m_z{0.0f, 0.0f, 1.0f};
};

// The rotation by normalised linear interpolation of the two quaternions,
// the short way round; the origin as Lerp of the two origins.
WorldCoords Lerp(WorldCoords const& a, WorldCoords const& b, float t);

} // namespace GAME
