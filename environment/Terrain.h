#pragma once

#include "environment/TerrainBase.h"

#include <cstdint>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class ImpassableData;
class WorldVec3;

// The editable terrain of a level: a height field of samples over the
// region's ground. Until its stored forms are read, a new terrain is flat at
// height 0 and a stored one cannot be loaded (Load fails with a log line).
// Built on the level-loading thread under its region's lock, then used on the
// main thread.
class Terrain : public TerrainBase
{
public:
    explicit Terrain(Region* region) : m_region(region) {}
    Terrain(Terrain const&) = delete;
    Terrain& operator=(Terrain const&) = delete;

    // A flat terrain of that many samples along x and z.
    void New(unsigned samplesX, unsigned samplesZ);
    // The terrain block of a level file of `version`.
    virtual bool Load(BinaryReader& reader, int version);
    void Save(BinaryWriter& writer) const;
    void SaveRunTimeFormat(BinaryWriter& writer) const;
    void SetImpassableData(ImpassableData const& data);
    void ProcessDirtyRects() {}
    void CreateGrassDisturbance(WorldVec3 const& position, float radius, float strength, bool flag);
    void CreateGrassDisturbance(WorldVec3 const& position, Vec3 const& direction, float radius, float strength,
                                bool flag);
    void CreateGrassWind(WorldVec3 const& position, Vec3 const& direction, float radius, float strength, bool flag);
    // Disturbances and wind received, for the editor's statistics.
    uint32_t GetNumDisturbances() const { return m_numDisturbances; }

    int GetTerainType() const override { return 0; }
    ABBox GetBoundingBox() const override;
    unsigned GetNumSamplesX() const override { return m_samplesX; }
    unsigned GetNumSamplesZ() const override { return m_samplesZ; }
    void CreatePhysics() override {}
    void DestroyPhysics() override {}
    void Update(Frustum const*, int, int) override {}
    void PreLoadFrustums(Frustum const*, int) override {}
    void PreLoad(bool) override {}
    void AddToScene(GraphicsScene&, Frustum const&) override {}
    bool LoadRenderData() override { return true; }
    void PreDeviceReset() override {}
    void PostDeviceReset() override {}
    void ReloadGenerationDependentData() override {}
    float GetHeightInterpolated(float, float) const override { return 0.0f; }
    Vec3 GetNormalInterpolated(float, float) const override { return Vec3(0.0f, 1.0f, 0.0f); }
    float GetHeight(int, int) const override { return 0.0f; }
    Region* GetRegion() const override { return m_region; }
    void GeometryBusStop(ABBox const&, mem::vector<GeometryBusAdvanced::Vertex>&,
                         mem::vector<GeometryBusAdvanced::Face>&, IntVec3 const&) override
    {}

private:
    Region* m_region;
    unsigned m_samplesX = 0;
    unsigned m_samplesZ = 0;
    uint32_t m_numDisturbances = 0;
};

// The compiled, read-only form of a terrain that shipped levels carry.
class TerrainRT : public Terrain
{
public:
    explicit TerrainRT(Region* region) : Terrain(region) {}
    int GetTerainType() const override { return 1; }
    bool Load(BinaryReader& reader, int version) override;
};

} // namespace GAME
