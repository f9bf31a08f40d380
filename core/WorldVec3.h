#pragma once

#include "core/RegionId.h"
#include "core/RegionSpace.h"
#include "core/Vec3.h"

namespace GAME {

class BinaryReader;
class Region;
template <class Writer> class ValueWriter;

// A position relative to a region's own space: the region (not owned) and
// the local vector. A position without a region is nowhere in the world.
// Moving one follows open portals and re-bases it into whichever region holds
// the result. Plain value; main thread (regions are the main thread's).
class WorldVec3
{
public:
    WorldVec3() = default;
    WorldVec3(Region* region, Vec3 const& local) : m_region(region), m_local(local) {}

    Region* GetRegion() const { return m_region; }
    Vec3 const& GetRegionPosition() const { return m_local; }
    // The local vector changes; the region stays.
    void SetRegionPosition(Vec3 const& local) { m_local = local; }

    // The region's offset plus the local vector: exact only near the origin,
    // for display and coarse tests.
    Vec3 GetWorldPosition() const;
    // The length of the local vector.
    float Length() const { return GAME::Length(m_local); }
    // This position seen from `other`'s region: the local difference plus the
    // regions' offset difference; (+inf, +inf, +inf) when either has no
    // region.
    Vec3 operator-(WorldVec3 const& other) const;
    // Re-bases the position into `region` (a position without a region
    // becomes its origin); nothing for null.
    WorldVec3& MakeRelative(Region* region);

    // Moves by `offset` and re-bases into the region that holds the result: a
    // crossed open portal wins (unless `ignorePortals`), then the current
    // region's box (inclusive), then the world's region containing the point.
    // False without a region or when no region holds the result; the moved
    // local vector is then kept in the old region.
    bool Translate(Vec3 const& offset, bool ignorePortals);
    // Moves the local vector; the region stays even if the point leaves it.
    void TranslateInRegion(Vec3 const& offset) { m_local += offset; }
    // Translate (following portals), then PutOnFloor; false without a region
    // or without a floor (the translation stays done).
    bool TranslateToFloor(Vec3 const& offset);
    // Onto the floor of the region's level; false (unchanged) without a
    // region or a floor.
    bool PutOnFloor();
    // The position `world` in world coordinates, found from `start`; false
    // for a null start or when no region holds it.
    bool SetFromWorldPosition(Vec3 const& world, Region* start);

    // The 28-byte record: x, y, z (f32), then the region's RegionId (w0..w3;
    // zeros without a region). Every writer (BinaryWriter,
    // ChunkedBinaryWriter) gives the same bytes.
    template <class Writer> void Write(ValueWriter<Writer>& writer) const
    {
        writer.WriteVec3(m_local);
        GetRegionIdOf(m_region).Write(writer);
    }
    // The region is looked up in the engine's world by its identifier (none
    // when unknown). False, with the position unchanged and the reader marked
    // overrun, when fewer than 28 bytes remain.
    bool Read(BinaryReader& reader);

    // The two differ on purpose for positions without a region: == holds for
    // any two such positions whatever their coordinates (nowhere is one
    // place), while != still compares the coordinates, so a != b and a == b
    // can both be true. Callers of either rely on its own answer.
    friend bool operator==(WorldVec3 const& a, WorldVec3 const& b)
    {
        return a.m_region == b.m_region && (a.m_region == nullptr || a.m_local == b.m_local);
    }
    friend bool operator!=(WorldVec3 const& a, WorldVec3 const& b)
    {
        return a.m_region != b.m_region || a.m_local != b.m_local;
    }

private:
    Region* m_region = nullptr;
    Vec3 m_local;
};

// `a` moved towards `b` by t of their difference, following portals.
WorldVec3 Lerp(WorldVec3 const& a, WorldVec3 const& b, float t);

// `position` in the space of `region` (the world origin's for null); zero for
// a position without a region.
Vec3 RelativePosition(WorldVec3 const& position, Region const* region);

} // namespace GAME
