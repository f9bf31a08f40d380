/*
 * Keeps the data of an editable terrain, heights and flags per sample and layers and passability
 * per cell, and brings what depends on them up to date after edits. New or Unload sets or clears
 * the whole state; a map has one sample more per side than it has cells. Painting and height edits
 * write the arrays directly and have callers queue dirty rectangles, which Update works off in a
 * fixed order: heights, then layer coverage, then the objects. Changes to the layer stack itself
 * skip the queue and reclassify the whole map at once. Drawing goes to a renderer made on first
 * need.
 */
#include "environment/Terrain.h"

#include "core/Coords.h"
#include "core/Frustum.h"
#include "core/Intersection.h"
#include "core/IntVec3.h"
#include "core/Log.h"
#include "core/ObjectManager.h"
#include "core/PathUtils.h"
#include "engine/EngineAccess.h"
#include "environment/TerrainObject.h"
#include "environment/TerrainRenderInterface.h"
#include "environment/TerrainType.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsPrimitiveDrawer.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderTexture.h"
#include "navigation/ImpassableData.h"
#include "world/Level.h"
#include "world/Region.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace GAME {
namespace {

// Coverage thresholds over a cell's 3 by 3 neighbourhood.
constexpr int kOpaqueMinimum = 250;
// Values between the two limits make a cell partial, as does a neighbourhood that spans them.
constexpr int kClearMaximum = 5;
// A corner this far from its cell's mean height makes the cell too steep
// to walk.
constexpr float kSlopeLimit = 0.6f;

// Types come from the object manager, so they go back through it. Null is accepted because a
// released layer has no type left.
void DestroyType(TerrainType* type)
{
    if (type != nullptr)
        ObjectManager::Get()->DestroyObjectEx(type, nullptr, 0);
}

} // namespace

Terrain::Terrain(Region* region) : TerrainLayerStack(TERRAIN_EDITABLE, region) {}

Terrain::~Terrain()
{
    // The renderer was built with a pointer to this terrain, so it goes while the layers and
    // samples still exist.
    m_renderer.reset();
    Terrain::Unload();
}

// Replaces whatever was there with flat, visible, walkable ground without layers. For 128 by 64
// cells this gives 129 by 65 samples: 8385 heights, but 8192 passability entries, since those are
// per cell. The counts and arrays are in place before the geometry and the blocks are made.
void Terrain::New(unsigned cellsX, unsigned cellsZ)
{
    Unload();
    unsigned const samplesX = cellsX + 1;
    unsigned const samplesZ = cellsZ + 1;
    SetSampleCounts(samplesX, samplesZ);
    size_t const samples = static_cast<size_t>(samplesX) * samplesZ;
    m_heights.assign(samples, 0.0f);
    m_invisible.assign(samples, 0);
    m_offsets.assign(samples, Offset());
    m_impassable.assign(static_cast<size_t>(cellsX) * cellsZ, 0);
    CreateMapGeometry();
    ConstructBlocks();
}

// Frees what the layer owns but leaves its entry in the stack; callers erase it. Each pointer is
// set to null, so a second release does nothing. Without a render device the texture and index
// buffer pointers are just dropped.
void Terrain::ReleaseLayer(TerrainLayer& layer)
{
    RenderDevice* device = GetDevice();
    if (device != nullptr) {
        if (layer.opacityTexture != nullptr)
            device->DestroyTexture(layer.opacityTexture);
        if (layer.clutterIndexBuffer != nullptr)
            device->DestroyIndexBuffer(layer.clutterIndexBuffer);
    }
    layer.opacityTexture = nullptr;
    layer.clutterIndexBuffer = nullptr;
    layer.clutterCopies = 0;
    DestroyType(layer.type);
    layer.type = nullptr;
    layer.opacity.clear();
    layer.classes.clear();
}

void Terrain::Unload()
{
    // Layers are released one by one before the vector is cleared, because texture, index buffer
    // and type are freed by ReleaseLayer.
    for (TerrainLayer& layer : m_layers)
        ReleaseLayer(layer);
    m_layers.clear();
    DestroyMapGeometry();
    m_heights.clear();
    m_invisible.clear();
    m_offsets.clear();
    m_impassable.clear();
    m_dirtyRects.Clear();
    m_opacityDirtyRects.Clear();
    TerrainBase::Unload();
    // Cleared last: a block's grass can hand its buffers back to this cache when it is destroyed,
    // and buffers arriving after the clearing would stay in it.
    ClearGrassCache();
}

void Terrain::SetNumXSamples(int count)
{
    // A negative count becomes 0 before the cast; -1 would otherwise turn into 4294967295 samples.
    SetSampleCounts(static_cast<unsigned>(std::max(count, 0)), GetNumYSamples());
}

