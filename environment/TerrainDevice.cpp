// The editable terrain's device resources: the map vertex buffer and its
// declaration, the layers' opacity textures and clutter index buffers, the
// grass geometry cache and the device-reset sequence.

#include "core/Log.h"
#include "engine/Engine.h"
#include "environment/Terrain.h"
#include "environment/TerrainType.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderBuffers.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderTexture.h"
#include "scene/GraphicsMesh.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace GAME {
namespace {

// A block places at most one clutter copy per blade.
static_assert(Terrain::kClutterCopies == GrassObject::kBlockBladeCapacity);

// One byte per texel; the last argument of the opacity textures.
constexpr int kOpacityTextureUsage = 8;

void WriteMapVertex(uint8_t* destination, Vec3 const& position, Vec3 const& normal)
{
    float const values[6] = {position.x, position.y, position.z, normal.x, normal.y, normal.z};
    std::memcpy(destination, values, sizeof(values));
}

} // namespace

RenderDevice* Terrain::GetDevice() const
{
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    return graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
}

void Terrain::CreateMapGeometry()
{
    RenderDevice* device = GetDevice();
    if (device == nullptr || m_heights.empty() || m_vertexBuffer != nullptr)
        return;
    RenderVertexElement const elements[2] = {{0, RVU_POSITION, RVT_FLOAT3}, {0, RVU_NORMAL, RVT_FLOAT3}};
    m_vertexDeclaration = device->CreateVertexDeclaration(elements, 2);
    unsigned const bytes = static_cast<unsigned>(m_heights.size()) * kMapVertexSize;
    m_vertexBuffer = device->CreateVertexBuffer(bytes, nullptr, 0);
    if (m_vertexBuffer == nullptr) {
        Log(LOG_ERROR, "Couldn't create terrain vertex buffer");
        return;
    }
    DirtyRectSet all;
    all.AddRect(DirtyRect(0, 0, static_cast<int32_t>(GetNumXSamples()), static_cast<int32_t>(GetNumYSamples())));
    UpdateVertexBuffer(all);
}

void Terrain::UpdateVertexBuffer(DirtyRectSet const& set)
{
    if (m_vertexBuffer == nullptr)
        return;
    auto* vertices = static_cast<uint8_t*>(m_vertexBuffer->Lock());
    if (vertices == nullptr) {
        Log(LOG_ERROR, "Couldn't lock terrain vertex buffer");
        return;
    }
    int const samplesX = static_cast<int>(GetNumXSamples());
    int const samplesZ = static_cast<int>(GetNumYSamples());
    for (size_t i = 0; i < set.GetNumRects(); ++i) {
        DirtyRect const& rect = set.GetRect(i);
        int const xEnd = std::min(rect.x + rect.width, samplesX);
        int const zEnd = std::min(rect.y + rect.height, samplesZ);
        for (int z = std::max(rect.y, 0); z < zEnd; ++z) {
            for (int x = std::max(rect.x, 0); x < xEnd; ++x) {
                auto const ux = static_cast<unsigned>(x);
                auto const uz = static_cast<unsigned>(z);
                Vec3 position;
                GetTerrainVertex(position, ux, uz);
                size_t const index = static_cast<size_t>(x) + static_cast<size_t>(z) * static_cast<size_t>(samplesX);
                WriteMapVertex(vertices + index * kMapVertexSize, position, GetFastNormal(ux, uz));
            }
        }
    }
    m_vertexBuffer->Unlock();
}

void Terrain::DestroyMapGeometry()
{
    if (RenderDevice* device = GetDevice()) {
        if (m_vertexBuffer != nullptr)
            device->DestroyVertexBuffer(m_vertexBuffer);
        if (m_vertexDeclaration != nullptr)
            device->DestroyVertexDeclaration(m_vertexDeclaration);
    }
    m_vertexBuffer = nullptr;
    m_vertexDeclaration = nullptr;
    ClearGrassCache();
}

void Terrain::CreateOpacityTexture(TerrainLayer& layer)
{
    RenderDevice* device = GetDevice();
    if (device == nullptr || layer.opacity.empty())
        return;
    layer.opacityTexture = device->CreateTexture(static_cast<int>(CellsX()), static_cast<int>(CellsZ()), RTF_A8,
                                                 layer.opacity.data(), kOpacityTextureUsage);
}

