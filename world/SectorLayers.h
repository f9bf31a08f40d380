#pragma once

#include "core/Containers.h"
#include "core/UniqueId.h"

#include <cstdint>
#include <memory>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class GraphicsPrimitiveDrawer;
class GridBase;
class TerrainBase;

// Which sector data record of each kind holds where in a level: per kind a
// byte grid over the level's ground, one cell per unit square of the
// region's frame, and a table from cell values to record identifiers (value
// 0 stands for none). The environment asks what holds under the viewer
// (GetTargetId); the editor paints the grids. Kept in the level file as one
// block. Loaded on the level-loading thread while its level is built; used
// on the main thread afterwards.
class SectorLayers
{
public:
    static constexpr unsigned kNumKinds = 14;
    static constexpr uint32_t kVersion = 1;

    struct MappingEntry
    {
        uint8_t value = 0;
        UniqueId id;
    };

    SectorLayers();
    virtual ~SectorLayers();
    SectorLayers(SectorLayers const&) = delete;
    SectorLayers& operator=(SectorLayers const&) = delete;

    // Allocates the 14 grids at that size, every cell 0; the tables stay.
    // A negative size counts as 0; a size that cannot be allocated leaves
    // the layers without grids (logged).
    void Initialize(int width, int height);
    // Frees the grids; width and height become 0, the tables stay.
    void Destroy();
    bool IsInitialized() const;
    // The overlay's height and region sources.
    void SetHeightCallbacks(TerrainBase* terrain, GridBase* grid);
    unsigned GetWidth() const { return m_width; }
    unsigned GetHeight() const { return m_height; }

    // The record identifier of the cell at the position, clamped into the
    // grid; all zero when the value is unmapped, the grid has no cells or the
    // kind is out of range.
    UniqueId GetTargetId(int kind, int x, int z) const;
    // The identifier mapped to the value; a shared all-zero one when none is.
    UniqueId const& GetUniqueIdForValue(unsigned kind, unsigned char value) const;
    // Chooses what Fill and Edit paint: the kind, and the value mapped to the
    // identifier (a new value, the smallest free from 1 to 255, is mapped
    // when it has none; 0 when all are taken). Returns the value; 0 and
    // nothing changed for a kind out of range.
    unsigned char PrimeForEdit(int kind, UniqueId const& id);
    // Every cell of the edit kind takes the edit value.
    void Fill();
    // The cell takes the edit value (`set`) or 0; nothing outside the grid.
    void Edit(int x, int z, bool set);
    // The value of one cell; 0 outside the grid or for a kind out of range.
    unsigned char GetCellValue(unsigned kind, int x, int z) const;
    unsigned GetNumMappings(unsigned kind) const;
    MappingEntry const& GetMapping(unsigned kind, unsigned index) const { return m_mappings[kind][index]; }
    // Drops every table entry whose record the engine's sector data no longer
    // holds, clearing the cells that held its value.
    void ValidateMapping();

    // The block of the level file. Load refuses (false, the layers as they
    // were) a version other than 1, more than 14 kinds, a block that ends
    // early, a block with no kinds that claims cells, and a size other than
    // that of grids already allocated.
    bool Load(BinaryReader& reader);
    void Save(BinaryWriter& writer) const;

    // The editor's overlay of the sector data manager's current layer: each
    // mapped record's cells as a checker of 5 x 5-cell squares in its two
    // colours just above the ground, with white lines where records meet.
    // Main thread.
    void Render(GraphicsPrimitiveDrawer& drawer) const;

private:
    using Grid = std::unique_ptr<uint8_t[]>;

    float GroundHeight(int x, int z) const;

    int m_editKind = 0;
    uint8_t m_editValue = 0;
    TerrainBase* m_terrain = nullptr;
    GridBase* m_grid = nullptr;
    mem::vector<mem::vector<MappingEntry>> m_mappings;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    Grid m_grids[kNumKinds];
};

} // namespace GAME
