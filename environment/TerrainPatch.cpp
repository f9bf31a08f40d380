#include "environment/TerrainPatch.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/Coords.h"
#include "core/Intersection.h"
#include "core/Log.h"
#include "core/Mat4.h"
#include "core/Name.h"
#include "core/Ray.h"
#include "core/RegionSpace.h"
#include "engine/EngineAccess.h"
#include "environment/TerrainBase.h"
#include "environment/TerrainDeviceResources.h"
#include "environment/TerrainRenderInterfaceBase.h"
#include "environment/TerrainType.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderBuffers.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderTexture.h"
#include "physics/PhysicsSurface.h"
#include "resources/BaseResourceManager.h"
#include "resources/ResourceLoader.h"
#include "scene/GraphicsMeshInstance.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderStyleNames.h"
#include "scene/RenderablePass.h"
#include "world/Actor.h"
#include "world/Level.h"
#include "world/Region.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace GAME {
namespace {

static_assert(sizeof(TerrainPatch::Vertex) == TerrainPatch::kVertexSize);
static_assert(TerrainPatch::maxNumGrassPlanes == static_cast<int>(GraphicsCanvas::kQuadCount));

constexpr char const* kPatchShaderName = "shaders/terrain/terrainpatch.ssh";
constexpr uint32_t kPatchBlockVersion = 2;
constexpr float kPatchLift = 0.01f;

// The passes of a terrain batch, drawn alike.
constexpr int kPatchPassBase = TerrainRenderBatch::PASS_GROUND_SOLID;
constexpr int kPatchPassGround = TerrainRenderBatch::PASS_GROUND;
constexpr int kPatchPassClutterBase = TerrainRenderBatch::PASS_CLUTTER_BASE;
constexpr int kPatchPassGrassBase = TerrainRenderBatch::PASS_GRASS_BASE;
constexpr int kPatchPassGrass = TerrainRenderBatch::PASS_GRASS;
constexpr int kPatchPasses = TerrainRenderBatch::NUM_PASSES;

RenderDevice* PatchDevice()
{
    return TerrainDeviceResources::GetDevice();
}

BaseResourceManager* PatchShaderManager()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    return graphics != nullptr ? graphics->GetShaderManager() : nullptr;
}

GraphicsShader2 const* LoadPatchShader(BaseResourceManager* shaders, char const* name)
{
    if (shaders == nullptr)
        return nullptr;
    auto const* shader = static_cast<GraphicsShader2 const*>(shaders->LoadResource(name));
    if (ResourceLoader* loader = CurrentResourceLoader(); loader != nullptr && shader != nullptr)
        loader->EnqueueResource(shader, RESOURCE_PRIORITY_HIGH, true, false);
    return shader;
}

size_t PatchMapBytes(int width, int depth)
{
    return width > 0 && depth > 0 ? static_cast<size_t>(width) * static_cast<size_t>(depth) : 0;
}

struct PatchParameters
{
    Name highlight = Name::Create("highlight");
    Name bumpTexture = Name::Create("bumpTexture");
};

PatchParameters const& PatchNames()
{
    static PatchParameters const names;
    return names;
}

// What one record of a block holds, found before anything is kept.
struct PatchRecordSpan
{
    bool painted = false;
    uint8_t const* bytes = nullptr;
};

} // namespace

TerrainPatch::TerrainPatch(Actor* owner, float maxSlopeAngle) : m_owner(owner), m_maxSlopeAngle(maxSlopeAngle)
{
    if (RenderDevice* device = PatchDevice()) {
        RenderVertexElement const elements[] = {{0, 0, 2}, {0, 1, 2}, {0, 4, 1}};
        m_groundDeclaration = device->CreateVertexDeclaration(elements, 3);
        m_grassDeclaration = TerrainRenderInterfaceBase::CreateGrassDeclaration(*device);
    }
    BaseResourceManager* shaders = PatchShaderManager();
    m_patchShader = LoadPatchShader(shaders, kPatchShaderName);
    m_grassShader = LoadPatchShader(shaders, TerrainRenderInterfaceBase::kGrassShader);
    m_clutterShader = LoadPatchShader(shaders, TerrainRenderInterfaceBase::kClutterShader);
}

TerrainPatch::~TerrainPatch()
{
    GrassObject::DestroyGrass();
    DestroyBuffers();
    DestroyLayers();
    if (RenderDevice* device = PatchDevice()) {
        if (m_groundDeclaration != nullptr)
            device->DestroyVertexDeclaration(m_groundDeclaration);
        if (m_grassDeclaration != nullptr)
            device->DestroyVertexDeclaration(m_grassDeclaration);
    }
    if (BaseResourceManager* shaders = PatchShaderManager()) {
        for (GraphicsShader2 const* shader : {m_patchShader, m_grassShader, m_clutterShader})
            if (shader != nullptr)
                shaders->UnloadResource(shader);
    }
}

