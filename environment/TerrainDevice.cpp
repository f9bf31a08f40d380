// The device resources of the ground: the helpers both forms share, and the
// editable terrain's map geometry, layer resources and device-reset
// sequence.

#include "core/Log.h"
#include "engine/DirtyRectSet.h"
#include "engine/EngineAccess.h"
#include "environment/Terrain.h"
#include "environment/TerrainDeviceResources.h"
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
static_assert(TerrainDeviceResources::kClutterCopies == GrassObject::kBlockBladeCapacity);

// One byte per texel; the last argument of the opacity textures.
constexpr int kOpacityTextureUsage = 8;

// Packs position then normal as six consecutive floats, 24 bytes, which must stay equal to
// kMapVertexSize and in the order of the declaration made in CreateMapGeometry. The memcpy lets
// the destination be a plain byte pointer into the locked buffer.
void WriteMapVertex(uint8_t* destination, Vec3 const& position, Vec3 const& normal)
{
    float const values[6] = {position.x, position.y, position.z, normal.x, normal.y, normal.z};
    std::memcpy(destination, values, sizeof(values));
}

// Takes the geometry by value, so the caller's handles still hold the old pointers afterwards; the
// cache drops its own entry right after the call. Either buffer may be null.
void DestroyGrassBuffers(RenderDevice* device, GrassObject::GrassGeometry geometry)
{
    if (device == nullptr)
        return;
    if (geometry.vertexBuffer != nullptr)
        device->DestroyDynamicVertexBuffer(geometry.vertexBuffer);
    if (geometry.offsetBuffer != nullptr)
        device->DestroyDynamicVertexBuffer(geometry.offsetBuffer);
}

} // namespace

// ---- Shared by both forms ----

RenderDevice* TerrainDeviceResources::GetDevice()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    return graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
}

// Both pointers belong to the caller and are filled in place. An existing declaration is reused,
// so if the buffer cannot be made the declaration stays for the next attempt or for
// DestroyMapGeometry. A grid of 129 x 129 samples gives 16641 vertices, or 399384 bytes.
void TerrainDeviceResources::CreateMapGeometry(TerrainBase const& terrain, RenderVertexBuffer*& buffer,
                                               RenderVertexDeclaration*& declaration)
{
    RenderDevice* device = GetDevice();
    size_t const samples = static_cast<size_t>(terrain.GetNumXSamples()) * terrain.GetNumYSamples();
    if (device == nullptr || samples == 0 || buffer != nullptr)
        return;
    RenderVertexElement const elements[2] = {{0, RVU_POSITION, RVT_FLOAT3}, {0, RVU_NORMAL, RVT_FLOAT3}};
    if (declaration == nullptr)
        declaration = device->CreateVertexDeclaration(elements, 2);
    buffer = device->CreateVertexBuffer(static_cast<unsigned>(samples * kMapVertexSize), nullptr, 0);
    if (buffer == nullptr) {
        Log(LOG_ERROR, "Couldn't create terrain vertex buffer");
        return;
    }
    // One rectangle over the whole grid sends the first fill through the same writer as later
    // partial updates.
    DirtyRectSet all;
    all.AddRect(DirtyRect(0, 0, static_cast<int32_t>(terrain.GetNumXSamples()),
                          static_cast<int32_t>(terrain.GetNumYSamples())));
    WriteMapVertices(terrain, buffer, all);
}

// The rectangles are in samples, with their y and height running along the terrain's z. The buffer
// is locked once for the whole set, and vertices outside the rectangles are not written.
void TerrainDeviceResources::WriteMapVertices(TerrainBase const& terrain, RenderVertexBuffer* buffer,
                                              DirtyRectSet const& set)
{
    if (buffer == nullptr)
        return;
    auto* vertices = static_cast<uint8_t*>(buffer->Lock());
    if (vertices == nullptr) {
        Log(LOG_ERROR, "Couldn't lock terrain vertex buffer");
        return;
    }
    int const samplesX = static_cast<int>(terrain.GetNumXSamples());
    int const samplesZ = static_cast<int>(terrain.GetNumYSamples());
    for (size_t i = 0; i < set.GetNumRects(); ++i) {
        DirtyRect const& rect = set.GetRect(i);
        // Each rectangle is clipped to the grid, since an index outside it would write to the
        // wrong row or past the buffer. With x = -2 and width 5, the end is 3 and the loop covers
        // samples 0 to 2.
        int const xEnd = std::min(rect.x + rect.width, samplesX);
        int const zEnd = std::min(rect.y + rect.height, samplesZ);
        for (int z = std::max(rect.y, 0); z < zEnd; ++z) {
            for (int x = std::max(rect.x, 0); x < xEnd; ++x) {
                auto const ux = static_cast<unsigned>(x);
                auto const uz = static_cast<unsigned>(z);
                Vec3 const position(static_cast<float>(x), terrain.GetHeight(ux, uz), static_cast<float>(z));
                // Samples lie row by row along x. In a grid 129 samples wide, sample (3, 2) is
                // vertex 3 + 2 * 129 = 261 and starts at byte 6264.
                size_t const index = static_cast<size_t>(x) + static_cast<size_t>(z) * static_cast<size_t>(samplesX);
                WriteMapVertex(vertices + index * kMapVertexSize, position, terrain.GetFastNormal(ux, uz));
            }
        }
    }
    buffer->Unlock();
}