void Terrain::CreateClutterIndexBuffer(int layerIndex)
{
    if (layerIndex < 0 || static_cast<size_t>(layerIndex) >= m_layers.size())
        return;
    TerrainLayer& layer = m_layers[static_cast<size_t>(layerIndex)];
    TerrainType const* type = layer.type;
    RenderDevice* device = GetDevice();
    if (device == nullptr || type == nullptr || type->GetClutterMesh() == nullptr || type->GetTransparentClutter())
        return;
    GraphicsMesh const* mesh = type->GetClutterMesh();
    mesh->EnsureAvailable();
    std::vector<GraphicsMesh::LocalFace> faces;
    mesh->GetFaces(faces);
    if (faces.empty())
        return;
    unsigned const vertices = mesh->GetNumVertices();
    unsigned const perCopy = static_cast<unsigned>(faces.size()) * 3;
    RenderIndexBuffer* buffer = device->CreateIndexBuffer(perCopy * kClutterCopies, 2, nullptr, 0);
    if (buffer == nullptr)
        return;
    if (layer.clutterIndexBuffer != nullptr)
        device->DestroyIndexBuffer(layer.clutterIndexBuffer);
    layer.clutterIndexBuffer = buffer;
    // Later copies wrap modulo 65536 once the mesh has more than 187
    // vertices; the bytes stay as they are, and the usable count tells a
    // draw how many copies read unwrapped indices.
    layer.clutterCopies = GrassObject::GetMaxClutterCopies(vertices);
    auto* indices = static_cast<uint16_t*>(buffer->Lock());
    if (indices == nullptr)
        return;
    for (unsigned copy = 0; copy < kClutterCopies; ++copy) {
        auto const shift = static_cast<uint16_t>(copy * vertices);
        for (size_t f = 0; f < faces.size(); ++f) {
            for (int corner = 0; corner < 3; ++corner)
                *indices++ = static_cast<uint16_t>(faces[f].index[corner] + shift);
        }
    }
    buffer->Unlock();
}

GrassObject::GrassGeometry Terrain::CreateGrassGeometry(int count, int perBlade, int variant)
{
    for (auto it = m_grassCache.begin(); it != m_grassCache.end(); ++it) {
        if (it->verticesPerBlade == perBlade && it->facesPerBlade == variant) {
            GrassObject::GrassGeometry const found = *it;
            m_grassCache.erase(it);
            if (found.vertexBuffer != nullptr)
                return found;
            break;
        }
    }
    GrassObject::GrassGeometry geometry;
    geometry.verticesPerBlade = perBlade;
    geometry.facesPerBlade = variant;
    RenderDevice* device = GetDevice();
    if (device == nullptr || count <= 0 || perBlade <= 0)
        return geometry;
    unsigned const vertices = static_cast<unsigned>(count) * static_cast<unsigned>(perBlade);
    geometry.vertexBuffer = device->CreateDynamicVertexBuffer(vertices * 32);
    geometry.offsetBuffer = device->CreateDynamicVertexBuffer(vertices * 8);
    return geometry;
}

void Terrain::DestroyGrassGeometry(GrassObject::GrassGeometry& geometry)
{
    if (geometry.vertexBuffer == nullptr)
        return;
    if (m_grassCache.size() > maxGrassBufferCacheSize) {
        GrassObject::GrassGeometry oldest = m_grassCache.front();
        m_grassCache.pop_front();
        if (RenderDevice* device = GetDevice()) {
            device->DestroyDynamicVertexBuffer(oldest.vertexBuffer);
            if (oldest.offsetBuffer != nullptr)
                device->DestroyDynamicVertexBuffer(oldest.offsetBuffer);
        }
    }
    m_grassCache.push_back(geometry);
    geometry = GrassObject::GrassGeometry();
}

void Terrain::ClearGrassCache()
{
    RenderDevice* device = GetDevice();
    for (GrassObject::GrassGeometry& geometry : m_grassCache) {
        if (device == nullptr)
            break;
        if (geometry.vertexBuffer != nullptr)
            device->DestroyDynamicVertexBuffer(geometry.vertexBuffer);
        if (geometry.offsetBuffer != nullptr)
            device->DestroyDynamicVertexBuffer(geometry.offsetBuffer);
    }
    m_grassCache.clear();
}

void Terrain::PreDeviceReset()
{
    TerrainBase::PreDeviceReset();
    if (RenderDevice* device = GetDevice()) {
        for (TerrainLayer& layer : m_layers) {
            if (layer.opacityTexture != nullptr)
                device->DestroyTexture(layer.opacityTexture);
            if (layer.clutterIndexBuffer != nullptr)
                device->DestroyIndexBuffer(layer.clutterIndexBuffer);
        }
    }
    for (TerrainLayer& layer : m_layers) {
        layer.opacityTexture = nullptr;
        layer.clutterIndexBuffer = nullptr;
        layer.clutterCopies = 0;
    }
    DestroyMapGeometry();
}

void Terrain::PostDeviceReset()
{
    for (size_t i = 0; i < m_layers.size(); ++i) {
        CreateOpacityTexture(m_layers[i]);
        CreateClutterIndexBuffer(static_cast<int>(i));
    }
    CreateMapGeometry();
    TerrainBase::PostDeviceReset();
}

void Terrain::ReloadGenerationDependentData()
{
    for (TerrainLayer& layer : m_layers) {
        if (layer.type != nullptr)
            layer.type->ReloadBumpmaps();
    }
}

} // namespace GAME
