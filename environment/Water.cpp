/*
 * Owns a level's water: layers, paths and wave sets sit in three slot tables, and their pieces are
 * registered in one shared space that answers frustum queries. Initialize must have found a render
 * device before anything can be loaded or added, since every element is built on that space and
 * device. Load checks a stored chunk before replacing the present water and keeps the bytes of one
 * it refuses, which Save can write back. Each frame the waves and ripples are advanced, pieces are
 * handed to the renderer, and reflection planes are gathered from what is in view. Elements have
 * to be deleted before the space they are registered in, and device buffers are dropped and
 * rebuilt around a device reset.
 */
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
#include "environment/WaterPath.h"
#include "environment/WaterRenderInterface.h"
#include "environment/WaterRenderVertex.h"
#include "environment/WaterRippleSet.h"
#include "environment/WaterType.h"
#include "environment/WaterWaveSet.h"
#include "graphics/GraphicsPrimitiveDrawer.h"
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

// Stands for "no hit" in the distance searches. Any real distance is smaller, so the nearest one
// is found with a plain comparison and no separate flag.
constexpr float kNoWater = std::numeric_limits<float>::infinity();

// Fewest bytes a stored type block takes (version, 14 floats and the two
// strings it always has), for refusing a count the data cannot hold.
constexpr uint64_t kMinWaterTypeBlockBytes = 4 + 14 * 4 + 4 + 4;
// A layer with an empty name and no blocks: the name's length, three floats and the block count,
// 20 bytes.
constexpr uint64_t kMinWaterLayerBlockBytes = 4 + 3 * 4 + 4;
constexpr uint64_t kMinWaterPathBlockBytes = 4 + 4 + 4;
constexpr uint64_t kMinWaveSetBlockBytes = WaterWaveSet::kHeadBytes + 4;

// Whether the next stored layer lies whole within the data: its name, three
// floats, the block count and that many 104-byte entries. The layer blocks
// carry no length, so a layer that fails on its own (an unknown type) can
// only be stepped over when its extent is sound.
bool StoredLayerFits(BinaryReader const& reader)
{
    // Peeking leaves the reader in front of the name, so the layer's own Load still starts at the
    // beginning of the block.
    std::string_view name;
    if (!reader.PeekString(name))
        return false;
    // For a name of 5 characters this is 4 + 5 + 12 = 21, so the block count lies at offset 21 and
    // the entries start at 25.
    size_t const head = sizeof(uint32_t) + name.size() + 3 * sizeof(float);
    if (reader.GetRemaining() < head + sizeof(uint32_t))
        return false;
    uint32_t count = 0;
    // Copied bytewise because a name of arbitrary length can leave the count at an unaligned
    // address.
    std::memcpy(&count, reader.GetData() + reader.GetPosition() + head, sizeof(count));
    // Dividing the bytes left, instead of multiplying the count, means a huge count cannot
    // overflow the check. With 250 bytes left two entries fit and a count of 3 is refused.
    uint64_t const left = reader.GetRemaining() - head - sizeof(uint32_t);
    return count <= left / WaterLayer::kBlockEntryBytes;
}

} // namespace

// Only the renderer and its link back exist after construction; the space, buffers and ripples
// come with Initialize.
Water::Water(Region* region) : m_region(region), m_renderer(std::make_unique<WaterRenderInterface>())
{
    m_renderer->SetWater(this);
}

// Physics goes first, while the layers that hold it still exist. The renderer must outlive
// ReleaseAll, which calls its Destroy.
Water::~Water()
{
    DestroyPhysics();
    ReleaseAll();
    m_renderer.reset();
    m_ripples.reset();
}

void Water::DeleteElements()
{
    // Each takes its pieces out of the space as it goes.
    m_layers.DeleteAll();
    m_paths.DeleteAll();
    m_waveSets.DeleteAll();
}

// Slots left empty by failed elements still count. Save asks this to decide whether refused bytes
// may be written back.
bool Water::HasElements() const
{
    return m_layers.GetCount() > 0 || m_paths.GetCount() > 0 || m_waveSets.GetCount() > 0;
}

