#pragma once

#include "core/Containers.h"
#include "core/Vec3.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace GAME {

class RenderDynamicVertexBuffer;
class TerrainBase;
class TerrainPatch;
class TerrainType;

// The grass of one terrain block: per texture layer of the block, the blades
// (or clutter meshes) built on a lattice over it, drawn by the terrain
// renderer, and a field of springs over the block that wind and disturbances
// push and that bends every blade. Blocks start without grass; the renderer
// builds it when a block first shows. Main thread only.
class GrassObject
{
public:
    static constexpr int kGrassDisabled = 1000000;
    static constexpr int kGrassNotReady = -1;
    static constexpr float kGrassHighQualitySpacing = 0.58f;
    static constexpr float kGrassLowQualitySpacing = 1.16f;
    static constexpr float kGrassLowQualityMinHeight = 1.65f;
    static constexpr int kGrassMovementPeriod = 5000;

    // Blades a terrain block's layer holds at most.
    static constexpr int kBlockBladeCapacity = 350;
    // Blades a patch's layer holds at most: the quads of the canvas's index
    // buffer.
    static constexpr int kPatchBladeCapacity = 3000;
    // Vertices that 16-bit indices address.
    static constexpr unsigned kIndexRange = 65536;
    // Bytes of a vertex in the two buffers.
    static constexpr unsigned kVertexSize = 32;
    static constexpr unsigned kOffsetSize = 8;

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
        // The offset-field cell of every vertex written.
        std::vector<int> vertexCells;
        GrassGeometry geometry;
    };

    // One cell of the spring field. The wind hold is the time, in seconds,
    // during which the wind velocity is kept as the last gust left it.
    struct OffsetCell
    {
        float disturbanceOffset[2] = {0, 0};
        float disturbanceVelocity[2] = {0, 0};
        float windOffset[2] = {0, 0};
        float windVelocity[2] = {0, 0};
        float windHold = 0;
    };

    GrassObject() = default;
    GrassObject(GrassObject const&) = delete;
    GrassObject& operator=(GrassObject const&) = delete;

    // ---- The virtual interface, in its fixed order ----
private:
    virtual void CreateGrassBuffers(TerrainBase* terrain, mem::vector<unsigned> const& layers, int blockX, int blockZ,
                                    int samplesX, int samplesZ, TerrainPatch* patch);

public:
    // Builds the grass of the layers for the terrain's current quality;
    // nothing while grass exists.
    virtual void CreateGrass(TerrainBase* terrain, mem::vector<unsigned> const& layers, int blockX, int blockZ,
                             int samplesX, int samplesZ, TerrainPatch* patch);
    // Gives the geometry back to the terrain's cache, then forgets the grass;
    // the field keeps its extent and timer.
    virtual void DestroyGrass(TerrainBase* terrain);
    // Destroys the buffers on the render device and forgets the grass.
    virtual void DestroyGrass();
    // Fills the buffers of every layer that has them.
    virtual void SetupGrassGeometry(TerrainBase* terrain, mem::vector<unsigned> const& layers, int blockX, int blockZ,
                                    int samplesX, int samplesZ, TerrainPatch* patch);
    // Writes the offsets and moves the springs while the field moves. The
    // last argument is not used.
    virtual void UpdateOffsetField(TerrainBase* terrain, mem::vector<unsigned> const& layers, int elapsedMs,
                                   int samplesX, int unused);
    virtual ~GrassObject();
    // Pushes in the terrain's coordinates; the block rectangle comes first.
    virtual void AddWind(int blockX, int blockZ, int samplesX, int samplesZ, Vec3 const& position,
                         Vec3 const& direction, float radius, float strength, bool fallOff);
    virtual void AddDisturbance(int blockX, int blockZ, int samplesX, int samplesZ, Vec3 const& position,
                                Vec3 const& direction, float radius, float strength, bool fallOff);
    // Radial: away from the position.
    virtual void AddDisturbance(int blockX, int blockZ, int samplesX, int samplesZ, Vec3 const& position, float radius,
                                float strength, bool fallOff);

    // ---- Non-virtual ----
    // Null for an index out of range.
    GrassBlock* GetGrassBlockByIndex(int index)
    {
        return index >= 0 && static_cast<size_t>(index) < m_grassBlocks.size() ? &m_grassBlocks[index] : nullptr;
    }
    GrassBlock const* GetGrassBlockByIndex(int index) const
    {
        return index >= 0 && static_cast<size_t>(index) < m_grassBlocks.size() ? &m_grassBlocks[index] : nullptr;
    }
    // The quality the grass was built for, kGrassNotReady without grass.
    int GetQuality() const { return m_quality; }
    bool HasGrass() const { return m_quality != kGrassNotReady; }
    size_t GetNumGrassBlocks() const { return m_grassBlocks.size(); }
    int GetMovementTimer() const { return m_movementTimer; }
    int GetNumOffsetCells() const { return m_cellCount; }
    // Null for an index out of range or without a field.
    OffsetCell const* GetOffsetCell(int index) const
    {
        return index >= 0 && index < m_cellCount && !m_offsetField.empty() ? &m_offsetField[index] : nullptr;
    }
    // Whether the field moves: something pushed it within the last period.
    bool IsMoving() const { return m_activeExtent[0] != kGrassDisabled; }

    // Thomas Wang's 32-bit integer hash, on which every choice of the
    // lattice rests.
    static uint32_t Hash(uint32_t key);
    // Copies of a clutter mesh of this many vertices that a block may
    // place: no more than its 16-bit indices reach, at most a block's
    // blades.
    static unsigned GetMaxClutterCopies(unsigned vertices)
    {
        unsigned const capacity = kBlockBladeCapacity;
        return vertices == 0 ? capacity : std::min(capacity, kIndexRange / vertices);
    }
    // The lattice spacing at a terrain quality.
    static float GetSpacing(int quality) { return quality == 0 ? kGrassLowQualitySpacing : kGrassHighQualitySpacing; }

private:
    struct Lattice;

    void CleanOffsetField();
    void ReleaseBuffers();
    static void ReleaseBlockBuffers(GrassBlock& block);
    // The common part of the three pushes: the cells in reach, grown into
    // the active extent, each handed with its distance vector and amount.
    template <class Push>
    void ForCellsInReach(int blockX, int blockZ, int samplesX, int samplesZ, Vec3 const& position, float radius,
                         float strength, bool fallOff, Push const& push);
    int SetupLayer(TerrainBase& terrain, TerrainPatch const* patch, mem::vector<unsigned> const& layers,
                   size_t position, TerrainType const& type, Lattice const& lattice);

    mem::vector<OffsetCell> m_offsetField;
    int m_cellCount = 0;
    mem::vector<GrassBlock> m_grassBlocks;
    mem::vector<int> m_variationGrid;
    // Min column, max column, min row, max row.
    int m_activeExtent[4] = {kGrassDisabled, 0, kGrassDisabled, 0};
    int m_quality = kGrassNotReady;
    int m_movementTimer = 0;
};

} // namespace GAME
