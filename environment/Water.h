#pragma once

#include "core/Containers.h"
#include "core/Name.h"
#include "core/Vec3.h"
#include "physics/PhysicsSurface.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class GraphicsMTRenderer;
class GraphicsScene;
class GraphicsShader2;
class GridBase;
class Region;
class RenderDevice;
class RenderIndexBuffer;
class TerrainBase;
class WaterElement;
class WaterLayer;
class WaterRenderInterface;
class WaterRippleSet;
class WaterType;
class WorldVec3;
struct ABBox;
struct Frustum;
struct GraphicsReflectionPlane;
struct Intersection;
struct Ray;
template <class T> class Space;

// How a ripple was started: the splash effect of the water's type it makes.
enum SplashType : int32_t
{
    SPLASH_TYPE_NONE = 0,
    // Only from below the surface.
    SPLASH_TYPE_WAKE = 1,
    SPLASH_TYPE_OBJECT = 2,
    SPLASH_TYPE_BODY = 3,
};

// The water of a level: its layers (flat surfaces over a grid of 9-unit
// blocks), the Space their blocks are found in, the renderer that batches
// them by water type, the ripple set and the index buffers and vertex layout
// every water piece shares. One per level, made by Level::NewWater. Loaded,
// and its physics queued, on the thread that loads the level; everything
// else on the main thread. No lock of its own.
//
// Rivers and shore wave sets are not built yet: stored water that declares
// any is refused whole, and their tables stay empty.
class Water
{
public:
    static constexpr uint32_t kMagic = 0xFEEDCBA9u;
    static constexpr uint32_t kVersion = 2;
    static constexpr unsigned kMaxLayers = 128;
    static constexpr unsigned kMaxPaths = 128;
    static constexpr unsigned kMaxWaveSets = 256;
    static constexpr float kBlockSize = 9.0f;
    static constexpr char const* kWavesShaderName = "shaders/water/waterwaves.ssh";
    // The scene render flag that gates the water.
    static constexpr uint32_t kRenderFlag = 0x40;
    // CreateRipple looks this far below the point, and no deeper than the
    // limit below that.
    static constexpr float kRippleProbeDepth = 2.0f;
    static constexpr float kRippleDepthLimit = 4.0f;

    explicit Water(Region* region);
    virtual ~Water();
    Water(Water const&) = delete;
    Water& operator=(Water const&) = delete;

    // Width and depth of the level in world units. Without a graphics engine
    // and device the water stays without space and device: it loads
    // nothing, draws nothing and finds nothing.
    void Initialize(unsigned width, unsigned depth, TerrainBase* terrain, GridBase* grid);
    // False, with nothing kept, for data that is not water, declares more
    // elements than the tables hold (or any river or wave set), or runs
    // short; an element that fails on its own is logged and left out.
    virtual bool Load(BinaryReader& reader);
    // Drops empty layers first (Cleanup).
    virtual void Save(BinaryWriter& writer);
    void CreatePhysics();
    void DestroyPhysics();
    // Waves, then ripples; nothing for less than 1 ms.
    virtual void Update(int milliseconds);
    virtual void UpdateWaveSets(int milliseconds);
    virtual void UpdateRipples(int milliseconds);
    virtual void PreDeviceReset();
    virtual void PostDeviceReset();

    virtual void AddToScene(GraphicsScene& scene, Frustum const& frustum);
    virtual void AddReflectionPlanes(GraphicsMTRenderer& renderer, Region* region, Frustum const& frustum);
    // What AddReflectionPlanes hands the renderer: each visible reflecting
    // plane once (`add`), then every visible box of it (`widen`).
    using AddPlaneFunction = void (*)(void* context, GraphicsReflectionPlane& plane);
    using WidenPlaneFunction = void (*)(void* context, GraphicsReflectionPlane const& plane, ABBox const& box);
    void CollectReflectionPlanes(Region* region, Frustum const& frustum, AddPlaneFunction add, WidenPlaneFunction widen,
                                 void* context);
    // The elements inside any of the frustums (conservative test), each once.
    void GetBlocksInFrustum(mem::vector<WaterElement*>& out, Frustum const* frustums, unsigned count) const;

