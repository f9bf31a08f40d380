/*
 * Keeps a flat sheet of water as a sparse grid of blocks, a null slot meaning no water there, and
 * loads, saves, paints, mirrors and queries it. Initialize sizes the slot array and has to run
 * before blocks are touched. A block is then added, given its opacities and built into a vertex
 * buffer, in that order, because a game block's buffer is not rewritten afterwards. The slot
 * array, m_numBlocks and the Space have to agree, so blocks come and go through AddBlock,
 * RemoveBlock and DestroyBlocks. Block positions count from the layer's own corner; the world
 * offset enters in PhysicsSetup.
 */
#include "environment/WaterLayer.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/Coords.h"
#include "core/Log.h"
#include "core/Ray.h"
#include "engine/EngineAccess.h"
#include "environment/TerrainBase.h"
#include "environment/Water.h"
#include "environment/WaterElement.h"
#include "environment/WaterType.h"
#include "physics/PhysicsEngine2.h"
#include "physics/PhysicsSystem2.h"
#include "world/GridBase.h"
#include "world/Space.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <utility>

namespace GAME {
namespace {

// Infinity lies beyond every finite distance, so a caller looking for the nearest hit can compare
// a miss like any other result.
constexpr float kNoWaterHit = std::numeric_limits<float>::infinity();
constexpr unsigned kBlockSide = WaterBlockBase::kVerticesPerSide;
constexpr uint8_t kBrushOpacity = 255;
constexpr float kLayerDegreesToRadians = 0.017453292f;

// trunc(clamp(value, 0, last)) in full integers; NaN counts as 0.
unsigned ClampedBlockIndex(float value, unsigned last)
{
    if (!(value > 0.0f))
        return 0;
    // The comparison is made in floats, before the cast: converting a float too large for an
    // unsigned is undefined.
    if (value >= static_cast<float>(last))
        return last;
    return static_cast<unsigned>(value);
}

} // namespace

// The slot array is still empty here although the block counts are set. GetBlock and AddBlock
// check against those counts and not against the array, so Initialize has to come before them.
WaterLayer::WaterLayer(unsigned index, unsigned blocksAcross, unsigned blocksDown, float blockSize,
                       Space<WaterElement>* space, RenderDevice* device, Water* water)
    : WaterObject(index, space, device, water), m_blocksAcross(blocksAcross), m_blocksDown(blocksDown),
      m_blockSize(blockSize)
{}

WaterLayer::~WaterLayer()
{
    // An owner gone while queued or in the simulation would be called back.
    DestroyPhysics();
    // Each block holds a pointer to m_reflectionPlane and is linked into the Space, so the blocks
    // go while both still exist.
    DestroyBlocks();
}

bool WaterLayer::Initialize(std::string const& typeName, float height, Vec2 const& size)
{
    // The slots are raw owning pointers: assigning over them without this would leak the blocks
    // and leave them filed in the Space.
    DestroyBlocks();
    m_blocks.assign(static_cast<size_t>(m_blocksAcross) * m_blocksDown, nullptr);
    m_height = height;
    m_size = size;
    UpdateReflectionPlane();
    // The type is fetched last, so a failure still leaves a grid of the right size that can take
    // blocks. Load depends on this.
    if (!AcquireWaterType(typeName)) {
        Log(LOG_ERROR, "Failed to load water type '%s' for water layer.", typeName.c_str());
        return false;
    }
    return true;
}

// ---- Stored form ----

bool WaterLayer::Load(BinaryReader& reader, unsigned)
{
    std::string name;
    if (!reader.ReadString(name) || reader.GetRemaining() < 3 * sizeof(float)) {
        Log(LOG_ERROR, "Water layer: the stored layer is cut short");
        return false;
    }
    float const height = reader.ReadFloat();
    float const sizeX = reader.ReadFloat();
    float const sizeZ = reader.ReadFloat();
    // A missing water type does not end the load. The result is kept for the return value, and the
    // block entries are still read so that the reader stops at the end of this layer.
    bool const initialized = Initialize(name, height, Vec2(sizeX, sizeZ));
    if (reader.GetRemaining() < sizeof(uint32_t)) {
        Log(LOG_ERROR, "Water layer: the stored layer is cut short");
        return false;
    }
    uint32_t const count = reader.ReadUInt32();
    // The entries have no frame of their own: a count beyond the bytes left
    // would read the next element's data as blocks.
    if (!reader.HasRecords(count, kBlockEntryBytes)) {
        Log(LOG_ERROR, "Water layer: %u block entries do not fit in the %u bytes left", count,
            static_cast<unsigned>(reader.GetRemaining()));
        return false;
    }
    TerrainBase const* terrain = m_water != nullptr ? m_water->GetTerrain() : nullptr;
    GridBase const* grid = m_water != nullptr ? m_water->GetGrid() : nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t const index = reader.ReadUInt32();
        // An entry outside the grid is passed over with its opacity bytes, which keeps the reader
        // aligned on the next entry. The test also rules out a zero m_blocksAcross in the division
        // below, as the array would then be empty.
        if (index >= m_blocks.size()) {
            reader.Skip(WaterBlockBase::kVertexCount);
            continue;
        }
        // In a grid 10 blocks across, index 23 is column 3 of row 2. An index stored twice gets
        // the same block back, and the later opacities replace the earlier ones.
        WaterBlockBase* block = AddBlock(index % m_blocksAcross, index / m_blocksAcross);
        reader.ReadBytes(block->GetOpacity(), WaterBlockBase::kVertexCount);
        block->ConstructGeometry(terrain, grid);
    }
    // Initialize worked out the plane before there were blocks; its bounds can be found only now.
    UpdateReflectionPlane();
    return initialized;
}

