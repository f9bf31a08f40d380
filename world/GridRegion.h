#pragma once

#include "core/ABBox.h"
#include "core/Containers.h"
#include "core/Coords.h"
#include "core/RegionId.h"
#include "core/UniqueId.h"
#include "world/Array3D.h"
#include "world/GridBase.h"
#include "world/Space.h"

#include <cstdint>
#include <memory>
#include <string>

namespace GAME {

class GraphicsMeshInstance;
class GridSystem;
class Portal;
class WorldVec3;

// The ground of a level built from modular pieces: a lattice of cells, x
// across, y the floor and z in depth, each showing a wall piece chosen from
// the walls marked around it or a placed feature mesh, both from its piece
// set (a GridSystem record). Pieces whose mesh carries a portal open region
// portals. Walls between a viewer and a target can be faded. Built on the
// level-loading thread under its region's lock, then used on the main
// thread; it has no lock of its own.
class GridRegion : public GridBase
{
    RTTI_DECLARE_CLASS(GridRegion)

public:
    static constexpr int cellsPerChunk = 4;
    // What a file may ask for: every axis and the cell count are capped, so
    // that a hostile size cannot make the grid allocate without bound.
    static constexpr int kMaxCellsPerAxis = 4096;
    static constexpr int64_t kMaxCells = int64_t(1) << 20;

    struct Cell
    {
        GraphicsMeshInstance* meshInstance = nullptr;
        int rotation = 0;
        Portal* portal = nullptr;
        SpaceLink<Cell> spaceLink;
        ABBox box;
        int variation = 0;

        SpaceLink<Cell>& GetSpaceLink() { return spaceLink; }
        ABBox GetSpaceBox() const { return box; }
        bool GetSpaceAltBox(ABBox&) const { return false; }
    };

    struct FeatureCell
    {
        int8_t feature = 0;
        int8_t rotation = 0;
    };

    struct PortalLink
    {
        UniqueId portalId;
        UniqueId connectedPortalId;
        RegionId connectedRegionId;
        int x = 0;
        int y = 0;
        int z = 0;
    };

    static constexpr char const* kDefaultSystem = "records/default/defaultgridsystem.dbr";

    // An empty grid without region or piece set.
    GridRegion();
    // An empty grid of the region with the default piece set.
    explicit GridRegion(Region* region);
    ~GridRegion() override;

    bool Load(BinaryReader& reader) override;
    void Save(BinaryWriter& writer) override;
    void AddToScene(GraphicsScene& scene, Frustum const& frustum, Frustum const* second) override;
    float GetWidth() const override;
    float GetHeight() const override;
    float GetDepth() const override;
    int GetWidthInCells() const override { return m_sizeX; }
    int GetHeightInCells() const override { return m_sizeY; }
    int GetDepthInCells() const override { return m_sizeZ; }
    Vec3 GetCellSize() const override;
    void PreLoadFrustums(Frustum const* frustums, int count) override;
    void PostLoad() override;
    void Update(Frustum const* frustums, int count, int milliseconds) override;
    void Resize(int cellsX, int cellsY, int cellsZ) override;
    void GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface surface, float maxDistance) override;
    virtual bool IsRandom() const { return false; }

    // Replaces the piece set and rebuilds every cell.
    void SetSystem(std::string const& recordName);
    GridSystem* GetSystem() const { return m_system; }
    std::string const& GetSystemFileName() const { return m_systemFileName; }

    // A quarter turn of the whole grid.
    void Rotate();

    // Marks: lattice points (2X + 1) x Y x (2Z + 1). The reader gives 0 and
    // the writer ignores a point outside the lattice.
    int8_t GetLatticeValue(int i, int y, int k) const;
    void SetLatticeValue(int i, int y, int k, int8_t value);
    // Cell accessors: a cell outside the grid reads as empty and is not
    // written.
    int8_t GetCellFloor(int x, int y, int z) const;
    void SetCellFloor(int x, int y, int z, int8_t value);
    int GetCellVariation(int x, int y, int z) const;
    void SetCellVariation(int x, int y, int z, int variation);
    void ChangeCellVariation(int x, int y, int z);
    FeatureCell GetCellFeature(int x, int y, int z) const;
    // Coordinates above the grid are lowered onto its far cells.
    void SetCellFeature(int x, int y, int z, int feature, int rotation);
    bool CellContainsFeature(int x, int y, int z) const;
    // Null outside the grid.
    Cell const* GetCell(int x, int y, int z) const;
    Vec3 GetCellCenter(int x, int y, int z) const;
    Coords GetCellCoords(int x, int y, int z, int rotation) const;
    void SetHighestVisibleFloor(int floor) { m_highestVisibleFloor = floor; }
    int GetHighestVisibleFloor() const { return m_highestVisibleFloor; }
    float GetGroundHeight(float, float) const { return 0.0f; }
    float GetMinWallOpacity() const { return m_minWallOpacity; }
    // Every cell mesh whose cell box overlaps the box (region space).
    void GetCellMeshesInBox(ABBox const& box, mem::vector<GraphicsMeshInstance const*>& out) const;
    Array3D<int8_t> const& GetLattice() const { return m_lattice; }
    int GetNumPortalLinks() const { return static_cast<int>(m_portalLinks.size()); }
    PortalLink const& GetPortalLink(int index) const { return m_portalLinks[static_cast<size_t>(index)]; }

    // Transparency: the opacity of every lattice point, 1 when opaque.
    void UpdateTransparency(WorldVec3 const& viewer, WorldVec3 const& target, float timeStep);
    void UpdateTransparency(Frustum const& frustum);
    void ClearTransparency();
    // 1 outside the lattice.
    float GetTransparency(int i, int y, int k) const;
    void SpreadTransparency(Vec3 const& viewer, Vec3 const& target, int i, int y, int k, float amount);

    void RenderLattice();
    void RenderLattice(int i, int y, int k);

protected:
    void BuildCellSpace();
    void DestroyCell(int x, int y, int z);
    void DestroyCells();
    void UpdateCell(int x, int y, int z);
    void UpdateAllCells();
    // Reads one lattice block; `withVariations` for version 3.
    void ReadLatticeChunk(BinaryReader& reader, bool withVariations);
    void ReadPortalLinks(BinaryReader& reader);
    void GetMeshesInFrustum(mem::vector<GraphicsMeshInstance*>& out, Frustum const* frustums, int count);
    // Stores a floor mark without rebuilding the cell.
    void PutCellFloor(int x, int y, int z, int8_t value);
    void ClearPortalLinks() { m_portalLinks.clear(); }

private:
    void RenderLatticePoint(int i, int y, int k);
    int8_t Mark(int i, int y, int k) const { return GetLatticeValue(i, y, k); }

    std::unique_ptr<Space<Cell>> m_cellSpace;
    std::string m_systemFileName;
    GridSystem* m_system = nullptr;
    int m_sizeX = 0;
    int m_sizeY = 0;
    int m_sizeZ = 0;
    Array3D<Cell*> m_cells;
    Array3D<int8_t> m_lattice;
    Array3D<FeatureCell> m_features;
    Array3D<float> m_transparency;
    Array3D<uint8_t> m_visited;
    int m_highestVisibleFloor = 0;
    float m_minWallOpacity = 0.0f;
    mem::vector<PortalLink> m_portalLinks;
    mem::vector<GraphicsMeshInstance*> m_scratch;
};

} // namespace GAME