void Terrain::SetNumYSamples(int count)
{
    SetSampleCounts(GetNumXSamples(), static_cast<unsigned>(std::max(count, 0)));
}

// ---- Heights ----

float Terrain::GetHeight(unsigned x, unsigned z) const
{
    return GetHeightInternal(x, z);
}

Vec3 Terrain::GetFastNormal(unsigned x, unsigned z) const
{
    return HeightView().FastNormal(x, z);
}

Vec3 Terrain::GetNormalInterpolated(float x, float z) const
{
    // Without samples there is nothing to interpolate, so the answer is level ground.
    if (m_heights.empty())
        return Vec3(0.0f, 1.0f, 0.0f);
    return HeightView().NormalInterpolated(x, z);
}

float Terrain::GetBaseHeight(unsigned x, unsigned z) const
{
    if (!InsideSamples(x, z))
        return 0.0f;
    return m_offsets[x + static_cast<size_t>(z) * GetNumXSamples()].baseHeight;
}

// Changes the base height and blends the stored modifier over it again. Nothing is queued here:
// the vertex buffer and the objects follow only once the caller adds a dirty rectangle. Positions
// outside the samples are ignored.
void Terrain::SetBaseHeight(unsigned x, unsigned z, float height)
{
    if (!InsideSamples(x, z))
        return;
    size_t const index = x + static_cast<size_t>(z) * GetNumXSamples();
    Offset& offset = m_offsets[index];
    offset.baseHeight = height;
    // Weight 0 gives the base, weight 1 the modifier's height. Base 2, modifier 6 and weight 0.25
    // give 2 + 4 * 0.25 = 3.
    m_heights[index] = offset.baseHeight + (offset.modifierHeight - offset.baseHeight) * offset.modifierWeight;
}

void Terrain::GetTerrainVertex(Vec3& vertex, unsigned x, unsigned z) const
{
    vertex = Vec3(static_cast<float>(x), GetHeight(x, z), static_cast<float>(z));
}

// ---- Layers ----

TerrainType* Terrain::CreateTerrainType(std::string const& recordName) const
{
    if (recordName.empty())
        return nullptr;
    // The typed creation logs and destroys an object of another class.
    return ObjectManager::Get()->CreateObjectFromFile<TerrainType>(recordName);
}

// Puts a layer on top of the stack, or returns false when the type cannot be created or a layer
// already uses it. A given opacity source must hold one byte per cell. The coverage classes are
// left for the caller to work out.
bool Terrain::InternalAddLayer(std::string const& recordName, uint8_t const* opacitySource)
{
    TerrainType* type = CreateTerrainType(recordName);
    if (type == nullptr)
        return false;
    std::string const wanted = ToLowerBackslashPath(recordName);
    for (TerrainLayer const& layer : m_layers) {
        // Both names go through the same path normalisation, so two spellings of one record count
        // as the same type. The type just created is not in the stack yet and has to be destroyed
        // here.
        if (layer.type != nullptr && ToLowerBackslashPath(layer.type->GetObjectName()) == wanted) {
            DestroyType(type);
            return false;
        }
    }
    size_t const cells = static_cast<size_t>(CellsX()) * CellsZ();
    TerrainLayer layer;
    layer.type = type;
    if (opacitySource != nullptr)
        layer.opacity.assign(opacitySource, opacitySource + cells);
    else
        layer.opacity.assign(cells, m_layers.empty() ? 255 : 0);
    CreateOpacityTexture(layer);
    // Hidden is only a starting value: the layer does not show until UpdateVisibilityMap has run
    // over the map.
    layer.classes.assign(cells, COVERAGE_HIDDEN);
    m_layers.push_back(std::move(layer));
    type->LoadTextures();
    // The buffer is made by layer index, so the layer must be in the stack and its type loaded
    // first.
    CreateClutterIndexBuffer(static_cast<int>(m_layers.size()) - 1);
    return true;
}

bool Terrain::AddLayer(std::string const& recordName)
{
    if (!InternalAddLayer(recordName, nullptr))
        return false;
    UpdateVisibilityMap(DirtyRect(0, 0, static_cast<int32_t>(CellsX()), static_cast<int32_t>(CellsZ())));
    // Objects are told only about the first layer. A later one starts at opacity 0, is classed
    // clear everywhere and leaves the classes below as they were, so nothing that shows has
    // changed.
    if (m_layers.size() == 1)
        LayersChanged();
    return true;
}

void Terrain::LayersChanged()
{
    mem::vector<TerrainObject*> all;
    GetAllObjects(all);
    for (TerrainObject* object : all)
        object->OnLayersChanged();
}