void WaterLayer::Save(BinaryWriter& writer) const
{
    char const* name = GetWaterTypeName();
    writer.WriteString(name != nullptr ? name : "");
    writer.WriteFloat(m_height);
    writer.WriteFloat(m_size.x);
    writer.WriteFloat(m_size.y);
    // Load reads exactly this many entries, so m_numBlocks has to equal the number of filled slots
    // written below.
    writer.WriteUInt32(m_numBlocks);
    for (size_t index = 0; index < m_blocks.size(); ++index) {
        if (m_blocks[index] == nullptr)
            continue;
        writer.WriteUInt32(static_cast<uint32_t>(index));
        writer.WriteBytes(m_blocks[index]->GetOpacity(), WaterBlockBase::kVertexCount);
    }
}

// ---- Blocks ----

WaterBlockBase* WaterLayer::GetBlock(unsigned column, unsigned row) const
{
    if (column >= m_blocksAcross || row >= m_blocksDown)
        return nullptr;
    return m_blocks[static_cast<size_t>(row) * m_blocksAcross + column];
}

// Returns the block already in the slot or makes a new one; null only outside the grid. A new
// block has zero opacities and no vertex buffer: the caller fills in the first and then calls
// ConstructGeometry.
WaterBlockBase* WaterLayer::AddBlock(unsigned column, unsigned row)
{
    if (column >= m_blocksAcross || row >= m_blocksDown)
        return nullptr;
    WaterBlockBase*& slot = m_blocks[static_cast<size_t>(row) * m_blocksAcross + column];
    if (slot != nullptr)
        return slot;
    if (IsEditorMode())
        slot = new WaterBlock(m_type, &m_reflectionPlane, m_device);
    else
        slot = new WaterBlockRT(m_type, &m_reflectionPlane, m_device);
    ++m_numBlocks;
    // The bounds come after the slot is filled, because CalculateBlockBounds looks the block up
    // there, and before the insertion, because the Space files an element by its box.
    CalculateBlockBounds(column, row);
    if (m_space != nullptr)
        m_space->Insert(slot);
    return slot;
}

void WaterLayer::RemoveBlock(unsigned column, unsigned row)
{
    if (column >= m_blocksAcross || row >= m_blocksDown)
        return;
    WaterBlockBase*& slot = m_blocks[static_cast<size_t>(row) * m_blocksAcross + column];
    if (slot == nullptr)
        return;
    // The Space refers to the block by pointer, so it has to let go before the delete.
    if (m_space != nullptr)
        m_space->Remove(slot);
    delete slot;
    slot = nullptr;
    --m_numBlocks;
}

