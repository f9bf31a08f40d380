/*
 * Builds the grass of one terrain block or patch and lets it sway. CreateGrass makes one record
 * for each layer and gets its buffers, and SetupLayer then fills the vertex buffer with blades or
 * clutter copies at the points of a lattice, noting for each vertex the field cell it follows.
 * AddWind and AddDisturbance push velocities into those cells through ForCellsInReach, and
 * UpdateOffsetField copies the cells' offsets to the offset buffers and then springs them back
 * towards rest. Records and layers are matched by index, so calls after the build need the same
 * layer order, block indices and sample counts. CreateGrass does nothing until DestroyGrass has
 * put the quality back to kGrassNotReady.
 */
#include "environment/GrassObject.h"

#include "core/FloatToInt.h"
#include "core/Log.h"
#include "engine/EngineAccess.h"
#include "environment/TerrainBase.h"
#include "environment/TerrainObject.h"
#include "environment/TerrainPatch.h"
#include "environment/TerrainType.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderBuffers.h"
#include "graphics/RenderDevice.h"
#include "scene/GraphicsMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace GAME {
namespace {

constexpr int kCells = TerrainBlock::kCellsPerBlock;
constexpr float kMaxOffset = 0.5f;
constexpr float kMaxWindVelocity = 0.3f;
constexpr float kMaxDisturbanceVelocity = 2.0f;
// Seconds for which a gust keeps its velocity before the spring acts on it. At the top wind
// velocity of 0.3 the offset travels 0.03 in that time.
constexpr float kWindHold = 0.1f;
// Longest step in seconds that the spring takes at once; a frame of 200 ms moves it by 0.05 s,
// which keeps the explicit integration from overshooting after a hitch.
constexpr float kMaxStep = 0.05f;
constexpr float kStiffness = 50.0f;
// Both damping factors multiply the velocity once per update, whatever the length of the step.
constexpr float kWindDamping = 0.91f;
constexpr float kDisturbanceDamping = 0.95f;
constexpr float kRadiansPerDegree = std::numbers::pi_v<float> / 180.0f;
constexpr float kHashRange = 4294967296.0f;

// The hash keys of the lattice are made from non-negative coordinates; the
// clamp only keeps the conversion defined.
uint32_t ToKey(float value)
{
    // Written as a negated comparison so that a NaN also ends here as 0 instead of reaching the
    // cast.
    if (!(value > 0.0f))
        return 0;
    if (value >= kHashRange)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}

float Clamp(float value, float limit)
{
    return std::clamp(value, -limit, limit);
}

RenderDevice* Device()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    return graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
}

// The bytes of `vertices` vertices of `size` bytes each, as a device buffer
// takes them: false when they pass its 32 bits. Counted in 64 bits, as a
// patch's 3,000 copies of a clutter mesh of 44,740 vertices pass them.
bool BufferBytes(uint64_t vertices, unsigned size, unsigned& bytes)
{
    // The product is 64 bits wide because the first operand is, so it can pass 32 bits without
    // wrapping. On false the caller's value stays untouched.
    uint64_t const total = vertices * size;
    if (total > std::numeric_limits<unsigned>::max())
        return false;
    bytes = static_cast<unsigned>(total);
    return true;
}

// Writes one vertex of eight floats: position, normal, texture coordinates. SetupLayer steps from
// vertex to vertex by the same eight, so a change of layout has to be made in both places.
void WriteVertex(float* out, Vec3 const& position, Vec3 const& normal, float u, float v)
{
    float const values[8] = {position.x, position.y, position.z, normal.x, normal.y, normal.z, u, v};
    std::memcpy(out, values, sizeof(values));
}

} // namespace

// The lattice of a block: points s apart from the block's origin, rows along
// z; and the offset field's cells, trunc(samples / s) to a side.
struct GrassObject::Lattice
{
    // nx and nz are the highest point indices, while columns and rows count field cells. With 10
    // samples and a spacing of 0.5, nx is 18, giving 19 points from 0 to 9, and there are 20
    // columns.
    Lattice(int blockX, int blockZ, int samplesX, int samplesZ, float spacing)
        : x0(static_cast<float>(blockX * kCells)), z0(static_cast<float>(blockZ * kCells)),
          xLast(static_cast<float>(blockX * kCells + samplesX - 1)),
          zLast(static_cast<float>(blockZ * kCells + samplesZ - 1)), s(spacing),
          nx(std::max(SaturateToInt(static_cast<float>(samplesX - 1) / spacing), 0)),
          nz(std::max(SaturateToInt(static_cast<float>(samplesZ - 1) / spacing), 0)),
          columns(SaturateToInt(static_cast<float>(samplesX) / spacing)),
          rows(SaturateToInt(static_cast<float>(samplesZ) / spacing))
    {}

