#include "world/Region.h"

#include "core/Ray.h"
#include "core/UniqueId.h"
#include "world/Portal.h"
#include "world/World.h"
#include "world/WorldVec3.h"

#include <algorithm>

namespace GAME {

Region::Region(World* world, int index, std::string const& name, ABBox const& bounds, IntVec3 const& offset,
               RegionId const& id, uint32_t levelDataOffset, uint32_t levelDataLength)
    : m_id(id), m_world(world), m_worldIndex(index), m_offset(offset), m_name(name), m_bounds(bounds),
      m_levelDataOffset(levelDataOffset), m_levelDataLength(levelDataLength)
{
    if (m_id.IsInvalid())
        m_id.CreateUnique();
    if (m_world != nullptr)
        m_world->RegisterRegionId(m_id, m_worldIndex);
}

Region::~Region() = default;

Vec3 Region::GetRelativePosition(WorldVec3 const& position) const
{
    if (position.GetRegion() == nullptr)
        return Vec3();
    return position.GetRegionPosition() + GetOffsetDifference(position.GetRegion(), this);
}

Coords Region::GetRelativeTransformation(Region const* other) const
{
    if (other == nullptr)
        return Coords();
    return Coords(GetOffsetDifference(this, other));
}

Portal* Region::CreatePortal()
{
    m_portals.push_back(std::make_unique<Portal>());
    m_portals.back()->SetRegion(this);
    return m_portals.back().get();
}

void Region::DestroyPortal(Portal* portal)
{
    auto const found = std::find_if(m_portals.begin(), m_portals.end(),
                                    [portal](std::unique_ptr<Portal> const& held) { return held.get() == portal; });
    if (found != m_portals.end())
        m_portals.erase(found);
}

Portal* Region::GetPortal(int index) const
{
    if (index < 0 || index >= GetNumPortals())
        return nullptr;
    return m_portals[static_cast<size_t>(index)].get();
}

Portal* Region::GetPortal(UniqueId const& id) const
{
    for (auto const& portal : m_portals)
        if (portal->GetId() == id)
            return portal.get();
    return nullptr;
}

Portal* Region::TraceSegmentAgainstPortals(Ray const& segment, float& distance, bool bothSides) const
{
    Portal* nearest = nullptr;
    for (auto const& portal : m_portals) {
        if (!portal->GetIsOpen())
            continue;
        float const hit = portal->GetIntersection(segment, bothSides);
        if (hit < distance) {
            distance = hit;
            nearest = portal.get();
        }
    }
    return nearest;
}

Vec3 GetOffsetDifference(Region const* from, Region const* to)
{
    IntVec3 const a = from != nullptr ? from->GetOffsetFromWorld() : IntVec3();
    IntVec3 const b = to != nullptr ? to->GetOffsetFromWorld() : IntVec3();
    return Vec3(static_cast<float>(int64_t(a.x) - int64_t(b.x)), static_cast<float>(int64_t(a.y) - int64_t(b.y)),
                static_cast<float>(int64_t(a.z) - int64_t(b.z)));
}

} // namespace GAME