// Moves the layer one place towards index 0, that is, towards the ground. The entries are swapped
// whole, with their opacity and resources; only the coverage classes depend on the order and need
// working out again.
void Terrain::MoveUpLayer(unsigned layer)
{
    if (layer == 0 || layer >= m_layers.size())
        return;
    std::swap(m_layers[layer], m_layers[layer - 1]);
    UpdateVisibilityMap(DirtyRect(0, 0, static_cast<int32_t>(CellsX()), static_cast<int32_t>(CellsZ())));
    LayersChanged();
}

void Terrain::MoveDownLayer(unsigned layer)
{
    if (layer + 1 >= m_layers.size())
        return;
    std::swap(m_layers[layer], m_layers[layer + 1]);
    UpdateVisibilityMap(DirtyRect(0, 0, static_cast<int32_t>(CellsX()), static_cast<int32_t>(CellsZ())));
    LayersChanged();
}

void Terrain::DeleteLayer(unsigned layer)
{
    if (layer >= m_layers.size())
        return;
    // Resources go first, since erasing moves the later entries down over this one.
    ReleaseLayer(m_layers[layer]);
    m_layers.erase(m_layers.begin() + layer);
    // The next layer becomes the ground and has to cover every cell, so what was painted on it is
    // overwritten with 255 and its texture refreshed.
    if (layer == 0 && !m_layers.empty()) {
        std::fill(m_layers[0].opacity.begin(), m_layers[0].opacity.end(), 255);
        UpdateLayerOpacity(0);
    }
    UpdateVisibilityMap(DirtyRect(0, 0, static_cast<int32_t>(CellsX()), static_cast<int32_t>(CellsZ())));
    LayersChanged();
}

// Swaps the type under a layer whose painted opacity stays, so the coverage classes remain valid
// and are not recomputed. If the new type cannot be created, the old one is kept.
void Terrain::SetLayerTerrainType(unsigned layer, std::string const& recordName)
{
    if (layer >= m_layers.size())
        return;
    TerrainType* type = CreateTerrainType(recordName);
    if (type == nullptr)
        return;
    TerrainLayer& target = m_layers[layer];
    DestroyType(target.type);
    target.type = type;
    type->LoadTextures();
    // The clutter belongs to the type: an index buffer left from the old
    // one would draw the new mesh with the old one's faces.
    if (RenderDevice* device = GetDevice(); device != nullptr && target.clutterIndexBuffer != nullptr)
        device->DestroyIndexBuffer(target.clutterIndexBuffer);
    target.clutterIndexBuffer = nullptr;
    target.clutterCopies = 0;
    CreateClutterIndexBuffer(static_cast<int>(layer));
    LayersChanged();
}

unsigned char Terrain::GetLayerOpacity(unsigned layer, unsigned cellX, unsigned cellZ) const
{
    if (layer >= m_layers.size() || !InsideCells(cellX, cellZ))
        return 0;
    return m_layers[layer].opacity[cellX + static_cast<size_t>(cellZ) * CellsX()];
}

int Terrain::GetLayerClass(unsigned layer, unsigned cellX, unsigned cellZ) const
{
    // Outside the map or the stack a layer counts as hidden, so callers find nothing to draw
    // there.
    if (layer >= m_layers.size() || !InsideCells(cellX, cellZ))
        return COVERAGE_HIDDEN;
    return m_layers[layer].classes[cellX + static_cast<size_t>(cellZ) * CellsX()];
}

unsigned char Terrain::GetLayerOpacityInterpolated(unsigned layer, float x, float z) const
{
    return InterpolateLayerOpacity(layer, x, z);
}

// Writes one cell of the array only. The texture needs UpdateLayerOpacity afterwards, and the
// coverage classes need an opacity dirty rectangle. Layer 0 is refused because the ground covers
// every cell.
void Terrain::SetLayerOpacity(unsigned layer, unsigned cellX, unsigned cellZ, unsigned char opacity)
{
    if (layer == 0 || layer >= m_layers.size() || !InsideCells(cellX, cellZ))
        return;
    m_layers[layer].opacity[cellX + static_cast<size_t>(cellZ) * CellsX()] = opacity;
}

void Terrain::UpdateLayerOpacity(unsigned layer)
{
    if (layer < m_layers.size() && m_layers[layer].opacityTexture != nullptr)
        m_layers[layer].opacityTexture->Update(m_layers[layer].opacity.data(), 0, 0, 0, 0, 0);
}

