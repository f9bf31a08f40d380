#pragma once

#include "core/Vec2.h"
#include "core/Vec3.h"
#include "environment/WaterObject.h"
#include "physics/IPhysics2.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

class PhysicsObject2;
class RenderVertexBuffer;
class WaterBlockBase;
struct Ray;

// A flat water surface at one height, painted onto the water's grid of
// square blocks: only blocks that show water exist, each a WaterBlockBase in
// the water's Space (dynamic in editor mode, static otherwise). Loads and
// saves its block, paints with the editor's brush, mirrors, answers ray and
// point queries and gives the physics one static compound body of flat
// boxes. Made and loaded on the level-loading thread, its physics queued
// there; everything else on the main thread.
class WaterLayer final : public WaterObject, public IPhysics2
{
public:
    // Bytes of one stored block entry: u32 index and 100 opacity bytes.
    static constexpr unsigned kBlockEntryBytes = 104;

    WaterLayer(unsigned index, unsigned blocksAcross, unsigned blocksDown, float blockSize, Space<WaterElement>* space,
               RenderDevice* device, Water* water);
    ~WaterLayer() override;

    // Empties the grid and takes the type registered under `typeName`;
    // false (logged) when there is none, the layer then stays without type.
    bool Initialize(std::string const& typeName, float height, Vec2 const& size);

    // WaterObject.
    void Update() override;
    // False for an unknown type or a block cut short (logged); entries whose
    // index lies outside the grid are skipped.
    bool Load(BinaryReader& reader, unsigned version) override;
    void Save(BinaryWriter& writer) const override;
    // Mirror within the layer's own grid; the coordinate is not used.
    void MirrorX(float x) override;
    void MirrorZ(float z) override;
    void MirrorXZ() override;

    // The editor's brush: only in editor mode. Adding sets the opacity of the
    // vertices within `radius` of `centre` (in x and z) to 255 where the
    // block's ground reaches down to the water, else erases them.
    void EditorUpdateArea(Vec3 const& centre, float radius, bool add);
    void ConstructBlockGeometry();
    void DestroyBlockGeometry();
    // Drops the blocks that show no water.
    void Cleanup();
    // Distance along the ray to the water inside the layer, below `maxDistance`;
    // +infinity otherwise.
    float RayIntersection(Ray const& ray, float maxDistance) const;
    // The type's flow; left as it was without a type.
    void CalcSurfaceVelocity(Vec3& velocity) const;
    // Whether the point's x and z lie on water of the layer.
    bool IsPointInLayer(Vec3 const& point) const;
    void CreatePhysics();
    void DestroyPhysics();

    // IPhysics2.
    bool PhysicsSetup(PhysicsSystem2* system) override;
    bool PhysicsTest(PhysicsSystem2*, PhysicsObject2*) override { return true; }
    // Bodies that touch water are told of it but not pushed.
    bool PhysicsResponse(PhysicsSystem2*, PhysicsObject2*) override { return false; }
    PhysicsSurface PhysicsGetSurfaceType(int) override { return PHYSICS_SURFACE_WATER; }

    float GetHeight() const { return m_height; }
    unsigned GetNumBlocks() const { return m_numBlocks; }
    unsigned GetNumBlocksAcross() const { return m_blocksAcross; }
    unsigned GetNumBlocksDown() const { return m_blocksDown; }
    float GetBlockSize() const { return m_blockSize; }
    Vec2 const& GetSize() const { return m_size; }
    // A layer holds no buffer of its own.
    RenderVertexBuffer* GetVertexBuffer() const { return nullptr; }
    PhysicsObject2* GetPhysicsObject() const { return m_physicsObject; }
    // Null outside the grid or without water there.
    WaterBlockBase* GetBlockAt(unsigned column, unsigned row) const { return GetBlock(column, row); }

private:
    WaterBlockBase* GetBlock(unsigned column, unsigned row) const;
    WaterBlockBase* AddBlock(unsigned column, unsigned row);
    void RemoveBlock(unsigned column, unsigned row);
    bool TestBlockArea(unsigned column, unsigned row) const;
    void CalculateBlockBounds(unsigned column, unsigned row);
    void DestroyBlocks();
    // The map is W x H bytes, W and H the size truncated, rows along z.
    void ConstructFromMap(std::vector<uint8_t> const& map);
    void SaveToMap(std::vector<uint8_t>& map) const;
    void UpdateReflectionPlane();
    unsigned GetMapWidth() const;
    unsigned GetMapHeight() const;

    unsigned m_blocksAcross;
    unsigned m_blocksDown;
    float m_blockSize;
    float m_height = 0.0f;
    Vec2 m_size;
    // Row-major (rows along z); null where there is no water.
    std::vector<WaterBlockBase*> m_blocks;
    unsigned m_numBlocks = 0;
    PhysicsObject2* m_physicsObject = nullptr;
};

} // namespace GAME
