#pragma once

#include "core/ABBox.h"
#include "core/Containers.h"
#include "core/Vec3.h"
#include "scene/GeometryBus.h"

namespace GAME {

struct Frustum;
class GraphicsScene;
class Region;
struct IntVec3;

// The ground of a level as the level, its region and its sector layers see
// it, whichever of the two terrain forms (editable or compiled) holds it.
// The forms implement every operation. Built on the level-loading thread
// under its region's lock, then used on the main thread.
class TerrainBase
{
public:
    virtual ~TerrainBase() = default;

    // 0 the editable form, 1 the run-time form.
    virtual int GetTerainType() const = 0;
    virtual ABBox GetBoundingBox() const = 0;
    // Height samples along x and z (2^n + 1).
    virtual unsigned GetNumSamplesX() const = 0;
    virtual unsigned GetNumSamplesZ() const = 0;
    virtual void CreatePhysics() = 0;
    virtual void DestroyPhysics() = 0;

    virtual void Update(Frustum const* frustums, int count, int milliseconds) = 0;
    virtual void PreLoadFrustums(Frustum const* frustums, int count) = 0;
    virtual void PreLoad(bool renderData) = 0;
    virtual void AddToScene(GraphicsScene& scene, Frustum const& frustum) = 0;
    virtual bool LoadRenderData() = 0;
    virtual void PreDeviceReset() = 0;
    virtual void PostDeviceReset() = 0;
    virtual void ReloadGenerationDependentData() = 0;
    // In the region's frame.
    virtual float GetHeightInterpolated(float x, float z) const = 0;
    virtual Vec3 GetNormalInterpolated(float x, float z) const = 0;
    // The height of one sample.
    virtual float GetHeight(int sampleX, int sampleZ) const = 0;
    virtual Region* GetRegion() const = 0;
    virtual void GeometryBusStop(ABBox const& box, mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                                 mem::vector<GeometryBusAdvanced::Face>& faces, IntVec3 const& offset) = 0;
};

} // namespace GAME
