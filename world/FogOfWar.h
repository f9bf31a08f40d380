#pragma once

#include "core/Containers.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace GAME {

class RenderTexture;
struct Vec3;

// The explored area of one region: a byte grid over its ground plane (x and
// z), one cell per 8 x 8 world units, 255 unexplored and 0 explored, with a
// one-channel device texture the host's map draws. Column c covers world x
// in [8 (c - 1), 8 c), row r world z likewise, so column and row 0 are a
// border below 0; the first stored row is the highest z. Main thread; a
// region guards creating and storing its grid with its fog lock.
class FogOfWar
{
public:
    static constexpr float kScale = 0.125f;
    static constexpr float kInvScale = 8.0f;
    static constexpr float kVisibleRange = 30.0f;
    // Stored grids larger than this are damage: no region is that wide.
    static constexpr uint32_t kMaxCells = 0x1000000;

    FogOfWar() = default;
    virtual ~FogOfWar();
    FogOfWar(FogOfWar const&) = delete;
    FogOfWar& operator=(FogOfWar const&) = delete;

    // A fresh, fully fogged grid over extents in world units; true when its
    // texture was made (the grid works without one).
    bool Initialize(int xExtent, int yExtent);
    void Destroy();
    // Whether the point (region coordinates) is still hidden: a cell above
    // 150. Outside the grid, or without cells, false.
    bool IsInFog(Vec3 const& position) const;
    // Clears a disc of about 15 units around the point, fading to the rim
    // at 30. The int is not used.
    void AddVisibility(Vec3 const& position, int unused);
    void UpdateTexture();
    void SetDirty() { m_dirty = true; }
    bool IsDirty() const { return m_dirty; }
    uint8_t const* GetData() const { return m_cells.empty() ? nullptr : m_cells.data(); }
    uint8_t* GetData() { return m_cells.empty() ? nullptr : m_cells.data(); }
    RenderTexture* GetTexture() const { return m_texture; }
    int GetXSize() const { return m_xSize; }
    int GetYSize() const { return m_ySize; }
    // Equal sizes; the cells are not compared.
    bool operator==(FogOfWar const& other) const { return m_xSize == other.m_xSize && m_ySize == other.m_ySize; }

    // The compact stored form: sizes, cell count, then a mode (0 raw cells
    // follow, 1 all 255, 2 all 0) when there are cells.
    void BuildStoredForm(mem::vector<uint8_t>& out) const;
    // Stores the compact form in the engine world's manager under the name.
    void Write(std::string const& name) const;
    // Replaces the grid from a stored form. False, with the grid left empty,
    // for a form shorter than its header, a cell count other than the
    // product of the sizes or one above kMaxCells.
    bool Read(uint8_t const* bytes, uint32_t length);

    void PreDeviceReset();
    void PostDeviceReset();

    // Cell (column, row) of the grid, -1 outside it.
    int CellIndex(int column, int row) const;

private:
    bool CreateTexture();

    RenderTexture* m_texture = nullptr;
    mem::vector<uint8_t> m_cells;
    int m_xSize = 0;
    int m_ySize = 0;
    bool m_dirty = false;
};

// Stamps a position (region coordinates) into a region's fog of war and its
// current-visibility grid at once; grids of different sizes are each stamped
// with FogOfWar::AddVisibility. The int is not used.
void AddFogVisibility(FogOfWar* fog, FogOfWar* visibility, Vec3 const& position, int unused);

// The stored grids of every region by name, so that exploration outlives the
// regions' levels and, through a "FOWX" file, the session. Main thread; the
// file is written on the save manager's thread from a copy.
class FOWManager
{
public:
    static constexpr char kMagic[4] = {'F', 'O', 'W', 'X'};
    static constexpr uint32_t kVersion = 1;
    // The longest uncompressed stream Read accepts: far beyond the grids of
    // any world, and short of what a hostile length could make it allocate.
    static constexpr uint32_t kMaxStreamLength = 0x10000000;

    FOWManager() = default;
    ~FOWManager();
    // The stored grids have one owner.
    FOWManager(FOWManager const&) = delete;
    FOWManager& operator=(FOWManager const&) = delete;

    void Store(std::string const& name, uint8_t const* bytes, uint32_t length);
    bool Retrieve(std::string const& name, FogOfWar& fog) const;
    // Hands the file to the save manager, then clears the dirty mark.
    void Write(std::string const& fileName, bool toCloud);
    // Adds the file's grids; a name held already keeps its grid. A damaged
    // file adds nothing at all.
    void Read(std::string const& fileName, bool fromCloud);
    void Reset();
    bool IsDirty() const { return m_dirty; }

    // The file's bytes: the stream's length, then the stream as one LZ4
    // block.
    void BuildFile(mem::vector<uint8_t>& out) const;
    // The uncompressed stream alone.
    void BuildStream(mem::vector<uint8_t>& out) const;
    // Adds the grids of a file's bytes; false (nothing added) when they are
    // damaged.
    bool ReadFile(uint8_t const* bytes, uint32_t length);

    int GetNumGrids() const { return static_cast<int>(m_grids.size()); }
    // Null when no grid has the name.
    mem::vector<uint8_t> const* GetStored(std::string const& name) const;

private:
    std::unordered_map<std::string, mem::vector<uint8_t>> m_grids;
    uint32_t m_storedBytes = 0;
    bool m_dirty = false;
    // BuildFile's scratch: the stream and its compressed block.
    mutable mem::vector<uint8_t> m_stream;
    mutable mem::vector<uint8_t> m_packed;
};

} // namespace GAME
