// The fog of war's grids and their stored forms. Stored grids and "FOWX"
// files are outside data (a save folder is the user's): sizes and lengths
// are checked before anything is allocated, the LZ4 block is decompressed
// with its length checked, and a damaged file adds nothing.

#include "world/FogOfWar.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/FloatToInt.h"
#include "core/Log.h"
#include "core/Vec3.h"
#include "engine/Engine.h"
#include "engine/EngineAccess.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderTexture.h"
#include "resources/SaveManager.h"
#include "world/World.h"

#include <lz4.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace GAME {

namespace {

// The numbers are written into stored grids, so existing ones keep their meaning only while these
// values stay as they are. Cells follow the mode word for MODE_RAW alone; a uniform grid is
// rebuilt from its count.
enum StoredMode : uint32_t
{
    MODE_RAW = 0,
    MODE_ALL_FOG = 1,
    MODE_ALL_CLEAR = 2,
};

// A cell runs from 0, fully clear, to this value, fully fogged; a lower value is clearer.
constexpr uint8_t kFog = 255;
// Exclusive: a cell holding exactly 150 does not count as fogged.
constexpr uint8_t kInFogAbove = 150;
// The texture's usage code for a grid the CPU rewrites.
constexpr int kTextureUsage = 9;
constexpr float kRangeSquared = FogOfWar::kVisibleRange * FogOfWar::kVisibleRange;
// A quarter of the squared range is the square of half the range, so comparing squared distances
// with it needs no square root.
constexpr float kHalfRangeSquared = kRangeSquared * 0.25f;

// Stamps lie anywhere a float reaches; cell bounds beyond this only clamp
// to the grid's edge, and one more cell either side still fits an int.
constexpr float kFarthestCell = 1073741824.0f;

// The nearest integer, ties to even (the default rounding mode), held within
// kFarthestCell (0 for NaN) before it becomes an int.
int Nearest(float value)
{
    return SaturateToInt(std::nearbyint(std::clamp(value, -kFarthestCell, kFarthestCell)));
}

// Null while there is no graphics engine, so both users test the result before touching a texture.
RenderDevice* FogRenderDevice()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    return graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
}

// Gives the whole cells along the extent plus two. If extent times kScale is 10.5, trunc(-10.5) is
// -10 and the size is 12. IsInFog shifts by one cell, so a position at the far edge falls in
// column 11, still the last one inside. An extent of 0 gives 2; a negative enough one gives 0 or
// less, which Initialize refuses.
int GridSize(int extent)
{
    return 2 - static_cast<int>(std::trunc(-static_cast<float>(extent) * FogOfWar::kScale));
}

} // namespace

// The texture is not released by the members' own destructors; Destroy hands it back to the render
// device.
FogOfWar::~FogOfWar()
{
    Destroy();
}

// The previous grid is dropped first, so a refused size leaves an empty grid. False can also mean
// only that no texture could be made: the fogged cells then stay usable, and PostDeviceReset tries
// the texture again.
bool FogOfWar::Initialize(int xExtent, int yExtent)
{
    Destroy();
    int const xSize = GridSize(xExtent);
    int const ySize = GridSize(yExtent);
    // The product is taken in 64 bits because two valid ints can overflow 32: 65536 by 65536 would
    // wrap to 0 and pass the limit.
    if (xSize <= 0 || ySize <= 0 || uint64_t(xSize) * uint64_t(ySize) > kMaxCells)
        return false;
    m_xSize = xSize;
    m_ySize = ySize;
    m_cells.assign(static_cast<size_t>(xSize) * static_cast<size_t>(ySize), kFog);
    return CreateTexture();
}

void FogOfWar::Destroy()
{
    // Clearing alone keeps the capacity; shrink_to_fit asks for the memory back as well.
    m_cells.clear();
    m_cells.shrink_to_fit();
    PreDeviceReset();
    m_xSize = m_ySize = 0;
}

// Needs the sizes and cells in place, since both go to the device. Any earlier texture is released
// first, so calling it again does not leak one.
bool FogOfWar::CreateTexture()
{
    PreDeviceReset();
    if (RenderDevice* device = FogRenderDevice())
        m_texture = device->CreateTexture(m_xSize, m_ySize, RTF_A8, m_cells.data(), kTextureUsage);
    // Makes the next UpdateTexture write the whole grid into the new texture, in the row order and
    // texel format used there.
    m_dirty = true;
    return m_texture != nullptr;
}