// Classes each cell of each layer as hidden, clear, partial or opaque. It runs from the top layer
// down because a layer's class depends on the one just computed above it. A cell's opacity also
// affects the classes of its neighbours, so a rectangle should reach one cell beyond the painted
// area.
void Terrain::UpdateVisibilityMap(DirtyRect const& rect)
{
    int const cellsX = static_cast<int>(CellsX());
    int const cellsZ = static_cast<int>(CellsZ());
    int const xStart = std::max(rect.x, 0);
    int const zStart = std::max(rect.y, 0);
    // The ends are exclusive. A rectangle reaching over the map's edge is clipped, and one wholly
    // outside leaves an empty range and returns below.
    int const xEnd = std::min(rect.x + rect.width, cellsX);
    int const zEnd = std::min(rect.y + rect.height, cellsZ);
    if (m_layers.empty() || xStart >= xEnd || zStart >= zEnd)
        return;
    int const top = static_cast<int>(m_layers.size()) - 1;
    for (int l = top; l >= 1; --l) {
        TerrainLayer& layer = m_layers[static_cast<size_t>(l)];
        TerrainLayer const* above = l < top ? &m_layers[static_cast<size_t>(l + 1)] : nullptr;
        for (int z = zStart; z < zEnd; ++z) {
            for (int x = xStart; x < xEnd; ++x) {
                size_t const cell = static_cast<size_t>(x) + static_cast<size_t>(z) * static_cast<size_t>(cellsX);
                // The top layer has nothing over it, which is the same as a clear layer above.
                int const aboveClass = above != nullptr ? above->classes[cell] : COVERAGE_CLEAR;
                // Hidden passes on downwards: where layer 3 is opaque, layer 2 becomes hidden, and
                // therefore layer 1 and the ground too.
                if (aboveClass != COVERAGE_CLEAR && aboveClass != COVERAGE_PARTIAL) {
                    layer.classes[cell] = COVERAGE_HIDDEN;
                    continue;
                }
                int lo = 255;
                int hi = 0;
                // The neighbourhood is cut off at the map's edge, so a corner cell looks at four
                // cells instead of nine.
                for (int nz = std::max(z - 1, 0); nz <= std::min(z + 1, cellsZ - 1); ++nz) {
                    for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, cellsX - 1); ++nx) {
                        int const v = layer.opacity[static_cast<size_t>(nx) +
                                                    static_cast<size_t>(nz) * static_cast<size_t>(cellsX)];
                        lo = std::min(lo, v);
                        hi = std::max(hi, v);
                    }
                }
                // Opaque needs all neighbours at 250 or more. Eight cells of 255 and one of 240
                // give a minimum of 240 and a maximum of 255, hence partial, and the layer below
                // is still drawn along the border of a painted area.
                layer.classes[cell] = lo >= kOpaqueMinimum  ? COVERAGE_OPAQUE
                                      : hi <= kClearMaximum ? COVERAGE_CLEAR
                                                            : COVERAGE_PARTIAL;
            }
        }
    }
    // The ground's own opacity is not read: it is opaque wherever the layer above lets it show,
    // and hidden elsewhere.
    TerrainLayer& bottom = m_layers[0];
    for (int z = zStart; z < zEnd; ++z) {
        for (int x = xStart; x < xEnd; ++x) {
            size_t const cell = static_cast<size_t>(x) + static_cast<size_t>(z) * static_cast<size_t>(cellsX);
            if (m_layers.size() == 1) {
                bottom.classes[cell] = COVERAGE_OPAQUE;
            } else {
                int const above = m_layers[1].classes[cell];
                bottom.classes[cell] =
                    above == COVERAGE_HIDDEN || above == COVERAGE_OPAQUE ? COVERAGE_HIDDEN : COVERAGE_OPAQUE;
            }
        }
    }
}

// Lists the layers that show somewhere in the box, in ascending order from the ground up. The
// box's height is ignored, and a box off the map gives an empty list.
void Terrain::GetLayersInBox(mem::vector<unsigned>& layers, ABBox const& box) const
{
    layers.clear();
    int const cellsX = static_cast<int>(CellsX());
    int const cellsZ = static_cast<int>(CellsZ());
    // Cell ranges are inclusive. A centre of 10 with a half size of 4.5 gives cells 5 to 15: 5.5
    // is cut to 5, and 14.5 + 0.5 is 15.
    int const x0 = std::max(static_cast<int>(box.center.x - box.half.x), 0);
    int const x1 = std::min(static_cast<int>(box.center.x + box.half.x + 0.5f), cellsX - 1);
    int const z0 = std::max(static_cast<int>(box.center.z - box.half.z), 0);
    int const z1 = std::min(static_cast<int>(box.center.z + box.half.z + 0.5f), cellsZ - 1);
    if (x0 > x1 || z0 > z1)
        return;
    for (int l = static_cast<int>(m_layers.size()) - 1; l >= 0; --l) {
        std::vector<int> const& classes = m_layers[static_cast<size_t>(l)].classes;
        bool shows = false;
        bool allOpaque = true;
        for (int z = z0; z <= z1; ++z) {
            for (int x = x0; x <= x1; ++x) {
                int const c = classes[static_cast<size_t>(x) + static_cast<size_t>(z) * static_cast<size_t>(cellsX)];
                shows = shows || c == COVERAGE_PARTIAL || c == COVERAGE_OPAQUE;
                allOpaque = allOpaque && c == COVERAGE_OPAQUE;
            }
        }
        // The scan goes from the top down, so inserting at the front leaves the lowest layer
        // first.
        if (shows)
            layers.insert(layers.begin(), static_cast<unsigned>(l));
        // A layer opaque over the whole range hides all below it, so the search can stop.
        if (allOpaque)
            break;
    }
}