// ---- Frame, terrain and geometry ----

void TerrainPatch::SetCoords(WorldCoords const& frame)
{
    m_frame = frame;
    Region* region = m_frame.GetRegion();
    if ((m_layers.empty() && !IsEditorMode()) || region == nullptr)
        return;
    // Asking for the level must not keep an idle region alive.
    if (Level* level = region->GetLevel(true))
        m_terrain = level->GetTerrain();
}

bool TerrainPatch::CreateGeometry(Vec3 const& size, GraphicsMeshInstance const* mesh, Vec3 const& scale,
                                  bool keepLayers)
{
    GrassObject::DestroyGrass();
    DestroyBuffers();
    if (m_terrain == nullptr)
        return false;
    if (!keepLayers) {
        int const width = static_cast<int>(std::ceil(2.0f * size.x));
        int const depth = static_cast<int>(std::ceil(2.0f * size.z));
        if (width != m_width || depth != m_depth)
            RebuildLayers(width, depth);
    }
    std::vector<GraphicsMesh::LocalVertex> meshVertices;
    std::vector<GraphicsMesh::LocalFace> meshFaces;
    if (mesh != nullptr && mesh->GetMesh() != nullptr) {
        mesh->GetMesh()->GetVerts(meshVertices);
        mesh->GetMesh()->GetFaces(meshFaces);
    }

    Vec3 const& origin = m_frame.GetOrigin().GetRegionPosition();
    Vec3 const rounded(std::floor(origin.x + 0.5f), std::floor(origin.y + 0.5f), std::floor(origin.z + 0.5f));
    IntVec3 const offset = GetRegionOffset(m_frame.GetRegion());
    float const gu = TerrainRenderInterfaceBase::TextureOffset(static_cast<int32_t>(rounded.x) + offset.x);
    float const gv = TerrainRenderInterfaceBase::TextureOffset(static_cast<int32_t>(rounded.z) + offset.z);

    m_vertices.clear();
    m_vertices.reserve(meshVertices.size());
    for (GraphicsMesh::LocalVertex const& source : meshVertices) {
        Vertex vertex;
        Vec3 const scaled(source.position.x * scale.x, source.position.y * scale.y, source.position.z * scale.z);
        vertex.position = m_frame.TransformVector(scaled) + origin;
        vertex.position.y += kPatchLift;
        // Not normalised: the slope test and the shader take the scaled
        // normal as it comes.
        vertex.normal = m_frame.TransformVector(
            Vec3(source.normal.x * scale.x, source.normal.y * scale.y, source.normal.z * scale.z));
        MapVertex(vertex, rounded, gu, gv);
        m_vertices.push_back(vertex);
    }
    m_vertexCount = static_cast<int>(m_vertices.size());

    float const minimumY = std::cos(m_maxSlopeAngle);
    m_faces.clear();
    for (GraphicsMesh::LocalFace const& face : meshFaces) {
        if (face.index[0] >= m_vertices.size() || face.index[1] >= m_vertices.size() ||
            face.index[2] >= m_vertices.size())
            continue;
        float const meanY = (m_vertices[face.index[0]].normal.y + m_vertices[face.index[1]].normal.y +
                             m_vertices[face.index[2]].normal.y) /
                            3.0f;
        if (meanY >= minimumY)
            m_faces.push_back(face);
    }
    m_triangleCount = static_cast<int>(m_faces.size());

    RenderDevice* device = PatchDevice();
    if (!m_faces.empty() && device != nullptr) {
        static_assert(sizeof(GraphicsMesh::LocalFace) == 6);
        m_vertexBuffer =
            device->CreateVertexBuffer(static_cast<unsigned>(m_vertices.size()) * kVertexSize, m_vertices.data(), 0);
        m_indexBuffer = device->CreateIndexBuffer(static_cast<unsigned>(m_faces.size()) * 3, 2, m_faces.data(), 0);
    }
    RecreateGrassBlocks();
    return true;
}

void TerrainPatch::MapVertex(Vertex& vertex, Vec3 const& centre, float uOffset, float vOffset) const
{
    float const s = vertex.position.x - centre.x;
    float const t = vertex.position.z - centre.z;
    vertex.ground[0] = s * 0.1f + uOffset;
    vertex.ground[1] = t * 0.1f + vOffset;
    vertex.opacity[0] = s / static_cast<float>(m_width) + 0.5f;
    vertex.opacity[1] = t / static_cast<float>(m_depth) + 0.5f;
}

