// The level's grid ground: made in the editor, resized, and read from and
// written to the ground chunk of level files.

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/ClassInfo.h"
#include "core/WorldCoords.h"
#include "environment/TerrainBase.h"
#include "world/Entity.h"
#include "world/GridRegion.h"
#include "world/GridRegionRandom.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <algorithm>

namespace GAME {

namespace {

// Kind word at the head of the ground chunk: SaveGrid writes it and LoadGrid picks the class by
// it. It is not NewGrid's gridType, which counts 0 for the plain grid and 1 for the random one.
constexpr uint32_t kGridKind = 1;
constexpr uint32_t kRandomGridKind = 3;

} // namespace

// The old level is unloaded before gridType is looked at, so an unknown type returns with the
// level already emptied and no grid made.
void Level::NewGrid(int sizeX, int sizeY, int sizeZ, int gridType)
{
    Unload(false);
    std::unique_ptr<GridRegion> grid;
    if (gridType == 0)
        grid = std::make_unique<GridRegion>(m_region);
    else if (gridType == 1)
        grid = std::make_unique<GridRegionRandom>(m_region);
    else
        return;
    grid->Resize(sizeX, sizeY, sizeZ);
    // A level stands on either terrain or a grid, so the terrain goes as the grid moves in;
    // LoadGrid does the same.
    m_terrain.reset();
    m_grid = std::move(grid);
    m_sectorLayers.Destroy();
    m_sectorLayers.Initialize(sizeX, sizeZ);
    m_sectorLayers.SetHeightCallbacks(nullptr, m_grid.get());
    // The space is a square over the longer side: 64 by 32 gives centre (32, 16) and a half extent
    // of 32 both ways.
    float const half = static_cast<float>(std::max(sizeX, sizeZ)) * 0.5f;
    CreateSpace(Vec2(static_cast<float>(sizeX) * 0.5f, static_cast<float>(sizeZ) * 0.5f), Vec2(half, half));
    // Nothing is read from a file here, so the three load flags are set by hand.
    m_loaded = true;
    m_renderDataLoaded = true;
    m_postLoadDone = true;
}

void Level::ResizeGrid(int sizeX, int sizeY, int sizeZ)
{
    if (!m_grid)
        return;
    int const oldHeight = m_grid->GetHeightInCells();
    m_grid->Resize(sizeX, sizeY, sizeZ);
    // The box is refreshed only while the world still holds this region under its own index.
    if (m_region != nullptr && m_region->GetWorld() != nullptr &&
        m_region->GetWorld()->GetRegion(m_region->GetWorldIndex()) == m_region)
        m_region->UpdateBoundingBox();
    Vec3 const cell = m_grid->GetCellSize();
    int const newHeight = m_grid->GetHeightInCells();
    // Only growth lifts the entities; a lower grid leaves them where they are. From 4 to 7 cells
    // of height 0.75 the ground gains 2.25, and the entities rise by 2.
    if (RegistryCast<GridRegion>(m_grid.get()) != nullptr && newHeight > oldHeight) {
        // Whole units, as the editor has always moved them.
        float const rise = static_cast<float>(static_cast<int>(static_cast<float>(newHeight - oldHeight) * cell.y));
        World* world = m_region != nullptr ? m_region->GetWorld() : nullptr;
        mem::vector<Entity*> entities;
        GetEntities(entities, ENTITY_LIST_ALL);
        for (Entity* entity : entities) {
            WorldCoords coords = entity->GetCoords();
            coords.Translate(Vec3(0.0f, rise, 0.0f));
            if (world != nullptr)
                world->SetCoords(entity, coords);
        }
    }
    m_sectorLayers.Destroy();
    m_sectorLayers.Initialize(static_cast<int>(static_cast<unsigned>(static_cast<float>(sizeX) * cell.x)),
                              static_cast<int>(static_cast<unsigned>(static_cast<float>(sizeZ) * cell.z)));
}

bool Level::LoadGrid(uint32_t kind, BinaryReader& ground)
{
    std::unique_ptr<GridRegion> grid;
    if (kind == kGridKind)
        grid = std::make_unique<GridRegion>(m_region);
    else if (kind == kRandomGridKind)
        grid = std::make_unique<GridRegionRandom>(m_region);
    else
        return false;
    // A grid whose data is refused stays, empty, as the level's ground.
    grid->Load(ground);
    m_terrain.reset();
    m_grid = std::move(grid);
    return true;
}

// Returns false with nothing written when the level has no grid of this class.
bool Level::SaveGrid(BinaryWriter& writer) const
{
    auto* grid = RegistryCast<GridRegion>(m_grid.get());
    if (grid == nullptr)
        return false;
    writer.WriteUInt32(grid->IsRandom() ? kRandomGridKind : kGridKind);
    grid->Save(writer);
    return true;
}

} // namespace GAME