// ---- Cut-outs and passability ----

bool Terrain::IsInvisible(int x, int z) const
{
    if (!InsideSamples(x, z))
        return false;
    return m_invisible[static_cast<size_t>(x) + static_cast<size_t>(z) * GetNumXSamples()] != 0;
}

void Terrain::SetInvisible(int x, int z, bool invisible)
{
    if (!InsideSamples(x, z))
        return;
    m_invisible[static_cast<size_t>(x) + static_cast<size_t>(z) * GetNumXSamples()] = invisible ? 1 : 0;
}

bool Terrain::IsImpassable(int cellX, int cellZ) const
{
    // Everything outside the map blocks movement.
    if (!InsideCells(cellX, cellZ))
        return true;
    return m_impassable[static_cast<size_t>(cellX) + static_cast<size_t>(cellZ) * CellsX()] != 0;
}

// Mode 0 leaves the cell as it is, 1 makes it passable and any other value makes it impassable.
void Terrain::SetPassable(int cellX, int cellZ, unsigned char mode)
{
    if (!InsideCells(cellX, cellZ) || mode == 0)
        return;
    m_impassable[static_cast<size_t>(cellX) + static_cast<size_t>(cellZ) * CellsX()] = mode == 1 ? 0 : 1;
}

// Compares each corner with the mean of the four. A ramp of 0, 0, 1, 1 has a mean of 0.5 and
// deviates by 0.5, so it can be walked; a single raised corner, 0, 0, 0, 1, has a mean of 0.25 and
// deviates by 0.75, so it cannot.
bool Terrain::SlopeImpassable(int cellX, int cellZ) const
{
    auto const x = static_cast<unsigned>(cellX);
    auto const z = static_cast<unsigned>(cellZ);
    float const h[4] = {GetHeight(x, z), GetHeight(x + 1, z), GetHeight(x, z + 1), GetHeight(x + 1, z + 1)};
    float const mean = (h[0] + h[1] + h[2] + h[3]) * 0.25f;
    for (float corner : h) {
        if (std::fabs(corner - mean) > kSlopeLimit)
            return true;
    }
    return false;
}

// Recomputes passability from the slopes alone and overwrites every cell, so flags from
// SetPassable or SetImpassableData must be applied after it. A cut-out cell, judged by the sample
// at its lower x and z corner, is passable whatever its slope.
void Terrain::PathingFirstPass()
{
    int const cellsX = static_cast<int>(CellsX());
    int const cellsZ = static_cast<int>(CellsZ());
    for (int x = 0; x < cellsX; ++x) {
        for (int z = 0; z < cellsZ; ++z) {
            bool const impassable = !IsInvisible(x, z) && SlopeImpassable(x, z);
            m_impassable[static_cast<size_t>(x) + static_cast<size_t>(z) * static_cast<size_t>(cellsX)] =
                impassable ? 1 : 0;
        }
    }
}

void Terrain::SetImpassableData(ImpassableData const& data)
{
    // Without loaded data the present flags stay.
    if (!data.HasBeenLoadedOrPrimed())
        return;
    int const cellsX = static_cast<int>(CellsX());
    int const cellsZ = static_cast<int>(CellsZ());
    // The grid answers impassable outside itself and takes its lock per read.
    for (int z = 0; z < cellsZ; ++z) {
        for (int x = 0; x < cellsX; ++x)
            m_impassable[static_cast<size_t>(x) + static_cast<size_t>(z) * static_cast<size_t>(cellsX)] =
                data.GetImpassable(x, z) ? 1 : 0;
    }
}

// ---- Dirty rectangles ----

void Terrain::AddDirtyRect(DirtyRect const& rect)
{
    m_dirtyRects.AddRect(rect);
}

void Terrain::AddOpacityDirtyRect(DirtyRect const& rect)
{
    m_opacityDirtyRects.AddRect(rect);
}

