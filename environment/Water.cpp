#include "environment/Water.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/Frustum.h"
#include "core/Intersection.h"
#include "core/Log.h"
#include "core/ObjectManager.h"
#include "core/AsciiCase.h"
#include "core/Ray.h"
#include "core/WorldCoords.h"
#include "core/WorldVec3.h"
#include "effects/EffectEntity.h"
#include "engine/EngineAccess.h"
#include "engine/Options.h"
#include "environment/WaterElement.h"
#include "environment/WaterLayer.h"
#include "environment/WaterRenderInterface.h"
#include "environment/WaterRenderVertex.h"
#include "environment/WaterRippleSet.h"
#include "environment/WaterType.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/RenderDevice.h"
#include "resources/BaseResourceManager.h"
#include "resources/ResourceLoader.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/GraphicsScene.h"
#include "world/Space.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

namespace GAME {
namespace {

constexpr float kNoWater = std::numeric_limits<float>::infinity();

// Fewest bytes a stored type block takes (version, 14 floats and the two
// strings it always has), for refusing a count the data cannot hold.
constexpr uint64_t kMinWaterTypeBlockBytes = 4 + 14 * 4 + 4 + 4;
constexpr uint64_t kMinWaterLayerBlockBytes = 4 + 3 * 4 + 4;

// Whether the next stored layer lies whole within the data: its name, three
// floats, the block count and that many 104-byte entries. The layer blocks
// carry no length, so a layer that fails on its own (an unknown type) can
// only be stepped over when its extent is sound.
bool StoredLayerFits(BinaryReader const& reader)
{
    std::string_view name;
    if (!reader.PeekString(name))
        return false;
    size_t const head = sizeof(uint32_t) + name.size() + 3 * sizeof(float);
    if (reader.GetRemaining() < head + sizeof(uint32_t))
        return false;
    uint32_t count = 0;
    std::memcpy(&count, reader.GetData() + reader.GetPosition() + head, sizeof(count));
    uint64_t const left = reader.GetRemaining() - head - sizeof(uint32_t);
    return count <= left / WaterLayer::kBlockEntryBytes;
}

} // namespace

Water::Water(Region* region) : m_region(region), m_renderer(std::make_unique<WaterRenderInterface>())
{
    m_renderer->SetWater(this);
}

Water::~Water()
{
    DestroyPhysics();
    ReleaseAll();
    m_renderer.reset();
    m_ripples.reset();
}

void Water::DeleteLayers()
{
    for (unsigned i = 0; i < kMaxLayers; ++i) {
        delete m_layers[i];
        m_layers[i] = nullptr;
    }
    m_numLayers = 0;
}

void Water::ReleaseAll()
{
    // The layers take their blocks out of the space before it goes.
    DeleteLayers();
    m_space.reset();
    ReleaseIndexBuffers();
    if (m_wavesShader != nullptr) {
        if (GraphicsEngine* graphics = CurrentGraphicsEngine();
            graphics != nullptr && graphics->GetShaderManager() != nullptr)
            graphics->GetShaderManager()->UnloadResource(m_wavesShader);
        m_wavesShader = nullptr;
    }
    if (m_renderer)
        m_renderer->Destroy();
    m_scratch.clear();
}

void Water::Initialize(unsigned width, unsigned depth, TerrainBase* terrain, GridBase* grid)
{
    m_terrain = terrain;
    m_grid = grid;
    m_width = width;
    m_depth = depth;
    m_blocksAcross = (width + 8) / 9;
    m_blocksDown = (depth + 8) / 9;
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    RenderDevice* device = graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
    if (device == nullptr)
        return;
    ReleaseAll();
    m_device = device;
    m_renderer->Initialize(device);
    m_ripples = std::make_unique<WaterRippleSet>();
    m_ripples->SetDevice(device, CreateWaterVertexDeclaration(device));
    float const half = static_cast<float>(std::max(width, depth)) * 0.5f;
    m_space = std::make_unique<Space<WaterElement>>(
        Vec2(static_cast<float>(width) * 0.5f, static_cast<float>(depth) * 0.5f), Vec2(half, half));
    CreateIndexBuffers();
    m_ripples->CreateBuffers();
    if (BaseResourceManager* shaders = graphics->GetShaderManager()) {
        m_wavesShader = static_cast<GraphicsShader2 const*>(shaders->LoadResource(kWavesShaderName));
        if (ResourceLoader* loader = CurrentResourceLoader(); loader != nullptr && m_wavesShader != nullptr)
            loader->EnqueueResource(m_wavesShader, RESOURCE_PRIORITY_HIGH, true, false);
    }
    m_wavesStyles = {Name::Create("blendStyle"), Name::Create("bumpStyle"), Name::Create("blendStyle")};
}

void Water::CreateIndexBuffers()
{
    m_blockIndexBuffer = CreateWaterBlockIndexBuffer(m_device);
    m_wavesIndexBuffer = CreateWaterWavesIndexBuffer(m_device);
}

void Water::ReleaseIndexBuffers()
{
    if (m_device != nullptr) {
        if (m_blockIndexBuffer != nullptr)
            m_device->DestroyIndexBuffer(m_blockIndexBuffer);
        if (m_wavesIndexBuffer != nullptr)
            m_device->DestroyIndexBuffer(m_wavesIndexBuffer);
    }
    m_blockIndexBuffer = nullptr;
    m_wavesIndexBuffer = nullptr;
}

// ---- Stored form ----

bool Water::Load(BinaryReader& reader)
{
    if (!m_space || m_device == nullptr)
        return false;
    uint32_t const magic = reader.ReadUInt32();
    if (reader.HasOverrun() || magic != kMagic) {
        Log(LOG_ERROR, "Invalid water data, water will not be loaded.");
        return false;
    }
    uint32_t const version = reader.ReadUInt32();
    uint32_t const typeCount = reader.ReadUInt32();
    uint32_t const layerCount = reader.ReadUInt32();
    uint32_t const pathCount = reader.ReadUInt32();
    uint32_t const waveSetCount = version >= 2 ? reader.ReadUInt32() : 0;
    if (reader.HasOverrun()) {
        Log(LOG_ERROR, "Invalid water data, water will not be loaded.");
        return false;
    }
    if (version != kVersion)
        Log(LOG_WARNING, "Warning water data is version %u, current version is %u, please rebuild the map.", version,
            kVersion);
    // Counts are not bounded by the format; what the tables cannot hold, or
    // what this build cannot read yet, refuses the whole chunk.
    if (layerCount > kMaxLayers || pathCount > kMaxPaths || waveSetCount > kMaxWaveSets) {
        Log(LOG_ERROR,
            "Water data holds %u layers, %u paths and %u wave sets, more than the water takes; water will "
            "not be loaded.",
            layerCount, pathCount, waveSetCount);
        return false;
    }
    if (pathCount > 0 || waveSetCount > 0) {
        Log(LOG_ERROR,
            "Water data holds %u paths and %u wave sets, which this water cannot read; water will not be "
            "loaded.",
            pathCount, waveSetCount);
        return false;
    }
    if (!reader.HasRecords(typeCount, kMinWaterTypeBlockBytes) ||
        !reader.HasRecords(layerCount, kMinWaterLayerBlockBytes)) {
        Log(LOG_ERROR, "Water data is cut short, water will not be loaded.");
        return false;
    }
    if (m_numLayers > 0)
        DeleteLayers();

    WaterTypeManager* types = WaterTypeManager::Get();
    // Each type added here holds one reference for the length of the load,
    // so that a type no element takes goes at the end.
    mem::vector<WaterType*> added;
    auto releaseAdded = [&] {
        for (WaterType* type : added)
            types->ReleaseWaterType(type);
        added.clear();
    };
    bool cut = false;
    for (uint32_t i = 0; i < typeCount && !cut; ++i) {
        WaterType type;
        if (!type.Load(reader) || reader.HasOverrun()) {
            cut = true;
            break;
        }
        if (WaterType* registered = types->AddWaterType(type))
            added.push_back(registered);
    }
    for (uint32_t i = 0; i < layerCount && !cut; ++i) {
        if (!StoredLayerFits(reader)) {
            cut = true;
            break;
        }
        auto* layer = new WaterLayer(i, m_blocksAcross, m_blocksDown, kBlockSize, m_space.get(), m_device, this);
        bool const loaded = layer->Load(reader, version);
        if (loaded) {
            m_layers[i] = layer;
        } else {
            Log(LOG_ERROR, "Failed to load water layer %u.", i);
            delete layer;
        }
    }
    if (cut) {
        Log(LOG_ERROR, "Water data is cut short, water will not be loaded.");
        DeleteLayers();
        releaseAdded();
        return false;
    }
    m_numLayers = layerCount;
    releaseAdded();
    return true;
}

void Water::Save(BinaryWriter& writer)
{
    Cleanup();
    uint32_t layers = 0;
    for (unsigned i = 0; i < m_numLayers; ++i) {
        if (m_layers[i] != nullptr && m_layers[i]->GetNumBlocks() > 0 && m_layers[i]->GetWaterType() != nullptr)
            ++layers;
    }
    writer.WriteUInt32(kMagic);
    writer.WriteUInt32(kVersion);
    // One type entry per written element, in table order.
    writer.WriteUInt32(layers);
    writer.WriteUInt32(layers);
    writer.WriteUInt32(0);
    writer.WriteUInt32(0);
    auto written = [](WaterLayer const* layer) {
        return layer != nullptr && layer->GetNumBlocks() > 0 && layer->GetWaterType() != nullptr;
    };
    for (unsigned i = 0; i < m_numLayers; ++i) {
        if (written(m_layers[i]))
            m_layers[i]->GetWaterType()->Save(writer);
    }
    for (unsigned i = 0; i < m_numLayers; ++i) {
        if (written(m_layers[i]))
            m_layers[i]->Save(writer);
    }
}

void Water::Cleanup()
{
    // Outside the editor blocks are static and never report water when asked
    // to rewrite themselves, so cleaning them would drop every block of the
    // level; only layers left without blocks go then.
    bool const editing = IsEditorMode();
    for (unsigned i = 0; i < m_numLayers; ++i) {
        WaterLayer* layer = m_layers[i];
        if (layer == nullptr)
            continue;
        if (editing)
            layer->Cleanup();
        if (layer->GetNumBlocks() == 0)
            RemoveWaterLayer(layer);
    }
}

// ---- Tables ----

WaterLayer* Water::GetLayer(unsigned index) const
{
    return index < m_numLayers ? m_layers[index] : nullptr;
}

unsigned Water::FindFreeLayerSlot() const
{
    for (unsigned i = 0; i < kMaxLayers; ++i) {
        if (m_layers[i] == nullptr)
            return i;
    }
    return kMaxLayers;
}

void Water::PlaceLayer(unsigned slot, WaterLayer* layer)
{
    m_layers[slot] = layer;
    if (slot >= m_numLayers)
        m_numLayers = slot + 1;
}

void Water::EmptyLayerSlot(unsigned slot)
{
    m_layers[slot] = nullptr;
    // Only by one, even when the slot below is empty too.
    if (slot + 1 == m_numLayers)
        --m_numLayers;
}

WaterLayer* Water::AddWaterLayer(std::string const& typeName, float height)
{
    if (m_device == nullptr || !m_space)
        return nullptr;
    unsigned const slot = FindFreeLayerSlot();
    if (slot >= kMaxLayers)
        return nullptr;
    auto* layer = new WaterLayer(slot, m_blocksAcross, m_blocksDown, kBlockSize, m_space.get(), m_device, this);
    if (!layer->Initialize(typeName, height, Vec2(static_cast<float>(m_width), static_cast<float>(m_depth)))) {
        delete layer;
        return nullptr;
    }
    PlaceLayer(slot, layer);
    return layer;
}

void Water::RemoveWaterLayer(WaterLayer*& layer)
{
    if (layer == nullptr)
        return;
    unsigned const slot = layer->GetIndex();
    if (slot < kMaxLayers && m_layers[slot] == layer)
        EmptyLayerSlot(slot);
    layer->DestroyPhysics();
    delete layer;
    layer = nullptr;
}

WaterLayer* Water::FindLayer(std::string const& typeName, float height) const
{
    for (unsigned i = 0; i < m_numLayers; ++i) {
        WaterLayer* layer = m_layers[i];
        if (layer == nullptr || layer->GetHeight() != height)
            continue;
        char const* name = layer->GetWaterTypeName();
        if (name != nullptr && EqualsIgnoringCase(name, typeName))
            return layer;
    }
    return nullptr;
}

void Water::Mirror(Vec3 const& centre, bool mirrorX, bool mirrorZ, bool swapXZ)
{
    for (unsigned i = 0; i < m_numLayers; ++i) {
        WaterLayer* layer = m_layers[i];
        if (layer == nullptr)
            continue;
        if (swapXZ)
            layer->MirrorXZ();
        if (mirrorX)
            layer->MirrorX(centre.x);
        if (mirrorZ)
            layer->MirrorZ(centre.z);
    }
}

bool Water::IsWaterTypeUsed(WaterType const* type) const
{
    for (unsigned i = 0; i < m_numLayers; ++i) {
        if (m_layers[i] != nullptr && m_layers[i]->GetWaterType() == type)
            return true;
    }
    return false;
}

bool Water::UpdateWaterType(WaterType const* type) const
{
    bool used = false;
    for (unsigned i = 0; i < m_numLayers; ++i) {
        if (m_layers[i] != nullptr && m_layers[i]->GetWaterType() == type) {
            m_layers[i]->Update();
            used = true;
        }
    }
    return used;
}

void Water::RemoveWaterType(WaterType const* type)
{
    for (unsigned i = 0; i < m_numLayers; ++i) {
        WaterLayer* layer = m_layers[i];
        if (layer != nullptr && layer->GetWaterType() == type)
            RemoveWaterLayer(layer);
    }
}

void Water::LogInfo() const
{
    Log(LOG_NORMAL, "   size: (%u, %u)", m_width, m_depth);
    Log(LOG_NORMAL, "   numBlocks: (%u, %u)", m_blocksAcross, m_blocksDown);
    Log(LOG_NORMAL, "   numLayers: %u", m_numLayers);
    Log(LOG_NORMAL, "   numPaths: %u", GetNumPaths());
}

Name const& Water::GetWavesStyle(unsigned index) const
{
    return index < m_wavesStyles.size() ? m_wavesStyles[index] : Name::noName;
}

// ---- Physics, frames and the device ----

void Water::CreatePhysics()
{
    for (unsigned i = 0; i < m_numLayers; ++i) {
        if (m_layers[i] != nullptr)
            m_layers[i]->CreatePhysics();
    }
}

void Water::DestroyPhysics()
{
    for (unsigned i = 0; i < m_numLayers; ++i) {
        if (m_layers[i] != nullptr)
            m_layers[i]->DestroyPhysics();
    }
}

void Water::Update(int milliseconds)
{
    if (milliseconds < 1)
        return;
    UpdateWaveSets(milliseconds);
    UpdateRipples(milliseconds);
}

// Shore wave sets are not built: no wave moves.
void Water::UpdateWaveSets(int) {}

void Water::UpdateRipples(int milliseconds)
{
    if (m_ripples)
        m_ripples->UpdateRipples(milliseconds);
}

void Water::PreDeviceReset()
{
    ReleaseIndexBuffers();
    for (unsigned i = 0; i < m_numLayers; ++i) {
        if (m_layers[i] != nullptr) {
            m_layers[i]->DestroyBlockGeometry();
            m_layers[i]->ResetReflectionSurface();
        }
    }
    if (m_ripples)
        m_ripples->ReleaseBuffers();
}

void Water::PostDeviceReset()
{
    if (m_device == nullptr)
        return;
    CreateIndexBuffers();
    for (unsigned i = 0; i < m_numLayers; ++i) {
        if (m_layers[i] != nullptr)
            m_layers[i]->ConstructBlockGeometry();
    }
    if (m_ripples)
        m_ripples->CreateBuffers();
}

// ---- Drawing ----

void Water::AddToScene(GraphicsScene& scene, Frustum const& frustum)
{
    if (m_region == nullptr || !scene.IsRenderFlagSet(kRenderFlag))
        return;
    if (!m_renderer->AddToScene(scene, m_region, frustum))
        return;
    Options const* options = ExistingOptions();
    bool const detail = options != nullptr && options->GetBool(Options::detailObjects);
    if (detail && m_ripples)
        scene.AddRenderable(m_ripples.get(), m_region);
}

void Water::CollectReflectionPlanes(Region* region, Frustum const& frustum, AddPlaneFunction add,
                                    WidenPlaneFunction widen, void* context)
{
    for (unsigned i = 0; i < m_numLayers; ++i) {
        if (m_layers[i] != nullptr)
            m_layers[i]->ResetReflectionSurface();
    }
    if (!m_space)
        return;
    m_scratch.clear();
    m_space->GetEntitiesInFrustums(m_scratch, &frustum, 1, false, true, nullptr);
    // Planes met so far in this call; few, so a short list does.
    mem::vector<GraphicsReflectionPlane*> met;
    for (WaterElement* element : m_scratch) {
        WaterType const* type = element->GetWaterType();
        GraphicsReflectionPlane* plane = element->GetReflectionPlane();
        if (type == nullptr || plane == nullptr || !(type->Reflectivity() > 0.0f))
            continue;
        if (std::find(met.begin(), met.end(), plane) == met.end()) {
            met.push_back(plane);
            plane->region = region;
            add(context, *plane);
        }
        widen(context, *plane, element->GetBoundingBox());
    }
    m_scratch.clear();
}

void Water::AddReflectionPlanes(GraphicsMTRenderer& renderer, Region* region, Frustum const& frustum)
{
    CollectReflectionPlanes(
        region, frustum,
        [](void* context, GraphicsReflectionPlane& plane) {
            static_cast<GraphicsMTRenderer*>(context)->AddReflectionPlane(plane);
        },
        [](void* context, GraphicsReflectionPlane const& plane, ABBox const& box) {
            static_cast<GraphicsMTRenderer*>(context)->UpdateReflectionPlaneBounds(&plane, box);
        },
        &renderer);
}

void Water::GetBlocksInFrustum(mem::vector<WaterElement*>& out, Frustum const* frustums, unsigned count) const
{
    if (m_space)
        m_space->GetEntitiesInFrustums(out, frustums, count, false, false, nullptr);
}

// ---- Queries ----

bool Water::GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface skip, float maxDistance)
{
    hit.distance = kNoWater;
    hit.point = Vec3();
    if (skip == PHYSICS_SURFACE_NONE)
        return false;
    for (unsigned i = 0; i < m_numLayers; ++i) {
        WaterLayer const* layer = m_layers[i];
        if (layer == nullptr || layer->GetWaterType() == nullptr || layer->GetWaterType()->GetPhysicsSurface() == skip)
            continue;
        float const distance = layer->RayIntersection(ray, std::min(hit.distance, maxDistance));
        if (distance < hit.distance) {
            hit.distance = distance;
            hit.point = ray.origin + ray.direction * distance;
            // Every water reports itself as water, lava included.
            hit.surface = PHYSICS_SURFACE_WATER;
        }
    }
    return hit.distance < kNoWater;
}

