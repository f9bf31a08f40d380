/*
 * Keeps the one counted water type reference that an element of the water holds, taken from the
 * type manager and handed back to it, and finds the element's region and world offset through the
 * water it belongs to.
 */
#include "environment/WaterObject.h"

#include "core/RegionSpace.h"
#include "environment/TerrainBase.h"
#include "environment/Water.h"
#include "environment/WaterType.h"
#include "world/GridBase.h"

namespace GAME {

WaterObject::WaterObject(unsigned index, Space<WaterElement>* space, RenderDevice* device, Water* water)
    : m_index(index), m_space(space), m_device(device), m_water(water)
{}

WaterObject::~WaterObject()
{
    ReleaseWaterType();
}

char const* WaterObject::GetWaterTypeName() const
{
    return m_type != nullptr ? m_type->TypeName().c_str() : nullptr;
}

Region* WaterObject::GetRegion() const
{
    return m_water != nullptr ? m_water->GetRegion() : nullptr;
}

IntVec3 WaterObject::GetOffsetFromWorld() const
{
    Region const* region = nullptr;
    if (m_water != nullptr) {
        if (TerrainBase const* terrain = m_water->GetTerrain())
            region = terrain->GetRegion();
        else if (GridBase const* grid = m_water->GetGrid())
            region = grid->GetRegion();
    }
    return GetRegionOffset(region);
}

bool WaterObject::AcquireWaterType(std::string const& name)
{
    // The old reference goes back first, because the next line overwrites the pointer; a failed
    // lookup therefore leaves the object without a type, not with its former one.
    ReleaseWaterType();
    m_type = WaterTypeManager::Get()->GetWaterType(name);
    return m_type != nullptr;
}

void WaterObject::ReleaseWaterType()
{
    if (m_type == nullptr)
        return;
    WaterTypeManager::Get()->ReleaseWaterType(m_type);
    m_type = nullptr;
}

} // namespace GAME