// The pointers are cleared even when there is no device to destroy them with. CreateMapGeometry
// does nothing while the buffer pointer is set, so this clearing is what lets the geometry be
// built again.
void TerrainDeviceResources::DestroyMapGeometry(RenderVertexBuffer*& buffer, RenderVertexDeclaration*& declaration)
{
    if (RenderDevice* device = GetDevice()) {
        if (buffer != nullptr)
            device->DestroyVertexBuffer(buffer);
        if (declaration != nullptr)
            device->DestroyVertexDeclaration(declaration);
    }
    buffer = nullptr;
    declaration = nullptr;
}

// The bytes must hold width * height values, one row after another. The texture is the caller's to
// destroy.
RenderTexture* TerrainDeviceResources::CreateOpacityTexture(unsigned width, unsigned height, uint8_t const* bytes)
{
    RenderDevice* device = GetDevice();
    if (device == nullptr || bytes == nullptr)
        return nullptr;
    return device->CreateTexture(static_cast<int>(width), static_cast<int>(height), RTF_A8, bytes,
                                 kOpacityTextureUsage);
}

RenderIndexBuffer* TerrainDeviceResources::CreateClutterIndexBuffer(TerrainType const* type, unsigned& usableCopies)
{
    // Set first so that each early return with a null buffer reports zero copies.
    usableCopies = 0;
    RenderDevice* device = GetDevice();
    if (device == nullptr || type == nullptr || type->GetClutterMesh() == nullptr || type->GetTransparentClutter())
        return nullptr;
    GraphicsMesh const* mesh = type->GetClutterMesh();
    // Must come before the faces and the vertex count are read from the mesh.
    mesh->EnsureAvailable();
    std::vector<GraphicsMesh::LocalFace> faces;
    mesh->GetFaces(faces);
    if (faces.empty())
        return nullptr;
    unsigned const vertices = mesh->GetNumVertices();
    unsigned const perCopy = static_cast<unsigned>(faces.size()) * 3;
    // Room for three indices per face in each copy: a mesh of 12 faces takes 36 indices a copy and
    // 12600 for all 350. The index size of 2 bytes matches the uint16_t values written below.
    RenderIndexBuffer* buffer = device->CreateIndexBuffer(perCopy * kClutterCopies, 2, nullptr, 0);
    if (buffer == nullptr)
        return nullptr;
    // Later copies wrap modulo 65536 once the mesh has more than 187
    // vertices; the bytes stay as they are, and the usable count tells a
    // draw how many copies read unwrapped indices.
    usableCopies = GrassObject::GetMaxClutterCopies(vertices);
    auto* indices = static_cast<uint16_t*>(buffer->Lock());
    if (indices == nullptr)
        return buffer;
    for (unsigned copy = 0; copy < kClutterCopies; ++copy) {
        // Each copy addresses its own run of vertices: with 100 vertices, index 7 becomes 307 in
        // copy 3. With 200 vertices, copy 328 would start at 65600 and the cast wraps it to 64.
        auto const shift = static_cast<uint16_t>(copy * vertices);
        for (size_t f = 0; f < faces.size(); ++f) {
            for (int corner = 0; corner < 3; ++corner)
                *indices++ = static_cast<uint16_t>(faces[f].index[corner] + shift);
        }
    }
    buffer->Unlock();
    return buffer;
}

// Looks for a returned geometry with the same per-blade layout before making a new one. The count
// plays no part in the match, so a reused geometry keeps the buffer sizes it was created with.
GrassObject::GrassGeometry TerrainGrassCache::Create(int count, int perBlade, int variant)
{
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->verticesPerBlade == perBlade && it->facesPerBlade == variant) {
            // Copied before the erase, which destroys the entry and invalidates the iterator.
            // Leaving the cache hands the buffers to the caller, so no two blocks share them.
            GrassObject::GrassGeometry const found = *it;
            m_cache.erase(it);
            if (found.vertexBuffer != nullptr)
                return found;
            break;
        }
    }
    GrassObject::GrassGeometry geometry;
    geometry.verticesPerBlade = perBlade;
    geometry.facesPerBlade = variant;
    RenderDevice* device = TerrainDeviceResources::GetDevice();
    if (device == nullptr || count <= 0 || perBlade <= 0)
        return geometry;
    // Both buffers hold one record per vertex, 32 and 8 bytes long: 350 blades of 4 vertices make
    // 1400 vertices, so 44800 and 11200 bytes.
    unsigned const vertices = static_cast<unsigned>(count) * static_cast<unsigned>(perBlade);
    geometry.vertexBuffer = device->CreateDynamicVertexBuffer(vertices * 32);
    geometry.offsetBuffer = device->CreateDynamicVertexBuffer(vertices * 8);
    return geometry;
}