    // Calls visit(x, z, grid index) for every point, row by row; the
    // coordinates advance by adding s, as the hashes expect them.
    template <class Visit> void Walk(Visit const& visit) const
    {
        float z = z0;
        // The second condition stops a row that the repeated additions have carried past the last
        // sample. The grid index uses a stride of nx + 1, which the variation grid must match. A
        // visit that returns false ends the whole walk, not just its row.
        for (int row = 0; row <= nz && z <= zLast; ++row, z += s) {
            float x = x0;
            for (int column = 0; column <= nx && x <= xLast; ++column, x += s) {
                if (!visit(x, z, row * (nx + 1) + column))
                    return;
            }
        }
    }

    // The field cell of a point: its own cell of the block (the origin is
    // the block's, x index times 9, for the blades as for the pushes).
    int Cell(float x, float z) const
    {
        // Needs at least one column and one row, since an empty lattice would give a negative
        // index; SetupGrassGeometry leaves before that. Points beyond the last cell count to the
        // last one.
        int const column = std::min(std::max(SaturateToInt((x - x0) / s), 0), columns - 1);
        int const row = std::min(std::max(SaturateToInt((z - z0) / s), 0), rows - 1);
        return row * columns + column;
    }

    float x0, z0, xLast, zLast, s;
    // Declared in the order the constructor initialises them.
    int nx, nz, columns, rows;
};

// Mixes the bits of a key with wrapping unsigned arithmetic. Nothing but the key enters, so a
// rebuilt block gets the same blades at the same angles; changing a shift would rearrange all
// grass.
uint32_t GrassObject::Hash(uint32_t key)
{
    key += ~(key << 15);
    key ^= key >> 10;
    key += key << 3;
    key ^= key >> 6;
    key += ~(key << 11);
    key ^= key >> 16;
    return key;
}

GrassObject::~GrassObject()
{
    // The owner releases the buffers first; this only catches one that did
    // not, so that no device buffer outlives its grass.
    DestroyGrass();
}

// Marks the active extent as empty and stops the timer. The minima and maxima are the starting
// values that ForCellsInReach widens with std::min and std::max. The cells themselves keep their
// offsets and velocities.
void GrassObject::CleanOffsetField()
{
    m_activeExtent[0] = kGrassDisabled;
    m_activeExtent[1] = 0;
    m_activeExtent[2] = kGrassDisabled;
    m_activeExtent[3] = 0;
    m_movementTimer = 0;
}

void GrassObject::CreateGrass(TerrainBase* terrain, mem::vector<unsigned> const& layers, int blockX, int blockZ,
                              int samplesX, int samplesZ, TerrainPatch* patch)
{
    if (m_quality != kGrassNotReady)
        return;
    // Replaced rather than appended: a build that stopped before choosing a
    // quality must not leave its records in front of the layers'.
    m_grassBlocks.assign(layers.size(), GrassBlock());
    CreateGrassBuffers(terrain, layers, blockX, blockZ, samplesX, samplesZ, patch);
}

