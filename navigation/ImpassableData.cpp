/*
 * Holds a region's pathing grid with its buffers, boxes and path faces, and reads and writes the
 * grid record. Load, PrimeForTerrain or PrimeForGrid sets the sizes and makes the arrays that the
 * cell setters and getters then index; 2-D and 3-D cells share the same size fields. Changes to
 * impassable flags, 3-D cells and boxes clear m_valid through InvalidateLocked, and it stays
 * cleared until Validate. Some methods call others while holding m_lock, so the lock has to be
 * re-entrant for its thread.
 */
#include "navigation/ImpassableData.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/OverlapTests.h"
#include "world/Entity.h"
#include "world/Region.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace GAME {

namespace {
// A u32 length and that many bytes; false when they are not all there.
bool ReadBuffer(BinaryReader& reader, mem::vector<uint8_t>& buffer)
{
    // The length is compared with the bytes left before the resize, so a huge length in a short
    // record fails without allocating.
    uint32_t const length = reader.ReadUInt32();
    if (reader.HasOverrun() || length > reader.GetRemaining())
        return false;
    buffer.resize(length);
    return length == 0 || reader.ReadBytes(buffer.data(), length);
}

// Null data or a length of zero or less empties the buffer. The source must not lie inside
// `buffer` itself, as assign does not allow a range from the same vector.
void CopyBuffer(mem::vector<uint8_t>& buffer, void const* data, int length)
{
    if (data == nullptr || length <= 0) {
        buffer.clear();
        return;
    }
    uint8_t const* const bytes = static_cast<uint8_t const*>(data);
    buffer.assign(bytes, bytes + length);
}

bool ValidIndex(int index)
{
    return index >= 0 && index < ImpassableData::kNumBuffers;
}

// Gives 0 for a size that is not positive, which as size_t would turn into a huge count. Widening
// comes before the multiplication because 50000 x 50000 is 2,500,000,000, more than a 32-bit int
// holds.
size_t CellCount(int x, int z)
{
    return x > 0 && z > 0 ? static_cast<size_t>(x) * static_cast<size_t>(z) : 0;
}
} // namespace

ImpassableData::~ImpassableData()
{
    Clear();
}

// ---- Construction and storage ----

void ImpassableData::Clear()
{
    CriticalSectionLock lock(m_lock);
    m_invisible.clear();
    m_impassable.clear();
    m_cellFaces.clear();
    m_cellCoords.clear();
    // PrimeForGrid does nothing while this is set, so resetting it is what lets the grid be primed
    // again.
    m_hasCellFaces = false;
    m_heights.clear();
    m_token.clear();
    for (int i = 0; i < kNumBuffers; ++i) {
        m_paths[i].clear();
        m_collisions[i].clear();
    }
}

void ImpassableData::CleanForLoad()
{
    CriticalSectionLock lock(m_lock);
    m_boxes.clear();
    m_pathFaces.clear();
}