void TerrainPatch::DestroyBuffers()
{
    RenderDevice* device = PatchDevice();
    if (device != nullptr) {
        if (m_vertexBuffer != nullptr)
            device->DestroyVertexBuffer(m_vertexBuffer);
        if (m_indexBuffer != nullptr)
            device->DestroyIndexBuffer(m_indexBuffer);
    }
    m_vertexBuffer = nullptr;
    m_indexBuffer = nullptr;
}

void TerrainPatch::PreDeviceReset()
{
    GrassObject::DestroyGrass();
    DestroyBuffers();
    RenderDevice* device = PatchDevice();
    for (Layer* layer : m_layers) {
        if (device != nullptr && layer->texture != nullptr)
            device->DestroyTexture(layer->texture);
        layer->texture = nullptr;
    }
}

void TerrainPatch::PostDeviceReset(Vec3 const& size, GraphicsMeshInstance const* mesh, Vec3 const& scale)
{
    CreateGeometry(size, mesh, scale, true);
    for (Layer* layer : m_layers)
        if (layer->texture == nullptr)
            CreateLayerTexture(*layer);
}

void TerrainPatch::AddToScene(GraphicsScene& scene)
{
    Region* region = m_frame.GetRegion();
    if (region == nullptr || m_layers.empty())
        return;
    // Taken here, on the thread that builds the scene, so that the passes'
    // queries read it without touching the owner.
    if (m_owner != nullptr)
        m_bounds = m_owner->GetRegionBoundingBox(false);
    scene.AddRenderable(this, region);
}

// ---- Layers ----

void TerrainPatch::CreateLayerTexture(Layer& layer) const
{
    size_t const bytes = PatchMapBytes(m_width, m_depth);
    if (layer.opacity == nullptr || bytes == 0)
        return;
    layer.texture = TerrainDeviceResources::CreateOpacityTexture(static_cast<unsigned>(m_width),
                                                                 static_cast<unsigned>(m_depth), layer.opacity.get());
}

void TerrainPatch::GiveZeroMap(Layer& layer) const
{
    layer.opacity = std::make_unique<uint8_t[]>(PatchMapBytes(m_width, m_depth));
    CreateLayerTexture(layer);
}

void TerrainPatch::DestroyLayer(Layer* layer)
{
    if (layer == nullptr)
        return;
    layer->opacity.reset();
    if (layer->texture != nullptr) {
        if (RenderDevice* device = PatchDevice())
            device->DestroyTexture(layer->texture);
        layer->texture = nullptr;
    }
}

void TerrainPatch::DestroyLayers()
{
    for (Layer* layer : m_layers) {
        DestroyLayer(layer);
        delete layer;
    }
    m_layers.clear();
}

void TerrainPatch::RebuildLayers(int width, int depth)
{
    int const oldWidth = m_width;
    int const oldDepth = m_depth;
    size_t const bytes = PatchMapBytes(width, depth);
    // Truncating toward zero, as the stored maps were centred.
    int const dx = (width - oldWidth) / 2;
    int const dz = (depth - oldDepth) / 2;
    m_width = std::max(width, 0);
    m_depth = std::max(depth, 0);
    for (Layer* layer : m_layers) {
        auto map = std::make_unique<uint8_t[]>(bytes);
        if (layer->opacity != nullptr) {
            for (int e = 0; e < oldDepth; ++e) {
                int const z = dz + e;
                if (z < 0 || z >= m_depth)
                    continue;
                for (int k = 0; k < oldWidth; ++k) {
                    int const x = dx + k;
                    if (x >= 0 && x < m_width)
                        map[static_cast<size_t>(z) * static_cast<size_t>(m_width) + static_cast<size_t>(x)] =
                            layer->opacity[static_cast<size_t>(e) * static_cast<size_t>(oldWidth) +
                                           static_cast<size_t>(k)];
                }
            }
        }
        DestroyLayer(layer);
        layer->opacity = std::move(map);
        CreateLayerTexture(*layer);
    }
}

mem::vector<unsigned> TerrainPatch::AllLayerIndices() const
{
    mem::vector<unsigned> indices(m_layers.size());
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<unsigned>(i);
    return indices;
}

void TerrainPatch::RecreateGrassBlocks()
{
    mem::vector<unsigned> layers;
    bool const editor = IsEditorMode();
    for (size_t i = 0; i < m_layers.size(); ++i)
        if (editor || m_layers[i]->painted)
            layers.push_back(static_cast<unsigned>(i));
    GrassObject::DestroyGrass();
    GrassObject::CreateGrass(m_terrain, layers, 0, 0, m_width, m_depth, this);
}