    // The nearest water along the ray within `maxDistance`, skipping water
    // whose type has the surface `skip`; every hit reports surface 7. False
    // at once for surface 0.
    virtual bool GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface skip, float maxDistance);
    // The water surface above the point (or at it), its flow and its type.
    bool GetWaterPointInfo(Vec3 const& point, Vec3& surfacePoint, Vec3& velocity, WaterType const*& type) const;
    // A ripple (strength 1 and more) and the type's splash where there is
    // water within reach above the point; false when there is none.
    virtual bool CreateRipple(WorldVec3 const& position, float radius, float strength, SplashType splash);

    // ---- Editor services ----
    // Null without device or space or with the table full. Mended: a type
    // name that is not registered gives null too, since a typeless layer
    // would leave the ray test, the reflections and Save without a type.
    WaterLayer* AddWaterLayer(std::string const& typeName, float height);
    void RemoveWaterLayer(WaterLayer*& layer);
    WaterLayer* FindLayer(std::string const& typeName, float height) const;
    void Mirror(Vec3 const& centre, bool mirrorX, bool mirrorZ, bool swapXZ);
    bool IsWaterTypeUsed(WaterType const* type) const;
    bool UpdateWaterType(WaterType const* type) const;
    void RemoveWaterType(WaterType const* type);
    // Every layer drops the blocks that show no water (editor mode only:
    // static blocks cannot tell); empty layers go.
    void Cleanup();
    void LogInfo() const;

    // ---- Accessors ----
    Region* GetRegion() const { return m_region; }
    TerrainBase* GetTerrain() const { return m_terrain; }
    GridBase* GetGrid() const { return m_grid; }
    RenderDevice* GetDevice() const { return m_device; }
    Space<WaterElement>* GetSpace() const { return m_space.get(); }
    unsigned GetWidth() const { return m_width; }
    unsigned GetDepth() const { return m_depth; }
    // The level's size by its older names.
    unsigned GetCellsX() const { return m_width; }
    unsigned GetCellsZ() const { return m_depth; }
    unsigned GetNumBlocksAcross() const { return m_blocksAcross; }
    unsigned GetNumBlocksDown() const { return m_blocksDown; }
    unsigned GetNumLayers() const { return m_numLayers; }
    // Null at or above the count and for an empty slot.
    WaterLayer* GetLayer(unsigned index) const;
    unsigned GetNumPaths() const { return 0; }
    unsigned GetNumWaveSets() const { return 0; }
    GraphicsShader2 const* GetWavesShader() const { return m_wavesShader; }
    // "blendStyle", "bumpStyle", "blendStyle"; Name::noName past them.
    Name const& GetWavesStyle(unsigned index) const;
    RenderIndexBuffer* GetBlockIndexBuffer() const { return m_blockIndexBuffer; }
    RenderIndexBuffer* GetWavesIndexBuffer() const { return m_wavesIndexBuffer; }
    WaterRenderInterface* GetRenderer() const { return m_renderer.get(); }
    WaterRippleSet* GetRippleSet() const { return m_ripples.get(); }

private:
    void ReleaseAll();
    void DeleteLayers();
    // The lowest empty slot, or kMaxLayers.
    unsigned FindFreeLayerSlot() const;
    void PlaceLayer(unsigned slot, WaterLayer* layer);
    void EmptyLayerSlot(unsigned slot);
    void CreateIndexBuffers();
    void ReleaseIndexBuffers();
    // The splash of the type's effect record for the splash kind, at the
    // surface point.
    void Splash(WaterType const& type, SplashType splash, Vec3 const& surface, float pointY) const;

    Region* m_region;
    unsigned m_width = 0;
    unsigned m_depth = 0;
    unsigned m_blocksAcross = 0;
    unsigned m_blocksDown = 0;
    RenderIndexBuffer* m_blockIndexBuffer = nullptr;
    RenderIndexBuffer* m_wavesIndexBuffer = nullptr;
    std::unique_ptr<WaterRenderInterface> m_renderer;
    std::array<WaterLayer*, kMaxLayers> m_layers{};
    unsigned m_numLayers = 0;
    std::unique_ptr<Space<WaterElement>> m_space;
    RenderDevice* m_device = nullptr;
    TerrainBase* m_terrain = nullptr;
    GridBase* m_grid = nullptr;
    std::unique_ptr<WaterRippleSet> m_ripples;
    GraphicsShader2 const* m_wavesShader = nullptr;
    std::array<Name, 3> m_wavesStyles;
    mem::vector<WaterElement*> m_scratch;
};

} // namespace GAME