bool ImpassableData::Load(BinaryReader& reader)
{
    // Clearing comes first so that a wrong version also leaves empty arrays. The sizes still hold
    // their old values then, which is why the cell accessors test the arrays as well as the range.
    Clear();
    CriticalSectionLock lock(m_lock);
    if (reader.ReadUInt32() != kVersion)
        return false;
    uint32_t const sizeX = reader.ReadUInt32();
    uint32_t const sizeY = reader.ReadUInt32();
    uint32_t const sizeZ = reader.ReadUInt32();
    uint32_t const count = reader.ReadUInt32();
    // The sizes and the count are outside data (level files, mods included):
    // the grid is stored whole, as Save writes it, or not at all, so its bytes
    // must be in the record before anything is allocated for it, and a count
    // above the grid can never be copied into it.
    uint64_t const cells = uint64_t(sizeX) * sizeZ;
    // The product is 64 bits wide because 65536 x 65536 would wrap to 0 in 32 bits. The upper
    // bound on the sizes keeps the casts to int below from going negative.
    bool ok = !reader.HasOverrun() && (count == 0 || count == cells) && count <= reader.GetRemaining() &&
              sizeX <= 0x7FFFFFFF && sizeY <= 0x7FFFFFFF && sizeZ <= 0x7FFFFFFF;
    if (ok && count > 0) {
        m_impassable.assign(static_cast<size_t>(cells), 0);
        ok = reader.ReadBytes(m_impassable.data(), count);
        for (uint8_t& cell : m_impassable)
            cell = cell != 0 ? 1 : 0;
        // The record carries no invisible flags or heights, so both start at their defaults.
        m_invisible.assign(static_cast<size_t>(cells), 0);
        m_heights.assign(static_cast<size_t>(cells), kNoHeight);
    }
    // The eight bytes skipped are the two u32 values that Save writes after the flags. Each later
    // read runs only while ok holds, so the first short buffer ends the reading.
    ok = ok && reader.Skip(8) && ReadBuffer(reader, m_token);
    for (int i = 0; ok && i < kNumBuffers; ++i)
        ok = ReadBuffer(reader, m_paths[i]);
    for (int i = 0; ok && i < kNumBuffers; ++i)
        ok = ReadBuffer(reader, m_collisions[i]);
    // The failure may have come after the grid was partly filled, so everything is dropped again.
    // This enters m_lock a second time on the same thread.
    if (!ok) {
        Clear();
        return false;
    }
    m_sizeX = static_cast<int>(sizeX);
    m_sizeY = static_cast<int>(sizeY);
    m_sizeZ = static_cast<int>(sizeZ);
    m_loadedOrPrimed = true;
    return true;
}

void ImpassableData::Save(BinaryWriter& writer) const
{
    CriticalSectionLock lock(m_lock);
    writer.WriteUInt32(kVersion);
    writer.WriteUInt32(static_cast<uint32_t>(m_sizeX));
    writer.WriteUInt32(static_cast<uint32_t>(m_sizeY));
    writer.WriteUInt32(static_cast<uint32_t>(m_sizeZ));
    // A grid primed for other sizes after its flags were made (PrimeForGrid)
    // has no flags that Load could take back.
    bool const whole = !m_impassable.empty() && m_impassable.size() == CellCount(m_sizeX, m_sizeZ);
    writer.WriteUInt32(whole ? static_cast<uint32_t>(m_impassable.size()) : 0);
    if (whole)
        writer.WriteBytes(m_impassable.data(), m_impassable.size());
    writer.WriteUInt32(0);
    writer.WriteUInt32(7);
    writer.WriteUInt32(static_cast<uint32_t>(m_token.size()));
    writer.WriteBytes(m_token.data(), m_token.size());
    // Six zero lengths take the places of the three path and three collision buffers, and Load
    // reads each as an empty buffer. The token is the one buffer written with its content.
    for (int i = 0; i < 2 * kNumBuffers; ++i)
        writer.WriteUInt32(0);
}

bool ImpassableData::HasBeenLoadedOrPrimed() const
{
    CriticalSectionLock lock(m_lock);
    return m_loadedOrPrimed;
}

void ImpassableData::PrimeForTerrain(int x, int z)
{
    CriticalSectionLock lock(m_lock);
    m_sizeX = x;
    m_sizeZ = z;
    size_t const cells = CellCount(x, z);
    // An array made for other sizes would be indexed past its end: it is
    // made anew.
    if (m_impassable.size() != cells)
        m_impassable.assign(cells, 0);
    if (m_invisible.size() != cells)
        m_invisible.assign(cells, 0);
    if (m_heights.size() != cells)
        m_heights.assign(cells, kNoHeight);
    m_loadedOrPrimed = true;
}

void ImpassableData::PrimeForGrid(int x, int y, int z)
{
    CriticalSectionLock lock(m_lock);
    // The flag is tested rather than the array: a grid primed with a zero size has an empty array,
    // yet counts as primed until Clear.
    if (m_hasCellFaces)
        return;
    m_sizeX = x;
    m_sizeY = y;
    m_sizeZ = z;
    size_t const cells = x > 0 && y > 0 && z > 0 ? CellCount(x, z) * static_cast<size_t>(y) : 0;
    m_cellCoords.assign(cells, Coords());
    m_cellFaces.assign(cells, {});
    m_hasCellFaces = true;
    m_loadedOrPrimed = true;
}