// Takes buffers for each layer that can show grass, then creates the offset field and fills the
// buffers. With a patch the buffers come straight from the device; without one the terrain
// supplies them, and the way they are released has to match.
void GrassObject::CreateGrassBuffers(TerrainBase* terrain, mem::vector<unsigned> const& layers, int blockX, int blockZ,
                                     int samplesX, int samplesZ, TerrainPatch* patch)
{
    CleanOffsetField();
    if (terrain == nullptr)
        return;
    // Set before any buffer exists, so a build that finds nothing to draw still counts as done and
    // is not tried again until the grass is destroyed.
    m_quality = terrain->GetQuality();
    float const s = GetSpacing(m_quality);
    RenderDevice* device = patch != nullptr ? Device() : nullptr;
    bool anyBuffers = false;
    for (size_t i = 0; i < m_grassBlocks.size() && i < layers.size(); ++i) {
        GrassBlock& block = m_grassBlocks[i];
        TerrainType const* type = terrain->GetLayerTerrainType(layers[i]);
        if (type == nullptr || type->GetBladeTexture() == nullptr)
            continue;
        GraphicsMesh const* mesh = type->GetClutterMesh();
        int verticesPerBlade = 4;
        int facesPerBlade = 2;
        if (mesh != nullptr) {
            // Comes before the vertex and face counts are read, as the buffer sizes below depend
            // on them.
            mesh->EnsureAvailable();
            // Held to kIndexRange, so one copy never has more vertices than that. SetupLayer later
            // copies just this many from the mesh.
            verticesPerBlade = static_cast<int>(std::min<uint32_t>(mesh->GetNumVertices(), kIndexRange));
            facesPerBlade = type->GetTransparentClutter() ? static_cast<int>(mesh->GetNumFaces()) : 0;
        }
        // At the lowest quality, clutter meshes and blades below the minimum height are left out.
        if (m_quality == 0 && (mesh != nullptr || type->GetBladeHeight() < kGrassLowQualityMinHeight))
            continue;
        if (verticesPerBlade <= 0)
            continue;
        int capacity = 0;
        if (patch != nullptr) {
            // A patch owns its buffers: they are sized to its lattice, not to
            // the terrain's cached layouts.
            float const points = (static_cast<float>(samplesX) / s) * (static_cast<float>(samplesZ) / s);
            // Ten by ten samples at a spacing of 0.5 give 400 points, before the limit applies.
            // This can exceed the number of lattice points, which run only to the last sample; the
            // capacity is an upper bound and bladeCount holds what was placed.
            capacity = std::clamp(SaturateToInt(points), 0, kPatchBladeCapacity);
            if (capacity == 0 || device == nullptr)
                continue;
            uint64_t const vertices = static_cast<uint64_t>(capacity) * static_cast<uint64_t>(verticesPerBlade);
            unsigned vertexBytes = 0;
            unsigned offsetBytes = 0;
            // Both sizes are tested before either buffer is created, so a refusal leaves nothing
            // to release.
            if (!BufferBytes(vertices, kVertexSize, vertexBytes) || !BufferBytes(vertices, kOffsetSize, offsetBytes)) {
                Log(LOG_WARNING,
                    "Grass of terrain type %s left off a patch: %d copies of its %d vertices need %llu bytes, more "
                    "than a device buffer holds.",
                    type->GetObjectName(), capacity, verticesPerBlade,
                    static_cast<unsigned long long>(vertices * kVertexSize));
                continue;
            }
            block.geometry.vertexBuffer = device->CreateDynamicVertexBuffer(vertexBytes);
            block.geometry.offsetBuffer = device->CreateDynamicVertexBuffer(offsetBytes);
            block.geometry.verticesPerBlade = verticesPerBlade;
            block.geometry.facesPerBlade = facesPerBlade;
        } else {
            capacity = mesh != nullptr ? static_cast<int>(GetMaxClutterCopies(static_cast<unsigned>(verticesPerBlade)))
                                       : kBlockBladeCapacity;
            block.geometry = terrain->CreateGrassGeometry(capacity, verticesPerBlade, facesPerBlade);
        }
        block.bladeCount = 0;
        block.bladeCapacity = capacity;
        // One buffer may exist while the other failed, so the pair goes back the way it came: to
        // the device for a patch, otherwise to the terrain. The layer then has no geometry and the
        // later steps pass over it.
        if (block.geometry.vertexBuffer == nullptr || block.geometry.offsetBuffer == nullptr) {
            if (patch != nullptr)
                ReleaseBlockBuffers(block);
            else
                terrain->DestroyGrassGeometry(block.geometry);
            block.geometry = GrassGeometry();
            continue;
        }
        // One cell index per vertex at full capacity, so that SetupLayer can fill it without
        // growing it.
        block.vertexCells.assign(static_cast<size_t>(capacity) * static_cast<size_t>(verticesPerBlade), 0);
        anyBuffers = true;
    }
    // Without buffers the offset field stays empty, which is what makes UpdateOffsetField and
    // ForCellsInReach return at once.
    if (!anyBuffers)
        return;
    float const xs = static_cast<float>(samplesX) / s;
    float const zs = static_cast<float>(samplesZ) / s;
    // Truncated after multiplying, so it is never below columns times rows: 2.5 by 2.5 gives 6
    // cells where the lattice uses 2 times 2. The indices from Lattice::Cell therefore stay inside
    // the field, and UpdateOffsetField reads them without a check.
    m_cellCount = std::max(SaturateToInt(xs * zs), 0);
    m_offsetField.assign(static_cast<size_t>(m_cellCount), OffsetCell());
    SetupGrassGeometry(terrain, layers, blockX, blockZ, samplesX, samplesZ, patch);
}

