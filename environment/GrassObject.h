#pragma once

#include "core/Containers.h"
#include "core/Vec3.h"

#include <cstdint>
#include <vector>

namespace GAME {

class RenderDynamicVertexBuffer;
class TerrainBase;
class TerrainPatch;

// The grass of one terrain block: per texture layer of the block, the blades
// (or clutter meshes) built on a lattice over it, drawn by the terrain
// renderer. Blocks start without grass; the renderer builds it when a block
// first shows. Main thread only.
class GrassObject
{
public:
    static constexpr int kGrassDisabled = 1000000;
    static constexpr int kGrassNotReady = -1;
    static constexpr float kGrassHighQualitySpacing = 0.58f;
    static constexpr float kGrassLowQualitySpacing = 1.16f;
    static constexpr float kGrassLowQualityMinHeight = 1.65f;
    static constexpr int kGrassMovementPeriod = 5000;

    // The device buffers of one layer's grass: 32 bytes a vertex (position,
    // normal, texture coordinates) and 8 bytes a vertex of offsets. The
    // terrain keeps released ones in a cache keyed by the last two values.
    struct GrassGeometry
    {
        RenderDynamicVertexBuffer* vertexBuffer = nullptr;
        RenderDynamicVertexBuffer* offsetBuffer = nullptr;
        int verticesPerBlade = 0;
        int facesPerBlade = 0;
    };

    // One layer's grass of the block.
    struct GrassBlock
    {
        int bladeCount = 0;
        int bladeCapacity = 0;
        // The offset-field cell of every vertex.
        std::vector<int> vertexCells;
        GrassGeometry geometry;
    };

    GrassObject() = default;
    GrassObject(GrassObject const&) = delete;
    GrassObject& operator=(GrassObject const&) = delete;

    // Builds the grass of the layers for the terrain's current quality.
    virtual void CreateGrass(TerrainBase* terrain, mem::vector<unsigned> const& layers, int blockX, int blockZ,
                             int samplesX, int samplesZ, TerrainPatch* patch);
    // Gives the geometry back to the terrain's cache, then forgets the grass.
    virtual void DestroyGrass(TerrainBase* terrain);
    // Forgets the grass without a terrain to give its geometry to.
    virtual void DestroyGrass();
    // Advances the springs that bend the blades.
    virtual void UpdateOffsetField(int elapsedMs);
    virtual ~GrassObject();
    virtual void AddWind(Vec3 const& position, Vec3 const& direction, float radius, float strength, bool fallOff,
                         int blockX, int blockZ, int samplesX, int samplesZ);
    virtual void AddDisturbance(Vec3 const& position, Vec3 const& direction, float radius, float strength, bool fallOff,
                                int blockX, int blockZ, int samplesX, int samplesZ);
    virtual void AddDisturbance(float x, float y, float z, float radius, float strength, bool fallOff, int blockX,
                                int blockZ, int samplesX, int samplesZ);

    // The quality the grass was built for, kGrassNotReady without grass.
    int GetQuality() const { return m_quality; }
    bool HasGrass() const { return m_quality != kGrassNotReady; }
    size_t GetNumGrassBlocks() const { return m_grassBlocks.size(); }
    // Null for an index out of range.
    GrassBlock* GetGrassBlock(size_t index) { return index < m_grassBlocks.size() ? &m_grassBlocks[index] : nullptr; }
    int GetMovementTimer() const { return m_movementTimer; }

private:
    // A push bends the grass for a while.
    void Push();

    int m_cellCount = 0;
    mem::vector<GrassBlock> m_grassBlocks;
    mem::vector<int> m_variationGrid;
    int m_activeExtent[4] = {kGrassDisabled, 0, kGrassDisabled, 0};
    int m_quality = kGrassNotReady;
    int m_movementTimer = 0;
};

} // namespace GAME
