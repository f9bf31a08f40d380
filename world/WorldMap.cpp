// Reading a map file's chunk area into the world. The map file is outside
// data (mods ship their own maps): every field is read through a reader
// bounded by its chunk, every chunk by the chunk area, and every range the
// regions keep for later (level data, mini-map images) is checked against the
// file, and every region's bounds against what a region can have, so that a
// damaged map fails its load with a message instead of being read past its
// end or turned into sizes no int holds. The whole chunk area is read before
// the world takes any of it, so that a refused map leaves the world as it was.

#include "world/World.h"

#include "core/BinaryReader.h"
#include "core/EventManager.h"
#include "core/IntVec3.h"
#include "core/Log.h"
#include "engine/EngineAccess.h"
#include "resources/File.h"
#include "world/InstanceGroup.h"
#include "world/MapChunkCallback.h"
#include "world/Region.h"
#include "world/SectorDataManager.h"

#include <cstring>

namespace GAME {

namespace {

enum MapChunkId : uint32_t
{
    MAP_CHUNK_REGIONS = 1,
    MAP_CHUNK_SPAWN_POINTS = 16,
    MAP_CHUNK_INSTANCE_GROUPS = 17,
    MAP_CHUNK_OLD_MINIMAPS = 22,
    MAP_CHUNK_SECTOR_DATA = 24,
    MAP_CHUNK_MINIMAPS = 25,
    MAP_CHUNK_QUEST_FILES = 27,
};

// The event the world sends once a world or map file has been read.
constexpr uint32_t kWorldLoadedEvent = 4;
// The oldest map version whose chunk area can be read.
constexpr int kOldestReadableMapVersion = 4;
constexpr size_t kMapHeaderSize = 8;

bool RangeInFile(uint32_t offset, uint32_t length, uint32_t fileLength)
{
    return uint64_t(offset) + length <= fileLength;
}

} // namespace

bool World::LoadMap()
{
    MapChunkResults results;
    if (!ReadMapChunks(results))
        return false;
    TakeMapChunks(results);
    SendWorldLoadedEvent();
    return true;
}

bool World::ReadMapChunks(MapChunkResults& results)
{
    File* file = m_mapFile;
    if (file == nullptr)
        return false;
    uint32_t const fileLength = file->GetLength();
    auto const* header =
        fileLength >= kMapHeaderSize ? static_cast<uint8_t const*>(file->Lock(0, kMapHeaderSize)) : nullptr;
    if (header == nullptr) {
        Log(LOG_ERROR, "Map file %s is shorter than its header", m_fileName.c_str());
        return false;
    }
    int const version = static_cast<int8_t>(header[3]);
    bool const magic = header[0] == 'M' && header[1] == 'A' && header[2] == 'P';
    uint32_t areaLength = 0;
    std::memcpy(&areaLength, header + 4, sizeof(areaLength));
    file->Unlock();
    if (!magic || version < kOldestReadableMapVersion)
        return false;
    if (!RangeInFile(kMapHeaderSize, areaLength, fileLength)) {
        Log(LOG_ERROR, "Map file %s: its chunk area of %u bytes runs past the end of the file (%u bytes)",
            m_fileName.c_str(), areaLength, fileLength);
        return false;
    }
    if (areaLength == 0)
        return true;

    void const* area = file->Lock(kMapHeaderSize, areaLength);
    if (area == nullptr) {
        Log(LOG_ERROR, "Map file %s: its chunk area cannot be read", m_fileName.c_str());
        return false;
    }
    BinaryReader reader(area, areaLength);
    bool read = true;
    while (read && reader.GetRemaining() > 0) {
        uint32_t const chunkId = reader.ReadUInt32();
        uint32_t const chunkSize = reader.ReadUInt32();
        if (reader.HasOverrun() || chunkSize > reader.GetRemaining()) {
            Log(LOG_ERROR, "Map file %s: chunk %u at byte %zu runs past the chunk area", m_fileName.c_str(), chunkId,
                kMapHeaderSize + reader.GetPosition());
            read = false;
            continue;
        }
        BinaryReader chunk(reader.GetData() + reader.GetPosition(), chunkSize);
        reader.Skip(chunkSize);
        read = ReadMapChunk(chunkId, chunk, version, fileLength, results);
        if (read && chunk.GetPosition() != chunkSize) {
            // The format holds each chunk exactly as long as its content;
            // anything else is a damaged or foreign chunk.
            Log(LOG_ERROR, "Map file %s: chunk %u holds %u bytes, its content %zu", m_fileName.c_str(), chunkId,
                chunkSize, chunk.GetPosition());
            read = false;
        }
    }
    file->Unlock();
    return read;
}

void World::TakeMapChunks(MapChunkResults& results)
{
    // The old regions (and their levels) go before the new map's sector data
    // and groups arrive, as they did when the region chunk came first.
    if (results.regions) {
        DeleteAllRegions();
        m_regions.reserve(results.regions->size());
        for (MapRegionRecord const& region : *results.regions)
            AppendRegion(region.record, region.levelOffset, region.levelLength);
        m_regionsLoaded = true;
    }
    if (results.questFiles)
        m_questFiles = std::move(*results.questFiles);
    if (SectorDataManager* sectorData = CurrentSectorDataManager(); sectorData != nullptr && results.sectorData)
        sectorData->TakeRecordsFrom(*results.sectorData);
    for (mem::vector<uint8_t> const& block : results.instanceGroups) {
        // A refused block leaves the world without groups; the map itself
        // is still whole.
        BinaryReader groups(block.data(), block.size());
        if (!InstanceGroupManager::Get()->Load(groups, false))
            Log(LOG_WARNING, "Map file %s: its instance groups are damaged and are not loaded", m_fileName.c_str());
    }

    if (!results.minimaps.empty() && results.minimaps.size() == m_regions.size()) {
        for (size_t i = 0; i < m_regions.size(); ++i)
            m_regions[i]->SetMinimapData(results.minimaps[i].offset, results.minimaps[i].length);
    }
    m_worldBounds = ABBox();
    for (size_t i = 0; i < m_regions.size(); ++i) {
        Region const& region = *m_regions[i];
        IntVec3 const& offset = region.GetOffsetFromWorld();
        ABBox box = region.GetBoundingBox();
        box.center = box.center + ToVec3(offset);
        m_worldBounds = i == 0 ? box : m_worldBounds.Merge(box);
    }
    for (SpawnRecord const& spawn : results.spawnPoints) {
        // The format has no spawn point outside the regions; one that names
        // none is dropped rather than failing the whole map.
        if (spawn.regionIndex >= m_regions.size()) {
            Log(LOG_WARNING, "Map file %s: a spawn point names region %u of %zu; it is skipped", m_fileName.c_str(),
                spawn.regionIndex, m_regions.size());
            continue;
        }
        m_spawnPoints.emplace_back(m_regions[spawn.regionIndex].get(), Coords(spawn.position));
    }
}

void World::SendWorldLoadedEvent()
{
    GameEvent loaded;
    loaded.kind = kWorldLoadedEvent;
    EventManager::Get()->Send(&loaded, loaded.kind);
}

bool World::ReadMapChunk(uint32_t chunkId, BinaryReader& chunk, int version, uint32_t fileLength,
                         MapChunkResults& results)
{
    switch (chunkId) {
    case MAP_CHUNK_REGIONS:
        return ReadMapRegions(chunk, version, fileLength, results);

    case MAP_CHUNK_SPAWN_POINTS: {
        uint32_t const count = chunk.ReadUInt32();
        if (chunk.HasOverrun() || !chunk.HasRecords(count, 16))
            break;
        results.spawnPoints.resize(count);
        for (SpawnRecord& spawn : results.spawnPoints) {
            spawn.regionIndex = chunk.ReadUInt32();
            chunk.ReadVec3(spawn.position);
        }
        return true;
    }

    case MAP_CHUNK_MINIMAPS: {
        uint32_t const count = chunk.ReadUInt32();
        if (chunk.HasOverrun() || !chunk.HasRecords(count, 8))
            break;
        results.minimaps.resize(count);
        for (MinimapRange& range : results.minimaps) {
            range.offset = chunk.ReadUInt32();
            range.length = chunk.ReadUInt32();
            if (!RangeInFile(range.offset, range.length, fileLength)) {
                Log(LOG_ERROR, "Map file %s: a mini-map image of %u bytes at %u runs past the end of the file",
                    m_fileName.c_str(), range.length, range.offset);
                return false;
            }
        }
        return true;
    }

    case MAP_CHUNK_QUEST_FILES:
        return ReadMapQuestFiles(chunk, results);

    case MAP_CHUNK_OLD_MINIMAPS:
        Log(LOG_WARNING, "Map file is using old mini-map data format. Mini-map will not be loaded, please rebuild "
                         "the .wrl file.");
        chunk.Skip(chunk.GetSize());
        return true;

    case MAP_CHUNK_SECTOR_DATA:
        ReadMapSectorData(chunk, results);
        return true;

    case MAP_CHUNK_INSTANCE_GROUPS:
        // An empty chunk holds no block: the manager keeps what it has.
        if (chunk.GetSize() > 0)
            results.instanceGroups.emplace_back(chunk.GetData(), chunk.GetData() + chunk.GetSize());
        chunk.SetPosition(chunk.GetSize());
        return true;

    default: {
        MapChunkCallback* callback = CurrentMapChunkCallback(static_cast<int>(chunkId));
        if (callback == nullptr) {
            chunk.Skip(chunk.GetSize());
            return true;
        }
        callback->Read(chunk);
        if (!chunk.HasOverrun())
            return true;
        break;
    }
    }
    Log(LOG_ERROR, "Map file %s: chunk %u is truncated", m_fileName.c_str(), chunkId);
    return false;
}

bool World::ReadMapRegions(BinaryReader& chunk, int version, uint32_t fileLength, MapChunkResults& results)
{
    uint32_t const count = chunk.ReadUInt32();
    // The smallest record: bounds, offset, identifier, the name's and the
    // version's record names' lengths, the level data range.
    uint32_t const strings = 1 + (version >= 5) + (version >= 7) + (version >= 8);
    if (chunk.HasOverrun() || !chunk.HasRecords(count, 24 + 12 + 16 + 4 * strings + 8)) {
        Log(LOG_ERROR, "Map file %s: %u region records cannot fit in their chunk", m_fileName.c_str(), count);
        return false;
    }
    mem::vector<MapRegionRecord> regions;
    regions.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t box[6];
        for (int32_t& value : box)
            value = chunk.ReadInt32();
        IntVec3 offset;
        offset.x = chunk.ReadInt32();
        offset.y = chunk.ReadInt32();
        offset.z = chunk.ReadInt32();
        RegionId id;
        id.Read(chunk);
        std::string zone, shrine, skybox, name;
        bool const named = (version < 5 || chunk.ReadString(zone)) && (version < 7 || chunk.ReadString(shrine)) &&
                           (version < 8 || chunk.ReadString(skybox)) && chunk.ReadString(name);
        uint32_t const levelOffset = chunk.ReadUInt32();
        uint32_t const levelLength = chunk.ReadUInt32();
        if (!named || chunk.HasOverrun()) {
            Log(LOG_ERROR, "Map file %s: region record %u is truncated", m_fileName.c_str(), i);
            return false;
        }
        if (!RangeInFile(levelOffset, levelLength, fileLength)) {
            Log(LOG_ERROR, "Map file %s: the level of region %s (%u bytes at %u) runs past the end of the file",
                m_fileName.c_str(), name.c_str(), levelLength, levelOffset);
            return false;
        }
        ABBox const bounds(Vec3(static_cast<float>(box[0]), static_cast<float>(box[1]), static_cast<float>(box[2])),
                           Vec3(static_cast<float>(box[3]), static_cast<float>(box[4]), static_cast<float>(box[5])));
        if (!Region::AreBoundsInRange(bounds)) {
            Log(LOG_ERROR,
                "Map file %s: region %s has bounds no region can have (centre %d %d %d, half extents %d %d %d)",
                m_fileName.c_str(), name.c_str(), box[0], box[1], box[2], box[3], box[4], box[5]);
            return false;
        }
        WorldFile::Region record;
        record.name = std::move(name);
        record.zoneRecord = std::move(zone);
        record.shrineRecord = std::move(shrine);
        record.skyboxRecord = std::move(skybox);
        record.bounds = bounds;
        record.offset = offset;
        record.id = id;
        regions.push_back({std::move(record), levelOffset, levelLength});
    }
    results.regions = std::move(regions);
    return true;
}