// Empties the slots but keeps the array at its size, so that ConstructFromMap can refill the same
// grid.
void WaterLayer::DestroyBlocks()
{
    if (m_space != nullptr) {
        for (WaterBlockBase* block : m_blocks) {
            if (block != nullptr)
                m_space->Remove(block);
        }
    }
    for (WaterBlockBase*& block : m_blocks) {
        delete block;
        block = nullptr;
    }
    m_numBlocks = 0;
}

void WaterLayer::CalculateBlockBounds(unsigned column, unsigned row)
{
    WaterBlockBase* block = GetBlock(column, row);
    if (block == nullptr)
        return;
    float const x0 = static_cast<float>(column) * m_blockSize;
    float const z0 = static_cast<float>(row) * m_blockSize;
    // A stored size smaller than the grid leaves the far blocks flat at
    // their near edge rather than with an inverted box.
    float const x1 = std::max(x0, std::min(x0 + m_blockSize, m_size.x));
    float const z1 = std::max(z0, std::min(z0 + m_blockSize, m_size.y));
    block->SetBounds(x0, z0, x1, z1, m_height);
    // AddBlock calls this before the block is in the Space. Its link has no node then, and there
    // is nothing to move yet.
    if (m_space != nullptr && block->GetSpaceLink().node != nullptr)
        m_space->Move(block);
}

// Samples the ground at the block's 100 vertex positions, one unit apart, and stops at the first
// one not above the water. Without terrain the ground counts as 0, so the answer depends on the
// sign of m_height alone.
bool WaterLayer::TestBlockArea(unsigned column, unsigned row) const
{
    TerrainBase const* terrain = m_water != nullptr ? m_water->GetTerrain() : nullptr;
    float const x0 = static_cast<float>(column) * m_blockSize;
    float const z0 = static_cast<float>(row) * m_blockSize;
    for (unsigned i = 0; i < kBlockSide; ++i) {
        for (unsigned k = 0; k < kBlockSide; ++k) {
            float const ground = terrain != nullptr ? terrain->GetHeightInterpolated(x0 + static_cast<float>(k),
                                                                                     z0 + static_cast<float>(i))
                                                    : 0.0f;
            // Ground exactly at water level passes here but packs to depth 0. A block with nothing
            // deeper is added by the brush and removed again in the same stroke.
            if (ground <= m_height)
                return true;
        }
    }
    return false;
}

// Rewrites the editor blocks' vertices, for instance after the terrain changed. The results are
// ignored, so a block that no longer shows water stays; Cleanup is the variant that removes it.
void WaterLayer::Update()
{
    TerrainBase const* terrain = m_water != nullptr ? m_water->GetTerrain() : nullptr;
    GridBase const* grid = m_water != nullptr ? m_water->GetGrid() : nullptr;
    for (WaterBlockBase* block : m_blocks) {
        if (block != nullptr)
            block->UpdateGeometry(terrain, grid);
    }
}

void WaterLayer::Cleanup()
{
    TerrainBase const* terrain = m_water != nullptr ? m_water->GetTerrain() : nullptr;
    GridBase const* grid = m_water != nullptr ? m_water->GetGrid() : nullptr;
    for (unsigned row = 0; row < m_blocksDown; ++row) {
        for (unsigned column = 0; column < m_blocksAcross; ++column) {
            WaterBlockBase* block = GetBlock(column, row);
            // RemoveBlock clears the slot without resizing the array, so the loops can go on over
            // the same grid.
            if (block != nullptr && !block->UpdateGeometry(terrain, grid))
                RemoveBlock(column, row);
        }
    }
}

// Releases the vertex buffers but keeps the blocks, their opacities and their places in the Space;
// ConstructBlockGeometry builds the buffers again from these.
void WaterLayer::DestroyBlockGeometry()
{
    for (WaterBlockBase* block : m_blocks) {
        if (block != nullptr)
            block->DestroyGeometry();
    }
}