// Shared by the destructor and by a repeated Initialize. The device pointer and the ripple set are
// left for the caller to deal with.
void Water::ReleaseAll()
{
    // The elements take their pieces out of the space before it goes.
    DeleteElements();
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

// The sizes, terrain and grid are stored even when there is no render device. On a first call
// without one the space stays null, and Load and the Add methods then refuse to work.
void Water::Initialize(unsigned width, unsigned depth, TerrainBase* terrain, GridBase* grid)
{
    m_terrain = terrain;
    m_grid = grid;
    m_width = width;
    m_depth = depth;
    // Rounds up to whole blocks of nine: a width of 99 gives 11 blocks and 100 gives 12.
    m_blocksAcross = (width + 8) / 9;
    m_blocksDown = (depth + 8) / 9;
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    RenderDevice* device = graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
    if (device == nullptr)
        return;
    // Has to come before m_device is replaced, since the old index buffers are destroyed through
    // the device that made them.
    ReleaseAll();
    m_device = device;
    m_renderer->Initialize(device);
    m_ripples = std::make_unique<WaterRippleSet>();
    m_ripples->SetDevice(device, CreateWaterVertexDeclaration(device));
    // The space is a square around the middle of the map, sized by the longer side. A map of 200
    // by 100 gets centre (100, 50) and half size 100, so it reaches past the map on the shorter
    // axis.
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
    // Read by position through GetWavesStyle; the first and third positions share one name.
    m_wavesStyles = {Name::Create("blendStyle"), Name::Create("bumpStyle"), Name::Create("blendStyle")};
}

void Water::CreateIndexBuffers()
{
    m_blockIndexBuffer = CreateWaterBlockIndexBuffer(m_device);
    m_wavesIndexBuffer = CreateWaterWavesIndexBuffer(m_device);
}

// Clears the pointers as well, so it can run again without destroying a buffer twice, as when
// ReleaseAll follows PreDeviceReset.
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

void Water::KeepRefused(BinaryReader const& reader, size_t start)
{
    // Copies from where the chunk began, not from the current read position, so the header already
    // consumed is kept too. The copy runs to the end of the reader's data.
    uint8_t const* data = reader.GetData() + start;
    m_refused.assign(data, data + (reader.GetSize() - start));
}

// False means the whole chunk was refused and its bytes were kept for Save. True can still mean
// that single elements were logged and skipped.
bool Water::Load(BinaryReader& reader)
{
    size_t const start = reader.GetPosition();
    m_refused.clear();
    // Elements cannot be built without the space and device, but the data may be sound, so it is
    // kept instead of lost.
    if (!m_space || m_device == nullptr) {
        KeepRefused(reader, start);
        return false;
    }
    uint32_t const magic = reader.ReadUInt32();
    if (reader.HasOverrun() || magic != kMagic) {
        Log(LOG_ERROR, "Invalid water data, water will not be loaded.");
        KeepRefused(reader, start);
        return false;
    }
    uint32_t const version = reader.ReadUInt32();
    uint32_t const typeCount = reader.ReadUInt32();
    uint32_t const layerCount = reader.ReadUInt32();
    uint32_t const pathCount = reader.ReadUInt32();
    // Version 1 data has no wave set count. Reading one anyway would consume the first bytes of
    // the type blocks.
    uint32_t const waveSetCount = version >= 2 ? reader.ReadUInt32() : 0;
    // One check after the whole header covers every count read above.
    if (reader.HasOverrun()) {
        Log(LOG_ERROR, "Invalid water data, water will not be loaded.");
        KeepRefused(reader, start);
        return false;
    }
    // A different version is only a warning. The number is passed on to each element's Load, which
    // reads the block accordingly.
    if (version != kVersion)
        Log(LOG_WARNING, "Warning water data is version %u, current version is %u, please rebuild the map.", version,
            kVersion);
    // Counts are not bounded by the format; what the tables cannot hold
    // refuses the whole chunk.
    if (layerCount > kMaxLayers || pathCount > kMaxPaths || waveSetCount > kMaxWaveSets) {
        Log(LOG_ERROR,
            "Water data holds %u layers, %u paths and %u wave sets, more than the water takes; water will "
            "not be loaded.",
            layerCount, pathCount, waveSetCount);
        KeepRefused(reader, start);
        return false;
    }
    // The sum is taken in 64 bits so large counts cannot wrap. Two types, one layer and one path
    // need at least 2 * 68 + 20 + 12 = 168 bytes.
    uint64_t const minimum = static_cast<uint64_t>(typeCount) * kMinWaterTypeBlockBytes +
                             layerCount * kMinWaterLayerBlockBytes + pathCount * kMinWaterPathBlockBytes +
                             waveSetCount * kMinWaveSetBlockBytes;
    if (!reader.HasRecords(typeCount, kMinWaterTypeBlockBytes) || minimum > reader.GetRemaining()) {
        Log(LOG_ERROR, "Water data is cut short, water will not be loaded.");
        KeepRefused(reader, start);
        return false;
    }
    // The present water is deleted only now, so a chunk refused by any check above leaves it
    // standing.
    DeleteElements();
    if (!LoadElements(reader, version, typeCount, layerCount, pathCount, waveSetCount)) {
        Log(LOG_ERROR, "Water data is cut short, water will not be loaded.");
        // The tables may be partly filled at this point. Emptying them lets Save see no elements
        // and write the kept bytes back.
        DeleteElements();
        KeepRefused(reader, start);
        return false;
    }
    return true;
}

// Reads the blocks in the order Save writes them: types, layers, paths, wave sets. Types must be
// registered first because an element whose type is unknown fails to load. False means the
// reader's place can no longer be relied on, so the caller discards everything.
bool Water::LoadElements(BinaryReader& reader, uint32_t version, uint32_t typeCount, uint32_t layerCount,
                         uint32_t pathCount, uint32_t waveSetCount)
{
    WaterTypeManager* types = WaterTypeManager::Get();
    // Each type added here holds one reference for the length of the load,
    // so that a type no element takes goes at the end.
    mem::vector<WaterType*> added;
    // Its destructor runs on every way out, including the early returns, so the load's references
    // are dropped exactly once.
    struct ReleaseAdded
    {
        WaterTypeManager* types;
        mem::vector<WaterType*>& added;
        ~ReleaseAdded()
        {
            for (WaterType* type : added)
                types->ReleaseWaterType(type);
        }
    } const release{types, added};
    // A type that fails ends the whole load, whereas a failing layer, path or wave set is skipped.
    for (uint32_t i = 0; i < typeCount; ++i) {
        WaterType type;
        if (!type.Load(reader) || reader.HasOverrun())
            return false;
        if (WaterType* registered = types->AddWaterType(type))
            added.push_back(registered);
    }
    // The element blocks carry no length, so one that fails on its own (an
    // unknown type) can only be stepped over when its extent is sound.
    for (uint32_t i = 0; i < layerCount; ++i) {
        if (!StoredLayerFits(reader))
            return false;
        auto* layer = new WaterLayer(i, m_blocksAcross, m_blocksDown, kBlockSize, m_space.get(), m_device, this);
        if (layer->Load(reader, version)) {
            m_layers.Place(i, layer);
        } else {
            Log(LOG_ERROR, "Failed to load water layer %u.", i);
            delete layer;
        }
    }
    // Slots keep their stored numbers. If layer 1 of 3 fails, slots 0 and 2 are filled and the
    // count is still 3, so loops reach slot 2 and have to test for null.
    m_layers.SetCount(layerCount);
    for (uint32_t i = 0; i < pathCount; ++i) {
        if (!WaterPath::StoredPathFits(reader))
            return false;
        auto* path = new WaterPath(i, m_space.get(), m_device, this);
        if (path->Load(reader, version)) {
            m_paths.Place(i, path);
        } else {
            // Its segments leave the space with it.
            Log(LOG_ERROR, "Failed to load water path %u.", i);
            delete path;
        }
    }
    m_paths.SetCount(pathCount);
    for (uint32_t i = 0; i < waveSetCount; ++i) {
        if (!WaterWaveSet::StoredWaveSetFits(reader))
            return false;
        auto* waveSet = new WaterWaveSet(i, m_space.get(), m_device, this);
        if (waveSet->Load(reader, version)) {
            m_waveSets.Place(i, waveSet);
        } else {
            Log(LOG_ERROR, "Failed to load water wave set %u.", i);
            delete waveSet;
        }
    }
    m_waveSets.SetCount(waveSetCount);
    return true;
}

// Writes the header, one type for each written layer and path, and then the elements. LoadElements
// depends on this order, so the two must change together.
void Water::Save(BinaryWriter& writer)
{
    if (!m_refused.empty()) {
        // Refused bytes go back untouched only while no elements exist. Once some do, the kept
        // bytes are dropped and the present water is written instead.
        if (!HasElements()) {
            Log(LOG_WARNING, "Water data that could not be read is written back unchanged (%u bytes).",
                static_cast<unsigned>(m_refused.size()));
            writer.WriteBytes(m_refused.data(), m_refused.size());
            return;
        }
        Log(LOG_WARNING, "Water data that could not be read is replaced by the water edited since.");
        m_refused.clear();
    }
    // Has to run before the counting below, since it can remove elements.
    Cleanup();
    // Typeless elements cannot be read back, so they are not written.
    auto writtenLayer = [](WaterLayer const* layer) {
        return layer->GetNumBlocks() > 0 && layer->GetWaterType() != nullptr;
    };
    auto writtenPath = [](WaterPath const* path) {
        return path->GetNumControlPoints() > 1 && path->GetWaterType() != nullptr;
    };
    // Wave sets are made without a water type, so only their points decide.
    auto writtenWaveSet = [](WaterWaveSet const* waveSet) { return waveSet->GetNumControlPoints() > 1; };
    // The counts stand in the header ahead of the elements, so they are taken in a separate pass.
    // Counting and writing use the same tests, which keeps the two in agreement.
    uint32_t layers = 0;
    uint32_t paths = 0;
    uint32_t waveSets = 0;
    m_layers.ForEach([&](WaterLayer const* layer) { layers += writtenLayer(layer) ? 1 : 0; });
    m_paths.ForEach([&](WaterPath const* path) { paths += writtenPath(path) ? 1 : 0; });
    m_waveSets.ForEach([&](WaterWaveSet const* waveSet) { waveSets += writtenWaveSet(waveSet) ? 1 : 0; });
    writer.WriteUInt32(kMagic);
    writer.WriteUInt32(kVersion);
    // One type entry per written layer and path, in table order.
    writer.WriteUInt32(layers + paths);
    writer.WriteUInt32(layers);
    writer.WriteUInt32(paths);
    writer.WriteUInt32(waveSets);
    // Types are not merged: one used by two layers is written twice, which keeps the entries equal
    // to the type count in the header.
    m_layers.ForEach([&](WaterLayer const* layer) {
        if (writtenLayer(layer))
            layer->GetWaterType()->Save(writer);
    });
    m_paths.ForEach([&](WaterPath const* path) {
        if (writtenPath(path))
            path->GetWaterType()->Save(writer);
    });
    m_layers.ForEach([&](WaterLayer const* layer) {
        if (writtenLayer(layer))
            layer->Save(writer);
    });
    m_paths.ForEach([&](WaterPath const* path) {
        if (writtenPath(path))
            path->Save(writer);
    });
    m_waveSets.ForEach([&](WaterWaveSet const* waveSet) {
        if (writtenWaveSet(waveSet))
            waveSet->Save(writer);
    });
}

void Water::Cleanup()
{
    // Outside the editor blocks are static and never report water when asked
    // to rewrite themselves, so cleaning them would drop every block of the
    // level; only layers left without blocks go then.
    bool const editing = IsEditorMode();
    // Walks by slot number because RemoveWaterLayer empties slots during the loop; it nulls only
    // the local pointer.
    for (unsigned i = 0; i < m_layers.GetCount(); ++i) {
        WaterLayer* layer = m_layers.Get(i);
        if (layer == nullptr)
            continue;
        if (editing)
            layer->Cleanup();
        if (layer->GetNumBlocks() == 0)
            RemoveWaterLayer(layer);
    }
    // Save does not write a curve with fewer than two control points, and here such a curve is
    // removed altogether.
    for (unsigned i = 0; i < m_paths.GetCount(); ++i) {
        if (WaterPath* path = m_paths.Get(i); path != nullptr && path->GetNumControlPoints() < 2)
            RemoveWaterCurve(path);
    }
    for (unsigned i = 0; i < m_waveSets.GetCount(); ++i) {
        if (WaterWaveSet* waveSet = m_waveSets.Get(i); waveSet != nullptr && waveSet->GetNumControlPoints() < 2)
            RemoveWaterCurve(waveSet);
    }
}

// ---- Tables ----

WaterLayer* Water::AddWaterLayer(std::string const& typeName, float height)
{
    // The result is null before a successful Initialize, when the table is full, or when the layer
    // cannot be initialized with this type.
    if (m_device == nullptr || !m_space)
        return nullptr;
    unsigned const slot = m_layers.FindFree();
    if (slot >= kMaxLayers)
        return nullptr;
    auto* layer = new WaterLayer(slot, m_blocksAcross, m_blocksDown, kBlockSize, m_space.get(), m_device, this);
    // The layer enters the table only after it has initialized, so on failure it can be deleted
    // without touching the table.
    if (!layer->Initialize(typeName, height, Vec2(static_cast<float>(m_width), static_cast<float>(m_depth)))) {
        delete layer;
        return nullptr;
    }
    m_layers.Place(slot, layer);
    return layer;
}

// Takes the layer out of its slot before deleting it, so the table never holds a dead pointer, and
// nulls the caller's pointer as well.
void Water::RemoveWaterLayer(WaterLayer*& layer)
{
    if (layer == nullptr)
        return;
    m_layers.Take(layer, layer->GetIndex());
    layer->DestroyPhysics();
    delete layer;
    layer = nullptr;
}

// The height must match exactly, so a layer at 10 is not found for 10.001. The type name is
// compared without regard to case, and the lowest matching slot wins.
WaterLayer* Water::FindLayer(std::string const& typeName, float height) const
{
    for (unsigned i = 0; i < m_layers.GetCount(); ++i) {
        WaterLayer* layer = m_layers.Get(i);
        if (layer == nullptr || layer->GetHeight() != height)
            continue;
        char const* name = layer->GetWaterTypeName();
        if (name != nullptr && EqualsIgnoringCase(name, typeName))
            return layer;
    }
    return nullptr;
}

WaterCurve* Water::AddWaterCurve(std::string const& typeName, float height, ControlPoint const& point,
                                 WaterCurve::CurveType curveType)
{
    switch (curveType) {
    case WaterCurve::CURVE_PATH:
        return AddWaterPath(typeName, height, point);
    // A wave set has no type, so the name is dropped here.
    case WaterCurve::CURVE_WAVE_SET:
        return AddWaveSet(height, point);
    default:
        return nullptr;
    }
}

WaterPath* Water::AddWaterPath(std::string const& typeName, float height, ControlPoint const& point)
{
    if (m_device == nullptr || !m_space)
        return nullptr;
    WaterTypeManager* types = WaterTypeManager::Get();
    WaterType* type = types->GetWaterType(typeName);
    if (type == nullptr)
        return nullptr;
    // The lookup only tested that the type exists. Its reference is returned at once, and the path
    // is given the name, not this pointer.
    types->ReleaseWaterType(type);
    unsigned const slot = m_paths.FindFree();
    if (slot >= kMaxPaths)
        return nullptr;
    auto* path = new WaterPath(slot, m_space.get(), m_device, this);
    path->Initialize(typeName, height, point);
    m_paths.Place(slot, path);
    return path;
}

WaterWaveSet* Water::AddWaveSet(float height, ControlPoint const& point)
{
    if (m_device == nullptr || !m_space)
        return nullptr;
    unsigned const slot = m_waveSets.FindFree();
    if (slot >= kMaxWaveSets)
        return nullptr;
    auto* waveSet = new WaterWaveSet(slot, m_space.get(), m_device, this);
    waveSet->Initialize(height, point);
    m_waveSets.Place(slot, waveSet);
    return waveSet;
}

// Each kind has its own table and its index counts only there, so the kind decides which table
// gives the curve up. Unlike RemoveWaterLayer this takes the pointer by value: the caller's copy
// is dangling afterwards.
void Water::RemoveWaterCurve(WaterCurve* curve)
{
    if (curve == nullptr)
        return;
    if (curve->GetCurveType() == WaterCurve::CURVE_PATH)
        m_paths.Take(static_cast<WaterPath*>(curve), curve->GetIndex());
    else if (curve->GetCurveType() == WaterCurve::CURVE_WAVE_SET)
        m_waveSets.Take(static_cast<WaterWaveSet*>(curve), curve->GetIndex());
    delete curve;
}

// The first curve that reports a hit wins, paths before wave sets and in slot order; distance
// along the ray is not compared between curves. When null is returned the selection is
// SELECTION_NONE.
WaterCurve* Water::SelectCurve(Ray const& ray, WaterCurve::SelectionType& selection, WorldCoords const& camera) const
{
    selection = WaterCurve::SELECTION_NONE;
    for (unsigned i = 0; i < m_paths.GetCount(); ++i) {
        if (WaterPath* path = m_paths.Get(i); path != nullptr) {
            selection = path->SelectPoint(ray, camera);
            if (selection != WaterCurve::SELECTION_NONE)
                return path;
        }
    }
    for (unsigned i = 0; i < m_waveSets.GetCount(); ++i) {
        if (WaterWaveSet* waveSet = m_waveSets.Get(i); waveSet != nullptr) {
            selection = waveSet->SelectPoint(ray, camera);
            if (selection != WaterCurve::SELECTION_NONE)
                return waveSet;
        }
    }
    return nullptr;
}

void Water::DrawCurveSelectionPoints(GraphicsPrimitiveDrawer& drawer, Vec3 const& offset,
                                     WaterCurve::CurveType curveType) const
{
    if (curveType == WaterCurve::CURVE_PATH)
        m_paths.ForEach([&](WaterPath const* path) { path->DrawSelectionPoints(drawer, offset); });
    else if (curveType == WaterCurve::CURVE_WAVE_SET)
        m_waveSets.ForEach([&](WaterWaveSet const* waveSet) { waveSet->DrawSelectionPoints(drawer, offset); });
}

// For each element the swap comes before the mirroring, so centre.x and centre.z apply to the axes
// as they are after the swap. Changing the order would give a different result.
void Water::Mirror(Vec3 const& centre, bool mirrorX, bool mirrorZ, bool swapXZ)
{
    auto mirror = [&](WaterObject* element) {
        if (swapXZ)
            element->MirrorXZ();
        if (mirrorX)
            element->MirrorX(centre.x);
        if (mirrorZ)
            element->MirrorZ(centre.z);
    };
    m_layers.ForEach(mirror);
    m_paths.ForEach(mirror);
    m_waveSets.ForEach(mirror);
}

// Wave sets are not asked because they carry no type.
bool Water::IsWaterTypeUsed(WaterType const* type) const
{
    bool used = false;
    auto check = [&](WaterObject const* element) { used = used || element->GetWaterType() == type; };
    m_layers.ForEach(check);
    m_paths.ForEach(check);
    return used;
}

// Rebuilds every layer and path of this very type object; types are compared by address, not by
// name. Returns whether there were any.
bool Water::UpdateWaterType(WaterType const* type) const
{
    bool used = false;
    auto update = [&](WaterObject* element) {
        if (element->GetWaterType() == type) {
            element->Update();
            used = true;
        }
    };
    m_layers.ForEach(update);
    m_paths.ForEach(update);
    return used;
}

// The type is only compared and never read, so it does not matter here if it goes away with its
// last element.
void Water::RemoveWaterType(WaterType const* type)
{
    for (unsigned i = 0; i < m_layers.GetCount(); ++i) {
        WaterLayer* layer = m_layers.Get(i);
        if (layer != nullptr && layer->GetWaterType() == type)
            RemoveWaterLayer(layer);
    }
    for (unsigned i = 0; i < m_paths.GetCount(); ++i) {
        WaterPath* path = m_paths.Get(i);
        if (path != nullptr && path->GetWaterType() == type)
            RemoveWaterCurve(path);
    }
}

void Water::LogInfo() const
{
    Log(LOG_NORMAL, "   size: (%u, %u)", m_width, m_depth);
    Log(LOG_NORMAL, "   numBlocks: (%u, %u)", m_blocksAcross, m_blocksDown);
    Log(LOG_NORMAL, "   numLayers: %u", GetNumLayers());
    Log(LOG_NORMAL, "   numPaths: %u", GetNumPaths());
}

Name const& Water::GetWavesStyle(unsigned index) const
{
    return index < m_wavesStyles.size() ? m_wavesStyles[index] : Name::noName;
}

// ---- Physics, frames and the device ----

void Water::CreatePhysics()
{
    // Only layers are given physics; paths and wave sets take no part here or in DestroyPhysics.
    m_layers.ForEach([](WaterLayer* layer) { layer->CreatePhysics(); });
}

void Water::DestroyPhysics()
{
    m_layers.ForEach([](WaterLayer* layer) { layer->DestroyPhysics(); });
}

void Water::Update(int milliseconds)
{
    // Zero or negative time moves nothing.
    if (milliseconds < 1)
        return;
    UpdateWaveSets(milliseconds);
    UpdateRipples(milliseconds);
}

void Water::UpdateWaveSets(int milliseconds)
{
    m_waveSets.ForEach([milliseconds](WaterWaveSet* waveSet) { waveSet->UpdateWaves(milliseconds); });
}

void Water::UpdateRipples(int milliseconds)
{
    // The ripple set is null until Initialize has found a device.
    if (m_ripples)
        m_ripples->UpdateRipples(milliseconds);
}

// Drops what the elements, ripples and index buffers hold on the device. The elements themselves
// stay in their tables and in the space, so PostDeviceReset can rebuild the geometry from them.
void Water::PreDeviceReset()
{
    ReleaseIndexBuffers();
    m_layers.ForEach([](WaterLayer* layer) {
        layer->DestroyBlockGeometry();
        layer->ResetReflectionSurface();
    });
    m_paths.ForEach([](WaterPath* path) {
        path->DestroySegmentGeometry();
        path->ResetReflectionSurface();
    });
    m_waveSets.ForEach([](WaterWaveSet* waveSet) { waveSet->DestroySegmentGeometry(); });
    if (m_ripples)
        m_ripples->ReleaseBuffers();
}

void Water::PostDeviceReset()
{
    // Without a device Initialize never made any buffers, so there is nothing to restore.
    if (m_device == nullptr)
        return;
    CreateIndexBuffers();
    m_layers.ForEach([](WaterLayer* layer) { layer->ConstructBlockGeometry(); });
    m_paths.ForEach([](WaterPath* path) { path->ConstructSegmentGeometry(); });
    m_waveSets.ForEach([](WaterWaveSet* waveSet) { waveSet->ConstructSegmentGeometry(); });
    if (m_ripples)
        m_ripples->CreateBuffers();
}

// ---- Drawing ----

void Water::AddToScene(GraphicsScene& scene, Frustum const& frustum)
{
    // Needs both a region to draw in and the scene's water render flag.
    if (m_region == nullptr || !scene.IsRenderFlagSet(kRenderFlag))
        return;
    // When the renderer reports that it added nothing, the ripples are left out too.
    if (!m_renderer->AddToScene(scene, m_region, frustum))
        return;
    Options const* options = ExistingOptions();
    // With no options object the detail setting counts as off, and ripples are not drawn.
    bool const detail = options != nullptr && options->GetBool(Options::detailObjects);
    if (detail && m_ripples)
        scene.AddRenderable(m_ripples.get(), m_region);
}

// Reports each reflecting plane in view through two callbacks: `add` once for a plane, `widen` for
// every element lying on it. Three blocks sharing one plane give one add and three widens. The
// context pointer is passed through untouched.
void Water::CollectReflectionPlanes(Region* region, Frustum const& frustum, AddPlaneFunction add,
                                    WidenPlaneFunction widen, void* context)
{
    // Every surface is reset first, including those out of view, so nothing from an earlier call
    // remains.
    m_layers.ForEach([](WaterLayer* layer) { layer->ResetReflectionSurface(); });
    m_paths.ForEach([](WaterPath* path) { path->ResetReflectionSurface(); });
    if (!m_space)
        return;
    m_scratch.clear();
    m_space->GetEntitiesInFrustums(m_scratch, &frustum, 1, false, true, nullptr);
    // Planes met so far in this call; few, so a short list does.
    mem::vector<GraphicsReflectionPlane*> met;
    for (WaterElement* element : m_scratch) {
        WaterType const* type = element->GetWaterType();
        GraphicsReflectionPlane* plane = element->GetReflectionPlane();
        // Written as a negated comparison so that a reflectivity that is not a number is turned
        // away along with zero and negative ones.
        if (type == nullptr || plane == nullptr || !(type->Reflectivity() > 0.0f))
            continue;
        if (std::find(met.begin(), met.end(), plane) == met.end()) {
            met.push_back(plane);
            // The region is filled in before the callback sees the plane, and the plane is added
            // before its bounds are widened.
            plane->region = region;
            add(context, *plane);
        }
        widen(context, *plane, element->GetBoundingBox());
    }
    // The list is reused between calls; clearing it leaves no pointers to elements that may be
    // deleted later.
    m_scratch.clear();
}

// The lambdas capture nothing, so they convert to plain function pointers, and the renderer
// reaches them through the context.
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
    // Without a space the output list is left as it came in.
    if (m_space)
        m_space->GetEntitiesInFrustums(out, frustums, count, false, false, nullptr);
}

