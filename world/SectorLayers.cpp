/*
 * Keeps, for each kind, a byte grid stored row by row (index width * z + x) and a table that turns
 * those bytes into record identifiers. A lookup reads the cell's byte, then searches the table.
 * Painting takes two steps: PrimeForEdit stores a kind and value, and Fill and Edit write that
 * value until the next choice. Grids and tables live apart: Initialize and Destroy touch the grids
 * alone. Load and Save share a block whose cells run column by column, so both convert the order.
 * Render draws the grid of the manager's current layer.
 */
#include "world/SectorLayers.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/Color.h"
#include "core/Log.h"
#include "core/Vec3.h"
#include "engine/EngineAccess.h"
#include "environment/TerrainBase.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsPrimitiveDrawer.h"
#include "graphics/GraphicsShader2.h"
#include "world/GridBase.h"
#include "world/Region.h"
#include "world/SectorDataManager.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace GAME {

namespace {

// A table entry in the block: the value, then the identifier.
constexpr uint64_t kEntrySize = 1 + 16;

// A function static, so that GetUniqueIdForValue can return a reference that stays valid after the
// call.
UniqueId const& NoId()
{
    static UniqueId const none;
    return none;
}

} // namespace

SectorLayers::SectorLayers() : m_mappings(kNumKinds) {}

SectorLayers::~SectorLayers() = default;

void SectorLayers::Initialize(int width, int height)
{
    // The old grids go first, so a failed allocation below leaves null grids with width and height
    // 0, never a size without cells behind it.
    Destroy();
    uint32_t const w = static_cast<uint32_t>(std::max(width, 0));
    uint32_t const h = static_cast<uint32_t>(std::max(height, 0));
    // Widened before the multiplication: 70000 x 70000 cells would wrap in 32 bits.
    size_t const cells = size_t{w} * h;
    // Gathered in a local array: if the ninth allocation fails, the eight before it are freed on
    // return and no member holds a partial set.
    Grid grids[kNumKinds];
    for (Grid& grid : grids) {
        // At least one byte, so that a layer of 0 cells still has non-null grids and counts as
        // initialized. The trailing parentheses zero the cells.
        grid.reset(new (std::nothrow) uint8_t[std::max<size_t>(cells, 1)]());
        if (grid == nullptr) {
            Log(LOG_ERROR, "SectorLayers: %u x %u cells cannot be allocated", w, h);
            return;
        }
    }
    for (unsigned kind = 0; kind < kNumKinds; ++kind)
        m_grids[kind] = std::move(grids[kind]);
    m_width = w;
    m_height = h;
}

void SectorLayers::Destroy()
{
    for (Grid& grid : m_grids)
        grid.reset();
    m_width = 0;
    m_height = 0;
}

bool SectorLayers::IsInitialized() const
{
    return std::all_of(std::begin(m_grids), std::end(m_grids), [](Grid const& grid) { return grid != nullptr; });
}

void SectorLayers::SetHeightCallbacks(TerrainBase* terrain, GridBase* grid)
{
    // Both pointers are kept without ownership. Render follows them later, so they must outlive
    // their use here or be replaced by null.
    m_terrain = terrain;
    m_grid = grid;
}

UniqueId SectorLayers::GetTargetId(int kind, int x, int z) const
{
    // The size test must come before the clamp: with a width of 0 the upper bound would become -1,
    // below the lower one, which std::clamp does not allow.
    if (kind < 0 || static_cast<unsigned>(kind) >= kNumKinds || m_width == 0 || m_height == 0 ||
        m_grids[kind] == nullptr)
        return UniqueId();
    // In a grid 64 wide, x = 70 reads column 63 and x = -3 reads column 0. GetCellValue answers 0
    // for both instead.
    int const cellX = std::clamp(x, 0, static_cast<int>(m_width - 1));
    int const cellZ = std::clamp(z, 0, static_cast<int>(m_height - 1));
    uint8_t const value = m_grids[kind][size_t{m_width} * static_cast<size_t>(cellZ) + static_cast<size_t>(cellX)];
    return GetUniqueIdForValue(static_cast<unsigned>(kind), value);
}

UniqueId const& SectorLayers::GetUniqueIdForValue(unsigned kind, unsigned char value) const
{
    if (kind >= m_mappings.size())
        return NoId();
    // The first match wins if a loaded table maps one value twice.
    for (MappingEntry const& entry : m_mappings[kind])
        if (entry.value == value)
            return entry.id;
    return NoId();
}