void WaterLayer::ConstructBlockGeometry()
{
    TerrainBase const* terrain = m_water != nullptr ? m_water->GetTerrain() : nullptr;
    GridBase const* grid = m_water != nullptr ? m_water->GetGrid() : nullptr;
    for (unsigned row = 0; row < m_blocksDown; ++row) {
        for (unsigned column = 0; column < m_blocksAcross; ++column) {
            if (WaterBlockBase* block = GetBlock(column, row)) {
                // The vertices are laid out from the block's bounds, so a changed height or size
                // has to reach the bounds first.
                CalculateBlockBounds(column, row);
                block->ConstructGeometry(terrain, grid);
            }
        }
    }
}

// ---- The editor's brush ----

void WaterLayer::EditorUpdateArea(Vec3 const& centre, float radius, bool add)
{
    // With no blocks, the count minus one below would wrap round to a huge index. The negated size
    // test refuses NaN as well as zero and negative sizes.
    if (!IsEditorMode() || m_blocksAcross == 0 || m_blocksDown == 0 || !(m_blockSize > 0.0f))
        return;
    // Full integers: a bound held in 8 bits wraps past block 255 and edits
    // blocks far from the brush.
    unsigned const column0 = ClampedBlockIndex((centre.x - radius) / m_blockSize, m_blocksAcross - 1);
    // With a block size of 9, a brush of radius 5 at x = 20 reaches from 15 to 25, which is
    // columns 1 (1.67) to 2 (2.78). A brush wholly beside the layer is clamped to the edge blocks,
    // where the distance test finds nothing to change.
    unsigned const column1 = ClampedBlockIndex((centre.x + radius) / m_blockSize, m_blocksAcross - 1);
    unsigned const row0 = ClampedBlockIndex((centre.z - radius) / m_blockSize, m_blocksDown - 1);
    unsigned const row1 = ClampedBlockIndex((centre.z + radius) / m_blockSize, m_blocksDown - 1);
    TerrainBase const* terrain = m_water != nullptr ? m_water->GetTerrain() : nullptr;
    GridBase const* grid = m_water != nullptr ? m_water->GetGrid() : nullptr;
    float const radiusSquared = radius * radius;
    for (unsigned row = row0; row <= row1; ++row) {
        for (unsigned column = column0; column <= column1; ++column) {
            WaterBlockBase* block = GetBlock(column, row);
            uint8_t value = 0;
            // Adding paints only where the ground somewhere lets water show. Over a block that is
            // dry throughout, the value stays 0 and the stroke erases instead.
            if (add && TestBlockArea(column, row)) {
                if (block == nullptr) {
                    block = AddBlock(column, row);
                    // The opacities are still zero here; the call is needed for the buffer, which
                    // UpdateGeometry fills after the brush has been applied.
                    block->ConstructGeometry(terrain, grid);
                }
                value = kBrushOpacity;
            }
            if (block == nullptr)
                continue;
            float const x0 = static_cast<float>(column) * m_blockSize;
            float const z0 = static_cast<float>(row) * m_blockSize;
            uint8_t* opacity = block->GetOpacity();
            for (unsigned i = 0; i < kBlockSide; ++i) {
                float const dz = z0 + static_cast<float>(i) - centre.z;
                for (unsigned k = 0; k < kBlockSide; ++k) {
                    float const dx = x0 + static_cast<float>(k) - centre.x;
                    // Distance is measured in x and z only, so the height of the brush centre has
                    // no effect. The comparison is strict: a radius of 0 changes no vertex.
                    if (dx * dx + dz * dz < radiusSquared)
                        opacity[i * kBlockSide + k] = value;
                }
            }
            // A block left without a visible vertex is dropped at once, which keeps the stored
            // layer and the reflection bounds down to blocks that show water.
            if (!block->UpdateGeometry(terrain, grid))
                RemoveBlock(column, row);
        }
    }
    // Blocks may have been added or removed at the rim, which changes the bounds of the plane.
    UpdateReflectionPlane();
}

// ---- Byte maps and mirroring ----

// The stored size, held to the grid: a hostile size would ask for a map
// far larger than the blocks it is copied from.
unsigned WaterLayer::GetMapWidth() const
{
    return ClampedBlockIndex(m_size.x, static_cast<unsigned>(static_cast<float>(m_blocksAcross) * m_blockSize));
}

unsigned WaterLayer::GetMapHeight() const
{
    return ClampedBlockIndex(m_size.y, static_cast<unsigned>(static_cast<float>(m_blocksDown) * m_blockSize));
}