// ---- Queries ----

bool Water::GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface skip, float maxDistance)
{
    // The hit is reset even when the call then returns false, so its distance is infinity whenever
    // no water was struck.
    hit.distance = kNoWater;
    hit.point = Vec3();
    if (skip == PHYSICS_SURFACE_NONE)
        return false;
    // Keeps the nearest hit of all elements. The point is found by scaling the direction by the
    // distance.
    auto accept = [&](float distance) {
        if (distance < hit.distance) {
            hit.distance = distance;
            hit.point = ray.origin + ray.direction * distance;
            // Every water reports itself as water, lava included.
            hit.surface = PHYSICS_SURFACE_WATER;
        }
    };
    // Leaves out elements without a type and those whose physics surface is the one to skip.
    auto skipped = [skip](WaterObject const* element) {
        return element->GetWaterType() == nullptr || element->GetWaterType()->GetPhysicsSurface() == skip;
    };
    m_layers.ForEach([&](WaterLayer const* layer) {
        // The nearest hit so far becomes the limit for the next element: after a hit at 12 with a
        // maximum of 50, the search goes no further than 12.
        if (!skipped(layer))
            accept(layer->RayIntersection(ray, std::min(hit.distance, maxDistance)));
    });
    m_paths.ForEach([&](WaterPath const* path) {
        unsigned segment = 0;
        float t = 0.0f;
        if (!skipped(path))
            accept(path->RayIntersection(ray, std::min(hit.distance, maxDistance), segment, t));
    });
    return hit.distance < kNoWater;
}