// A geometry without a vertex buffer is ignored and left as it is, which covers what Create
// returns without a device.
void TerrainGrassCache::Destroy(GrassObject::GrassGeometry& geometry)
{
    if (geometry.vertexBuffer == nullptr)
        return;
    // The size is tested before the push, so a return that finds 16 entries destroys the front one
    // first and the count stays at 16.
    if (m_cache.size() > kMaxSize) {
        DestroyGrassBuffers(TerrainDeviceResources::GetDevice(), m_cache.front());
        m_cache.pop_front();
    }
    m_cache.push_back(geometry);
    // The cache now owns the buffers; emptying the caller's copy makes a second Destroy on it do
    // nothing.
    geometry = GrassObject::GrassGeometry();
}

void TerrainGrassCache::Clear()
{
    RenderDevice* device = TerrainDeviceResources::GetDevice();
    for (GrassObject::GrassGeometry const& geometry : m_cache)
        DestroyGrassBuffers(device, geometry);
    m_cache.clear();
}

// ---- The editable terrain ----

RenderDevice* Terrain::GetDevice() const
{
    return TerrainDeviceResources::GetDevice();
}

// The vertex writer reads a height for each sample, so nothing is built until the heights exist.
void Terrain::CreateMapGeometry()
{
    if (m_heights.empty())
        return;
    TerrainDeviceResources::CreateMapGeometry(*this, m_vertexBuffer, m_vertexDeclaration);
}

void Terrain::UpdateVertexBuffer(DirtyRectSet const& set)
{
    TerrainDeviceResources::WriteMapVertices(*this, m_vertexBuffer, set);
}

// Cached grass buffers are device resources too, so they are released here, and PreDeviceReset
// relies on that.
void Terrain::DestroyMapGeometry()
{
    TerrainDeviceResources::DestroyMapGeometry(m_vertexBuffer, m_vertexDeclaration);
    ClearGrassCache();
}

// Overwrites the layer's texture pointer without destroying the old texture, so the caller must
// have released it first, as PreDeviceReset does. A layer without opacity bytes gets no texture.
void Terrain::CreateOpacityTexture(TerrainLayer& layer)
{
    if (layer.opacity.empty())
        return;
    layer.opacityTexture = TerrainDeviceResources::CreateOpacityTexture(CellsX(), CellsZ(), layer.opacity.data());
}

void Terrain::CreateClutterIndexBuffer(int layerIndex)
{
    if (layerIndex < 0 || static_cast<size_t>(layerIndex) >= m_layers.size())
        return;
    TerrainLayer& layer = m_layers[static_cast<size_t>(layerIndex)];
    unsigned copies = 0;
    RenderIndexBuffer* buffer = TerrainDeviceResources::CreateClutterIndexBuffer(layer.type, copies);
    // The replacement is built before the old buffer is released, so a failure leaves the layer's
    // present buffer and copy count in use together.
    if (buffer == nullptr)
        return;
    if (layer.clutterIndexBuffer != nullptr)
        GetDevice()->DestroyIndexBuffer(layer.clutterIndexBuffer);
    layer.clutterIndexBuffer = buffer;
    layer.clutterCopies = copies;
}

GrassObject::GrassGeometry Terrain::CreateGrassGeometry(int count, int perBlade, int variant)
{
    return m_grassCache.Create(count, perBlade, variant);
}

void Terrain::DestroyGrassGeometry(GrassObject::GrassGeometry& geometry)
{
    m_grassCache.Destroy(geometry);
}

void Terrain::ClearGrassCache()
{
    m_grassCache.Clear();
}

// Releases the device resources but keeps the heights, opacity bytes and layer types, from which
// PostDeviceReset rebuilds.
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
    // A separate pass, so the pointers and counts are cleared even when there is no device.
    for (TerrainLayer& layer : m_layers) {
        layer.opacityTexture = nullptr;
        layer.clutterIndexBuffer = nullptr;
        layer.clutterCopies = 0;
    }
    DestroyMapGeometry();
}

// Runs in the reverse order of PreDeviceReset, with the base class last. It depends on the
// pointers cleared there: a map buffer still set would stop CreateMapGeometry from making a new
// one.
void Terrain::PostDeviceReset()
{
    for (size_t i = 0; i < m_layers.size(); ++i) {
        CreateOpacityTexture(m_layers[i]);
        CreateClutterIndexBuffer(static_cast<int>(i));
    }
    CreateMapGeometry();
    TerrainBase::PostDeviceReset();
}

// Only the bump maps held by the layer types are reloaded; the opacity textures, clutter indices
// and map vertices stay as they are.
void Terrain::ReloadGenerationDependentData()
{
    for (TerrainLayer& layer : m_layers) {
        if (layer.type != nullptr)
            layer.type->ReloadBumpmaps();
    }
}

} // namespace GAME