// Flattens the blocks into one byte per unit of the layer, rows along z, with 0 where there is no
// block. ConstructFromMap is the way back, and the mirror methods edit the map in between.
void WaterLayer::SaveToMap(std::vector<uint8_t>& map) const
{
    unsigned const width = GetMapWidth();
    unsigned const height = GetMapHeight();
    // Blocks start every `step` units but copy 10 vertices each way. With a step of 9, the last
    // column of one block and the first of the next share a map cell, and the block visited later
    // sets its value.
    auto const step = static_cast<unsigned>(m_blockSize);
    map.assign(static_cast<size_t>(width) * height, 0);
    for (unsigned row = 0; row < m_blocksDown; ++row) {
        for (unsigned column = 0; column < m_blocksAcross; ++column) {
            WaterBlockBase const* block = GetBlock(column, row);
            if (block == nullptr)
                continue;
            uint8_t const* opacity = block->GetOpacity();
            // With a step of 9, map cell (11, 2) lies in column 1, which starts at x0 = 9, and
            // takes opacity 2 * 10 + 2 = 22.
            unsigned const x0 = column * step;
            unsigned const z0 = row * step;
            for (unsigned z = z0; z < std::min(z0 + kBlockSide, height); ++z) {
                for (unsigned x = x0; x < std::min(x0 + kBlockSide, width); ++x)
                    map[static_cast<size_t>(z) * width + x] = opacity[(z - z0) * kBlockSide + (x - x0)];
            }
        }
    }
}

// Replaces all blocks by those the map calls for. The slot array must already match the grid. The
// old blocks go before the map's size is checked, so a map that is too short leaves the layer
// empty.
void WaterLayer::ConstructFromMap(std::vector<uint8_t> const& map)
{
    DestroyBlocks();
    unsigned const width = GetMapWidth();
    unsigned const height = GetMapHeight();
    if (map.size() < static_cast<size_t>(width) * height)
        return;
    auto const step = static_cast<unsigned>(m_blockSize);
    TerrainBase const* terrain = m_water != nullptr ? m_water->GetTerrain() : nullptr;
    GridBase const* grid = m_water != nullptr ? m_water->GetGrid() : nullptr;
    for (unsigned row = 0; row < m_blocksDown; ++row) {
        for (unsigned column = 0; column < m_blocksAcross; ++column) {
            unsigned const x0 = column * step;
            unsigned const z0 = row * step;
            WaterBlockBase* block = nullptr;
            for (unsigned z = z0; z < std::min(z0 + kBlockSide, height); ++z) {
                for (unsigned x = x0; x < std::min(x0 + kBlockSide, width); ++x) {
                    uint8_t const value = map[static_cast<size_t>(z) * width + x];
                    if (value == 0)
                        continue;
                    // The block is made at the first non-zero byte, so an area of zeros gets none.
                    if (block == nullptr)
                        block = AddBlock(column, row);
                    block->GetOpacity()[(z - z0) * kBlockSide + (x - x0)] = value;
                }
            }
            // Built once the opacities are in, so that a static buffer
            // shows them too.
            if (block != nullptr)
                block->ConstructGeometry(terrain, grid);
        }
    }
}

// The layer is mirrored about its own middle, so the given coordinate is not used.
void WaterLayer::MirrorX(float)
{
    std::vector<uint8_t> map;
    SaveToMap(map);
    unsigned const width = GetMapWidth();
    unsigned const height = GetMapHeight();
    for (unsigned z = 0; z < height; ++z) {
        uint8_t* line = map.data() + static_cast<size_t>(z) * width;
        // Stopping at half the width keeps pairs from being swapped back. A width of 5 swaps 0
        // with 4 and 1 with 3, and the middle cell stays.
        for (unsigned x = 0; x < width / 2; ++x)
            std::swap(line[x], line[width - 1 - x]);
    }
    ConstructFromMap(map);
    UpdateReflectionPlane();
}