int ImpassableData::GetSizeX() const
{
    CriticalSectionLock lock(m_lock);
    return m_sizeX;
}

int ImpassableData::GetSizeY() const
{
    CriticalSectionLock lock(m_lock);
    return m_sizeY;
}

int ImpassableData::GetSizeZ() const
{
    CriticalSectionLock lock(m_lock);
    return m_sizeZ;
}

// ---- 2-D cells ----

void ImpassableData::SetImpassable(int x, int z, bool impassable)
{
    CriticalSectionLock lock(m_lock);
    if (!Inside2D(x, z) || m_impassable.empty())
        return;
    // Reached only for an existing cell; writing the value it already has still invalidates.
    InvalidateLocked();
    m_impassable[static_cast<size_t>(z) * m_sizeX + x] = impassable ? 1 : 0;
}

bool ImpassableData::GetImpassable(int x, int z) const
{
    CriticalSectionLock lock(m_lock);
    if (m_impassable.empty() || !Inside2D(x, z))
        return true;
    return m_impassable[static_cast<size_t>(z) * m_sizeX + x] != 0;
}

// Unlike SetImpassable, this leaves m_valid alone, and so does SetHeight.
void ImpassableData::SetInvisible(int x, int z, bool invisible)
{
    CriticalSectionLock lock(m_lock);
    if (Inside2D(x, z) && !m_invisible.empty())
        m_invisible[static_cast<size_t>(z) * m_sizeX + x] = invisible ? 1 : 0;
}

bool ImpassableData::GetInvisible(int x, int z) const
{
    CriticalSectionLock lock(m_lock);
    if (m_invisible.empty() || !Inside2D(x, z))
        return false;
    return m_invisible[static_cast<size_t>(z) * m_sizeX + x] != 0;
}

void ImpassableData::SetHeight(int x, int z, int height)
{
    CriticalSectionLock lock(m_lock);
    // A terrain primed with no cells has an empty array, so this return also keeps std::clamp from
    // getting an upper bound of -1, below its lower one.
    if (m_heights.empty())
        return;
    x = std::clamp(x, 0, m_sizeX - 1);
    z = std::clamp(z, 0, m_sizeZ - 1);
    m_heights[static_cast<size_t>(z) * m_sizeX + x] = height;
}

int ImpassableData::GetHeight(int x, int z) const
{
    CriticalSectionLock lock(m_lock);
    if (m_heights.empty())
        return kNoHeight;
    x = std::clamp(x, 0, m_sizeX - 1);
    z = std::clamp(z, 0, m_sizeZ - 1);
    return m_heights[static_cast<size_t>(z) * m_sizeX + x];
}

// The pointer leads into the live array. Hold Lock for as long as it is used, since Load, Clear or
// priming for another cell count can free the memory behind it.
uint8_t const* ImpassableData::GetImpassableBuffer() const
{
    return m_impassable.empty() ? nullptr : m_impassable.data();
}

// ---- 3-D cells ----

long long ImpassableData::CellIndex3D(int x, int y, int z) const
{
    if (x < 0 || y < 0 || z < 0 || x >= m_sizeX || y >= m_sizeY || z >= m_sizeZ)
        return -1;
    // x runs fastest, then y, then z. In a 4 x 3 x 2 grid the cell (1, 2, 1) is 1 + (2 + 1 * 3) *
    // 4 = 21, and the last one, (3, 2, 1), is 23. The array is checked too, because Clear keeps
    // the sizes and PrimeForTerrain changes them without touching the faces.
    long long const index = x + (y + static_cast<long long>(z) * m_sizeY) * m_sizeX;
    return static_cast<size_t>(index) < m_cellFaces.size() ? index : -1;
}

void ImpassableData::SetPhysicsOffsetToWorldCoords(int x, int y, int z, Coords const& coords)
{
    CriticalSectionLock lock(m_lock);
    long long const cell = CellIndex3D(x, y, z);
    if (cell < 0)
        return;
    InvalidateLocked();
    m_cellCoords[static_cast<size_t>(cell)] = coords;
}

