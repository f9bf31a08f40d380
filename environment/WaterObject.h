#pragma once

#include "core/IntVec3.h"
#include "scene/GraphicsReflectionPlane.h"

#include <string>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class Region;
class RenderDevice;
class Water;
class WaterElement;
class WaterType;
template <class T> class Space;

// The common base of the elements of a level's water (layers, paths, wave
// sets): its slot in the water's table, the water's Space and device, one
// counted reference to its water type and the reflection plane its pieces
// share. Made on the level-loading thread while a level's water loads, then
// used on the main thread.
class WaterObject
{
public:
    WaterObject(unsigned index, Space<WaterElement>* space, RenderDevice* device, Water* water);
    // Releases the type reference.
    virtual ~WaterObject();
    WaterObject(WaterObject const&) = delete;
    WaterObject& operator=(WaterObject const&) = delete;

    virtual void Update() = 0;
    virtual bool Load(BinaryReader& reader, unsigned version) = 0;
    virtual void Save(BinaryWriter& writer) const = 0;
    virtual void MirrorX(float x) = 0;
    virtual void MirrorZ(float z) = 0;
    virtual void MirrorXZ() = 0;

    unsigned GetIndex() const { return m_index; }
    Water* GetWater() const { return m_water; }
    WaterType* GetWaterType() const { return m_type; }
    // Null without a type.
    char const* GetWaterTypeName() const;
    // The water's region; null without a water.
    Region* GetRegion() const;
    GraphicsReflectionPlane& GetReflectionPlane() { return m_reflectionPlane; }
    GraphicsReflectionPlane const& GetReflectionPlane() const { return m_reflectionPlane; }
    void ResetReflectionSurface() { m_reflectionPlane.ResetReflectionSurface(); }

protected:
    // The integer offset of the water's region from the world, read from the
    // region of the water's terrain or, without one, of its grid; (0, 0, 0)
    // without either.
    IntVec3 GetOffsetFromWorld() const;
    // Releases the type held so far, then takes one reference to the type
    // registered under `name` (case ignored); false, without a type, when
    // none is.
    bool AcquireWaterType(std::string const& name);
    void ReleaseWaterType();

    unsigned m_index;
    Space<WaterElement>* m_space;
    RenderDevice* m_device;
    Water* m_water;
    WaterType* m_type = nullptr;
    GraphicsReflectionPlane m_reflectionPlane;
};

} // namespace GAME