// Takes the samples back to their base height and drops the modifier blended over them. It runs
// before the objects are told of the change, so anything they write to the heights then starts
// from the plain base.
void Terrain::UpdateHeightMap(DirtyRect const& rect)
{
    int const xEnd = std::min(rect.x + rect.width, static_cast<int>(GetNumXSamples()));
    int const zEnd = std::min(rect.y + rect.height, static_cast<int>(GetNumYSamples()));
    for (int z = std::max(rect.y, 0); z < zEnd; ++z) {
        for (int x = std::max(rect.x, 0); x < xEnd; ++x) {
            size_t const index = static_cast<size_t>(x) + static_cast<size_t>(z) * GetNumXSamples();
            Offset& offset = m_offsets[index];
            offset.modifierHeight = 0.0f;
            offset.modifierWeight = 0.0f;
            m_heights[index] = offset.baseHeight;
        }
    }
}

// Applies the queued height edits. The order matters: heights first, then the vertex buffer, then
// the objects that lie on the ground.
void Terrain::ProcessDirtyRects()
{
    if (m_dirtyRects.GetNumRects() == 0)
        return;
    for (size_t i = 0; i < m_dirtyRects.GetNumRects(); ++i)
        UpdateHeightMap(m_dirtyRects.GetRect(i));
    UpdateVertexBuffer(m_dirtyRects);
    mem::vector<TerrainObject*> objects;
    GetObjectsInDirtySet(objects, m_dirtyRects, 5.0f);
    for (TerrainObject* object : objects)
        object->OnHeightsChanged();
    // A second pass, so that blocks are unloaded and measured only after every object has reacted
    // to the new heights.
    for (TerrainObject* object : objects) {
        if (TerrainBlock* block = RegistryCast<TerrainBlock>(object)) {
            block->Unload();
            block->ComputeBoundingBox();
            // The block's bounding box may have changed with the ground, so its place in the space
            // is refreshed from the new one.
            UpdateObjectInSpace(block);
        }
    }
    // Only now, since the vertex buffer update and the object query above read the set.
    m_dirtyRects.Clear();
}

void Terrain::ProcessDirtyOpacityRects()
{
    // All classes are brought up to date before any object hears of the change, as an object may
    // lie in several rectangles.
    for (size_t i = 0; i < m_opacityDirtyRects.GetNumRects(); ++i)
        UpdateVisibilityMap(m_opacityDirtyRects.GetRect(i));
    if (m_opacityDirtyRects.GetNumRects() == 0)
        return;
    mem::vector<TerrainObject*> objects;
    GetObjectsInDirtySet(objects, m_opacityDirtyRects, 0.0f);
    for (TerrainObject* object : objects)
        object->OnLayersChanged();
    m_opacityDirtyRects.Clear();
}

// Gives the samples around a box, with a margin on each side. A centre of 10 with a half size of 2
// starts at 6 (6.5 cut) and gets a width of 8 (8.5 cut), so the range 8 to 12 lies well inside.
DirtyRect Terrain::GetRectForBox(ABBox const& box) const
{
    int x = static_cast<int>(box.center.x - box.half.x - 1.5f);
    int z = static_cast<int>(box.center.z - box.half.z - 1.5f);
    int width = static_cast<int>(box.center.x + box.half.x + 0.5f - static_cast<float>(x) + 2.0f);
    int height = static_cast<int>(box.center.z + box.half.z + 0.5f - static_cast<float>(z) + 2.0f);
    x = std::max(x, 0);
    z = std::max(z, 0);
    int const samplesX = static_cast<int>(GetNumXSamples());
    int const samplesZ = static_cast<int>(GetNumYSamples());
    // Limits x + width to the number of cells: with 129 samples, a start of 120 and a width of 12
    // become a width of 8.
    if (x + width >= samplesX)
        width = samplesX - x - 1;
    if (z + height >= samplesZ)
        height = samplesZ - z - 1;
    return DirtyRect(x, z, width, height);
}

// The box is centred at height 0 with a half height of 5, whatever the ground does there. A
// rectangle at 6 with a width of 8 gives a centre of 10 and a half size of 4.
ABBox Terrain::GetBoxForRect(DirtyRect const& rect) const
{
    float const halfX = static_cast<float>(rect.width) * 0.5f;
    float const halfZ = static_cast<float>(rect.height) * 0.5f;
    return ABBox(Vec3(static_cast<float>(rect.x) + halfX, 0.0f, static_cast<float>(rect.y) + halfZ),
                 Vec3(halfX, 5.0f, halfZ));
}