int FogOfWar::CellIndex(int column, int row) const
{
    // Column and row are checked apart: a column off either side must not
    // read the neighbouring row's cell.
    if (column < 0 || column >= m_xSize || row < 0 || row >= m_ySize)
        return -1;
    // Stored rows run from high to low. In a grid 4 wide and 3 high, column 1 of row 0 is at 4 * 2
    // + 1 = 9, and column 1 of row 2 is at 1.
    return m_xSize * (m_ySize - 1 - row) + column;
}

// Reads the one cell the position falls in. A position off the grid, or any position on an empty
// grid, is reported as not in fog.
bool FogOfWar::IsInFog(Vec3 const& position) const
{
    if (m_cells.empty())
        return false;
    // Truncation goes towards zero, so shifted values between -1 and 0 also land in column 0.
    float const column = std::trunc(position.x * kScale + 1.0f);
    float const row = std::trunc(position.z * kScale + 1.0f);
    // Tested as floats and in negated form: NaN fails every comparison and is turned away here,
    // and a huge value never reaches the cast to int, where it would be undefined.
    if (!(column >= 0.0f && column < static_cast<float>(m_xSize) && row >= 0.0f && row < static_cast<float>(m_ySize)))
        return false;
    return m_cells[static_cast<size_t>(CellIndex(static_cast<int>(column), static_cast<int>(row)))] > kInFogAbove;
}

// Stamps a round clearing into the grid. Each cell keeps the lower of its old value and the
// stamp's, so overlapping stamps only ever clear and their order does not matter. A position that
// is not finite is ignored.
void FogOfWar::AddVisibility(Vec3 const& position, int)
{
    if (m_cells.empty() || !std::isfinite(position.x) || !std::isfinite(position.z))
        return;
    // Yields a half-open span, a little wider than the stamp; the distance tests below trim it.
    // With at * kScale = 10, 6.25 rounds to 6 and gives first 5, while 13.75 rounds to 14 and
    // gives end 15, so cells 5 to 14 are walked. Clamping both ends to 0..size leaves an empty
    // span when the stamp is wholly off the grid.
    auto range = [](float at, int size, int& first, int& end) {
        first = std::clamp(Nearest(at * kScale - 3.75f) - 1, 0, size);
        end = std::clamp(Nearest(at * kScale + 3.75f) + 1, 0, size);
    };
    int firstColumn, endColumn, firstRow, endRow;
    range(position.x, m_xSize, firstColumn, endColumn);
    range(position.z, m_ySize, firstRow, endRow);
    for (int row = firstRow; row < endRow; ++row) {
        float const dz = kInvScale * static_cast<float>(row) - position.z;
        // Once the row alone is out of range no column in it can be nearer, so the whole row is
        // skipped.
        if (dz * dz >= kRangeSquared)
            continue;
        for (int column = firstColumn; column < endColumn; ++column) {
            float const dx = kInvScale * static_cast<float>(column) - position.x;
            float const distanceSquared = dx * dx + dz * dz;
            if (distanceSquared >= kRangeSquared)
                continue;
            // Clear out to v = 127, then rising by 2 for each step of v. Distance 10 gives v = 85
            // and value 0; distance 20 gives v = 170 and value 86; distance 24 gives v = 204 and
            // value 154, which IsInFog still counts as fog.
            int const v = Nearest(8.5f * std::sqrt(distanceSquared));
            int const value = v < 127 ? 0 : 2 * v - 254;
            uint8_t& cell = m_cells[static_cast<size_t>(CellIndex(column, row))];
            // The value may exceed a byte (v = 255 gives 256), but a cell is at most 255, so
            // whatever passes this test fits the cast.
            if (value < cell) {
                cell = static_cast<uint8_t>(value);
                m_dirty = true;
            }
        }
    }
}