// Fills the buffers of the layers that got some and records their blade counts. It expects
// CreateGrassBuffers to have set the quality and sized the records. The variation grid is scratch
// space, rebuilt for each layer and emptied at the end.
void GrassObject::SetupGrassGeometry(TerrainBase* terrain, mem::vector<unsigned> const& layers, int blockX, int blockZ,
                                     int samplesX, int samplesZ, TerrainPatch* patch)
{
    if (terrain == nullptr)
        return;
    Lattice const lattice(blockX, blockZ, samplesX, samplesZ, GetSpacing(m_quality));
    if (lattice.columns <= 0 || lattice.rows <= 0)
        return;
    for (size_t i = 0; i < m_grassBlocks.size() && i < layers.size(); ++i) {
        GrassBlock& block = m_grassBlocks[i];
        TerrainType const* type = terrain->GetLayerTerrainType(layers[i]);
        if (type == nullptr || type->GetBladeTexture() == nullptr || block.geometry.vertexBuffer == nullptr ||
            block.geometry.offsetBuffer == nullptr)
            continue;
        block.bladeCount = SetupLayer(*terrain, patch, layers, i, *type, lattice);
    }
    m_variationGrid.clear();
}

// Places one layer and returns how many blades or copies it wrote. It first decides for each point
// whether something grows and in which variation, then drops points where the layer is too faint,
// and finally writes the vertices. The result is 0 when the vertex buffer cannot be locked or the
// mesh has too few vertices.
int GrassObject::SetupLayer(TerrainBase& terrain, TerrainPatch const* patch, mem::vector<unsigned> const& layers,
                            size_t position, TerrainType const& type, Lattice const& lattice)
{
    GrassBlock& block = m_grassBlocks[position];
    int const variations = type.GetNumBladeVariations();
    // Spacing thins the grass: with 3 variations and a spacing of 5 the hash is taken modulo 8 and
    // a point is kept for the remainders 0 to 2, so about three points in eight carry a blade.
    int const modulus = variations + type.GetBladeSpacing();

    // Presence and variation of every point.
    m_variationGrid.assign(static_cast<size_t>(lattice.nx + 1) * static_cast<size_t>(lattice.nz + 1), -1);
    lattice.Walk([&](float x, float z, int index) {
        // The same key decides both presence and variation, and it comes from the point's
        // coordinates alone.
        int const key = SaturateToInt(x * 12343.0f + z * 7873.0f);
        // A record without variations, or whose spacing cancels them, has
        // no blades rather than a division by zero.
        if (variations > 0 && modulus > 0 &&
            Hash(static_cast<uint32_t>(key)) % static_cast<uint32_t>(modulus) < static_cast<uint32_t>(variations))
            m_variationGrid[static_cast<size_t>(index)] = type.GetRandomTexture(key);
        return true;
    });
    if (variations > 1) {
        // The seed depends on the block's origin only, so neighbouring blocks differ and a rebuild
        // passes the same one. An origin of x 9 and z 18 gives (18 * 871 + 9) * 13 = 203931 before
        // hashing.
        auto const seedKey = static_cast<uint32_t>(SaturateToInt(lattice.z0) * 871 + SaturateToInt(lattice.x0)) * 13u;
        type.PerformClumping(static_cast<int>(Hash(seedKey)), m_variationGrid, lattice.nx, lattice.nz);
    }

    int const perBlade = block.geometry.verticesPerBlade;
    int const capacity = block.bladeCapacity;
    unsigned bytes = 0;
    float* out = nullptr;
    // Locks the whole capacity, because the number of blades is known only after the walk. A size
    // beyond 32 bits leaves the pointer null and takes the same way out as a failed lock.
    if (BufferBytes(static_cast<uint64_t>(capacity) * static_cast<uint64_t>(perBlade), kVertexSize, bytes))
        out = static_cast<float*>(block.geometry.vertexBuffer->Lock(bytes));
    if (out == nullptr) {
        Log(LOG_ERROR, "Couldn't lock grass vertex buffer");
        return 0;
    }
    GraphicsMesh const* mesh = type.GetClutterMesh();
    std::vector<GraphicsMesh::LocalVertex> clutter;
    if (mesh != nullptr)
        mesh->GetVerts(clutter);
    // A mesh whose copy holds fewer vertices than it reports places nothing.
    if (mesh != nullptr && clutter.size() < static_cast<size_t>(perBlade)) {
        // The buffer is already locked at this point and must be unlocked before leaving.
        block.geometry.vertexBuffer->Unlock();
        return 0;
    }
    int const minimumOpacity = type.GetMinimumBladeOpacity();
    float const width = type.GetBladeWidth();
    float const height = type.GetBladeHeight();
    // The variations lie side by side along u. With 4 of them, variation 2 covers u from 0.5 to
    // 0.75.
    float const uStep = variations > 0 ? 1.0f / static_cast<float>(variations) : 0.0f;
    float const s = lattice.s;
    // A patch answers for its own ground: its maps and its owner's mesh,
    // the blades standing over the owner's box.
    auto opacityAt = [&](unsigned layer, float x, float z) {
        if (patch != nullptr)
            return patch->GetLayerOpacityInterpolated(static_cast<int>(layer), x, z);
        // The terrain's maps are read half a unit back on both axes, held at 0 along the edge: x =
        // 3 reads 2.5 and x = 0.2 reads 0. The patch gets the coordinates unshifted.
        return static_cast<float>(
            terrain.GetLayerOpacityInterpolated(layer, std::max(x - 0.5f, 0.0f), std::max(z - 0.5f, 0.0f)));
    };
    Vec3 const base = patch != nullptr ? patch->GetGrassOffset() : Vec3();
    int count = 0;
    size_t written = 0;
    lattice.Walk([&](float x, float z, int index) {
        // Ends the walk once the buffer is full; the points not yet visited stay bare.
        if (count >= capacity)
            return false;
        int& variation = m_variationGrid[static_cast<size_t>(index)];
        // What the layers above leave visible of this one.
        float opacity = opacityAt(layers[position], x, z);
        // Each later layer covers its share of what is left. An opacity of 255 under a layer of
        // 128 leaves 127, and a further layer of 51 leaves 127 * 204 / 255, about 101.6.
        for (size_t later = position + 1; later < layers.size(); ++later)
            opacity = opacity * (255.0f - opacityAt(layers[later], x, z)) / 255.0f;
        if (opacity < static_cast<float>(minimumOpacity))
            variation = -1;
        // Returning true moves on to the next point; false would end the layer here.
        if (variation == -1)
            return true;
        float const y = patch != nullptr ? patch->GetHeight(x, z) : terrain.GetHeightInterpolated(x, z);
        // Over a hole in the owner's mesh.
        if (std::isinf(y))
            return true;
        // The patch's offset goes into the vertices only. Opacity, height, cell and hashes keep
        // using the unshifted coordinates.
        float const bx = x + base.x;
        float const bz = z + base.z;
        int const cell = lattice.Cell(x, z);
        uint32_t const turn = Hash(ToKey(x * 3219.0f + z * 23113.0f));
        // The hash is taken as a number of degrees far beyond a full turn, and cosine and sine
        // bring it round. It gives each point a fixed but irregular angle.
        float const theta = static_cast<float>(turn) * kRadiansPerDegree;
        float const c = std::cos(theta);
        float const sn = std::sin(theta);
        // Faint spots get smaller grass: an opacity of 127.5 halves the width and height of a
        // blade, or the whole clutter mesh.
        float const f = opacity / 255.0f;
        // Cannot divide by zero, as a point has a variation other than -1 only when the type has
        // variations.
        float const u0 = static_cast<float>(variation) / static_cast<float>(variations);
        float* vertex = out + written * (kVertexSize / sizeof(float));
        if (mesh == nullptr) {
            float const w = f * width;
            float const h = f * height;
            Vec3 const up(0, 1, 0);
            // The four corners run top, top, bottom, bottom around the quad, with v 0 at the tip
            // and 1 at the ground. The width is applied to both sides of the point, so the quad is
            // 2 * w across. The normals point up instead of out of the quad, so its lighting does
            // not depend on the angle.
            WriteVertex(vertex, Vec3(bx - w * c, y + h, bz - w * sn), up, u0, 0);
            WriteVertex(vertex + 8, Vec3(bx + w * c, y + h, bz + w * sn), up, u0 + uStep, 0);
            WriteVertex(vertex + 16, Vec3(bx + w * c, y, bz + w * sn), up, u0 + uStep, 1);
            WriteVertex(vertex + 24, Vec3(bx - w * c, y, bz - w * sn), up, u0, 1);
        } else {
            // Clutter is moved by up to half a spacing on each axis to hide the lattice. A hash at
            // a quarter of its range gives 0.25 - 0.5, so -0.25 spacings. The x shift reuses the
            // hash of the angle; z has its own.
            float const jx = (static_cast<float>(turn) / kHashRange - 0.5f) * s;
            float const jz = (static_cast<float>(Hash(ToKey(x * 6531.0f + z * 17424.0f))) / kHashRange - 0.5f) * s;
            for (int v = 0; v < perBlade; ++v) {
                GraphicsMesh::LocalVertex const& source = clutter[static_cast<size_t>(v)];
                Vec3 const p = source.position * f;
                Vec3 const n = source.normal;
                // Scales by opacity, turns about the upright axis, then moves to the point. The
                // normal is turned but not scaled, which keeps its length.
                Vec3 const placed(p.x * c - p.z * sn + bx + jx, p.y + y, p.x * sn + p.z * c + bz + jz);
                Vec3 const turned(n.x * c - n.z * sn, n.y, n.x * sn + n.z * c);
                WriteVertex(vertex + v * 8, placed, turned, source.carried[0] + u0, source.carried[1]);
            }
        }
        // All vertices of a copy follow the cell of its lattice point, even where the jitter or
        // the mesh's size carries some into another cell, so UpdateOffsetField shifts them by one
        // common offset.
        std::fill_n(block.vertexCells.begin() + static_cast<std::ptrdiff_t>(written), perBlade, cell);
        written += static_cast<size_t>(perBlade);
        ++count;
        return true;
    });
    block.geometry.vertexBuffer->Unlock();
    unsigned offsetBytes = 0;
    // Zeroes the offsets of the written vertices, so the grass starts upright and has defined
    // values before the first UpdateOffsetField.
    if (written > 0 && BufferBytes(written, kOffsetSize, offsetBytes)) {
        if (void* offsets = block.geometry.offsetBuffer->Lock(offsetBytes)) {
            std::memset(offsets, 0, offsetBytes);
            block.geometry.offsetBuffer->Unlock();
        }
    }
    return count;
}