// Adds the indices of the blocks touched by the set, row by row. The list is not cleared first,
// and an index already in it is not added again.
void Terrain::GetBlocksInDirtySet(DirtyRectSet const& set, mem::vector<int>& blocks) const
{
    int const blocksX = static_cast<int>(NumXBlocks());
    int const blocksZ = static_cast<int>(NumYBlocks());
    for (size_t i = 0; i < set.GetNumRects(); ++i) {
        DirtyRect const& rect = set.GetRect(i);
        // The start is lowered by one so that a rectangle beginning on a block's first sample also
        // takes in the block before: 9 gives 8 / 9 = 0, while 10 gives 1. The end is rounded up
        // and limited to the last block.
        int const c0 = rect.x > 0 ? (rect.x - 1) / 9 : 0;
        int const c1 = std::min((rect.x + rect.width + 8) / 9, blocksX - 1);
        int const r0 = rect.y > 0 ? (rect.y - 1) / 9 : 0;
        int const r1 = std::min((rect.y + rect.height + 8) / 9, blocksZ - 1);
        for (int r = r0; r <= r1; ++r) {
            for (int c = c0; c <= c1; ++c) {
                int const index = c + r * blocksX;
                if (std::find(blocks.begin(), blocks.end(), index) == blocks.end())
                    blocks.push_back(index);
            }
        }
    }
}

// Collects the objects over the dirty rectangles, widened sideways by the margin. Without a space
// nothing is added.
void Terrain::GetObjectsInDirtySet(mem::vector<TerrainObject*>& objects, DirtyRectSet const& set, float margin) const
{
    Space<TerrainObject>* space = GetSpace();
    if (space == nullptr)
        return;
    // The query box takes the vertical extent of the space's root, so objects are found at
    // whatever height they lie.
    float const rootY = space->GetRoot()->GetCentre().y;
    float const rootHalfY = space->GetRoot()->GetHalfExtents().y;
    for (size_t i = 0; i < set.GetNumRects(); ++i) {
        DirtyRect const& rect = set.GetRect(i);
        float const halfX = static_cast<float>(rect.width) * 0.5f;
        float const halfZ = static_cast<float>(rect.height) * 0.5f;
        ABBox const box(Vec3(static_cast<float>(rect.x) + halfX, rootY, static_cast<float>(rect.y) + halfZ),
                        Vec3(halfX + margin, rootHalfY, halfZ + margin));
        space->QueryBox(objects, box, false);
    }
    // An object under two rectangles is found twice, and unique only drops equal neighbours, hence
    // the sort. The result is ordered by address, not by place.
    std::sort(objects.begin(), objects.end());
    objects.erase(std::unique(objects.begin(), objects.end()), objects.end());
}

// ---- Per frame ----

void Terrain::Update(Frustum const* frustums, unsigned count, int elapsedMs)
{
    // Pending edits are applied first, so the objects update against current heights and layers.
    ProcessDirtyRects();
    ProcessDirtyOpacityRects();
    UpdateObjects(frustums, count, elapsedMs);
}

// The blocks are marked drawn here; what draws them is the terrain
// renderer, which comes with the scene's terrain passes.
void Terrain::AddToScene(GraphicsScene& scene, Frustum const& frustum)
{
    if (GetRegion() == nullptr)
        return;
    mem::vector<TerrainObject*> objects;
    GetObjectsInFrustum(objects, &frustum, 1, nullptr);
    uint32_t const frame = CurrentFrameCount();
    for (TerrainObject* object : objects) {
        object->SetLastDrawnFrame(frame);
        object->AddToScene(scene, this);
    }
    if (objects.empty())
        return;
    // Made when something is first in view; a terrain that is never seen needs no renderer.
    if (!m_renderer)
        m_renderer = std::make_unique<TerrainRenderInterface>(this);
    // The list is moved into the renderer, so the marking loop has to come before this.
    m_renderer->AddToScene(scene, GetRegion(), std::move(objects));
}

void Terrain::PreLoadFrustums(Frustum const* frustums, unsigned count)
{
    mem::vector<TerrainObject*> objects;
    GetObjectsInFrustum(objects, frustums, count, nullptr);
    // Objects that are only partly loaded are completed here, unlike in PreLoad.
    for (TerrainObject* object : objects) {
        if (object->GetLoadState() != TerrainObject::LOAD_FULL)
            object->PreLoad(true);
    }
}

void Terrain::PreLoad(bool full)
{
    mem::vector<TerrainObject*> objects;
    GetAllObjects(objects);
    // Touches only objects with nothing loaded; a partly loaded one stays so even when a full load
    // is asked for.
    for (TerrainObject* object : objects) {
        if (object->GetLoadState() == TerrainObject::LOAD_NONE)
            object->PreLoad(full);
    }
}

void Terrain::CreateGrassDisturbance(Vec3 const& position, Vec3 const& direction, float radius, float strength,
                                     bool fallOff)
{
    ++m_numDisturbances;
    GrassDisturbance(position, direction, radius, strength, fallOff);
}

void Terrain::CreateGrassDisturbance(float x, float y, float z, float radius, float strength, bool fallOff)
{
    ++m_numDisturbances;
    GrassDisturbance(x, y, z, radius, strength, fallOff);
}

void Terrain::CreateGrassWind(Vec3 const& position, Vec3 const& direction, float radius, float strength, bool fallOff)
{
    // Winds share the counter of the disturbances.
    ++m_numDisturbances;
    GrassWind(position, direction, radius, strength, fallOff);
}

