#include "environment/Water.h"

#include "core/Log.h"

namespace GAME {

void Water::Initialize(unsigned cellsX, unsigned cellsZ, TerrainBase* terrain, GridBase* grid)
{
    m_cellsX = cellsX;
    m_cellsZ = cellsZ;
    m_terrain = terrain;
    m_grid = grid;
}

bool Water::Load(BinaryReader&)
{
    Log(LOG_ERROR, "Water: the water data of a level cannot be read");
    return false;
}

void Water::Save(BinaryWriter&) const {}

bool Water::GetIntersection(Ray const&, Intersection&, PhysicsSurface, float)
{
    return false;
}

bool Water::CreateRipple(WorldVec3 const&, float, float, SplashType)
{
    return false;
}

void Water::UpdateWaveSets(int) {}
void Water::UpdateRipples(int) {}

} // namespace GAME
