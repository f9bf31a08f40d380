#pragma once

#include "core/ABBox.h"
#include "core/Containers.h"
#include "core/Coords.h"
#include "core/CriticalSection.h"
#include "core/IntVec3.h"
#include "core/OBBox.h"
#include "core/Vec3.h"

#include <cstdint>
#include <map>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class Entity;
class Region;

// A polygon given by its corners; only their x and z count.
using SimplePolygon = mem::vector<Vec3>;

// A face of the path data kept per owner: its outline.
struct PathFace
{
    SimplePolygon polygon;
};

// The pathing grid of a region. For a terrain region a 2-D grid of cells
// (x, z) with an impassable flag, an invisible flag and a height; for a grid
// region a 3-D block of cells (x, y, z), each with a placement and its
// collision triangles. It also carries the opaque token, path and collision
// buffers that the level file keeps and the host interprets, oriented boxes
// and path faces by owner id, the region offset and a bounding box.
//
// The level reads it from its level file (Load), the editor writes it
// (Save), the terrain takes a copy. Every operation except the mirrors,
// GetImpassableBuffer and the path-face insert and removal holds the
// object's lock; callers that need several operations to agree bracket them
// with Lock and Unlock. Any thread.
class ImpassableData
{
public:
    static constexpr uint32_t kVersion = 116;
    static constexpr int kNumBuffers = 3;
    static constexpr int kNoHeight = -9999999;

    // A triangle in its cell's own frame.
    struct PassableFace
    {
        Vec3 corners[3];
    };

    ImpassableData() = default;
    ~ImpassableData();
    ImpassableData(ImpassableData const&) = delete;
    ImpassableData& operator=(ImpassableData const&) = delete;

    // ---- Construction and storage ----
    // Frees the cell arrays and every buffer; the sizes stay.
    void Clear();
    // Empties the boxes and path faces.
    void CleanForLoad();
    // The grid record of a level file. False, the grid left empty, for a
    // version other than 116, a record that ends early, or an impassable
    // count other than 0 or sizeX x sizeZ (counted in 64 bits).
    bool Load(BinaryReader& reader);
    void Save(BinaryWriter& writer) const;
    bool HasBeenLoadedOrPrimed() const;
    // Sizes (x, z); creates each 2-D array that is missing (passable,
    // visible, no height). An array of another cell count is made anew.
    void PrimeForTerrain(int x, int z);
    // Only when there are no cell faces yet: sizes (x, y, z), one placement
    // and an empty face list per cell.
    void PrimeForGrid(int x, int y, int z);

    int GetSizeX() const;
    int GetSizeY() const;
    int GetSizeZ() const;

    // ---- 2-D cells; out-of-range cells are ignored ----
    // Invalidates.
    void SetImpassable(int x, int z, bool impassable);
    // True outside the grid or without one.
    bool GetImpassable(int x, int z) const;
    void SetInvisible(int x, int z, bool invisible);
    // False outside the grid or without one.
    bool GetInvisible(int x, int z) const;
    // x and z are clamped into the grid.
    void SetHeight(int x, int z, int height);
    // Clamped like SetHeight; kNoHeight without heights.
    int GetHeight(int x, int z) const;
    // The impassable bytes (sizeX x sizeZ, row z after row z), or null.
    uint8_t const* GetImpassableBuffer() const;

    // ---- 3-D cells ----
    // Invalidates.
    void SetPhysicsOffsetToWorldCoords(int x, int y, int z, Coords const& coords);
    // Invalidates.
    void ClearCell(int x, int y, int z);
    // Invalidates; the cell's faces become a copy of `faces`.
    void SetPhysicsFaceData(int x, int y, int z, mem::vector<PassableFace> const& faces);
    // Appends the cell's faces placed by the cell's Coords.
    void GetPhysicsFaceData(int x, int y, int z, mem::vector<PassableFace>& faces) const;
    // Appends the placed faces of every cell (x outer, then y, then z) whose
    // placement origin lies within the box's half extents plus 72 of its
    // centre on every axis.
    void GetCellMeshesInBox(ABBox const& box, mem::vector<PassableFace>& faces) const;