void ImpassableData::ClearCell(int x, int y, int z)
{
    CriticalSectionLock lock(m_lock);
    long long const cell = CellIndex3D(x, y, z);
    if (cell < 0)
        return;
    InvalidateLocked();
    m_cellFaces[static_cast<size_t>(cell)].clear();
}

void ImpassableData::SetPhysicsFaceData(int x, int y, int z, mem::vector<PassableFace> const& faces)
{
    CriticalSectionLock lock(m_lock);
    long long const cell = CellIndex3D(x, y, z);
    if (cell < 0)
        return;
    InvalidateLocked();
    m_cellFaces[static_cast<size_t>(cell)] = faces;
}

// Expects the lock to be held and an index that CellIndex3D accepted; it checks neither. The
// stored faces stay in their cell's frame and only the copies are transformed, so a new placement
// moves a cell's faces without rewriting them.
void ImpassableData::AppendPlacedFaces(size_t cell, mem::vector<PassableFace>& faces) const
{
    Coords const& coords = m_cellCoords[cell];
    for (PassableFace const& face : m_cellFaces[cell]) {
        PassableFace placed;
        for (int k = 0; k < 3; ++k)
            placed.corners[k] = coords.TransformPoint(face.corners[k]);
        faces.push_back(placed);
    }
}

void ImpassableData::GetPhysicsFaceData(int x, int y, int z, mem::vector<PassableFace>& faces) const
{
    CriticalSectionLock lock(m_lock);
    long long const cell = CellIndex3D(x, y, z);
    if (cell >= 0)
        AppendPlacedFaces(static_cast<size_t>(cell), faces);
}

void ImpassableData::GetCellMeshesInBox(ABBox const& box, mem::vector<PassableFace>& faces) const
{
    CriticalSectionLock lock(m_lock);
    if (m_cellFaces.empty())
        return;
    // Only the placement origin is tested, not the triangles, so appended faces may lie outside
    // the box. With a half extent of 10 the reach is 82: an origin 80 away is taken, one 83 away
    // is not. Each call visits the whole grid, however small the box.
    Vec3 const reach = box.half + Vec3(72.0f, 72.0f, 72.0f);
    for (int x = 0; x < m_sizeX; ++x) {
        for (int y = 0; y < m_sizeY; ++y) {
            for (int z = 0; z < m_sizeZ; ++z) {
                long long const cell = CellIndex3D(x, y, z);
                if (cell < 0)
                    continue;
                Vec3 const& origin = m_cellCoords[static_cast<size_t>(cell)].origin;
                if (std::fabs(origin.x - box.center.x) <= reach.x && std::fabs(origin.y - box.center.y) <= reach.y &&
                    std::fabs(origin.z - box.center.z) <= reach.z)
                    AppendPlacedFaces(static_cast<size_t>(cell), faces);
            }
        }
    }
}

// ---- Boxes and path faces ----

void ImpassableData::AddBox(int /*id*/, OBBox const& /*box*/, bool /*flag*/) {}

void ImpassableData::AddEntity(Entity* /*entity*/, bool /*flag*/) {}

// The caller has to hold the lock. emplace on a multimap adds the face beside earlier ones of the
// same id instead of replacing them.
void ImpassableData::AddPathFace(int id, PathFace const& face)
{
    m_pathFaces.emplace(id, face);
}

void ImpassableData::RemoveEntity(Entity* entity)
{
    if (entity == nullptr)
        return;
    // Held across both removals, so no other locked call sees the boxes gone and the faces still
    // there.
    CriticalSectionLock lock(m_lock);
    int const id = static_cast<int>(entity->GetObjectId());
    RemoveIDBoxes(id);
    RemoveIDFaces(id);
}

void ImpassableData::RemoveIDBoxes(int id)
{
    CriticalSectionLock lock(m_lock);
    // An id without boxes leaves m_valid as it is.
    if (m_boxes.erase(id) > 0)
        InvalidateLocked();
}

void ImpassableData::RemoveIDFaces(int id)
{
    m_pathFaces.erase(id);
}