void World::ReadMapSectorData(BinaryReader& chunk, MapChunkResults& results)
{
    // Without an engine's sector data there is nowhere for it to go.
    if (CurrentSectorDataManager() == nullptr) {
        chunk.SetPosition(chunk.GetSize());
        return;
    }
    results.sectorData = std::make_unique<SectorDataManager>();
    if (results.sectorData->Load(chunk))
        return;
    // The world goes on without what the stream could not give (as a world
    // file does with its sector data file); the chunk's size still tells
    // where the next chunk starts.
    Log(LOG_WARNING, "Map file %s: its sector data is refused or damaged; the kinds from the failed one on are empty",
        m_fileName.c_str());
    chunk.SetPosition(chunk.GetSize());
}

bool World::ReadMapQuestFiles(BinaryReader& chunk, MapChunkResults& results)
{
    uint32_t const count = chunk.ReadUInt32();
    if (chunk.HasOverrun() || !chunk.HasRecords(count, 4)) {
        Log(LOG_ERROR, "Map file %s: %u quest files cannot fit in their chunk", m_fileName.c_str(), count);
        return false;
    }
    mem::vector<std::string> questFiles(count);
    for (size_t i = 0; i < questFiles.size(); ++i) {
        uint32_t const length = chunk.GetRemaining() >= 4 ? chunk.ReadUInt32() : UINT32_MAX;
        if (length > chunk.GetRemaining()) {
            // Its bytes hold the rest of the chunk: this entry and the ones
            // after it stay empty, and the map still loads.
            Log(LOG_WARNING, "Map file %s: quest file %zu runs past its chunk; it and the %zu after it are left empty",
                m_fileName.c_str(), i, questFiles.size() - i - 1);
            chunk.SetPosition(chunk.GetSize());
            break;
        }
        if (length > BinaryReader::kMaxStringLength) {
            Log(LOG_WARNING, "Map file %s: quest file %zu is longer than %u bytes; it is left empty",
                m_fileName.c_str(), i, BinaryReader::kMaxStringLength);
            chunk.Skip(length);
            continue;
        }
        questFiles[i].resize(length);
        chunk.ReadBytes(questFiles[i].data(), length);
    }
    results.questFiles = std::move(questFiles);
    return true;
}

} // namespace GAME