// Finds the nearest water surface at or above the point, layers first and then paths, and reports
// its flow. On false the point and velocity are zero and the type is null.
bool Water::GetWaterPointInfo(Vec3 const& point, Vec3& surfacePoint, Vec3& velocity, WaterType const*& type) const
{
    surfacePoint = Vec3();
    velocity = Vec3();
    type = nullptr;
    float best = kNoWater;
    WaterLayer const* foundLayer = nullptr;
    for (unsigned i = 0; i < m_layers.GetCount(); ++i) {
        WaterLayer const* layer = m_layers.Get(i);
        if (layer == nullptr)
            continue;
        // A layer at height 10 is 3 above a point at 7. For a point at 12 the difference is -2, so
        // the layer lies below it and is ruled out. A point exactly on the surface counts, at
        // distance 0.
        float distance = layer->GetHeight() - point.y;
        if (distance < 0.0f)
            distance = kNoWater;
        // The point is lifted to the layer's own height, so the test asks only whether the layer
        // has water at that x and z.
        Vec3 const onSurface(point.x, layer->GetHeight(), point.z);
        if (distance < best && layer->IsPointInLayer(onSurface)) {
            best = distance;
            foundLayer = layer;
            surfacePoint = onSurface;
        }
    }
    Ray const up(point, Vec3(0.0f, 1.0f, 0.0f));
    WaterPath const* foundPath = nullptr;
    unsigned foundSegment = 0;
    float foundT = 0.0f;
    for (unsigned i = 0; i < m_paths.GetCount(); ++i) {
        WaterPath const* path = m_paths.Get(i);
        if (path == nullptr)
            continue;
        unsigned segment = 0;
        float t = 0.0f;
        // The best layer distance is the limit here, so a path is taken only when it is strictly
        // nearer than that layer and every earlier path.
        float const distance = path->RayIntersection(up, best, segment, t);
        if (distance < best) {
            best = distance;
            foundLayer = nullptr;
            foundPath = path;
            foundSegment = segment;
            foundT = t;
            surfacePoint = up.GetPoint(distance);
        }
    }
    // A path is recorded only if it beat the best layer, so it can be answered for first.
    if (foundPath != nullptr) {
        foundPath->CalcSurfaceVelocity(foundSegment, foundT, velocity);
        type = foundPath->GetWaterType();
        return true;
    }
    if (foundLayer == nullptr)
        return false;
    type = foundLayer->GetWaterType();
    // A layer without a type still counts as found, with zero velocity and a null type, so callers
    // must test the type.
    if (type != nullptr) {
        // The flow is two-dimensional; its y component becomes the world's z.
        Vec2 const flow = type->CalculateVelocity();
        velocity = Vec3(flow.x, 0.0f, flow.y);
    }
    return true;
}

