/*
 * Keeps a position as a region and a vector local to it, and converts between regions by adding
 * their offset difference. Translate does the moving, and TranslateToFloor, SetFromWorldPosition
 * and Lerp go through it. What it knows of portals, boxes and floors comes from the callbacks of
 * the shared RegionSpace.
 */
#include "core/WorldVec3.h"

#include "core/BinaryReader.h"
#include "core/Coords.h"
#include "core/Ray.h"

#include <limits>

namespace GAME {
namespace {

constexpr size_t kVec3RecordSize = 28;

} // namespace

Vec3 WorldVec3::GetWorldPosition() const
{
    return GetOffsetDifference(m_region, nullptr) + m_local;
}

Vec3 WorldVec3::operator-(WorldVec3 const& other) const
{
    if (m_region == nullptr || other.m_region == nullptr) {
        float constexpr kInfinity = std::numeric_limits<float>::infinity();
        return Vec3(kInfinity, kInfinity, kInfinity);
    }
    return (m_local - other.m_local) + GetOffsetDifference(m_region, other.m_region);
}

WorldVec3& WorldVec3::MakeRelative(Region* region)
{
    if (region != nullptr) {
        // The difference is taken from the old region, so m_region must be replaced after this
        // line.
        m_local = m_region != nullptr ? m_local + GetOffsetDifference(m_region, region) : Vec3();
        m_region = region;
    }
    return *this;
}

bool WorldVec3::Translate(Vec3 const& offset, bool ignorePortals)
{
    if (m_region == nullptr)
        return false;
    RegionSpace const& space = GetRegionSpace();
    Coords frontToBack;
    Region* beyond = nullptr;
    // The ray starts at the position before the move, so this test has to precede the addition
    // below.
    bool const crossed = !ignorePortals && space.crossPortal(*m_region, Ray(m_local, offset), frontToBack, beyond);
    m_local += offset;

    if (crossed) {
        // frontToBack already leads into the far region's space; adding the offset difference as
        // well would shift the point twice.
        m_local = frontToBack.TransformPoint(m_local);
        m_region = beyond;
        return true;
    }
    if (space.containsPoint(*m_region, m_local))
        return true;
    Region* found = space.findRegionContainingPoint(*m_region, m_local);
    if (found == nullptr)
        return false;
    m_local += GetOffsetDifference(m_region, found);
    m_region = found;
    return true;
}

bool WorldVec3::TranslateToFloor(Vec3 const& offset)
{
    if (m_region == nullptr)
        return false;
    Translate(offset, false);
    return PutOnFloor();
}

bool WorldVec3::PutOnFloor()
{
    if (m_region == nullptr)
        return false;
    WorldVec3 onFloor = *this;
    // The callback works on a copy, so a failure leaves this position as it was.
    if (!GetRegionSpace().putOnFloor(onFloor))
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
    // Starts at the region's origin: with its offset at (100, 0, 0), world (103, 0, 0) gives a
    // step of (3, 0, 0). Portals are ignored because a crossing would carry the point away from
    // the requested place.
    return Translate(world - GetOffsetDifference(start, nullptr), true);
}

bool WorldVec3::Read(BinaryReader& reader)
{
    uint8_t bytes[kVec3RecordSize];
    // The whole record is fetched before either member is written, so a short one changes nothing.
    if (!reader.ReadBytes(bytes, sizeof(bytes)))
        return false;
    BinaryReader record(bytes, sizeof(bytes));
    record.ReadVec3(m_local);
    RegionId id;
    id.Read(record);
    m_region = GetRegionSpace().findRegionById(id);
    return true;
}

WorldVec3 Lerp(WorldVec3 const& a, WorldVec3 const& b, float t)
{
    WorldVec3 result = a;
    result.Translate((b - a) * t, false);
    return result;
}

Vec3 RelativePosition(WorldVec3 const& position, Region const* region)
{
    if (position.GetRegion() == nullptr)
        return Vec3();
    return position.GetRegionPosition() + GetOffsetDifference(position.GetRegion(), region);
}

} // namespace GAME