// As MirrorX, with whole rows exchanged from the outside in; the middle row of an odd height
// stays.
void WaterLayer::MirrorZ(float)
{
    std::vector<uint8_t> map;
    SaveToMap(map);
    unsigned const width = GetMapWidth();
    unsigned const height = GetMapHeight();
    for (unsigned z = 0; z < height / 2; ++z) {
        uint8_t* upper = map.data() + static_cast<size_t>(z) * width;
        uint8_t* lower = map.data() + static_cast<size_t>(height - 1 - z) * width;
        std::swap_ranges(upper, upper + width, lower);
    }
    ConstructFromMap(map);
    UpdateReflectionPlane();
}

// Exchanges x and z. The grid need not be square, so the block counts, the size and the slot array
// change along with the map.
void WaterLayer::MirrorXZ()
{
    std::vector<uint8_t> map;
    SaveToMap(map);
    unsigned const width = GetMapWidth();
    unsigned const height = GetMapHeight();
    std::vector<uint8_t> transposed(map.size(), 0);
    for (unsigned z = 0; z < height; ++z) {
        // The new rows are as long as the old map was high. In a map 3 wide and 2 high, cell x =
        // 2, z = 0 moves from index 2 to 2 * 2 + 0 = 4.
        for (unsigned x = 0; x < width; ++x)
            transposed[static_cast<size_t>(x) * height + z] = map[static_cast<size_t>(z) * width + x];
    }
    // The blocks have to be destroyed before the slot array is assigned anew below, which would
    // lose their pointers. The counts and the size are swapped before ConstructFromMap, which
    // takes the map's dimensions from them.
    DestroyBlocks();
    std::swap(m_blocksAcross, m_blocksDown);
    std::swap(m_size.x, m_size.y);
    m_blocks.assign(static_cast<size_t>(m_blocksAcross) * m_blocksDown, nullptr);
    ConstructFromMap(transposed);
    UpdateReflectionPlane();
}

// ---- Queries ----

void WaterLayer::UpdateReflectionPlane()
{
    // The minimum starts at the far edge and the maximum at 0, so that the first block found sets
    // both. With no blocks they stay that way, and the half extents come out negative.
    float minX = static_cast<float>(m_blocksAcross) * m_blockSize;
    float minZ = static_cast<float>(m_blocksDown) * m_blockSize;
    float maxX = 0.0f;
    float maxZ = 0.0f;
    for (unsigned row = 0; row < m_blocksDown; ++row) {
        for (unsigned column = 0; column < m_blocksAcross; ++column) {
            if (GetBlock(column, row) == nullptr)
                continue;
            minX = std::min(minX, static_cast<float>(column) * m_blockSize);
            // Whole blocks are counted, even where the layer's size cuts one short. With a block
            // size of 9 and blocks in columns 2 and 4, x runs from 18 to 45: centre 31.5, half
            // extent 13.5.
            maxX = std::max(maxX, static_cast<float>(column + 1) * m_blockSize);
            minZ = std::min(minZ, static_cast<float>(row) * m_blockSize);
            maxZ = std::max(maxZ, static_cast<float>(row + 1) * m_blockSize);
        }
    }
    m_reflectionPlane.plane = Plane(Vec3(0.0f, 1.0f, 0.0f), -m_height);
    m_reflectionPlane.bounds = ABBox(Vec3((minX + maxX) * 0.5f, m_height, (minZ + maxZ) * 0.5f),
                                     Vec3((maxX - minX) * 0.5f, 0.0f, (maxZ - minZ) * 0.5f));
}

// Tells whether there is water with non-zero opacity at the point's x and z, counted from the
// layer's corner. The height is ignored; RayIntersection passes in points already on the surface.
bool WaterLayer::IsPointInLayer(Vec3 const& point) const
{
    if (!(m_blockSize > 0.0f))
        return false;
    // Written as a test for being inside, so that NaN coordinates fail it. It also keeps the casts
    // below away from negative values.
    if (!(point.x >= 0.0f && point.x < static_cast<float>(m_blocksAcross) * m_blockSize && point.z >= 0.0f &&
          point.z < static_cast<float>(m_blocksDown) * m_blockSize))
        return false;
    float const fx = point.x / m_blockSize;
    float const fz = point.z / m_blockSize;
    auto const column = static_cast<unsigned>(fx);
    auto const row = static_cast<unsigned>(fz);
    WaterBlockBase const* block = GetBlock(column, row);
    if (block == nullptr)
        return false;
    // The fraction within the block picks one of ten equal cells. With a block size of 9, x = 13.5
    // gives fx = 1.5, so column 1 and cell 5.
    unsigned const k = ClampedBlockIndex((fx - static_cast<float>(column)) * 10.0f, kBlockSide - 1);
    unsigned const i = ClampedBlockIndex((fz - static_cast<float>(row)) * 10.0f, kBlockSide - 1);
    return block->GetOpacity()[i * kBlockSide + k] != 0;
}