// Stamps both grids at one position in a single walk when they compare equal, and one after the
// other through AddVisibility otherwise. Nothing happens if either grid is missing or has no data.
void AddFogVisibility(FogOfWar* fog, FogOfWar* visibility, Vec3 const& position, int unused)
{
    if (fog == nullptr || visibility == nullptr || fog->GetData() == nullptr || visibility->GetData() == nullptr)
        return;
    if (!(*fog == *visibility)) {
        fog->AddVisibility(position, unused);
        visibility->AddVisibility(position, unused);
        return;
    }
    if (!std::isfinite(position.x) || !std::isfinite(position.z))
        return;
    int const width = fog->GetXSize();
    int const height = fog->GetYSize();
    // Moves the position by one cell, as the + 1 in IsInFog does, so that the stamp is centred on
    // the cells that function reads.
    float const px = position.x + FogOfWar::kInvScale;
    float const pz = position.z + FogOfWar::kInvScale;
    // Both ends are inclusive here, hence the clamp to width - 1. A stamp off the grid therefore
    // still visits the edge cells, and the distance tests reject them. The clamp needs a width of
    // at least 1, which the data test above provides.
    int const firstColumn = std::clamp(Nearest(px * FogOfWar::kScale - 3.75f) - 1, 0, width - 1);
    int const lastColumn = std::clamp(Nearest(px * FogOfWar::kScale + 3.75f) + 1, 0, width - 1);
    int const firstRow = std::clamp(Nearest(pz * FogOfWar::kScale - 3.75f) - 1, 0, height - 1);
    int const lastRow = std::clamp(Nearest(pz * FogOfWar::kScale + 3.75f) + 1, 0, height - 1);
    bool fogChanged = false;
    bool visibilityChanged = false;
    uint8_t* fogCells = fog->GetData();
    uint8_t* visibleCells = visibility->GetData();
    for (int row = firstRow; row <= lastRow; ++row) {
        float const dz = FogOfWar::kInvScale * static_cast<float>(row) - pz;
        if (dz * dz >= kRangeSquared)
            continue;
        for (int column = firstColumn; column <= lastColumn; ++column) {
            float const dx = FogOfWar::kInvScale * static_cast<float>(column) - px;
            float const distanceSquared = dx * dx + dz * dz;
            if (distanceSquared >= kRangeSquared)
                continue;
            // One index serves both grids, so this path depends on the comparison above admitting
            // only grids with the same layout.
            size_t const index = static_cast<size_t>(fog->CellIndex(column, row));
            // Zero is the lowest value a stamp gives, so a cell clear in both grids cannot change.
            if (fogCells[index] == 0 && visibleCells[index] == 0)
                continue;
            // Clear within half the range, then rising with the squared distance, which avoids a
            // square root per cell. An excess of 300 gives 113, and one of 675 gives 255, at which
            // no cell is lowered any more.
            int const v = distanceSquared < kHalfRangeSquared
                              ? 0
                              : Nearest((distanceSquared - kHalfRangeSquared) * 0.37777779f);
            // The grids are lowered separately, as their old values can differ. A cell of at most
            // 255 that is greater than v also guarantees that v fits a byte.
            if (fogCells[index] > v) {
                fogCells[index] = static_cast<uint8_t>(v);
                fogChanged = true;
            }
            if (visibleCells[index] > v) {
                visibleCells[index] = static_cast<uint8_t>(v);
                visibilityChanged = true;
            }
        }
    }
    // Each grid is flagged only for its own changes, so a stamp that alters one does not cause the
    // other's texture to be rewritten.
    if (fogChanged)
        fog->SetDirty();
    if (visibilityChanged)
        visibility->SetDirty();
}

// Copies the cells into the texture if they changed since the last call. The cells are the master
// copy; nothing is read back from the texture.
void FogOfWar::UpdateTexture()
{
    if (m_cells.empty() || m_texture == nullptr || !m_dirty)
        return;
    // The cells go in as one byte a texel, or as the alpha of a 32-bit
    // texel; a texture of any other texel size is left alone rather than
    // written past its rows.
    int const format = m_texture->GetFormat();
    int const texelBytes = format == RTF_A8 ? 1 : (format == RTF_A8R8G8B8 || format == RTF_X8R8G8B8) ? 4 : 0;
    int const height = std::min(m_texture->GetHeight(), m_ySize);
    int pitch = 0;
    uint8_t* texels = texelBytes != 0 ? m_texture->Lock(&pitch, 0) : nullptr;
    if (texels != nullptr) {
        // The texture may differ in size from the grid, so a row is cut to the narrowest of
        // texture, grid and pitch. The division is sound because a lock is only taken with a
        // non-zero texel size.
        int const columns = std::min({m_texture->GetWidth(), m_xSize, pitch / texelBytes});
        for (int row = 0; row < height; ++row) {
            // Texture rows run from low z up; stored rows from high z down.
            uint8_t const* cells = &m_cells[static_cast<size_t>(m_xSize) * static_cast<size_t>(m_ySize - 1 - row)];
            uint8_t* out = texels + static_cast<ptrdiff_t>(row) * pitch;
            if (texelBytes == 1) {
                std::memcpy(out, cells, static_cast<size_t>(columns));
                continue;
            }
            for (int column = 0; column < columns; ++column) {
                // White with the fog value as alpha: a cell of 200 becomes 0xC8FFFFFF.
                uint32_t const texel = (uint32_t(cells[column]) << 24) | 0xFFFFFFu;
                std::memcpy(out + 4 * column, &texel, sizeof(texel));
            }
        }
    }
    if (texels != nullptr)
        m_texture->Unlock();
    m_dirty = false;
}