void GrassObject::ReleaseBlockBuffers(GrassBlock& block)
{
    if (RenderDevice* device = Device()) {
        if (block.geometry.vertexBuffer != nullptr)
            device->DestroyDynamicVertexBuffer(block.geometry.vertexBuffer);
        if (block.geometry.offsetBuffer != nullptr)
            device->DestroyDynamicVertexBuffer(block.geometry.offsetBuffer);
    }
    // Forgets the pointers, so a second release finds nothing to destroy.
    block.geometry = GrassGeometry();
}

void GrassObject::ReleaseBuffers()
{
    for (GrassBlock& block : m_grassBlocks)
        ReleaseBlockBuffers(block);
}

// Hands the buffers straight to the device and returns to the state in which CreateGrass will
// build again. Calling it twice is harmless, as the quality then says there is nothing to destroy.
void GrassObject::DestroyGrass()
{
    if (m_quality == kGrassNotReady)
        return;
    ReleaseBuffers();
    m_grassBlocks.clear();
    m_offsetField.clear();
    m_cellCount = 0;
    CleanOffsetField();
    m_quality = kGrassNotReady;
}

// Offers the buffers to the terrain first. ReleaseBuffers then destroys whatever pointers are
// left, so the terrain has to clear those it takes. The extent and the timer stay as they are;
// CreateGrassBuffers resets them before the next build.
void GrassObject::DestroyGrass(TerrainBase* terrain)
{
    if (m_quality == kGrassNotReady)
        return;
    if (terrain == nullptr) {
        DestroyGrass();
        return;
    }
    for (GrassBlock& block : m_grassBlocks)
        terrain->DestroyGrassGeometry(block.geometry);
    // What the terrain did not take (a cache without room for a record
    // missing its offsets) is destroyed here.
    ReleaseBuffers();
    m_grassBlocks.clear();
    m_offsetField.clear();
    m_cellCount = 0;
    m_quality = kGrassNotReady;
}