unsigned char SectorLayers::PrimeForEdit(int kind, UniqueId const& id)
{
    // Returning before m_editKind is set keeps it within 0 to 13, which Fill and Edit rely on when
    // they index the grids without a check.
    if (kind < 0 || static_cast<unsigned>(kind) >= kNumKinds)
        return 0;
    mem::vector<MappingEntry>& table = m_mappings[kind];
    m_editKind = kind;
    for (MappingEntry const& entry : table) {
        if (entry.id == id) {
            m_editValue = entry.value;
            return m_editValue;
        }
    }
    // One flag per possible byte. With values 1, 2 and 4 in the table, the search below settles on
    // 3.
    bool taken[256] = {};
    for (MappingEntry const& entry : table)
        taken[entry.value] = true;
    uint8_t value = 0;
    // The counter is wider than a byte so that it can pass 255 and end the loop.
    for (unsigned candidate = 1; candidate <= 255 && value == 0; ++candidate)
        if (!taken[candidate])
            value = static_cast<uint8_t>(candidate);
    // Growing the table may move its entries, so references from GetMapping or GetUniqueIdForValue
    // must not be held across this call.
    table.push_back(MappingEntry{value, id});
    m_editValue = value;
    return value;
}

void SectorLayers::Fill()
{
    if (Grid const& grid = m_grids[m_editKind])
        std::memset(grid.get(), m_editValue, size_t{m_width} * m_height);
}

void SectorLayers::Edit(int x, int z, bool set)
{
    if (x < 0 || z < 0 || static_cast<uint32_t>(x) >= m_width || static_cast<uint32_t>(z) >= m_height ||
        m_grids[m_editKind] == nullptr)
        return;
    // Clearing writes 0 whatever value the cell held, not just where it held the edit value.
    m_grids[m_editKind][size_t{m_width} * static_cast<size_t>(z) + static_cast<size_t>(x)] = set ? m_editValue : 0;
}

unsigned char SectorLayers::GetCellValue(unsigned kind, int x, int z) const
{
    if (kind >= kNumKinds || m_grids[kind] == nullptr || x < 0 || z < 0 || static_cast<uint32_t>(x) >= m_width ||
        static_cast<uint32_t>(z) >= m_height)
        return 0;
    return m_grids[kind][size_t{m_width} * static_cast<size_t>(z) + static_cast<size_t>(x)];
}

unsigned SectorLayers::GetNumMappings(unsigned kind) const
{
    return kind < m_mappings.size() ? static_cast<unsigned>(m_mappings[kind].size()) : 0;
}