// Writes width, height and cell count, then a mode word and, for a mixed grid, the cells in memory
// order. A uniform grid thus takes 16 bytes whatever its size. An empty grid ends after the count,
// without a mode, and Read stops at the same place.
void FogOfWar::BuildStoredForm(mem::vector<uint8_t>& out) const
{
    BinaryWriter writer(16 + m_cells.size());
    writer.WriteUInt32(static_cast<uint32_t>(m_xSize));
    writer.WriteUInt32(static_cast<uint32_t>(m_ySize));
    writer.WriteUInt32(static_cast<uint32_t>(m_cells.size()));
    if (!m_cells.empty()) {
        auto const all = [&](uint8_t value) {
            return std::all_of(m_cells.begin(), m_cells.end(), [value](uint8_t cell) { return cell == value; });
        };
        if (all(kFog)) {
            writer.WriteUInt32(MODE_ALL_FOG);
        } else if (all(0)) {
            writer.WriteUInt32(MODE_ALL_CLEAR);
        } else {
            writer.WriteUInt32(MODE_RAW);
            writer.WriteBytes(m_cells.data(), m_cells.size());
        }
    }
    out.assign(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

// Hands the stored form to the current world's FOWManager under this name; without a world nothing
// is kept.
void FogOfWar::Write(std::string const& name) const
{
    World* world = CurrentWorld();
    if (world == nullptr)
        return;
    mem::vector<uint8_t> stored;
    BuildStoredForm(stored);
    world->GetFOWManager().Store(name, stored.data(), static_cast<uint32_t>(stored.size()));
}

// Rebuilds the grid from what BuildStoredForm wrote. The old grid goes first, so after a false
// return this one is empty. The width, height and count must agree before any cell is allocated.
bool FogOfWar::Read(uint8_t const* bytes, uint32_t length)
{
    Destroy();
    BinaryReader reader(bytes, length);
    uint32_t const xSize = reader.ReadUInt32();
    uint32_t const ySize = reader.ReadUInt32();
    uint32_t const count = reader.ReadUInt32();
    if (reader.HasOverrun() || count > kMaxCells || xSize > kMaxCells || ySize > kMaxCells ||
        uint64_t(xSize) * ySize != count) {
        Log(LOG_WARNING, "Fog of war: a stored grid of %u x %u with %u cells is damaged; it is dropped", xSize,
            ySize, count);
        return false;
    }
    m_xSize = static_cast<int>(xSize);
    m_ySize = static_cast<int>(ySize);
    if (count == 0)
        return true;
    // A block that ends before its mode word is taken as fully fogged.
    uint32_t const mode = reader.GetRemaining() >= 4 ? reader.ReadUInt32() : MODE_ALL_FOG;
    // Raw cells are accepted only when exactly `count` bytes remain. A 10 by 10 grid followed by
    // 99 or 101 bytes, or an unknown mode, falls through to full fog.
    if (mode == MODE_ALL_CLEAR)
        m_cells.assign(count, 0);
    else if (mode == MODE_RAW && reader.GetRemaining() == count)
        m_cells.assign(reader.GetData() + reader.GetPosition(), reader.GetData() + reader.GetSize());
    else
        m_cells.assign(count, kFog);
    // The result is not passed on: the cells are valid without a texture, and PostDeviceReset can
    // make one later.
    CreateTexture();
    return true;
}

// Releases the texture and keeps the cells, from which PostDeviceReset makes a new one. Destroy
// and CreateTexture use it too, so it must accept having no texture.
void FogOfWar::PreDeviceReset()
{
    if (m_texture == nullptr)
        return;
    if (RenderDevice* device = FogRenderDevice())
        device->DestroyTexture(m_texture);
    m_texture = nullptr;
}

void FogOfWar::PostDeviceReset()
{
    if (!m_cells.empty())
        CreateTexture();
}

FOWManager::~FOWManager()
{
    Reset();
}

// Replaces whatever was kept under the name with a copy of the bytes, so the caller's buffer may
// go afterwards.
void FOWManager::Store(std::string const& name, uint8_t const* bytes, uint32_t length)
{
    Log(LOG_NORMAL, "FOWManager::Store %s, %u bytes", name.c_str(), length);
    mem::vector<uint8_t>& stored = m_grids[name];
    // Must come before the assign, which changes the size. A new name has just got an empty
    // vector, which takes off nothing.
    m_storedBytes -= static_cast<uint32_t>(stored.size());
    stored.assign(bytes, bytes + length);
    m_storedBytes += length;
    m_dirty = true;
}

// True says that an entry was found, not that it was sound: a damaged one leaves `fog` empty.
// Without an entry `fog` is not touched.
bool FOWManager::Retrieve(std::string const& name, FogOfWar& fog) const
{
    Log(LOG_NORMAL, "FOWManager::Retrieve %s", name.c_str());
    auto const found = m_grids.find(name);
    if (found == m_grids.end())
        return false;
    fog.Read(found->second.data(), static_cast<uint32_t>(found->second.size()));
    return true;
}

// The pointer leads into the map: Reset ends it, and a later Store under the same name changes
// what it shows.
mem::vector<uint8_t> const* FOWManager::GetStored(std::string const& name) const
{
    auto const found = m_grids.find(name);
    return found != m_grids.end() ? &found->second : nullptr;
}

namespace {

// Returns the position after the copied bytes so that calls can be chained. The bounds are the
// caller's concern. A zero count skips memcpy, which must not be given a null pointer even for no
// bytes, and an empty vector may have one.
uint8_t* PutFogBytes(uint8_t* at, void const* bytes, size_t count)
{
    if (count > 0)
        std::memcpy(at, bytes, count);
    return at + count;
}

uint8_t* PutFogWord(uint8_t* at, uint32_t value)
{
    return PutFogBytes(at, &value, sizeof(value));
}

} // namespace

void FOWManager::BuildStream(mem::vector<uint8_t>& out) const
{
    // Sized once, then filled: the stream is rebuilt whole for every write.
    size_t size = sizeof(kMagic) + 8;
    // This sum must match the writing loop below field by field, since the Put functions check
    // nothing. An entry takes two 4-byte lengths and its contents: a 5-letter name with a 16-byte
    // grid takes 29 bytes.
    for (auto const& [name, stored] : m_grids)
        size += 8 + name.size() + stored.size();
    out.resize(size);
    uint8_t* at = PutFogBytes(out.data(), kMagic, sizeof(kMagic));
    at = PutFogWord(at, kVersion);
    at = PutFogWord(at, static_cast<uint32_t>(m_grids.size()));
    for (auto const& [name, stored] : m_grids) {
        at = PutFogWord(at, static_cast<uint32_t>(name.size()));
        at = PutFogBytes(at, name.data(), name.size());
        at = PutFogWord(at, static_cast<uint32_t>(stored.size()));
        at = PutFogBytes(at, stored.data(), stored.size());
    }
}

// Produces the stream's length in 4 bytes followed by one LZ4 block. The length is stored because
// the block does not carry its own decompressed size. Although const, it fills the manager's kept
// buffers, so two calls on one manager must not overlap.
void FOWManager::BuildFile(mem::vector<uint8_t>& out) const
{
    // Both buffers are kept between calls: fresh ones of this size would be
    // new pages (or a cleared bound) every time.
    BuildStream(m_stream);
    int const length = static_cast<int>(m_stream.size());
    int const bound = LZ4_compressBound(length);
    // The buffer only grows, so its size says nothing about the current block; `compressed` does.
    if (m_packed.size() < static_cast<size_t>(bound))
        m_packed.resize(static_cast<size_t>(bound));
    int const compressed = std::max(LZ4_compress_fast(reinterpret_cast<char const*>(m_stream.data()),
                                                      reinterpret_cast<char*>(m_packed.data()), length, bound, 1),
                                    0);
    out.resize(4 + static_cast<size_t>(compressed));
    uint32_t const streamLength = static_cast<uint32_t>(length);
    std::memcpy(out.data(), &streamLength, sizeof(streamLength));
    PutFogBytes(out.data() + 4, m_packed.data(), static_cast<size_t>(compressed));
}

void FOWManager::Write(std::string const& fileName, bool toCloud)
{
    Log(LOG_NORMAL, "FOWManager::Write %s", fileName.c_str());
    mem::vector<uint8_t> file;
    BuildFile(file);
    if (gEngine != nullptr)
        gEngine->GetSaveManager().AddJob(fileName.c_str(), file.data(), static_cast<uint32_t>(file.size()), toCloud,
                                         gEngine->GetAtomicCommit());
    m_dirty = false;
}

// A file that cannot be read leaves the grids as they are, without a warning.
void FOWManager::Read(std::string const& fileName, bool fromCloud)
{
    Log(LOG_NORMAL, "FOWManager::Read %s", fileName.c_str());
    if (gEngine == nullptr)
        return;
    std::unique_ptr<uint8_t[]> data;
    uint32_t length = 0;
    if (!gEngine->GetSaveManager().DirectRead(fileName.c_str(), data, length, true, fromCloud) || data == nullptr)
        return;
    if (!ReadFile(data.get(), length))
        Log(LOG_WARNING, "FOWManager::Read %s: the file is damaged; nothing of it is kept", fileName.c_str());
}

// Works in stages: unpack the block, check the header, collect the entries, then merge them. The
// map is touched only in the last stage, so a false return has added nothing.
bool FOWManager::ReadFile(uint8_t const* bytes, uint32_t length)
{
    BinaryReader file(bytes, length);
    uint32_t const streamLength = file.ReadUInt32();
    // One LZ4 block never expands its input more than 255 times: a stated
    // length beyond that is damage, refused before it is allocated.
    uint64_t const mostExpanded = uint64_t(file.GetRemaining()) * 255 + 16;
    if (file.HasOverrun() || streamLength > kMaxStreamLength || streamLength > mostExpanded ||
        file.GetRemaining() > uint32_t(INT32_MAX))
        return false;
    mem::vector<uint8_t> stream(streamLength);
    int const decompressed =
        LZ4_decompress_safe(reinterpret_cast<char const*>(bytes + 4), reinterpret_cast<char*>(stream.data()),
                            static_cast<int>(file.GetRemaining()), static_cast<int>(streamLength));
    // The stated length must be met exactly; a block that unpacks to less is as damaged as one
    // that fails.
    if (decompressed < 0 || static_cast<uint32_t>(decompressed) != streamLength)
        return false;

    BinaryReader reader(stream.data(), stream.size());
    char magic[4] = {};
    reader.ReadBytes(magic, sizeof(magic));
    uint32_t const version = reader.ReadUInt32();
    uint32_t const count = reader.ReadUInt32();
    // Another magic or version is not damage: such a file just adds nothing.
    if (reader.HasOverrun() || std::memcmp(magic, kMagic, sizeof(magic)) != 0 || version != kVersion)
        return true;
    // Every entry has its two lengths.
    if (!reader.HasRecords(count, 8))
        return false;
    // Entries wait here until the last one has been read, so damage in a late entry cannot leave
    // the earlier ones in the map.
    mem::vector<std::pair<std::string, mem::vector<uint8_t>>> entries;
    entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        if (reader.GetRemaining() < 4)
            return false;
        reader.ReadString(name);
        uint32_t const size = reader.ReadUInt32();
        if (reader.HasOverrun() || size > reader.GetRemaining())
            return false;
        // The size was checked against the remaining bytes just above, so the range copied here
        // ends within the stream.
        uint8_t const* at = reader.GetData() + reader.GetPosition();
        entries.emplace_back(std::move(name), mem::vector<uint8_t>(at, at + size));
        reader.Skip(size);
    }
    // A name already in the map keeps its grid, so what was stored before the read wins over the
    // file; of a name repeated in the file, the first entry stays.
    for (auto& [name, stored] : entries)
        m_grids.try_emplace(std::move(name), std::move(stored));
    return true;
}

void FOWManager::Reset()
{
    Log(LOG_NORMAL, "FOWManager::Reset");
    m_grids.clear();
    m_storedBytes = 0;
    m_dirty = false;
}

} // namespace GAME