// Returns the distance in multiples of the ray's direction, which is a length only if the
// direction has unit length. The ray has to be in the layer's own coordinates.
float WaterLayer::RayIntersection(Ray const& ray, float maxDistance) const
{
    if (ray.direction.y == 0.0f)
        return kNoWaterHit;
    // From y = 10 with direction y = -0.5, water at height 4 is reached at (4 - 10) / -0.5 = 12. A
    // negative result lies behind the origin and is refused below.
    float const distance = (m_height - ray.origin.y) / ray.direction.y;
    if (!(distance >= 0.0f))
        return kNoWaterHit;
    if (distance < maxDistance && IsPointInLayer(ray.GetPoint(distance)))
        return distance;
    return kNoWaterHit;
}

void WaterLayer::CalcSurfaceVelocity(Vec3& velocity) const
{
    // Without a type the velocity keeps the value the caller gave it.
    if (m_type == nullptr)
        return;
    float const direction = m_type->Direction() * kLayerDegreesToRadians;
    float const speed = m_type->ScrollSpeed();
    // The angle is measured from +x towards +z: 0 degrees flows along x, 90 along z.
    velocity = Vec3(std::cos(direction) * speed, 0.0f, std::sin(direction) * speed);
}

// ---- Physics ----

void WaterLayer::CreatePhysics()
{
    PhysicsEngine2* physics = CurrentPhysicsEngine();
    // An object already held is kept, so calling this twice does not add the layer twice.
    if (physics == nullptr || m_physicsObject != nullptr)
        return;
    m_physicsObject = physics->AddToSimulation(this, false);
}

void WaterLayer::DestroyPhysics()
{
    if (m_physicsObject == nullptr)
        return;
    // As the terrain's: the layer's compound is static and carries no
    // object, so the layer may go at once, even during a step.
    if (PhysicsEngine2* physics = CurrentPhysicsEngine())
        physics->RemoveFromSimulation(m_physicsObject);
    // Cleared even when no engine is left, so that a later CreatePhysics can add the layer again.
    m_physicsObject = nullptr;
}

bool WaterLayer::PhysicsSetup(PhysicsSystem2* system)
{
    // The body gets one child per block, so a layer without blocks makes none.
    if (system == nullptr || m_numBlocks == 0)
        return false;
    CompoundBodyDescription description;
    description.motionType = PHYSICS_MOTION_STATIC;
    // The children are placed in the layer's own coordinates; the region's offset is applied once,
    // to the whole body.
    description.coords = Coords(ToVec3(GetOffsetFromWorld()));
    // A flat box spans its own x-y plane: turned a quarter about x, its
    // second half extent lies along the block's depth, at the water height.
    Coords const flat = Coords::Rotation(Vec3(1.0f, 0.0f, 0.0f), std::numbers::pi_v<float> * 0.5f);
    description.children.reserve(m_numBlocks);
    for (WaterBlockBase const* block : m_blocks) {
        if (block == nullptr)
            continue;
        ABBox const& box = block->GetBoundingBox();
        CompoundChildDescription child;
        child.shapeKind = PHYSICS_KIND_FLAT_BOX;
        child.coords = flat;
        child.coords.origin = box.center;
        // The block at x 0 to 9 and z 9 to 18 gives centre (4.5, height, 13.5) and size (4.5, 4.5,
        // 0). The box's extent in y, there for culling, is left out, so the shape lies exactly at
        // the water height.
        child.size = Vec3(box.half.x, box.half.z, 0.0f);
        description.children.push_back(child);
    }
    system->CreateCompoundRigidBody(Name::noName, description);
    // Static water wants none of the per-frame callbacks.
    return false;
}

} // namespace GAME