// Uploads the offsets first and advances the field afterwards, so the buffers show the state the
// previous update reached. It does nothing while the grass is at rest.
void GrassObject::UpdateOffsetField(TerrainBase* terrain, mem::vector<unsigned> const& layers, int elapsedMs,
                                    int samplesX, int)
{
    if (m_offsetField.empty() || !IsMoving() || m_grassBlocks.empty() || terrain == nullptr)
        return;
    bool written = false;
    for (size_t i = 0; i < m_grassBlocks.size() && i < layers.size(); ++i) {
        GrassBlock& block = m_grassBlocks[i];
        TerrainType const* type = terrain->GetLayerTerrainType(layers[i]);
        size_t const vertices =
            static_cast<size_t>(block.bladeCount) * static_cast<size_t>(block.geometry.verticesPerBlade);
        unsigned bytes = 0;
        if (type == nullptr || block.geometry.offsetBuffer == nullptr || vertices == 0 ||
            !BufferBytes(vertices, kOffsetSize, bytes))
            continue;
        auto* out = static_cast<float*>(block.geometry.offsetBuffer->Lock(bytes));
        if (out == nullptr)
            continue;
        bool const wind = type->GetAffectedByWind();
        for (size_t v = 0; v < vertices; ++v) {
            OffsetCell const& cell = m_offsetField[static_cast<size_t>(block.vertexCells[v])];
            // Disturbances move each layer, while wind counts only for types that react to it. The
            // two are kept apart in the cell because layers of both kinds share one field.
            out[2 * v] = cell.disturbanceOffset[0] + (wind ? cell.windOffset[0] : 0.0f);
            out[2 * v + 1] = cell.disturbanceOffset[1] + (wind ? cell.windOffset[1] : 0.0f);
        }
        block.geometry.offsetBuffer->Unlock();
        written = true;
    }
    // If no buffer could be written, the field and its timer stand still until a later call
    // succeeds.
    if (!written)
        return;

    // A frame of 16 ms steps by 0.016 s and one of 200 ms by 0.05 s. The timer below still counts
    // the full time.
    float const dt = std::clamp(static_cast<float>(elapsedMs) * 0.001f, 0.0f, kMaxStep);
    int const columns = SaturateToInt(static_cast<float>(samplesX) / GetSpacing(m_quality));
    for (int row = m_activeExtent[2]; row <= m_activeExtent[3]; ++row) {
        for (int column = m_activeExtent[0]; column <= m_activeExtent[1]; ++column) {
            int const index = row * columns + column;
            // A column past the end would otherwise alias a cell of the next row.
            if (column >= columns || index < 0 || index >= m_cellCount)
                continue;
            OffsetCell& cell = m_offsetField[static_cast<size_t>(index)];
            cell.windHold = std::max(cell.windHold - dt, 0.0f);
            for (int axis = 0; axis < 2; ++axis) {
                // While the hold lasts, the velocity stays and the offset drifts on. Afterwards
                // the spring pulls back: from rest at an offset of 0.1 with a 0.016 s step, the
                // velocity becomes (0 - 50 * 0.1 * 0.016) * 0.91 = -0.0728 and the offset about
                // 0.0988. The offset uses the new velocity, which keeps the spring stable.
                if (cell.windHold <= 0.0001f)
                    cell.windVelocity[axis] =
                        (cell.windVelocity[axis] - kStiffness * cell.windOffset[axis] * dt) * kWindDamping;
                cell.windOffset[axis] = Clamp(cell.windOffset[axis] + cell.windVelocity[axis] * dt, kMaxOffset);
                cell.disturbanceVelocity[axis] =
                    (cell.disturbanceVelocity[axis] - kStiffness * cell.disturbanceOffset[axis] * dt) *
                    kDisturbanceDamping;
                cell.disturbanceOffset[axis] =
                    Clamp(cell.disturbanceOffset[axis] + cell.disturbanceVelocity[axis] * dt, kMaxOffset);
            }
        }
    }
    m_movementTimer -= elapsedMs;
    if (m_movementTimer <= 0)
        CleanOffsetField();
}

