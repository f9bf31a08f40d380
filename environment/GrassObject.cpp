#include "environment/GrassObject.h"

#include "environment/TerrainBase.h"

#include <algorithm>

namespace GAME {

GrassObject::~GrassObject()
{
    DestroyGrass();
}

// Blade building comes with the grass renderer; until then a block's grass
// is one empty record per layer, so that the per-layer look-ups and the
// quality tracking already hold.
void GrassObject::CreateGrass(TerrainBase* terrain, mem::vector<unsigned> const& layers, int, int, int, int,
                              TerrainPatch*)
{
    DestroyGrass(terrain);
    m_grassBlocks.assign(layers.size(), GrassBlock());
    m_quality = terrain != nullptr ? terrain->GetQuality() : 0;
}

void GrassObject::DestroyGrass(TerrainBase* terrain)
{
    if (terrain != nullptr) {
        for (GrassBlock& block : m_grassBlocks)
            terrain->DestroyGrassGeometry(block.geometry);
    }
    DestroyGrass();
}

void GrassObject::DestroyGrass()
{
    m_grassBlocks.clear();
    m_variationGrid.clear();
    m_cellCount = 0;
    m_activeExtent[0] = kGrassDisabled;
    m_activeExtent[1] = 0;
    m_activeExtent[2] = kGrassDisabled;
    m_activeExtent[3] = 0;
    m_quality = kGrassNotReady;
    m_movementTimer = 0;
}

void GrassObject::UpdateOffsetField(int elapsedMs)
{
    m_movementTimer = std::max(0, m_movementTimer - std::max(0, elapsedMs));
}

void GrassObject::Push()
{
    if (HasGrass())
        m_movementTimer = kGrassMovementPeriod;
}

void GrassObject::AddWind(Vec3 const&, Vec3 const&, float, float, bool, int, int, int, int)
{
    Push();
}

void GrassObject::AddDisturbance(Vec3 const&, Vec3 const&, float, float, bool, int, int, int, int)
{
    Push();
}

void GrassObject::AddDisturbance(float, float, float, float, float, bool, int, int, int, int)
{
    Push();
}

} // namespace GAME