bool TerrainPatch::CompareLayers() const
{
    unsigned const count = m_terrain->GetNumTextureLayers();
    if (count != m_layers.size())
        return true;
    for (unsigned i = 0; i < count; ++i) {
        TerrainType const* type = m_terrain->GetLayerTerrainType(i);
        if (type != nullptr && m_layers[i]->name != type->GetObjectName())
            return true;
    }
    return false;
}

void TerrainPatch::FixLayers()
{
    unsigned const count = m_terrain->GetNumTextureLayers();
    if (count == m_layers.size()) {
        for (unsigned i = 0; i < count; ++i)
            if (TerrainType const* type = m_terrain->GetLayerTerrainType(i))
                m_layers[i]->name = type->GetObjectName();
        return;
    }
    mem::vector<Layer*> aside;
    aside.swap(m_layers);
    for (unsigned i = 0; i < count; ++i) {
        TerrainType const* type = m_terrain->GetLayerTerrainType(i);
        Layer* taken = nullptr;
        if (type != nullptr) {
            auto const found = std::find_if(aside.begin(), aside.end(),
                                            [&](Layer const* layer) { return layer->name == type->GetObjectName(); });
            if (found != aside.end()) {
                taken = *found;
                // The last set-aside layer fills the hole.
                *found = aside.back();
                aside.pop_back();
            }
        }
        if (taken == nullptr) {
            taken = new Layer();
            GiveZeroMap(*taken);
            taken->name = type != nullptr ? type->GetObjectName() : "";
        }
        m_layers.push_back(taken);
    }
    for (Layer* layer : aside) {
        DestroyLayer(layer);
        delete layer;
    }
}

void TerrainPatch::InitialUpdate()
{
    if (m_terrain == nullptr)
        return;
    if (!m_layers.empty() && m_layers.front()->name.empty()) {
        size_t const named = std::min<size_t>(m_layers.size(), m_terrain->GetNumTextureLayers());
        for (size_t i = 0; i < named; ++i)
            if (TerrainType const* type = m_terrain->GetLayerTerrainType(static_cast<unsigned>(i)))
                m_layers[i]->name = type->GetObjectName();
    }
    FixLayers();
}

void TerrainPatch::Update(int elapsedMs)
{
    if (m_terrain == nullptr)
        return;
    if (CompareLayers()) {
        FixLayers();
        RecreateGrassBlocks();
    }
    GrassObject::UpdateOffsetField(m_terrain, AllLayerIndices(), elapsedMs, m_width, m_depth);
}

bool TerrainPatch::HasData() const
{
    if (m_width == 0 || m_depth == 0)
        return false;
    return std::any_of(m_layers.begin(), m_layers.end(), [](Layer const* layer) { return layer->painted; });
}

TerrainPatch::Layer const* TerrainPatch::GetLayer(int layer) const
{
    return layer >= 0 && static_cast<size_t>(layer) < m_layers.size() ? m_layers[static_cast<size_t>(layer)] : nullptr;
}

// ---- Opacity ----

void TerrainPatch::GetOpacity(int layer, int x0, int z0, int x1, int z1, unsigned char* out) const
{
    Layer const* target = GetLayer(layer);
    if (target == nullptr || target->opacity == nullptr || out == nullptr || x0 < 0 || z0 < 0 || x1 > m_width ||
        z1 > m_depth || x0 > x1 || z0 > z1)
        return;
    for (int z = z0; z < z1; ++z)
        for (int x = x0; x < x1; ++x)
            *out++ = target->opacity[static_cast<size_t>(z) * static_cast<size_t>(m_width) + static_cast<size_t>(x)];
}

void TerrainPatch::SetOpacity(int layer, int x0, int z0, int x1, int z1, unsigned char const* in)
{
    Layer* target = const_cast<Layer*>(GetLayer(layer));
    if (target == nullptr || target->opacity == nullptr || in == nullptr || x0 < 0 || z0 < 0 || x1 > m_width ||
        z1 > m_depth || x0 > x1 || z0 > z1)
        return;
    bool written = false;
    for (int z = z0; z < z1; ++z) {
        for (int x = x0; x < x1; ++x) {
            written = written || *in != 0;
            target->opacity[static_cast<size_t>(z) * static_cast<size_t>(m_width) + static_cast<size_t>(x)] = *in++;
        }
    }
    if (target->texture != nullptr)
        target->texture->Update(target->opacity.get(), 0, 0, 0, 0, 0);
    size_t const bytes = PatchMapBytes(m_width, m_depth);
    target->painted =
        written || std::any_of(target->opacity.get(), target->opacity.get() + bytes, [](uint8_t b) { return b != 0; });
    GrassObject::SetupGrassGeometry(m_terrain, AllLayerIndices(), 0, 0, m_width, m_depth, this);
}

