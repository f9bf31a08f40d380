/*
 * Builds a map file in memory: an 8-byte header, an area of chunks, then the level blocks and the
 * minimap blocks of the regions. The Add calls only collect content; BuildChunkArea turns it into
 * chunks and works out where each data block will lie. Build runs that twice, because the offsets
 * depend on the area's length, and then appends the blocks in the order the offsets assume. A
 * Layout tells a test where everything ended up.
 */
#include "tests/support/MapFileWriter.h"

#include "core/BinaryWriter.h"
#include "resources/Image.h"
#include "tests/support/ArchiveWriter.h"
#include "tests/support/FileContents.h"

namespace GAME::Test {

namespace {

// Three letters, the version byte and the 32-bit length of the chunk area.
constexpr uint32_t kMapHeaderSize = 8;

} // namespace

// Gives the first chunk with the id, or null; a repeat added by AddChunk is reached only through
// the list itself. The pointer is good only as long as the layout's chunk list is unchanged.
MapFileWriter::Layout::Chunk const* MapFileWriter::Layout::Find(uint32_t id) const
{
    for (Chunk const& chunk : chunks)
        if (chunk.id == id)
            return &chunk;
    return nullptr;
}

MapFileWriter::Region& MapFileWriter::AddRegion(std::string const& name, IntVec3 const& offset, RegionId const& id)
{
    // Only name, offset and id are set here; the caller fills in the level, minimap and record
    // names through the returned reference.
    Region& region = m_regions.emplace_back();
    region.name = name;
    region.offset = offset;
    region.id = id;
    return region;
}

void MapFileWriter::AddSpawnPoint(uint32_t regionIndex, Vec3 const& position)
{
    m_spawnPoints.push_back({regionIndex, position});
}

void MapFileWriter::AddQuestFile(std::string const& name)
{
    m_questFiles.push_back(name);
}

void MapFileWriter::AddChunk(uint32_t id, std::vector<uint8_t> const& content)
{
    m_chunks.push_back({id, content});
}

// Offsets come first, from dataStart and the block sizes alone, since the region and minimap
// chunks written afterwards quote them. The layout is reset, so nothing of an earlier pass
// remains.
std::vector<uint8_t> MapFileWriter::BuildChunkArea(uint32_t dataStart, Layout& layout) const
{
    layout = Layout();
    uint32_t next = dataStart;
    for (Region const& region : m_regions) {
        // A region without a level gets offset 0. An empty minimap, in the next loop, gets the
        // current position with size 0 instead.
        layout.levelOffsets.push_back(region.level.empty() ? 0 : next);
        next += static_cast<uint32_t>(region.level.size());
    }
    bool anyMinimap = false;
    for (Region const& region : m_regions) {
        layout.minimapOffsets.push_back(next);
        next += static_cast<uint32_t>(region.minimap.size());
        anyMinimap = anyMinimap || !region.minimap.empty();
    }

    BinaryWriter writer(0);
    auto begin = [&](uint32_t id) {
        // Taken before the chunk begins, so the position is that of the chunk's id, counted from
        // the start of the file.
        layout.chunks.push_back({id, static_cast<uint32_t>(kMapHeaderSize + writer.GetPosition()), 0});
        writer.BeginChunk(id);
    };
    auto end = [&] {
        writer.EndChunk();
        Layout::Chunk& chunk = layout.chunks.back();
        // Leaves out the 8 bytes of id and length: a chunk begun at 100 with 4 bytes of content
        // ends at 112 and has size 4. It works on the last chunk in the list, so chunks must not
        // be nested.
        chunk.size = static_cast<uint32_t>(kMapHeaderSize + writer.GetPosition()) - chunk.position - 8;
    };

    if (!m_regions.empty()) {
        begin(1);
        writer.WriteUInt32(static_cast<uint32_t>(m_regions.size()));
        for (size_t i = 0; i < m_regions.size(); ++i) {
            Region const& region = m_regions[i];
            for (int32_t value : region.bounds)
                writer.WriteInt32(value);
            writer.WriteInt32(region.offset.x);
            writer.WriteInt32(region.offset.y);
            writer.WriteInt32(region.offset.z);
            region.id.Write(writer);
            // Each later version adds a string before the name: version 6 writes the zone only, 7
            // the shrine as well, 8 all three. A record name set for an older version is left out.
            if (m_version >= 5)
                writer.WriteString(region.zoneRecord);
            if (m_version >= 7)
                writer.WriteString(region.shrineRecord);
            if (m_version >= 8)
                writer.WriteString(region.skyboxRecord);
            writer.WriteString(region.name);
            writer.WriteUInt32(layout.levelOffsets[i]);
            writer.WriteUInt32(static_cast<uint32_t>(region.level.size()));
        }
        end();
    }
    if (!m_spawnPoints.empty()) {
        begin(16);
        writer.WriteUInt32(static_cast<uint32_t>(m_spawnPoints.size()));
        for (SpawnPoint const& spawn : m_spawnPoints) {
            writer.WriteUInt32(spawn.regionIndex);
            writer.WriteVec3(spawn.position);
        }
        end();
    }
    // A negative count means automatic: one pair per region if any has a minimap, otherwise no
    // chunk. Zero forces an empty chunk. With four regions, a count of 6 adds two pairs of zeros
    // and a count of 2 covers just the first two regions.
    size_t const pairs = m_minimapPairs >= 0 ? static_cast<size_t>(m_minimapPairs) : anyMinimap ? m_regions.size() : 0;
    if (pairs > 0 || m_minimapPairs == 0) {
        begin(25);
        writer.WriteUInt32(static_cast<uint32_t>(pairs));
        for (size_t i = 0; i < pairs; ++i) {
            bool const has = i < m_regions.size();
            writer.WriteUInt32(has ? layout.minimapOffsets[i] : 0);
            writer.WriteUInt32(has ? static_cast<uint32_t>(m_regions[i].minimap.size()) : 0);
        }
        end();
    }
    if (!m_questFiles.empty()) {
        begin(27);
        writer.WriteUInt32(static_cast<uint32_t>(m_questFiles.size()));
        for (std::string const& name : m_questFiles)
            writer.WriteString(name);
        end();
    }
    // Raw chunks follow the generated ones in the order they were added, even when an id is
    // already in use.
    for (RawChunk const& chunk : m_chunks) {
        begin(chunk.id);
        writer.WriteBytes(chunk.content.data(), chunk.content.size());
        end();
    }
    layout.areaLength = static_cast<uint32_t>(writer.GetLength());
    // After the last block the running offset equals the length of the whole file, provided
    // dataStart was the true end of the area.
    layout.size = next;
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

std::vector<uint8_t> MapFileWriter::Build(Layout* layout) const
{
    // The area's length does not depend on the offsets it holds: a first
    // pass measures it, the second places the data blocks after it.
    Layout planned;
    uint32_t const areaLength = static_cast<uint32_t>(BuildChunkArea(kMapHeaderSize, planned).size());
    // This pass overwrites the first plan. If the area measures 100 bytes, the first data block
    // lies at 108.
    std::vector<uint8_t> const area = BuildChunkArea(kMapHeaderSize + areaLength, planned);

    std::vector<uint8_t> bytes = {'M', 'A', 'P', m_version, 0, 0, 0, 0};
    // Fills the four zero bytes after the version, now that the length is known.
    ArchiveWriter::PutUInt32(bytes, 4, areaLength);
    bytes.insert(bytes.end(), area.begin(), area.end());
    // All levels go before all minimaps, each in region order, just as the offsets were counted;
    // any other order would make them point at the wrong blocks.
    for (Region const& region : m_regions)
        bytes.insert(bytes.end(), region.level.begin(), region.level.end());
    for (Region const& region : m_regions)
        bytes.insert(bytes.end(), region.minimap.begin(), region.minimap.end());
    if (layout != nullptr)
        *layout = planned;
    return bytes;
}

bool MapFileWriter::Write(std::string const& path, Layout* layout) const
{
    // Build runs first, so a requested layout is filled in even if the file cannot be written.
    return WriteFileContents(path, Build(layout));
}

std::vector<uint8_t> MakeEncodedPicture(uint32_t width, uint32_t height, uint32_t seed)
{
    Image image;
    if (!image.Create(width, height, Image::Format_RGBA, nullptr))
        return {};
    // Gives a repeatable pattern that differs by seed: seed 1 starts 1, 38, 75, 112 and wraps at
    // 256, so byte 7 is 260 - 256 = 4. The cast to size_t comes first so that the product is not
    // formed in 32 bits.
    for (size_t i = 0; i < size_t(width) * height * 4; ++i)
        image.GetData()[i] = static_cast<uint8_t>(i * 37 + seed);
    BinaryWriter tga(0);
    if (!image.WriteTGA(tga))
        return {};
    return std::vector<uint8_t>(tga.GetBuffer(), tga.GetBuffer() + tga.GetLength());
}

MapFileWriter MakeSampleMap()
{
    MapFileWriter map;
    for (int i = 0; i < 3; ++i) {
        MapFileWriter::Region& region =
            map.AddRegion("levels/sample/area" + std::to_string(i) + ".lvl", IntVec3(128 * i, 0, 0),
                          RegionId{0x100u + unsigned(i), 0, 0, 0x80000000u});
        region.zoneRecord = "Records/Zones/Sample.dbr";
        region.minimap = MakeEncodedPicture(4, 2, unsigned(i));
    }
    // The one region with a level block and the one without a minimap, so the sample covers both
    // the zero level offset and the empty minimap.
    MapFileWriter::Region& middle = map.AddRegion("levels/sample/cave.lvl", IntVec3(128, -256, 0), RegionId());
    middle.bounds[4] = 32;
    // The level block is opaque to the map: the bytes a level file starts with.
    middle.level = {'L', 'V', 'L', 15};
    middle.shrineRecord = "records/shrines/cave.dbr";
    middle.skyboxRecord = "records/sky/night.dbr";
    map.AddSpawnPoint(0, Vec3(1, 2, 3));
    // The index counts regions in the order they were added, so 2 is area2.
    map.AddSpawnPoint(2, Vec3(-4, 0, 8));
    map.AddQuestFile("quests/main.qst");
    map.AddQuestFile("quests/side.qst");
    map.AddChunk(40, {0x34, 0x50, 0x41, 0x4D});
    return map;
}

} // namespace GAME::Test