bool Water::GetWaterPointInfo(Vec3 const& point, Vec3& surfacePoint, Vec3& velocity, WaterType const*& type) const
{
    surfacePoint = Vec3();
    velocity = Vec3();
    type = nullptr;
    float best = kNoWater;
    WaterLayer const* found = nullptr;
    for (unsigned i = 0; i < m_numLayers; ++i) {
        WaterLayer const* layer = m_layers[i];
        if (layer == nullptr)
            continue;
        float distance = layer->GetHeight() - point.y;
        if (distance < 0.0f)
            distance = kNoWater;
        Vec3 const onSurface(point.x, layer->GetHeight(), point.z);
        if (distance < best && layer->IsPointInLayer(onSurface)) {
            best = distance;
            found = layer;
            surfacePoint = onSurface;
        }
    }
    if (found == nullptr)
        return false;
    type = found->GetWaterType();
    if (type != nullptr) {
        Vec2 const flow = type->CalculateVelocity();
        velocity = Vec3(flow.x, 0.0f, flow.y);
    }
    return true;
}

bool Water::CreateRipple(WorldVec3 const& position, float radius, float strength, SplashType splash)
{
    Vec3 const point = position.GetRegionPosition();
    Vec3 const probe(point.x, point.y - kRippleProbeDepth, point.z);
    Vec3 surface;
    Vec3 velocity;
    WaterType const* type = nullptr;
    if (!GetWaterPointInfo(probe, surface, velocity, type) || surface.y - probe.y >= kRippleDepthLimit)
        return false;
    if (strength >= 1.0f && m_ripples)
        m_ripples->AddRipple(surface, radius * 4.0f);
    if (type != nullptr)
        Splash(*type, splash, surface, point.y);
    return true;
}

void Water::Splash(WaterType const& type, SplashType splash, Vec3 const& surface, float pointY) const
{
    std::string const* record = nullptr;
    switch (splash) {
    case SPLASH_TYPE_WAKE:
        if (surface.y > pointY)
            record = &type.WakeSplashEffect();
        break;
    case SPLASH_TYPE_OBJECT:
        record = &type.ObjectSplashEffect();
        break;
    case SPLASH_TYPE_BODY:
        record = &type.BodySplashEffect();
        break;
    default:
        break;
    }
    if (record == nullptr || record->empty())
        return;
    EffectEntity* effect = ObjectManager::Get()->CreateObjectFromFile<EffectEntity>(*record);
    if (effect == nullptr)
        return;
    effect->StartEmitting();
    effect->AddToWorld(WorldCoords(m_region, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), surface)), true);
}

} // namespace GAME