void ImpassableData::GetOverlappingBoxes(mem::vector<OBBox>& boxes, ABBox const& box) const
{
    CriticalSectionLock lock(m_lock);
    ABBox query = box;
    // The query is a copy, so the caller's box keeps its size. A half height of 2 becomes 502,
    // which lets boxes far above or below still match.
    query.half.y += 500.0f;
    for (auto const& entry : m_boxes)
        if (DoBoxesOverlap(query, entry.second))
            boxes.push_back(entry.second);
}

void ImpassableData::GetOverlappingPathFaces(mem::vector<PathFace>& faces, ABBox const& /*box*/) const
{
    CriticalSectionLock lock(m_lock);
    for (auto const& entry : m_pathFaces)
        faces.push_back(entry.second);
}

// Testing the corners is enough, since a box that holds all corners also holds the edges between
// them. Points on the border count as inside, and a polygon without corners gives true.
bool ImpassableData::PolygonIsInsideBox(SimplePolygon const& polygon, ABBox const& box)
{
    for (Vec3 const& point : polygon)
        if (std::fabs(point.x - box.center.x) > box.half.x || std::fabs(point.z - box.center.z) > box.half.z)
            return false;
    return true;
}

void ImpassableData::ShiftBoxes(Vec3 const& shift)
{
    CriticalSectionLock lock(m_lock);
    if (!(shift.x > 0.0f || shift.y > 0.0f || shift.z > 0.0f))
        return;
    for (auto& entry : m_boxes)
        entry.second.center = entry.second.center + shift;
    InvalidateLocked();
}

size_t ImpassableData::GetNumBoxes() const
{
    CriticalSectionLock lock(m_lock);
    return m_boxes.size();
}

// ---- Buffers ----

void ImpassableData::SetTokBuffer(void const* data, int length)
{
    CriticalSectionLock lock(m_lock);
    CopyBuffer(m_token, data, length);
}

// The copy stays usable after the lock is released. A length asked for separately may no longer
// fit it unless both calls are bracketed by Lock and Unlock.
mem::vector<uint8_t> ImpassableData::GetTokBuffer() const
{
    CriticalSectionLock lock(m_lock);
    return m_token;
}

int ImpassableData::GetTokBufferLength() const
{
    CriticalSectionLock lock(m_lock);
    return static_cast<int>(m_token.size());
}

void ImpassableData::SetPathBuffer(int index, void const* data, int length)
{
    CriticalSectionLock lock(m_lock);
    if (ValidIndex(index))
        CopyBuffer(m_paths[index], data, length);
}

mem::vector<uint8_t> ImpassableData::GetPathBuffer(int index) const
{
    CriticalSectionLock lock(m_lock);
    return ValidIndex(index) ? m_paths[index] : mem::vector<uint8_t>();
}

int ImpassableData::GetPathBufferLength(int index) const
{
    CriticalSectionLock lock(m_lock);
    return ValidIndex(index) ? static_cast<int>(m_paths[index].size()) : 0;
}

void ImpassableData::SetCollisionBuffer(int index, void const* data, int length)
{
    CriticalSectionLock lock(m_lock);
    if (ValidIndex(index))
        CopyBuffer(m_collisions[index], data, length);
}

mem::vector<uint8_t> ImpassableData::GetCollisionBuffer(int index) const
{
    CriticalSectionLock lock(m_lock);
    return ValidIndex(index) ? m_collisions[index] : mem::vector<uint8_t>();
}

int ImpassableData::GetCollisionBufferLength(int index) const
{
    CriticalSectionLock lock(m_lock);
    return ValidIndex(index) ? static_cast<int>(m_collisions[index].size()) : 0;
}

// ---- State ----

void ImpassableData::InvalidateLocked()
{
    // The caller holds the lock. A change made while invalidation is disabled is not remembered,
    // so enabling it later does not clear m_valid for that change.
    if (m_invalidateEnabled)
        m_valid = false;
}

void ImpassableData::Validate()
{
    CriticalSectionLock lock(m_lock);
    m_valid = true;
}

