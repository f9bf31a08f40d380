/*
 * Implements a position held as a region and an offset local to it, which keeps coordinates small
 * in a large world. Moving it may carry it through a portal or into a neighbouring region, and the
 * local part is then re-based so that the pair stays consistent. Interpolation and setting from a
 * world position are both built on that move. Differences combine local parts and region offsets
 * without forming world positions.
 */
#include "world/WorldVec3.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/Coords.h"
#include "core/Ray.h"
#include "resources/ChunkedBinaryWriter.h"
#include "world/Portal.h"
#include "world/Region.h"
#include "world/World.h"

#include <limits>

namespace GAME {
namespace {

// Three floats take 12 bytes, leaving 16 for the region id.
constexpr size_t kVec3RecordSize = 28;

// A position without a region writes a default id, so the record keeps its layout.
template <class Writer> void WriteRecord(Writer& writer, Vec3 const& local, Region const* region)
{
    writer.WriteVec3(local);
    (region != nullptr ? region->GetRegionId() : RegionId()).Write(writer);
}

} // namespace

Vec3 WorldVec3::GetWorldPosition() const
{
    return GetOffsetDifference(m_region, nullptr) + m_local;
}

Vec3 WorldVec3::operator-(WorldVec3 const& other) const
{
    // Without both regions there is no common frame; infinity makes the distance fail any finite
    // range check.
    if (m_region == nullptr || other.m_region == nullptr) {
        float constexpr kInfinity = std::numeric_limits<float>::infinity();
        return Vec3(kInfinity, kInfinity, kInfinity);
    }
    // Local 3 in a region at 100, less local 10 in a region at 40: -7 + 60 = 53, the same as 103 -
    // 50.
    return (m_local - other.m_local) + GetOffsetDifference(m_region, other.m_region);
}

WorldVec3& WorldVec3::MakeRelative(Region* region)
{
    if (region != nullptr) {
        // Must come before m_region changes, since the conversion reads this position in its old
        // region.
        m_local = region->GetRelativePosition(*this);
        m_region = region;
    }
    return *this;
}

// On false with a region set, the local part has still moved while the region stays the same.
bool WorldVec3::Translate(Vec3 const& offset, bool ignorePortals)
{
    if (m_region == nullptr)
        return false;
    Portal* crossed = nullptr;
    if (!ignorePortals) {
        // The ray's direction is the offset itself, so 1 along it is the whole move. The trace
        // needs the starting point, hence its place before the addition.
        float distance = 1.0f;
        crossed = m_region->TraceSegmentAgainstPortals(Ray(m_local, offset), distance, false);
    }
    m_local += offset;

    Coords frontToBack;
    Region* beyond = nullptr;
    if (crossed != nullptr && crossed->GetFrontToBackCoords(frontToBack, beyond)) {
        m_local = frontToBack.TransformPoint(m_local);
        m_region = beyond;
        return true;
    }
    if (m_region->GetBoundingBox().Contains(m_local))
        return true;
    World const* world = m_region->GetWorld();
    Region* found = world != nullptr ? world->GetRegionContainingPoint(m_region, m_local) : nullptr;
    if (found == nullptr)
        return false;
    // Local 130 in a region at 100 becomes 30 in one at 200; both mean 230.
    m_local += GetOffsetDifference(m_region, found);
    m_region = found;
    return true;
}

bool WorldVec3::TranslateToFloor(Vec3 const& offset)
{
    if (m_region == nullptr)
        return false;
    // The result is not consulted: the floor search starts from wherever the move ended.
    Translate(offset, false);
    return PutOnFloor();
}

bool WorldVec3::PutOnFloor()
{
    if (m_region == nullptr || m_region->GetWorld() == nullptr)
        return false;
    // Working on a copy leaves this position untouched if no floor is found.
    WorldVec3 onFloor = *this;
    if (!m_region->GetWorld()->PutOnFloor(onFloor))
        return false;
    *this = onFloor;
    return true;
}

bool WorldVec3::SetFromWorldPosition(Vec3 const& world, Region* start)
{
    if (start == nullptr)
        return false;
    m_region = start;
    m_local = Vec3();
    // Starts at the region's origin and moves the remaining distance, letting Translate find the
    // right region. Portals are ignored because this is no real path through the world.
    return Translate(world - GetOffsetDifference(start, nullptr), true);
}

void WorldVec3::Write(BinaryWriter& writer) const
{
    WriteRecord(writer, m_local, m_region);
}

void WorldVec3::Write(ChunkedBinaryWriter& writer) const
{
    WriteRecord(writer, m_local, m_region);
}

bool WorldVec3::Read(BinaryReader& reader)
{
    uint8_t bytes[kVec3RecordSize];
    // The record is read whole first, so short input changes nothing. True means the bytes were
    // read, not that a region was found for the id.
    if (!reader.ReadBytes(bytes, sizeof(bytes)))
        return false;
    BinaryReader record(bytes, sizeof(bytes));
    record.ReadVec3(m_local);
    RegionId id;
    id.Read(record);
    m_region = FindEngineRegion(id);
    return true;
}

WorldVec3 Lerp(WorldVec3 const& a, WorldVec3 const& b, float t)
{
    WorldVec3 result = a;
    // The move follows portals, so the result can lie in a region other than those of `a` and `b`.
    result.Translate((b - a) * t, false);
    return result;
}

} // namespace GAME
