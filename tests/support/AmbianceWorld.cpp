/*
 * Builds a one-region world with a level attached, then lets a test add sector data records and
 * paint them onto cells. AddRecord works on the engine's sector data manager, Paint on the level's
 * sector layers, and the destructor unloads the manager.
 */
#include "tests/support/AmbianceWorld.h"

#include "core/Vec2.h"
#include "world/GridBase.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/SectorData.h"
#include "world/SectorDataManager.h"
#include "world/SectorLayers.h"
#include "world/World.h"

namespace GAME::Test {

AmbianceWorld::AmbianceWorld(bool indoor)
{
    int const index = world.AddRegion("ambiance", IntVec3(), ABBox(Vec3(), Vec3(512.0f, 512.0f, 512.0f)), RegionId());
    region = world.GetRegion(index);
    level = new Level(region);
    level->NewSpace(Vec2(512.0f, 512.0f));
    if (indoor)
        level->SetGrid(new GridBase(region));
    level->GetSectorLayers().Initialize(kLayerSize, kLayerSize);
    level->PostLoad(false);
    region->SetLevel(level);
    region->UpdateBoundingBox();
}

AmbianceWorld::~AmbianceWorld()
{
    engine.GetSectorDataManager()->Unload();
}

SectorData* AmbianceWorld::AddRecord(unsigned kind)
{
    SectorDataManager& manager = *engine.GetSectorDataManager();
    manager.NewSectorData(kind);
    int const count = manager.GetNumSectorData(kind);
    // The new record is taken to be the last of its kind; checking the count first keeps 0 - 1
    // from becoming an index.
    return count > 0 ? manager.GetSectorData(kind, static_cast<unsigned>(count - 1)) : nullptr;
}

void AmbianceWorld::Paint(unsigned kind, SectorData const& record, int x0, int z0, int x1, int z1)
{
    SectorLayers& layers = level->GetSectorLayers();
    // Edit receives only a cell, so the kind and record id must be set here first.
    layers.PrimeForEdit(static_cast<int>(kind), record.id);
    for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x)
            layers.Edit(x, z, true);
}

} // namespace GAME::Test