void ImpassableData::Invalidate()
{
    CriticalSectionLock lock(m_lock);
    InvalidateLocked();
}

bool ImpassableData::GetIsValid() const
{
    CriticalSectionLock lock(m_lock);
    return m_valid;
}

void ImpassableData::EnableInvalidate()
{
    CriticalSectionLock lock(m_lock);
    m_invalidateEnabled = true;
}

void ImpassableData::DisableInvalidate()
{
    CriticalSectionLock lock(m_lock);
    m_invalidateEnabled = false;
}

// The region is borrowed and not deleted here, so it must outlive this pointer or be replaced with
// null before it goes.
void ImpassableData::SetRegion(Region* region)
{
    CriticalSectionLock lock(m_lock);
    m_region = region;
}

void ImpassableData::SetRegionHint(int hint)
{
    CriticalSectionLock lock(m_lock);
    m_regionHint = hint;
}

int ImpassableData::GetRegionHint() const
{
    CriticalSectionLock lock(m_lock);
    return m_regionHint;
}

void ImpassableData::SetOffset(IntVec3 const& offset)
{
    CriticalSectionLock lock(m_lock);
    m_offset = offset;
}

IntVec3 ImpassableData::GetOffset() const
{
    CriticalSectionLock lock(m_lock);
    return m_offset;
}

void ImpassableData::SetBoundingBox(ABBox const& box)
{
    CriticalSectionLock lock(m_lock);
    m_boundingBox = box;
}

ABBox ImpassableData::GetBoundingBox() const
{
    CriticalSectionLock lock(m_lock);
    return m_boundingBox;
}

void ImpassableData::RecalculateRegionBox()
{
    CriticalSectionLock lock(m_lock);
    if (m_region != nullptr)
        m_region->UpdateBoundingBox();
}

// ---- Mirrors ----

template <class T> void ImpassableData::Mirror(mem::vector<T>& cells, int toX, int toZ, bool transpose)
{
    size_t const count = CellCount(m_sizeX, m_sizeZ);
    if (cells.empty() || cells.size() != count)
        return;
    // The copy is needed because writing in place would overwrite cells that have not been moved
    // yet.
    mem::vector<T> const from = cells;
    for (int z = 0; z < m_sizeZ; ++z) {
        for (int x = 0; x < m_sizeX; ++x) {
            size_t const source = static_cast<size_t>(z) * m_sizeX + x;
            size_t target;
            // A transposed row is m_sizeZ long. With m_sizeX = 3 and m_sizeZ = 2, the cell (2, 0)
            // goes from element 2 to 2 * 2 + 0 = 4, and (0, 1) from 3 to 1.
            if (transpose)
                target = static_cast<size_t>(x) * m_sizeZ + z;
            else
                target = static_cast<size_t>(toZ < 0 ? z : toZ - z) * m_sizeX + (toX < 0 ? x : toX - x);
            cells[target] = from[source];
        }
    }
}

// The -1 leaves z alone while x is counted back from the last column: with four columns, 0 goes to
// 3 and 1 to 2. The 3-D cells, boxes and path faces stay where they are, and m_valid keeps its
// value.
void ImpassableData::MirrorX()
{
    Mirror(m_impassable, m_sizeX - 1, -1, false);
    Mirror(m_invisible, m_sizeX - 1, -1, false);
    Mirror(m_heights, m_sizeX - 1, -1, false);
}

void ImpassableData::MirrorZ()
{
    Mirror(m_impassable, -1, m_sizeZ - 1, false);
    Mirror(m_invisible, -1, m_sizeZ - 1, false);
    Mirror(m_heights, -1, m_sizeZ - 1, false);
}

void ImpassableData::MirrorXZ()
{
    // All three arrays have to be moved before the sizes are swapped, since Mirror checks and
    // indexes them by the old sizes. The two zeros are not used when transposing.
    Mirror(m_impassable, 0, 0, true);
    Mirror(m_invisible, 0, 0, true);
    Mirror(m_heights, 0, 0, true);
    // The transposed rows are sizeZ long now.
    std::swap(m_sizeX, m_sizeZ);
}

} // namespace GAME