int Terrain::GetQuality() const
{
    GraphicsEngine const* graphics = CurrentGraphicsEngine();
    // Without a graphics engine the quality is 0, for which GrassObject::GetSpacing picks the wide
    // lattice of 1.16.
    return graphics != nullptr ? graphics->GetTerrainQuality() : 0;
}

// May be called before anything was drawn, so it makes the renderer itself. The cast is needed
// because the renderer takes a terrain it may change.
GraphicsShader2 const* Terrain::GetLayerShader() const
{
    if (!m_renderer)
        m_renderer = std::make_unique<TerrainRenderInterface>(const_cast<Terrain*>(this));
    return m_renderer->GetLayerShader();
}

// ---- Rays and geometry ----

void Terrain::GetIntersection(Ray const& ray, int x0, int z0, int x1, int z1, Intersection& hit, int& hitX,
                              int& hitZ) const
{
    CellRangeIntersection(ray, x0, z0, x1, z1, hit, hitX, hitZ);
}

void Terrain::GeometryBusStop(ABBox const& box, mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                              mem::vector<GeometryBusAdvanced::Face>& faces, IntVec3 const& offset, float)
{
    GeometryBusFaces(box, vertices, faces, offset);
}

void Terrain::GeometryBusStop(ABBox const& box, mem::vector<GeometryBus::SimpleFace>& faces, IntVec3 const& offset)
{
    GeometryBusFaces(box, faces, offset);
}

// ---- Editor drawing ----

void Terrain::RenderBorder(GraphicsPrimitiveDrawer& drawer)
{
    unsigned const samplesX = GetNumXSamples();
    unsigned const samplesZ = GetNumYSamples();
    // Fewer than two samples a side have no edge to draw, and with none samplesX - 1 would wrap
    // around.
    if (samplesX < 2 || samplesZ < 2)
        return;
    Level const* level = GetRegion() != nullptr ? GetRegion()->GetLevelPtr() : nullptr;
    // Green marks a region whose level has navigation data, red one without it or without a level.
    bool const navigation = level != nullptr && level->GetNavigationData() != nullptr;
    drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_LINES);
    drawer.SetColor(navigation ? Color(0.0f, 1.0f, 0.0f, 1.0f) : Color(1.0f, 0.0f, 0.0f, 1.0f));
    auto vertex = [&](unsigned x, unsigned z) {
        Vec3 v;
        GetTerrainVertex(v, x, z);
        drawer.SetVertex(v);
    };
    // Each pair of vertices is one line, so inner points are sent twice. Both opposite edges are
    // drawn in the same pass: 129 samples give 128 lines on each.
    for (unsigned x = 0; x + 1 < samplesX; ++x) {
        for (unsigned z : {0u, samplesZ - 1}) {
            vertex(x, z);
            vertex(x + 1, z);
        }
    }
    for (unsigned z = 0; z + 1 < samplesZ; ++z) {
        for (unsigned x : {0u, samplesX - 1}) {
            vertex(x, z);
            vertex(x, z + 1);
        }
    }
}

void Terrain::RenderImpassableAreas(GraphicsPrimitiveDrawer& drawer, Coords const& frame) const
{
    GraphicsEngine const* graphics = CurrentGraphicsEngine();
    // Without a graphics engine the drawer keeps the shader it has.
    if (graphics != nullptr)
        drawer.SetShader(graphics->GetOverlayShader());
    drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_TRIANGLES);
    int const cellsX = static_cast<int>(CellsX());
    int const cellsZ = static_cast<int>(CellsZ());
    for (int z = 0; z < cellsZ; ++z) {
        for (int x = 0; x < cellsX; ++x) {
            if (!IsImpassable(x, z))
                continue;
            // Two strengths of red alternate like a chessboard, so single cells can be told apart:
            // cell (2, 2) gets 0.25 and cell (2, 3) gets 0.125.
            drawer.SetColor(((x ^ z) & 1) == 0 ? Color(1.0f, 0.0f, 0.0f, 0.25f) : Color(1.0f, 0.0f, 0.0f, 0.125f));
            auto corner = [&](int cx, int cz) {
                Vec3 v;
                GetTerrainVertex(v, static_cast<unsigned>(cx), static_cast<unsigned>(cz));
                drawer.SetVertex(frame.TransformPoint(v));
            };
            // Two triangles share the diagonal from (x, z) to (x + 1, z + 1) and turn the same
            // way, so both face the same side.
            corner(x, z);
            corner(x, z + 1);
            corner(x + 1, z + 1);
            corner(x + 1, z + 1);
            corner(x + 1, z);
            corner(x, z);
        }
    }
}

} // namespace GAME