// Returns whether water was close enough, even if neither a ripple nor a splash came of it.
bool Water::CreateRipple(WorldVec3 const& position, float radius, float strength, SplashType splash)
{
    Vec3 const point = position.GetRegionPosition();
    // The search only looks upward, so it starts below the given point. That way a point slightly
    // above the surface still finds it.
    Vec3 const probe(point.x, point.y - kRippleProbeDepth, point.z);
    Vec3 surface;
    Vec3 velocity;
    WaterType const* type = nullptr;
    if (!GetWaterPointInfo(probe, surface, velocity, type) || surface.y - probe.y >= kRippleDepthLimit)
        return false;
    // Strength is only a threshold here. At 0.5 there is a splash but no ripple; from 1 on a
    // radius of 2 makes a ripple of 8.
    if (strength >= 1.0f && m_ripples)
        m_ripples->AddRipple(surface, radius * 4.0f);
    // Passes the original height, not the probe's, because the wake test compares it with the
    // surface.
    if (type != nullptr)
        Splash(*type, splash, surface, point.y);
    return true;
}

void Water::Splash(WaterType const& type, SplashType splash, Vec3 const& surface, float pointY) const
{
    std::string const* record = nullptr;
    switch (splash) {
    case SPLASH_TYPE_WAKE:
        // A wake needs the point to be below the surface; at or above it no record is chosen.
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
    // A type may name no effect for this kind of splash, and then nothing is created.
    if (record == nullptr || record->empty())
        return;
    EffectEntity* effect = ObjectManager::Get()->CreateObjectFromFile<EffectEntity>(*record);
    if (effect == nullptr)
        return;
    effect->StartEmitting();
    // Placed at the surface point with unrotated axes, in the water's own region.
    effect->AddToWorld(WorldCoords(m_region, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), surface)), true);
}

} // namespace GAME