// Shared by the three pushes: finds the cells within the radius, widens the active extent around
// them and calls push with the offset from the centre, the distance and the strength there. The
// sample counts must be those of the build, since the row stride is computed from them again.
template <class Push>
void GrassObject::ForCellsInReach(int blockX, int blockZ, int samplesX, int samplesZ, Vec3 const& position,
                                  float radius, float strength, bool fallOff, Push const& push)
{
    if (m_offsetField.empty())
        return;
    // Physics and scripts compute these; a push that is not a number reaches
    // nothing rather than every cell.
    if (!std::isfinite(position.x) || !std::isfinite(position.z) || !std::isfinite(radius) || !std::isfinite(strength))
        return;
    float const s = GetSpacing(m_quality);
    float const inverse = 1.0f / s;
    float const px = position.x - static_cast<float>(blockX * kCells);
    float const pz = position.z - static_cast<float>(blockZ * kCells);
    int const columns = SaturateToInt(static_cast<float>(samplesX) / s);
    int const rows = SaturateToInt(static_cast<float>(samplesZ) / s);
    int const rowMin = std::max(SaturateToInt((pz - radius) * inverse), 0);
    // The added 1 takes in the cell beyond the edge, and the distance test below decides. With a
    // spacing of 0.5, a centre at 2.2 and a radius of 1, rows 2 to 7 are visited and rows 3 to 6
    // remain in the centre's column.
    int const rowMax = std::min(SaturateToInt((pz + radius) * inverse + 1.0f), rows - 1);
    int const columnMin = std::max(SaturateToInt((px - radius) * inverse), 0);
    int const columnMax = std::min(SaturateToInt((px + radius) * inverse + 1.0f), columns - 1);
    if (rowMin <= rowMax && columnMin <= columnMax) {
        m_activeExtent[0] = std::min(m_activeExtent[0], columnMin);
        m_activeExtent[1] = std::max(m_activeExtent[1], columnMax);
        m_activeExtent[2] = std::min(m_activeExtent[2], rowMin);
        m_activeExtent[3] = std::max(m_activeExtent[3], rowMax);
        for (int row = rowMin; row <= rowMax; ++row) {
            for (int column = columnMin; column <= columnMax; ++column) {
                int const index = row * columns + column;
                if (index >= m_cellCount)
                    continue;
                float const dx = static_cast<float>(column) * s - px;
                float const dz = static_cast<float>(row) * s - pz;
                float const d = std::sqrt(dx * dx + dz * dz);
                // A radius of zero or less reaches no cell, so the division by the radius below is
                // never by zero.
                if (!(d < radius))
                    continue;
                // Falls off linearly: strength 2 with a radius of 4 gives 1.5 at distance 1 and
                // nears 0 at the edge.
                float const amount = fallOff ? strength * (1.0f - d / radius) : strength;
                push(m_offsetField[static_cast<size_t>(index)], dx, dz, d, amount);
            }
        }
    }
    // Restarted rather than added to, so the movement runs for one period after the latest push,
    // however many came before.
    m_movementTimer = kGrassMovementPeriod;
}