float TerrainPatch::GetLayerOpacityInterpolated(int layer, float x, float z) const
{
    Layer const* target = GetLayer(layer);
    if (target == nullptr || target->opacity == nullptr || !(x >= 0.0f) || !(z >= 0.0f) ||
        !(x < static_cast<float>(m_width)) || !(z < static_cast<float>(m_depth)))
        return 0.0f;
    int const i = static_cast<int>(x);
    int const r = m_depth - 1 - static_cast<int>(z);
    int const rNext = r >= 1 ? r - 1 : r;
    // Width - 1 on purpose: the last column is never blended in.
    int const iNext = i + 1 < m_width - 1 ? i + 1 : i;
    auto at = [&](int column, int row) {
        return static_cast<float>(
            target->opacity[static_cast<size_t>(row) * static_cast<size_t>(m_width) + static_cast<size_t>(column)]);
    };
    float const f = x - static_cast<float>(i);
    float const a = at(i, r) + (at(iNext, r) - at(i, r)) * f;
    float const b = at(i, rNext) + (at(iNext, rNext) - at(i, rNext)) * f;
    return a + (b - a) * (1.0f - (z - std::trunc(z)));
}

// ---- Heights and the editor ----

float TerrainPatch::GetHeight(float x, float z) const
{
    if (m_owner == nullptr)
        return std::numeric_limits<float>::infinity();
    ABBox const box = m_owner->GetRegionBoundingBox(false);
    Vec3 const lo = box.GetMin();
    Vec3 const hi = box.GetMax();
    Ray const down(Vec3(lo.x + x, hi.y + 2.0f, lo.z + z), Vec3(0, -1, 0));
    Intersection hit;
    m_owner->GetIntersection(down, hit, PHYSICS_SURFACE_NONE, false);
    if (!std::isfinite(hit.distance))
        return std::numeric_limits<float>::infinity();
    return down.origin.y - hit.distance;
}

Vec3 TerrainPatch::GetGrassOffset() const
{
    if (m_owner == nullptr)
        return Vec3();
    Vec3 const centre = m_owner->GetRegionBoundingBox(false).center;
    return Vec3(centre.x - static_cast<float>(m_width) / 2.0f, centre.y, centre.z - static_cast<float>(m_depth) / 2.0f);
}

bool TerrainPatch::GetPatchIntersection(int x, int z, Vec3& position, Vec3& normal) const
{
    if (m_editorData.empty() || x < 0 || z < 0 || x >= m_width || z >= m_depth)
        return false;
    EditorPoint const& point =
        m_editorData[static_cast<size_t>(z) * static_cast<size_t>(m_width) + static_cast<size_t>(x)];
    position = point.position;
    normal = point.normal;
    return true;
}

void TerrainPatch::UpdateEditorData(bool build)
{
    m_editorData.clear();
    m_editorData.shrink_to_fit();
    if (!build)
        return;
    Coords const frame = m_frame.GetRegionCoords();
    m_editorData.resize(PatchMapBytes(m_width, m_depth));
    for (int z = 0; z < m_depth; ++z)
        for (int x = 0; x < m_width; ++x) {
            EditorPoint& point =
                m_editorData[static_cast<size_t>(z) * static_cast<size_t>(m_width) + static_cast<size_t>(x)];
            CalculateEditorIntersection(frame, x, z, point.position, point.normal);
        }
}

float TerrainPatch::FaceAreaXZ(Vec3 const& a, Vec3 const& b, Vec3 const& c)
{
    return (c.z - a.z) * (b.x - a.x) - (b.z - a.z) * (c.x - a.x);
}

bool TerrainPatch::IsPointInFace(Vec3 const& p, Vec3 const& a, Vec3 const& b, Vec3 const& c)
{
    float const area = FaceAreaXZ(a, b, c);
    if (area == 0.0f)
        return false;
    float const u = FaceAreaXZ(p, b, c) / area;
    float const v = FaceAreaXZ(a, p, c) / area;
    float const w = FaceAreaXZ(a, b, p) / area;
    return u >= 0.0f && v >= 0.0f && w >= 0.0f;
}