void SectorLayers::ValidateMapping()
{
    // Without a manager no record can be judged, so the tables stay whole rather than losing every
    // entry.
    SectorDataManager const* manager = CurrentSectorDataManager();
    if (manager == nullptr)
        return;
    size_t const cells = size_t{m_width} * m_height;
    for (unsigned kind = 0; kind < kNumKinds; ++kind) {
        mem::vector<MappingEntry>& table = m_mappings[kind];
        // The index advances only past a kept entry, because an erase moves the next one into the
        // same place.
        for (size_t i = 0; i < table.size();) {
            if (manager->IsValidSectorValue(kind, table[i].id)) {
                ++i;
                continue;
            }
            // Cleared before the erase, while the entry's value can still be read. Otherwise
            // PrimeForEdit could give the freed value to another record, which would then take
            // over the old cells.
            if (Grid const& grid = m_grids[kind])
                std::replace(grid.get(), grid.get() + cells, table[i].value, uint8_t{0});
            table.erase(table.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

bool SectorLayers::Load(BinaryReader& reader)
{
    uint32_t const version = reader.ReadUInt32();
    if (reader.HasOverrun() || version != kVersion)
        return false;
    uint32_t const kindCount = reader.ReadUInt32();
    if (reader.HasOverrun())
        return false;
    if (kindCount > kNumKinds) {
        // The layers hold exactly 14 kinds; the extra grids would have
        // nowhere to go.
        Log(LOG_ERROR, "SectorLayers: a block of %u kinds cannot be read (at most %u)", kindCount, kNumKinds);
        return false;
    }

    // Everything is read aside first, so that a refused block leaves the
    // layers as they were.
    mem::vector<mem::vector<MappingEntry>> tables = m_mappings;
    // The copy starts from the current tables, so a block of 10 kinds replaces tables 0 to 9 and
    // leaves 10 to 13 alone.
    tables.resize(kNumKinds);
    for (uint32_t kind = 0; kind < kindCount; ++kind) {
        uint32_t const count = reader.ReadUInt32();
        // The count is held against the bytes left before it sizes anything: 3 entries need 51
        // bytes.
        if (reader.HasOverrun() || !reader.HasRecords(count, kEntrySize)) {
            Log(LOG_ERROR, "SectorLayers: %u table entries of kind %u cannot fit in the block", count, kind);
            return false;
        }
        tables[kind].resize(count);
        for (MappingEntry& entry : tables[kind]) {
            entry.value = reader.ReadByte();
            entry.id.Read(reader);
        }
    }
    uint32_t const width = reader.ReadUInt32();
    uint32_t const height = reader.ReadUInt32();
    // Initialize takes ints, where a larger size would turn negative and count as 0. The limit
    // also keeps the product below within 64 bits.
    if (reader.HasOverrun() || width > INT32_MAX || height > INT32_MAX)
        return false;
    uint64_t const cells = uint64_t{width} * height;
    // With no kinds a cell takes no bytes, so the block's length could not bound the cell count.
    if ((kindCount == 0 && cells != 0) || (kindCount != 0 && !reader.HasRecords(cells, kindCount))) {
        Log(LOG_ERROR, "SectorLayers: %u x %u cells of %u kinds cannot fit in the block", width, height, kindCount);
        return false;
    }
    bool const allocated = IsInitialized();
    if (allocated && (width != m_width || height != m_height)) {
        Log(LOG_ERROR, "SectorLayers: a block of %u x %u cells cannot be read into layers of %u x %u", width, height,
            m_width, m_height);
        return false;
    }
    if (!allocated) {
        Initialize(static_cast<int>(width), static_cast<int>(height));
        if (!IsInitialized())
            return false;
    }
    // The last refusal is behind, so tables and cells now change together.
    m_mappings = std::move(tables);

    // Read straight from the buffer without a check per byte: the test of cells against kindCount
    // above covers the whole run.
    uint8_t const* bytes = reader.GetData() + reader.GetPosition();
    // In a 3 x 2 block of 14 kinds, cell (1, 1) starts at byte (1 * 2 + 1) * 14 = 42 and goes to
    // grid index 3 * 1 + 1 = 4. The test of cells spares a huge width with height 0 its empty
    // passes.
    for (uint32_t x = 0; cells != 0 && x < width; ++x) {
        for (uint32_t z = 0; z < height; ++z) {
            size_t const cell = size_t{width} * z + x;
            for (uint32_t kind = 0; kind < kindCount; ++kind)
                m_grids[kind][cell] = *bytes++;
        }
    }
    // The direct reads did not move the reader, so it is brought past the cells here.
    reader.Skip(static_cast<size_t>(cells * kindCount));
    return true;
}

void SectorLayers::Save(BinaryWriter& writer) const
{
    writer.WriteUInt32(kVersion);
    writer.WriteUInt32(kNumKinds);
    for (unsigned kind = 0; kind < kNumKinds; ++kind) {
        mem::vector<MappingEntry> const& table = m_mappings[kind];
        writer.WriteUInt32(static_cast<uint32_t>(table.size()));
        for (MappingEntry const& entry : table) {
            writer.WriteByte(entry.value);
            entry.id.Write(writer);
        }
    }
    writer.WriteUInt32(m_width);
    writer.WriteUInt32(m_height);
    mem::vector<uint8_t> cells(size_t{m_width} * m_height * kNumKinds);
    uint8_t* out = cells.data();
    for (uint32_t x = 0; !cells.empty() && x < m_width; ++x) {
        for (uint32_t z = 0; z < m_height; ++z) {
            size_t const cell = size_t{m_width} * z + x;
            // A missing grid still writes its byte, which keeps every cell at 14 bytes, as Load
            // expects.
            for (Grid const& grid : m_grids)
                *out++ = grid != nullptr ? grid[cell] : 0;
        }
    }
    writer.WriteBytes(cells.data(), cells.size());
}

// Render also asks for the corners at x = width and z = height, so 64 cells need 65 samples for
// the last corner to follow the terrain; beyond the samples it gets 0.
float SectorLayers::GroundHeight(int x, int z) const
{
    // The terrain reads its samples unchecked.
    if (m_terrain == nullptr || x < 0 || z < 0 || static_cast<unsigned>(x) >= m_terrain->GetNumXSamples() ||
        static_cast<unsigned>(z) >= m_terrain->GetNumYSamples())
        return 0.0f;
    return m_terrain->GetHeight(static_cast<unsigned>(x), static_cast<unsigned>(z));
}

void SectorLayers::Render(GraphicsPrimitiveDrawer& drawer) const
{
    SectorDataManager const* manager = CurrentSectorDataManager();
    if (manager == nullptr)
        return;
    int const kind = manager->GetCurrentLayer();
    if (kind < 0 || static_cast<unsigned>(kind) >= kNumKinds || m_grids[kind] == nullptr)
        return;

    Region const* region = m_terrain != nullptr ? m_terrain->GetRegion() : nullptr;
    if (region == nullptr && m_grid != nullptr)
        region = m_grid->GetRegion();
    drawer.SetRegion(region);
    int const offsetX = region != nullptr ? region->GetOffsetFromWorld().x : 0;
    int const offsetZ = region != nullptr ? region->GetOffsetFromWorld().z : 0;
    if (GraphicsEngine const* graphics = CurrentGraphicsEngine()) {
        // A level's overlay must show even where the data has no overlay
        // shader: the basic one stands in.
        GraphicsShader2 const* shader = graphics->GetOverlayShader();
        if (shader != nullptr) {
            shader->EnsureAvailable();
            if (!shader->IsAvailable())
                shader = graphics->GetBasicShader();
        }
        drawer.SetShader(shader);
    }

    // The drawer batches on its own; flushing every few hundred vertices
    // keeps a large level's overlay from holding one enormous batch.
    constexpr unsigned kFlushAbove = 900;
    // Counted after whole cells or lines, so a flush never splits a primitive. At 6 vertices a
    // cell, 150 cells make exactly 900 and the 151st triggers the flush.
    unsigned queued = 0;
    auto count = [&](unsigned vertices) {
        queued += vertices;
        if (queued > kFlushAbove) {
            drawer.Flush();
            queued = 0;
        }
    };
    auto corner = [&](int x, int z, float above) {
        drawer.SetVertex(Vec3(static_cast<float>(x), GroundHeight(x, z) + above, static_cast<float>(z)));
    };

    uint8_t const* cells = m_grids[kind].get();
    int const width = static_cast<int>(m_width);
    int const height = static_cast<int>(m_height);
    drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_TRIANGLES);
    // One pass over the whole grid per entry, so the cost is entries times cells. A value without
    // an entry gets no fill.
    for (MappingEntry const& entry : m_mappings[kind]) {
        Color const alpha = manager->GetRenderColorAlpha(static_cast<unsigned>(kind), entry.id);
        Color const omega = manager->GetRenderColorOmega(static_cast<unsigned>(kind), entry.id);
        for (int z = 0; z < height; ++z) {
            for (int x = 0; x < width; ++x) {
                if (cells[size_t{m_width} * static_cast<size_t>(z) + static_cast<size_t>(x)] != entry.value)
                    continue;
                // Without an offset, cell (7, 3) falls in square (1, 0) and takes omega, while (7,
                // 8) falls in (1, 1) and takes alpha. The offset shifts the colours alone, not the
                // vertices.
                bool const first = (((x + offsetX) / 5) & 1) == (((z + offsetZ) / 5) & 1);
                drawer.SetColor(first ? alpha : omega);
                constexpr float kAbove = 0.75f;
                // Two triangles share the diagonal from (x, z) to (x + 1, z + 1) and turn the same
                // way.
                corner(x, z, kAbove);
                corner(x + 1, z, kAbove);
                corner(x + 1, z + 1, kAbove);
                corner(x, z, kAbove);
                corner(x + 1, z + 1, kAbove);
                corner(x, z + 1, kAbove);
                count(6);
            }
        }
        // Sends the remaining triangles before the next entry, and before the switch to lines.
        drawer.Flush();
        queued = 0;
    }

    drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_LINES);
    drawer.SetColor(Color(1.0f, 1.0f, 1.0f, 1.0f));
    // Slightly higher than the fill's 0.75, so that the lines do not lie in its plane.
    constexpr float kLineAbove = 0.755f;
    auto cell = [&](int x, int z) { return cells[size_t{m_width} * static_cast<size_t>(z) + static_cast<size_t>(x)]; };
    // Starts at 1 because each step looks back at cell (x - 1, z - 1) and compares it with its
    // neighbours in x and z. At (3, 3), a difference between cells (2, 2) and (3, 2) draws the
    // edge from (3, 2) to (3, 3). Raw values are compared, so edges against empty cells count too.
    for (int z = 1; z < height; ++z) {
        for (int x = 1; x < width; ++x) {
            uint8_t const corner00 = cell(x - 1, z - 1);
            if (corner00 != cell(x, z - 1)) {
                corner(x, z - 1, kLineAbove);
                corner(x, z, kLineAbove);
                count(2);
            }
            if (corner00 != cell(x - 1, z)) {
                corner(x - 1, z, kLineAbove);
                corner(x, z, kLineAbove);
                count(2);
            }
        }
    }
    drawer.Flush();
}

} // namespace GAME