    // ---- Boxes and path faces ----
    void AddBox(int id, OBBox const& box, bool flag);
    void AddEntity(Entity* entity, bool flag);
    // Removes the boxes and path faces of the entity's object id.
    void RemoveEntity(Entity* entity);
    // Appends every box overlapping the query box raised and lowered by 500.
    void GetOverlappingBoxes(mem::vector<OBBox>& boxes, ABBox const& box) const;
    // Appends every path face (the box is not consulted).
    void GetOverlappingPathFaces(mem::vector<PathFace>& faces, ABBox const& box) const;
    // Moves every box, then invalidates; only when some component of the
    // shift is above 0.
    void ShiftBoxes(Vec3 const& shift);
    void DebugRenderBoxes() const {}
    size_t GetNumBoxes() const;

    // ---- Buffers (index 0 to 2; others are ignored or read empty) ----
    void SetTokBuffer(void const* data, int length);
    mem::vector<uint8_t> GetTokBuffer() const;
    int GetTokBufferLength() const;
    void SetPathBuffer(int index, void const* data, int length);
    mem::vector<uint8_t> GetPathBuffer(int index) const;
    int GetPathBufferLength(int index) const;
    void SetCollisionBuffer(int index, void const* data, int length);
    mem::vector<uint8_t> GetCollisionBuffer(int index) const;
    int GetCollisionBufferLength(int index) const;

    // ---- State ----
    void Lock() const { m_lock.Enter(); }
    void Unlock() const { m_lock.Exit(); }
    void Validate();
    void Invalidate();
    bool GetIsValid() const;
    void EnableInvalidate();
    void DisableInvalidate();
    void SetRegion(Region* region);
    void SetRegionHint(int hint);
    int GetRegionHint() const;
    void SetOffset(IntVec3 const& offset);
    IntVec3 GetOffset() const;
    void SetBoundingBox(ABBox const& box);
    ABBox GetBoundingBox() const;
    // The region's box becomes its level's box, when there is a region with
    // a level.
    void RecalculateRegionBox();

    // Each applied to the impassable, invisible and height arrays. No lock.
    void MirrorX();
    void MirrorZ();
    // Transposes: the cell (x, z) moves to (z, x) and sizeX and sizeZ swap,
    // so that a grid that is not square stays whole.
    void MirrorXZ();

private:
    void InvalidateLocked();
    bool Inside2D(int x, int z) const { return x >= 0 && z >= 0 && x < m_sizeX && z < m_sizeZ; }
    // The element of a 3-D cell, or -1 outside the grid or the arrays.
    long long CellIndex3D(int x, int y, int z) const;
    void AppendPlacedFaces(size_t cell, mem::vector<PassableFace>& faces) const;
    void AddPathFace(int id, PathFace const& face);
    void RemoveIDBoxes(int id);
    void RemoveIDFaces(int id);
    static bool PolygonIsInsideBox(SimplePolygon const& polygon, ABBox const& box);
    template <class T> void Mirror(mem::vector<T>& cells, int toX, int toZ, bool transpose);

    mutable CriticalSection m_lock;
    bool m_invalidateEnabled = true;
    Region* m_region = nullptr;
    int m_regionHint = -1;
    int m_sizeX = 0;
    int m_sizeY = 0;
    int m_sizeZ = 0;
    bool m_valid = true;
    // 3-D cells: a face list and a placement per cell; empty until primed.
    mem::vector<mem::vector<PassableFace>> m_cellFaces;
    mem::vector<Coords> m_cellCoords;
    bool m_hasCellFaces = false;
    std::multimap<int, OBBox> m_boxes;
    std::multimap<int, PathFace> m_pathFaces;
    // 2-D cells, row z after row z; empty when absent.
    mem::vector<int> m_heights;
    mem::vector<uint8_t> m_impassable;
    mem::vector<uint8_t> m_invisible;
    mem::vector<uint8_t> m_paths[kNumBuffers];
    mem::vector<uint8_t> m_collisions[kNumBuffers];
    mem::vector<uint8_t> m_token;
    IntVec3 m_offset;
    bool m_loadedOrPrimed = false;
    ABBox m_boundingBox{Vec3(0.0f, 0.0f, 0.0f), Vec3(1.0f, 1.0f, 1.0f)};
};

} // namespace GAME
