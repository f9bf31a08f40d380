/*
 * Keeps a level's read-only ground ready to query and draw, with heights and masks in memory and
 * textures and buffers on the device. Render data arrives in two steps: PrepareRenderData builds a
 * separate set without changing the terrain's members, and AdoptRenderData swaps it in;
 * LoadRenderData runs both at once. m_renderDataLoaded outlives a device reset, which is how
 * PostDeviceReset knows to rebuild what PreDeviceReset released. Each frame AddToScene collects
 * the objects in view, stamps them and hands them to the renderer.
 */
#include "environment/TerrainRT.h"

#include "core/Frustum.h"
#include "core/ObjectManager.h"
#include "engine/EngineAccess.h"
#include "environment/TerrainObject.h"
#include "environment/TerrainRenderInterfaceRT.h"
#include "environment/TerrainType.h"
#include "graphics/RenderDevice.h"

#include <algorithm>
#include <utility>

namespace GAME {

TerrainRT::TerrainRT(Region* region)
    : TerrainLayerStack(TERRAIN_RUN_TIME, region), m_renderer(std::make_unique<TerrainRenderInterfaceRT>(this))
{}

// The qualified call names this class's Unload outright, since virtual dispatch has no part in
// destruction. The renderer was given a pointer to this terrain, so it goes while the terrain's
// members still exist.
TerrainRT::~TerrainRT()
{
    TerrainRT::Unload();
    m_renderer.reset();
}

// Leaves the memory-side data and m_renderDataLoaded alone, so a device reset can build the same
// resources again from them.
void TerrainRT::ReleaseDeviceResources()
{
    RenderDevice* device = TerrainDeviceResources::GetDevice();
    for (Layer& layer : m_layers) {
        if (device != nullptr) {
            if (layer.opacityTexture != nullptr)
                device->DestroyTexture(layer.opacityTexture);
            if (layer.clutterIndexBuffer != nullptr)
                device->DestroyIndexBuffer(layer.clutterIndexBuffer);
        }
        // Cleared with or without a device. CreateLayerOpacityTexture and AdoptRenderData fill
        // only null pointers, so a stale one would keep the new texture out.
        layer.opacityTexture = nullptr;
        layer.clutterIndexBuffer = nullptr;
        layer.clutterCopies = 0;
    }
    DestroyMapGeometry();
}

void TerrainRT::Unload()
{
    // Has to come before m_layers is cleared, because the texture and buffer pointers are held
    // only in the layers.
    ReleaseDeviceResources();
    for (Layer& layer : m_layers) {
        if (layer.type != nullptr)
            ObjectManager::Get()->DestroyObjectEx(layer.type, nullptr, 0);
    }
    m_layers.clear();
    m_heights.clear();
    m_masks.clear();
    m_maskLength = 0;
    // With the flag down, a device reset builds nothing and AdoptRenderData accepts data again for
    // the next level.
    m_renderDataLoaded = false;
    TerrainBase::Unload();
    SetSampleCounts(0, 0);
    // DestroyMapGeometry has cleared the cache once already; this second clear leaves it empty
    // after the base class has unloaded too.
    m_grassCache.Clear();
}

// Builds a new texture that the caller owns and leaves the layer untouched, so PrepareRenderData
// can use it as well. The index is not checked here. Layer 0 stores no opacity bytes and gets a
// constant 8 by 8 texture; the others get one texel per cell, so 5 by 5 samples give a 4 by 4
// texture.
RenderTexture* TerrainRT::MakeLayerOpacityTexture(unsigned index) const
{
    if (index == 0) {
        uint8_t const opaque[kBottomOpacitySize * kBottomOpacitySize] = {
            255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
            255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
            255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
            255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
        return TerrainDeviceResources::CreateOpacityTexture(kBottomOpacitySize, kBottomOpacitySize, opaque);
    }
    Layer const& layer = m_layers[index];
    if (layer.opacity.empty())
        return nullptr;
    return TerrainDeviceResources::CreateOpacityTexture(CellsX(), CellsZ(), layer.opacity.data());
}

void TerrainRT::CreateLayerOpacityTexture(unsigned index)
{
    Layer& layer = m_layers[index];
    if (layer.opacityTexture == nullptr)
        layer.opacityTexture = MakeLayerOpacityTexture(index);
}

namespace {

// What PrepareRenderData builds, one entry per layer; what is not adopted
// goes back to the device and the graphics engine.
struct TerrainRTRenderData final : TerrainRenderData
{
    struct LayerData
    {
        TerrainType::TextureSet textures;
        RenderTexture* opacityTexture = nullptr;
    };

    // Whatever AdoptRenderData swapped into the terrain left a null pointer here, so only the
    // unused remainder is destroyed. The same path cleans up after a rejected or never adopted
    // set.
    ~TerrainRTRenderData() override
    {
        RenderDevice* device = TerrainDeviceResources::GetDevice();
        for (LayerData& layer : layers) {
            TerrainType::ReleaseTextureSet(layer.textures);
            if (device != nullptr && layer.opacityTexture != nullptr)
                device->DestroyTexture(layer.opacityTexture);
        }
        TerrainDeviceResources::DestroyMapGeometry(vertexBuffer, vertexDeclaration);
    }

    std::vector<LayerData> layers;
    RenderVertexBuffer* vertexBuffer = nullptr;
    RenderVertexDeclaration* vertexDeclaration = nullptr;
};

} // namespace

// Entry i of the result belongs to m_layers[i], an order AdoptRenderData relies on. A layer
// without a type keeps a default texture set but still gets its opacity texture, and a terrain
// without heights gets no map geometry.
std::unique_ptr<TerrainRenderData> TerrainRT::PrepareRenderData() const
{
    if (TerrainDeviceResources::GetDevice() == nullptr)
        return nullptr;
    auto data = std::make_unique<TerrainRTRenderData>();
    data->layers.resize(m_layers.size());
    for (unsigned i = 0; i < m_layers.size(); ++i) {
        if (m_layers[i].type != nullptr)
            data->layers[i].textures = m_layers[i].type->LoadTextureSet();
        data->layers[i].opacityTexture = MakeLayerOpacityTexture(i);
    }
    if (!m_heights.empty())
        TerrainDeviceResources::CreateMapGeometry(*this, data->vertexBuffer, data->vertexDeclaration);
    return data;
}

void TerrainRT::AdoptRenderData(std::unique_ptr<TerrainRenderData> data)
{
    // The cast also yields null for a null pointer, so the result of a PrepareRenderData without a
    // device may be passed straight in. On each early return the unique_ptr releases the whole
    // set.
    auto* built = dynamic_cast<TerrainRTRenderData*>(data.get());
    // A differing layer count means the set was built for other contents, and matching by index
    // would then pair textures with the wrong layers.
    if (built == nullptr || m_renderDataLoaded || built->layers.size() != m_layers.size())
        return;
    for (size_t i = 0; i < m_layers.size(); ++i) {
        TerrainRTRenderData::LayerData& layer = built->layers[i];
        if (m_layers[i].type != nullptr)
            m_layers[i].type->AdoptTextures(layer.textures);
        if (m_layers[i].opacityTexture == nullptr)
            std::swap(m_layers[i].opacityTexture, layer.opacityTexture);
    }
    // Buffer and declaration move as a pair, so that the terrain does not mix its own buffer with
    // a declaration from the new set.
    if (m_vertexBuffer == nullptr) {
        std::swap(m_vertexBuffer, built->vertexBuffer);
        std::swap(m_vertexDeclaration, built->vertexDeclaration);
    }
    m_renderDataLoaded = true;
}

// True says that a device was there. If the data was loaded already, the fresh set is built,
// turned down and released, and the answer is still true.
bool TerrainRT::LoadRenderData()
{
    if (TerrainDeviceResources::GetDevice() == nullptr)
        return false;
    AdoptRenderData(PrepareRenderData());
    return true;
}

Vec3 TerrainRT::GetNormalInterpolated(float x, float z) const
{
    if (m_heights.empty())
        return Vec3(0.0f, 1.0f, 0.0f);
    return HeightView().NormalInterpolated(x, z);
}

// ---- Layers ----

unsigned char TerrainRT::GetLayerOpacity(unsigned layer, unsigned cellX, unsigned cellZ) const
{
    if (layer >= m_layers.size() || cellX >= CellsX() || cellZ >= CellsZ())
        return 0;
    if (layer == 0)
        return 255;
    // Rows run along x: with 5 samples per side CellsX() is 4, and cell (2, 3) is byte 2 + 3 * 4 =
    // 14.
    return m_layers[layer].opacity[cellX + static_cast<size_t>(cellZ) * CellsX()];
}

unsigned char TerrainRT::GetLayerOpacityInterpolated(unsigned layer, float x, float z) const
{
    return InterpolateLayerOpacity(layer, x, z);
}

void TerrainRT::GetLayersInBox(mem::vector<unsigned>& layers, ABBox const& box) const
{
    layers.clear();
    // The box becomes a range of cell corners, kept between 0 and the sample count minus 2, the
    // last corner that starts a cell. With 33 samples, centre 10 and half size 2.6, x0 is 7 (from
    // 7.4) and x1 is 13 (from 13.1). A box off the grid, or an empty grid, gives a reversed range
    // and no layers.
    int const x0 = std::max(static_cast<int>(box.center.x - box.half.x), 0);
    int const x1 = std::min(static_cast<int>(box.center.x + box.half.x + 0.5f), static_cast<int>(GetNumXSamples()) - 2);
    int const z0 = std::max(static_cast<int>(box.center.z - box.half.z), 0);
    int const z1 = std::min(static_cast<int>(box.center.z + box.half.z + 0.5f), static_cast<int>(GetNumYSamples()) - 2);
    if (m_masks.empty() || x0 > x1 || z0 > z1)
        return;
    // Runs from the top layer down and inserts at the front, which leaves the list ascending.
    // GetBlocksInLayer stops early on a block's layer list and needs that order there. The search
    // through the samples ends at the first one that shows the layer.
    for (int l = static_cast<int>(m_layers.size()) - 1; l >= 0; --l) {
        bool shows = false;
        for (int z = z0; z <= z1 && !shows; ++z) {
            for (int x = x0; x <= x1 && !shows; ++x)
                shows = HasLayerBit(static_cast<unsigned>(l), static_cast<unsigned>(x), static_cast<unsigned>(z));
        }
        if (shows)
            layers.insert(layers.begin(), static_cast<unsigned>(l));
    }
}

// ---- Per frame ----

void TerrainRT::AddToScene(GraphicsScene& scene, Frustum const& frustum)
{
    if (GetRegion() == nullptr)
        return;
    // The member list is reused from frame to frame to save allocations; its pointers are meant
    // for this call only.
    m_sceneObjects.clear();
    GetObjectsInFrustum(m_sceneObjects, &frustum, 1, nullptr);
    uint32_t const frame = CurrentFrameCount();
    for (TerrainObject* object : m_sceneObjects) {
        object->SetLastDrawnFrame(frame);
        object->AddToScene(scene, this);
    }
    if (!m_sceneObjects.empty())
        m_renderer->AddToScene(scene, GetRegion(), m_sceneObjects);
}

void TerrainRT::Update(Frustum const* frustums, unsigned count, int elapsedMs)
{
    UnloadOldObjects();
    UpdateObjects(frustums, count, elapsedMs);
}

void TerrainRT::PreLoadFrustums(Frustum const* frustums, unsigned count)
{
    m_preloadObjects.clear();
    m_inFirstFrustum.clear();
    GetObjectsInFrustum(m_preloadObjects, frustums, count, &m_inFirstFrustum);
    for (size_t i = 0; i < m_preloadObjects.size(); ++i) {
        TerrainObject* object = m_preloadObjects[i];
        // The flags run parallel to m_preloadObjects; an object without a flag counts as outside
        // the first frustum.
        bool const first = i < m_inFirstFrustum.size() && m_inFirstFrustum[i];
        // Objects in the first frustum are brought up to a full load even from a partial one.
        // Those seen only by the other frustums get a partial load, and only if they have none
        // yet.
        if (first) {
            if (object->GetLoadState() != TerrainObject::LOAD_FULL)
                object->PreLoad(true);
        } else if (object->GetLoadState() == TerrainObject::LOAD_NONE) {
            object->PreLoad(false);
        }
    }
}

void TerrainRT::PreLoad(bool full)
{
    m_preloadObjects.clear();
    GetAllObjects(m_preloadObjects);
    for (TerrainObject* object : m_preloadObjects) {
        // Objects that are partly loaded are passed over, even when a full load is asked for.
        if (object->GetLoadState() == TerrainObject::LOAD_NONE)
            object->PreLoad(full);
    }
}

void TerrainRT::CreateGrassDisturbance(Vec3 const& position, Vec3 const& direction, float radius, float strength,
                                       bool fallOff)
{
    GrassDisturbance(position, direction, radius, strength, fallOff);
}

void TerrainRT::CreateGrassDisturbance(float x, float y, float z, float radius, float strength, bool fallOff)
{
    GrassDisturbance(x, y, z, radius, strength, fallOff);
}

void TerrainRT::CreateGrassWind(Vec3 const& position, Vec3 const& direction, float radius, float strength, bool fallOff)
{
    GrassWind(position, direction, radius, strength, fallOff);
}

int TerrainRT::GetQuality() const
{
    return TerrainRenderInterfaceBase::GetCurrentQuality();
}

GraphicsShader2 const* TerrainRT::GetLayerShader() const
{
    return m_renderer->GetLayerShader();
}

// ---- Rays and geometry ----

void TerrainRT::GetIntersection(Ray const& ray, int x0, int z0, int x1, int z1, Intersection& hit, int& hitX,
                                int& hitZ) const
{
    CellRangeIntersection(ray, x0, z0, x1, z1, hit, hitX, hitZ);
}

void TerrainRT::GeometryBusStop(ABBox const& box, mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                                mem::vector<GeometryBusAdvanced::Face>& faces, IntVec3 const& offset, float)
{
    GeometryBusFaces(box, vertices, faces, offset);
}

void TerrainRT::GeometryBusStop(ABBox const& box, mem::vector<GeometryBus::SimpleFace>& faces, IntVec3 const& offset)
{
    GeometryBusFaces(box, faces, offset);
}

// ---- Device resources ----

void TerrainRT::CreateMapGeometry()
{
    if (!m_heights.empty())
        TerrainDeviceResources::CreateMapGeometry(*this, m_vertexBuffer, m_vertexDeclaration);
}

// Cached grass geometry goes along with the map geometry, so ReleaseDeviceResources covers both
// with this one call.
void TerrainRT::DestroyMapGeometry()
{
    TerrainDeviceResources::DestroyMapGeometry(m_vertexBuffer, m_vertexDeclaration);
    m_grassCache.Clear();
}

void TerrainRT::CreateClutterIndexBuffer(int layerIndex)
{
    if (layerIndex < 0 || static_cast<size_t>(layerIndex) >= m_layers.size())
        return;
    Layer& layer = m_layers[static_cast<size_t>(layerIndex)];
    unsigned copies = 0;
    // The new buffer is made before the old one is destroyed, so a failure leaves the layer with
    // its former buffer and copy count.
    RenderIndexBuffer* buffer = TerrainDeviceResources::CreateClutterIndexBuffer(layer.type, copies);
    if (buffer == nullptr)
        return;
    if (layer.clutterIndexBuffer != nullptr)
        TerrainDeviceResources::GetDevice()->DestroyIndexBuffer(layer.clutterIndexBuffer);
    layer.clutterIndexBuffer = buffer;
    layer.clutterCopies = copies;
}

GrassObject::GrassGeometry TerrainRT::CreateGrassGeometry(int count, int perBlade, int variant)
{
    return m_grassCache.Create(count, perBlade, variant);
}

void TerrainRT::DestroyGrassGeometry(GrassObject::GrassGeometry& geometry)
{
    m_grassCache.Destroy(geometry);
}

// The base class goes first here and last in PostDeviceReset, so the two calls nest around this
// class's own resources.
void TerrainRT::PreDeviceReset()
{
    TerrainBase::PreDeviceReset();
    ReleaseDeviceResources();
}

void TerrainRT::PostDeviceReset()
{
    // A terrain whose render data was never loaded stays without device resources; a reset must
    // not load it by accident.
    if (m_renderDataLoaded) {
        for (unsigned i = 0; i < m_layers.size(); ++i) {
            CreateLayerOpacityTexture(i);
            CreateClutterIndexBuffer(static_cast<int>(i));
        }
        CreateMapGeometry();
    }
    TerrainBase::PostDeviceReset();
}

void TerrainRT::ReloadGenerationDependentData()
{
    for (Layer& layer : m_layers) {
        if (layer.type != nullptr)
            layer.type->ReloadBumpmaps();
    }
}

} // namespace GAME