void TerrainPatch::CalculateEditorIntersection(Coords const& frame, int x, int z, Vec3& position, Vec3& normal) const
{
    float const px = frame.origin.x - static_cast<float>(m_width) / 2.0f + static_cast<float>(x) + 0.5f;
    float const pz = frame.origin.z + static_cast<float>(m_depth) / 2.0f - static_cast<float>(z) - 0.5f;
    Vec3 const p(px, 0, pz);
    GraphicsMesh::LocalFace const* best = nullptr;
    Vec3 bestNormal;
    for (GraphicsMesh::LocalFace const& face : m_faces) {
        Vec3 const& a = m_vertices[face.index[0]].position;
        Vec3 const& b = m_vertices[face.index[1]].position;
        Vec3 const& c = m_vertices[face.index[2]].position;
        if (!IsPointInFace(p, a, b, c))
            continue;
        Vec3 const n = Normalize(Cross(c - a, b - a));
        // A later face wins a tie.
        if (best == nullptr || n.y >= bestNormal.y) {
            best = &face;
            bestNormal = n;
        }
    }
    if (best == nullptr || bestNormal.y == 0.0f) {
        position = Vec3(px, frame.origin.y, pz);
        normal = Vec3(0, -1, 0);
        return;
    }
    Vec3 const& a = m_vertices[best->index[0]].position;
    float const y = a.y - (bestNormal.x * (px - a.x) + bestNormal.z * (pz - a.z)) / bestNormal.y;
    position = Vec3(px, y, pz);
    normal = bestNormal;
}

// ---- The block ----

bool TerrainPatch::Read(BinaryReader& reader)
{
    size_t const start = reader.GetPosition();
    auto refuse = [&](char const* why) {
        Log(LOG_ERROR, "Terrain patch block refused: %s", why);
        reader.SetPosition(start);
        return false;
    };
    if (reader.GetRemaining() < 16)
        return refuse("too short for its header");
    uint32_t const version = reader.ReadUInt32();
    int32_t const width = reader.ReadInt32();
    int32_t const depth = reader.ReadInt32();
    uint32_t const count = reader.ReadUInt32();
    if (width < 0 || depth < 0)
        return refuse("negative size");
    size_t const bytes = PatchMapBytes(width, depth);
    // Every record holds at least its painted word.
    if (!reader.HasRecords(count, 4))
        return refuse("more layers than the data holds");
    if (static_cast<uint64_t>(count) * static_cast<uint64_t>(bytes) > kMaxBlockTexels)
        return refuse("maps too large");

    // The records are walked whole before anything is kept, so that a
    // short block changes nothing.
    std::vector<PatchRecordSpan> records(count);
    for (PatchRecordSpan& record : records) {
        if (version == kPatchBlockVersion) {
            if (reader.GetRemaining() < 4)
                return refuse("ends inside a layer record");
            record.painted = reader.ReadUInt32() != 0;
            if (record.painted) {
                record.bytes = reader.GetData() + reader.GetPosition();
                if (reader.GetRemaining() < bytes)
                    return refuse("ends inside a layer's opacity");
                reader.Skip(bytes);
            }
        } else {
            record.bytes = reader.GetData() + reader.GetPosition();
            if (reader.GetRemaining() < bytes + 4)
                return refuse("ends inside a layer record");
            reader.Skip(bytes);
            record.painted = reader.ReadUInt32() != 0;
        }
    }

    m_width = width;
    m_depth = depth;
    bool const editor = IsEditorMode();
    m_layers.reserve(m_layers.size() + records.size());
    for (PatchRecordSpan const& record : records) {
        auto* layer = new Layer();
        layer->painted = record.painted;
        bool const keep = version == kPatchBlockVersion ? record.painted : record.painted || editor;
        if (keep && bytes > 0) {
            layer->opacity = std::make_unique<uint8_t[]>(bytes);
            std::memcpy(layer->opacity.get(), record.bytes, bytes);
            CreateLayerTexture(*layer);
        } else if (version == kPatchBlockVersion && editor) {
            GiveZeroMap(*layer);
        }
        m_layers.push_back(layer);
    }
    return true;
}

void TerrainPatch::Write(BinaryWriter& writer) const
{
    size_t const bytes = PatchMapBytes(m_width, m_depth);
    writer.WriteUInt32(kPatchBlockVersion);
    writer.WriteInt32(m_width);
    writer.WriteInt32(m_depth);
    writer.WriteUInt32(static_cast<uint32_t>(m_layers.size()));
    for (Layer const* layer : m_layers) {
        // A painted layer always has its map; one without is stored as
        // unpainted rather than with bytes it does not have.
        bool const painted = layer->painted && layer->opacity != nullptr;
        writer.WriteUInt32(painted ? 1u : 0u);
        if (painted)
            writer.WriteBytes(layer->opacity.get(), bytes);
    }
}

// ---- Drawing ----

int TerrainPatch::GetNumRenderPasses(Name const& style, RenderGenerationId) const
{
    RenderStyleNames const& s = RenderStyleNames::Get();
    return style == s.stencilStyle || style == s.outlineStyle ? 0 : kPatchPasses;
}

