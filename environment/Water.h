#pragma once

#include "core/Containers.h"
#include "core/Name.h"
#include "core/Vec3.h"
#include "environment/WaterCurve.h"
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
class WaterPath;
class WaterWaveSet;
class WorldCoords;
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

// The slots of one kind of water element: a new element takes the lowest
// empty slot, the used count covers the highest taken one, and emptying the
// top slot lowers the count by one only. Owns its elements.
template <class T, unsigned N> class WaterElementTable
{
public:
    WaterElementTable() = default;
    ~WaterElementTable() { DeleteAll(); }
    WaterElementTable(WaterElementTable const&) = delete;
    WaterElementTable& operator=(WaterElementTable const&) = delete;

    unsigned GetCount() const { return m_count; }
    // Null at or above the count and for an empty slot.
    T* Get(unsigned index) const { return index < m_count ? m_slots[index] : nullptr; }
    // The lowest empty slot, or N when every slot is taken.
    unsigned FindFree() const
    {
        for (unsigned i = 0; i < N; ++i) {
            if (m_slots[i] == nullptr)
                return i;
        }
        return N;
    }
    void Place(unsigned slot, T* element)
    {
        m_slots[slot] = element;
        if (slot >= m_count)
            m_count = slot + 1;
    }
    // Empties the element's slot when the slot holds it.
    void Take(T const* element, unsigned slot)
    {
        if (slot >= N || m_slots[slot] != element)
            return;
        m_slots[slot] = nullptr;
        // Only by one, even when the slot below is empty too.
        if (slot + 1 == m_count)
            --m_count;
    }
    // A loaded table keeps the stored count, empty slots and all.
    void SetCount(unsigned count) { m_count = count; }
    void DeleteAll()
    {
        for (T*& element : m_slots) {
            delete element;
            element = nullptr;
        }
        m_count = 0;
    }
    // Calls `f` with every element below the count.
    template <class F> void ForEach(F&& f) const
    {
        for (unsigned i = 0; i < m_count; ++i) {
            if (m_slots[i] != nullptr)
                f(m_slots[i]);
        }
    }

private:
    std::array<T*, N> m_slots{};
    unsigned m_count = 0;
};

// The water of a level: its layers (flat surfaces over a grid of 9-unit
// blocks), rivers (paths along curves) and shore wave sets, the Space their
// pieces are found in, the renderer that batches them by water type, the
// ripple set and the index buffers and vertex layout every water piece
// shares. One per level, made by Level::NewWater. Loaded, and its physics
// queued, on the thread that loads the level; everything else on the main
// thread. No lock of its own.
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
    // False, with no element kept, for data that is not water, declares
    // more elements than the tables hold, or runs short, and without a
    // device; the refused bytes (the reader's from its position on) are
    // kept for Save. An element that fails on its own is logged and left
    // out.
    virtual bool Load(BinaryReader& reader);
    // Drops empty layers and curves of fewer than two points first
    // (Cleanup). A water whose stored data was refused and that has no
    // element since writes those bytes back unchanged, so that saving a
    // level never turns water it could not read into none.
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
    // CURVE_PATH makes a river (AddWaterPath), CURVE_WAVE_SET a shore
    // (AddWaveSet, the name unused); null for any other kind.
    WaterCurve* AddWaterCurve(std::string const& typeName, float height, ControlPoint const& point,
                              WaterCurve::CurveType curveType);
    // Null for a type name that is not registered, without device or space,
    // or with the table full.
    WaterPath* AddWaterPath(std::string const& typeName, float height, ControlPoint const& point);
    // Null without device or space or with the table full.
    WaterWaveSet* AddWaveSet(float height, ControlPoint const& point);
    // Takes the curve out of its table and deletes it.
    void RemoveWaterCurve(WaterCurve* curve);
    // The first river, then shore, with a control point or handle under the
    // ray (that point becomes its current one); null and 0 when none.
    WaterCurve* SelectCurve(Ray const& ray, WaterCurve::SelectionType& selection, WorldCoords const& camera) const;
    // The markers of every control point of the rivers (kind 0) or shores
    // (kind 1), in the drawer's colour.
    void DrawCurveSelectionPoints(GraphicsPrimitiveDrawer& drawer, Vec3 const& offset,
                                  WaterCurve::CurveType curveType) const;
    void Mirror(Vec3 const& centre, bool mirrorX, bool mirrorZ, bool swapXZ);
    bool IsWaterTypeUsed(WaterType const* type) const;
    bool UpdateWaterType(WaterType const* type) const;
    void RemoveWaterType(WaterType const* type);
    // Every layer drops the blocks that show no water (editor mode only:
    // static blocks cannot tell); empty layers go, and rivers and shores of
    // fewer than two control points.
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
    unsigned GetNumLayers() const { return m_layers.GetCount(); }
    // Null at or above the count and for an empty slot.
    WaterLayer* GetLayer(unsigned index) const { return m_layers.Get(index); }
    unsigned GetNumPaths() const { return m_paths.GetCount(); }
    WaterPath* GetPath(unsigned index) const { return m_paths.Get(index); }
    unsigned GetNumWaveSets() const { return m_waveSets.GetCount(); }
    WaterWaveSet* GetWaveSet(unsigned index) const { return m_waveSets.Get(index); }
    // Whether the latest Load was refused and its bytes are kept for Save.
    bool HasRefusedData() const { return !m_refused.empty(); }
    GraphicsShader2 const* GetWavesShader() const { return m_wavesShader; }
    // "blendStyle", "bumpStyle", "blendStyle"; Name::noName past them.
    Name const& GetWavesStyle(unsigned index) const;
    RenderIndexBuffer* GetBlockIndexBuffer() const { return m_blockIndexBuffer; }
    RenderIndexBuffer* GetWavesIndexBuffer() const { return m_wavesIndexBuffer; }
    WaterRenderInterface* GetRenderer() const { return m_renderer.get(); }
    WaterRippleSet* GetRippleSet() const { return m_ripples.get(); }

private:
    void ReleaseAll();
    void DeleteElements();
    bool HasElements() const;
    // Keeps the reader's bytes from `start` on, for Save.
    void KeepRefused(BinaryReader const& reader, size_t start);
    // Reads the element blocks after the counts; false when they run short.
    bool LoadElements(BinaryReader& reader, uint32_t version, uint32_t typeCount, uint32_t layerCount,
                      uint32_t pathCount, uint32_t waveSetCount);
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
    WaterElementTable<WaterLayer, kMaxLayers> m_layers;
    WaterElementTable<WaterPath, kMaxPaths> m_paths;
    WaterElementTable<WaterWaveSet, kMaxWaveSets> m_waveSets;
    // The stored data of a refused load, written back by Save.
    mem::vector<uint8_t> m_refused;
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