// Adds to the wind velocity along x and z, each limited on its own, and ignores the direction's y.
// The direction is not normalised here, so its length scales the push. Each gust renews the hold,
// so steady wind keeps the spring from pulling back.
void GrassObject::AddWind(int blockX, int blockZ, int samplesX, int samplesZ, Vec3 const& position,
                          Vec3 const& direction, float radius, float strength, bool fallOff)
{
    ForCellsInReach(blockX, blockZ, samplesX, samplesZ, position, radius, strength, fallOff,
                    [&](OffsetCell& cell, float, float, float, float amount) {
                        cell.windVelocity[0] = Clamp(cell.windVelocity[0] + direction.x * amount, kMaxWindVelocity);
                        cell.windVelocity[1] = Clamp(cell.windVelocity[1] + direction.z * amount, kMaxWindVelocity);
                        cell.windHold = kWindHold;
                    });
}

// Like AddWind, but with a higher velocity limit and no hold, so the spring acts from the next
// update, and types that ignore wind move as well.
void GrassObject::AddDisturbance(int blockX, int blockZ, int samplesX, int samplesZ, Vec3 const& position,
                                 Vec3 const& direction, float radius, float strength, bool fallOff)
{
    ForCellsInReach(blockX, blockZ, samplesX, samplesZ, position, radius, strength, fallOff,
                    [&](OffsetCell& cell, float, float, float, float amount) {
                        cell.disturbanceVelocity[0] =
                            Clamp(cell.disturbanceVelocity[0] + direction.x * amount, kMaxDisturbanceVelocity);
                        cell.disturbanceVelocity[1] =
                            Clamp(cell.disturbanceVelocity[1] + direction.z * amount, kMaxDisturbanceVelocity);
                    });
}

// Pushes outward from the position instead of along one direction; a negative strength pulls
// inward. A cell at dx 3 and dz 4 lies 5 away and takes 0.6 of the amount along x and 0.8 along z.
void GrassObject::AddDisturbance(int blockX, int blockZ, int samplesX, int samplesZ, Vec3 const& position, float radius,
                                 float strength, bool fallOff)
{
    ForCellsInReach(blockX, blockZ, samplesX, samplesZ, position, radius, strength, fallOff,
                    [&](OffsetCell& cell, float dx, float dz, float d, float amount) {
                        // The cell under the centre has no direction to go.
                        if (d < 0.0001f)
                            return;
                        cell.disturbanceVelocity[0] =
                            Clamp(cell.disturbanceVelocity[0] + amount * (dx / d), kMaxDisturbanceVelocity);
                        cell.disturbanceVelocity[1] =
                            Clamp(cell.disturbanceVelocity[1] + amount * (dz / d), kMaxDisturbanceVelocity);
                    });
}

} // namespace GAME