int TerrainPatch::GetRenderPassSortOrder(int pass, Name const& style, unsigned lightIndex, RenderGenerationId) const
{
    int const s = TerrainRenderInterfaceBase::StyleSortOrder(GetShader2(pass, style), style);
    // Unsigned, so that the index of a pass without a light wraps.
    unsigned const lit = static_cast<unsigned>(s) + 10u * lightIndex;
    if (pass == kPatchPassGround)
        return static_cast<int>(lit);
    if (pass == kPatchPassBase)
        return static_cast<int>(lit - 1u);
    return s;
}

GraphicsShader2 const* TerrainPatch::GetShader2(int pass, Name const&) const
{
    return TerrainRenderInterfaceBase::PassShader(pass, m_patchShader, m_grassShader, m_clutterShader);
}

Name const& TerrainPatch::GetShaderStyle(int pass, Name const& style, RenderGenerationId, GraphicsLight const*) const
{
    RenderStyleNames const& s = RenderStyleNames::Get();
    switch (pass) {
    case kPatchPassBase:
        return style == s.pLightDiffuseStyle || style == s.pLightSimpleStyle ? s.alphaStyle : s.noneStyle;
    case kPatchPassClutterBase:
    case kPatchPassGrassBase:
        return style == s.dLightDiffuseAmbientStyle ? s.dLightDiffuseAmbientBaseStyle : s.noneStyle;
    default:
        return style;
    }
}

void TerrainPatch::RenderPass(RenderablePass const& pass, Name const& style, GraphicsCanvas& canvas,
                              GraphicsScene const& scene) const
{
    switch (pass.passIndex) {
    case kPatchPassBase:
        RenderBase(canvas, scene, pass);
        break;
    case kPatchPassGround:
        RenderGround(style, canvas, scene, pass);
        break;
    default:
        if (pass.passIndex > kPatchPassGround && pass.passIndex < kPatchPasses && !IsMapRendering())
            RenderGrass(canvas, scene, pass);
        break;
    }
}

GraphicsShader2 const* TerrainPatch::BeginPatchShader(GraphicsCanvas& canvas, GraphicsScene const& scene,
                                                      RenderablePass const& pass) const
{
    RenderDevice* device = canvas.GetRenderDevice();
    if (device == nullptr || m_patchShader == nullptr || m_triangleCount == 0 || m_vertexBuffer == nullptr ||
        m_indexBuffer == nullptr || m_groundDeclaration == nullptr)
        return nullptr;
    device->SetVertexBuffer(0, m_vertexBuffer, 0, kVertexSize);
    device->SetIndexBuffer(m_indexBuffer);
    device->SetVertexDeclaration(m_groundDeclaration);
    TerrainRenderInterfaceBase::PassParameters const& p = TerrainRenderInterfaceBase::Parameters();
    m_patchShader->Begin();
    m_patchShader->SetFloat4x4(p.objectToScreen, 0, TerrainRenderInterfaceBase::ObjectToScreen(scene, pass));
    m_patchShader->SetFloat4x4(p.objectToWorld, 0, Mat4::FromCoords(pass.regionToScene));
    return m_patchShader;
}

void TerrainPatch::RenderBase(GraphicsCanvas& canvas, GraphicsScene const& scene, RenderablePass const& pass) const
{
    GraphicsShader2 const* shader = BeginPatchShader(canvas, scene, pass);
    if (shader == nullptr)
        return;
    TerrainRenderInterfaceBase::LabelledRender(*shader, "TerrainPatch", canvas.GetRenderDevice(), 0, m_vertexCount,
                                               m_triangleCount);
    shader->End();
}

void TerrainPatch::RenderGround(Name const& style, GraphicsCanvas& canvas, GraphicsScene const& scene,
                                RenderablePass const& pass) const
{
    GraphicsShader2 const* shader = BeginPatchShader(canvas, scene, pass);
    if (shader == nullptr)
        return;
    TerrainRenderInterfaceBase::PassParameters const& p = TerrainRenderInterfaceBase::Parameters();
    shader->SetFloat4x4(p.normalMatrix, 0, TerrainRenderInterfaceBase::NormalMatrix(scene, pass));
    shader->SetFloat(PatchNames().highlight, 0, m_owner != nullptr && m_owner->GetHighlight() ? 0.1f : 0.0f);
    RenderStyleNames const& s = RenderStyleNames::Get();
    bool const backwards = style == s.pLightDiffuseStyle || style == s.pLightSimpleStyle;
    size_t const count = m_layers.size();
    for (size_t n = 0; n < count; ++n) {
        size_t const i = backwards ? count - 1 - n : n;
        Layer const* layer = m_layers[i];
        if (!layer->painted)
            continue;
        TerrainType const* type =
            m_terrain != nullptr ? m_terrain->GetLayerTerrainType(static_cast<unsigned>(i)) : nullptr;
        if (type == nullptr) {
            shader->SetTexture(p.baseTexture, 0, nullptr);
        } else if (GraphicsTexture const* base = type->GetTexture(0)) {
            shader->SetTexture(p.baseTexture, 0, base->GetTexture());
            if (GraphicsTexture const* bump = type->GetBumpMapTexture(0))
                shader->SetTexture(PatchNames().bumpTexture, 0, bump->GetTexture());
        }
        shader->SetTexture(p.opacityTexture, 0, layer->texture);
        TerrainRenderInterfaceBase::LabelledRender(*shader, "TerrainPatch", canvas.GetRenderDevice(), 0, m_vertexCount,
                                                   m_triangleCount);
    }
    shader->End();
}

void TerrainPatch::RenderGrass(GraphicsCanvas& canvas, GraphicsScene const& scene, RenderablePass const& pass) const
{
    RenderDevice* device = canvas.GetRenderDevice();
    // Clutter is never drawn on a patch: only the two grass passes draw.
    if (pass.passIndex != kPatchPassGrassBase && pass.passIndex != kPatchPassGrass)
        return;
    if (!scene.IsRenderFlagSet(TerrainRenderInterfaceBase::kGrassRenderFlag) || device == nullptr ||
        m_grassDeclaration == nullptr || m_grassShader == nullptr || m_terrain == nullptr || GetNumGrassBlocks() == 0)
        return;
    RenderIndexBuffer* quads = canvas.GetQuadIndexBuffer();
    if (quads == nullptr)
        return;
    TerrainRenderInterfaceBase::PassParameters const& p = TerrainRenderInterfaceBase::Parameters();
    bool const editor = IsEditorMode();
    int k = 0;
    for (size_t i = 0; i < m_layers.size(); ++i) {
        if (!m_layers[i]->painted) {
            // In the editor every layer has a grass block.
            if (editor)
                ++k;
            continue;
        }
        TerrainType const* type = m_terrain->GetLayerTerrainType(static_cast<unsigned>(i));
        GrassBlock const* grass = GetGrassBlockByIndex(k++);
        if (type == nullptr || type->GetClutterMesh() != nullptr || grass == nullptr || grass->bladeCount <= 0 ||
            grass->geometry.vertexBuffer == nullptr || grass->geometry.offsetBuffer == nullptr)
            continue;
        int const n = grass->bladeCount;
        device->SetVertexDeclaration(m_grassDeclaration);
        m_grassShader->Begin();
        m_grassShader->SetFloat4x4(p.objectToWorld, 0, Mat4::FromCoords(pass.regionToScene));
        m_grassShader->SetFloat4x4(p.objectToScreen, 0, TerrainRenderInterfaceBase::ObjectToScreen(scene, pass));
        m_grassShader->SetFloat4x4(p.normalMatrix, 0, TerrainRenderInterfaceBase::NormalMatrix(scene, pass));
        m_grassShader->SetFloat3(p.terrainOffset, 0, pass.regionToScene.origin);
        device->SetIndexBuffer(quads);
        grass->geometry.vertexBuffer->Bind(0, GrassObject::kVertexSize);
        grass->geometry.offsetBuffer->Bind(1, GrassObject::kOffsetSize);
        type->SetGrassShaderParams(*m_grassShader);
        TerrainRenderInterfaceBase::LabelledRender(*m_grassShader, "TerrainPatchGrass", device, 0, 4 * n, 2 * n);
        m_grassShader->End();
    }
}

// ---- The run-time patch ----

void TerrainPatchRT::Update(int elapsedMs)
{
    TerrainBase* terrain = GetTerrain();
    if (terrain == nullptr)
        return;
    if (!m_grassLayersBuilt) {
        for (size_t i = 0; i < m_layers.size(); ++i)
            if (m_layers[i]->painted)
                m_grassLayers.push_back(static_cast<unsigned>(i));
        m_grassLayersBuilt = true;
    }
    if (terrain->GetQuality() != GrassObject::GetQuality()) {
        GrassObject::DestroyGrass();
        GrassObject::CreateGrass(terrain, m_grassLayers, 0, 0, GetWidth(), GetDepth(), this);
    }
    GrassObject::UpdateOffsetField(terrain, m_grassLayers, elapsedMs, GetWidth(), GetDepth());
}

} // namespace GAME
