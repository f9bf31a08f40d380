#include "world/World.h"

#include "core/ABBox.h"
#include "core/BinaryReader.h"
#include "core/IntVec3.h"
#include "core/Log.h"
#include "core/PathUtils.h"
#include "engine/Engine.h"
#include "engine/EngineAccess.h"
#include "platform/FileIO.h"
#include "resources/ChunkedBinaryWriter.h"
#include "resources/File.h"
#include "resources/FileSystem.h"
#include "scene/GraphicsNoiseGen.h"
#include "world/FogOfWar.h"
#include "world/InstanceGroup.h"
#include "world/Portal.h"
#include "world/Region.h"
#include "world/SectorDataManager.h"
#include "world/WorldFile.h"
#include "world/WorldGrid.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace GAME {

namespace {

std::string const& EmptyText()
{
    static std::string const empty;
    return empty;
}

// The sector data file beside a world file: its name up to the last '.' of
// the file's own name (not of a folder's, nor a leading one) and ".sd".
std::string SectorDataFileName(std::string const& fileName)
{
    size_t const slash = fileName.find_last_of("/\\");
    size_t const name = slash == std::string::npos ? 0 : slash + 1;
    size_t const dot = fileName.rfind('.');
    bool const extension = dot != std::string::npos && dot > name;
    return (extension ? fileName.substr(0, dot) : fileName) + ".sd";
}

// A world named as its own sector data would be ("castle.sd"): one file
// cannot be both, and a save would put the world over its sector data.
bool IsOwnSectorDataName(std::string const& fileName)
{
    std::string world = fileName;
    std::string sectors = SectorDataFileName(fileName);
    NormalizeFileName(world);
    NormalizeFileName(sectors);
    return world == sectors;
}

// A world whose file is its own sector data, by its name or, in `source`,
// by where the name leads (a link "castle.wrl" to "castle.sd"), refused in
// one line that `call` begins and `refusal` ends.
bool IsRefusedAsOwnSectorData(std::string const& fileName, FileSystem* fileSystem, FileSource* source, char const* call,
                              char const* refusal)
{
    std::string const sectors = SectorDataFileName(fileName);
    if (!IsOwnSectorDataName(fileName) &&
        (fileSystem == nullptr || !fileSystem->LeadToOneFile(source, fileName.c_str(), sectors.c_str())))
        return false;
    Log(LOG_ERROR, "%s: %s %s: its sector data would be that same file (%s)", call, fileName.c_str(), refusal,
        sectors.c_str());
    return true;
}

} // namespace

World::World()
    : m_lastFOWPosition(std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::infinity()),
      m_fowManager(std::make_unique<FOWManager>())
{}

World::~World()
{
    Unload();
}

bool World::Load(std::string const& fileName, bool buildConnectivity, bool requireCurrentMapVersion)
{
    std::string const previousName = m_fileName;
    m_fileName = fileName;
    bool const loaded = LoadFile(buildConnectivity, requireCurrentMapVersion);
    // A refused file leaves the world as it was, its name included: a save
    // goes where the world came from.
    if (!loaded)
        m_fileName = previousName;
    return loaded;
}

bool World::LoadFile(bool buildConnectivity, bool requireCurrentMapVersion)
{
    FileSystem* fileSystem = CurrentFileSystem();
    if (fileSystem == nullptr)
        return false;
    if (IsRefusedAsOwnSectorData(m_fileName, fileSystem, nullptr, "World::Load()", "is not loaded"))
        return false;
    // A save interrupted part-way is finished or undone before either of its
    // files is read, and the pair is held until both are read, so that they
    // come from one save whatever another process saves meanwhile: both are
    // recovered, held and read in one source.
    FileSource* source = nullptr;
    PairPatience const patience; // every wait of this load for the pair, one patience
    ReplacementPairLock pair;
    // The source that cannot give the pair says why, naming both files.
    if (!fileSystem->RecoverFilePairToRead(SectorDataFileName(m_fileName).c_str(), m_fileName.c_str(), pair, source))
        return false;
    if (IsRefusedAsOwnSectorData(m_fileName, fileSystem, source, "World::Load()", "is not loaded"))
        return false;
    File* file = fileSystem->OpenFileFrom(source, m_fileName.c_str(), FILE_MODE_READ);
    if (file == nullptr) {
        Log(LOG_ERROR, "World::Load(): %s is not loaded: it cannot be opened: %s", m_fileName.c_str(),
            DescribeOpenError(errno));
        return false;
    }

    uint8_t header[4] = {};
    bool const hasHeader = [&] {
        void const* bytes = file->Lock(0, 4);
        if (bytes == nullptr)
            return false;
        std::memcpy(header, bytes, sizeof(header));
        file->Unlock();
        return true;
    }();

    if (hasHeader && IsValidMapFile(header, requireCurrentMapVersion)) {
        pair.Release();
        return LoadMapFile(*fileSystem, file, buildConnectivity);
    }
    if (hasHeader && IsValidWorldFile(header))
        return LoadWorldFile(*fileSystem, file, pair);
    fileSystem->CloseFile(file);
    if (!hasHeader)
        Log(LOG_ERROR, "World::Load(): %s is not loaded: its first 4 bytes cannot be read", m_fileName.c_str());
    else if (header[0] == 'M' && header[1] == 'A' && header[2] == 'P')
        Log(LOG_ERROR, "World::Load(): %s is not loaded: its map version (%d) is not one this load takes",
            m_fileName.c_str(), static_cast<int8_t>(header[3]));
    else
        Log(LOG_ERROR,
            "World::Load(): %s is not loaded: it is neither a world nor a map (it begins with %02x %02x "
            "%02x %02x)",
            m_fileName.c_str(), header[0], header[1], header[2], header[3]);
    return false;
}

bool World::LoadMapFile(FileSystem& fileSystem, File* file, bool buildConnectivity)
{
    // A queued level load reads its range from the map file it was queued
    // against; it must be done before that file is replaced.
    for (auto const& region : m_regions)
        region->WaitForLoadingToFinish();
    File* previousFile = m_mapFile;
    FileSystem* const previousFileSystem = m_mapFileSystem;
    SetMapFile(file, &fileSystem);
    if (!LoadMap()) {
        // The regions kept read their levels from the map file they came
        // with.
        SetMapFile(previousFile, previousFileSystem);
        fileSystem.CloseFile(file);
        return false;
    }
    if (previousFile != nullptr)
        previousFileSystem->CloseFile(previousFile);
    if (buildConnectivity) {
        BuildConnectivity();
        CreateWorldGrid();
    }
    return true;
}

bool World::LoadWorldFile(FileSystem& fileSystem, File* file, ReplacementPairLock& pair)
{
    FileSource* const source = file->GetSource();
    uint32_t const length = file->GetLength();
    void const* bytes = file->Lock(0, length);
    WorldFile worldFile;
    bool read = false;
    if (bytes != nullptr) {
        BinaryReader reader(bytes, length);
        read = worldFile.Read(reader);
        file->Unlock();
    }
    fileSystem.CloseFile(file);
    if (!read) {
        Log(LOG_ERROR, "World file %s cannot be read", m_fileName.c_str());
        return false;
    }

    // Only a world file that reads replaces the sector data: a refused one
    // leaves the world as it was. The sector data come from the world file's
    // own source, or there are none; sector data there that cannot be read
    // refuse the world, which would otherwise go on, and be saved, without
    // them. The pair is let go before anything the load sets off could save
    // it again.
    if (SectorDataManager* sectorData = CurrentSectorDataManager()) {
        std::string const sectors = SectorDataFileName(m_fileName);
        int unusable = 0;
        if (!sectorData->Load(sectors, source, &unusable) && unusable != 0) {
            Log(LOG_ERROR, "World::Load(): %s is not loaded: its sector data %s are there but cannot be read: %s",
                m_fileName.c_str(), sectors.c_str(), DescribeOpenError(unusable));
            return false;
        }
    }
    pair.Release();
    for (auto const& region : m_regions)
        region->WaitForLoadingToFinish();
    CloseMapFile();
    DeleteAllRegions();
    m_questFiles.assign(worldFile.GetNumQuestFiles(), std::string());
    for (int i = 0; i < worldFile.GetNumQuestFiles(); ++i)
        m_questFiles[static_cast<size_t>(i)] = worldFile.GetQuestFile(i);
    m_regions.reserve(static_cast<size_t>(worldFile.GetNumRegions()));
    for (int i = 0; i < worldFile.GetNumRegions(); ++i)
        AppendRegion(worldFile.GetRegion(i), 0u, 0u);
    if (worldFile.GetIconDataSize() > 0 && !m_regions.empty()) {
        BinaryReader icons(worldFile.GetIconData(), worldFile.GetIconDataSize());
        for (auto const& region : m_regions)
            if (!region->LoadRegionIcon(icons))
                break;
    }
    if (worldFile.GetInstanceDataSize() > 0) {
        BinaryReader groups(worldFile.GetInstanceData(), worldFile.GetInstanceDataSize());
        if (!InstanceGroupManager::Get()->Load(groups, false))
            Log(LOG_WARNING, "World file %s: its instance groups are damaged and are not loaded", m_fileName.c_str());
    }
    SendWorldLoadedEvent();
    return true;
}

void World::AppendRegion(WorldFile::Region const& record, uint32_t levelOffset, uint32_t levelLength)
{
    int const index = GetNumRegions();
    m_regions.push_back(std::make_unique<Region>(this, index, record.name, record.bounds, record.offset, record.id,
                                                 levelOffset, levelLength));
    Region& region = *m_regions.back();
    region.SetZoneRecord(record.zoneRecord);
    region.SetShrineRecord(record.shrineRecord);
    region.SetSkyboxRecord(record.skyboxRecord);
}

bool World::Save()
{
    if (IsRefusedAsOwnSectorData(m_fileName, nullptr, nullptr, "World::Save()", "is not written"))
        return false;
    // The whole file is made before anything is written: a world that cannot
    // be made leaves the saved one as it was.
    ChunkedBinaryWriter writer;
    uint8_t const header[4] = {'W', 'R', 'L', WorldFile::kVersion};
    writer.WriteBytes(header, sizeof(header));
    writer.BeginChunk(WorldFile::CHUNK_QUEST_FILES);
    writer.WriteUInt32(static_cast<uint32_t>(m_questFiles.size()));
    for (std::string const& questFile : m_questFiles)
        writer.WriteString(questFile);
    writer.EndChunk();
    writer.BeginChunk(WorldFile::CHUNK_REGIONS);
    writer.WriteUInt32(static_cast<uint32_t>(m_regions.size()));
    for (auto const& region : m_regions) {
        if (!region->Save(writer)) {
            Log(LOG_ERROR, "World::Save(): %s is not written: a region's bounds are beyond what it holds",
                m_fileName.c_str());
            return false;
        }
    }
    writer.EndChunk();
    writer.BeginChunk(WorldFile::CHUNK_REGION_ICONS);
    for (auto const& region : m_regions)
        region->SaveRegionIcon(writer);
    writer.EndChunk();
    writer.BeginChunk(WorldFile::CHUNK_INSTANCE_GROUPS);
    InstanceGroupManager::Get()->Save(writer);
    writer.EndChunk();

    if (writer.HasFailed()) {
        Log(LOG_ERROR, "World::Save(): %s is not written: it could not be assembled in memory", m_fileName.c_str());
        return false;
    }
    FileSystem* fileSystem = CurrentFileSystem();
    std::string const sectorFileName = SectorDataFileName(m_fileName);
    File* file = fileSystem != nullptr ? fileSystem->OpenFile(m_fileName.c_str(), FILE_MODE_WRITE) : nullptr;
    if (file == nullptr) {
        Log(LOG_ERROR, "World::Save(): %s cannot be opened for writing: %s", m_fileName.c_str(),
            fileSystem != nullptr ? std::strerror(errno) : "there is no file system");
        return false;
    }
    // A pair left half in place by an interrupted save is settled first, in
    // the source this save writes both files to: a new pair made ready over
    // it could otherwise be undone to a mix. The file system logs why it
    // cannot be.
    PairPatience const patience; // the recovery's waits and the commit's, one patience
    // Where the names lead is known once the recovery has followed them, a
    // link another account made said once, by it.
    if (!fileSystem->RecoverFilePair(file->GetSource(), sectorFileName.c_str(), m_fileName.c_str()) ||
        IsRefusedAsOwnSectorData(m_fileName, fileSystem, file->GetSource(), "World::Save()", "is not written")) {
        file->Abandon();
        fileSystem->CloseFile(file);
        return false;
    }

    bool written = true;
    uint32_t offset = 0;
    for (size_t i = 0; written && i < writer.GetNumBlocks(); ++i) {
        uint32_t const count = static_cast<uint32_t>(writer.GetBlockLength(i));
        written = count == 0 || file->Write(offset, writer.GetBlock(i), count);
        offset += count;
    }
    if (!written) {
        int const reason = errno;
        file->Abandon();
        fileSystem->CloseFile(file);
        Log(LOG_ERROR, "World::Save(): %s could not be written whole: %s", m_fileName.c_str(), std::strerror(reason));
        return false;
    }
    // The world file and its sector data replace their previous versions as
    // a pair: whatever moment a save is killed at, the next load finds both
    // files of one save. Each failure below is logged where it is met; the
    // world file is then dropped, never put in place without its sector
    // data.
    SectorDataManager* sectorData = CurrentSectorDataManager();
    bool const sectorsSaved = sectorData != nullptr && sectorData->Save(sectorFileName, file);
    if (sectorData != nullptr && !sectorsSaved)
        file->Abandon();
    else if (sectorData == nullptr)
        file->Commit();
    fileSystem->CloseFile(file);
    return sectorsSaved;
}

bool World::IsValidMapFile(uint8_t const (&header)[4], bool requireCurrentVersion)
{
    if (header[0] != 'M' || header[1] != 'A' || header[2] != 'P')
        return false;
    int const version = static_cast<int8_t>(header[3]);
    return version >= (requireCurrentVersion ? 6 : GetBX1MapFileVersionNumber());
}

bool World::IsValidWorldFile(uint8_t const (&header)[4])
{
    return header[0] == 'W' && header[1] == 'R' && header[2] == 'L';
}

void World::Unload()
{
    for (auto const& region : m_regions)
        region->WaitForLoadingToFinish();
    m_questFiles.clear();
    m_spawnPoints.clear();
    DestroyAllEntities();
    DeleteAllRegions();
    m_regionsLoaded = false;
    if (SectorDataManager* sectorData = CurrentSectorDataManager())
        sectorData->Unload();
    CloseMapFile();
}

void World::DeleteAllRegions()
{
    for (auto const& region : m_regions)
        region->WaitForLoadingToFinish();
    m_spawnPoints.clear();
    m_loadedRegions.clear();
    m_worldGrid.reset();
    m_regions.clear();
    {
        CriticalSectionLock hold(m_postLoadLock);
        m_postLoadList.clear();
    }
    // A stale identifier would otherwise find whichever region takes its
    // index next.
    m_regionIds.clear();
}

void World::CloseMapFile()
{
    CriticalSectionLock hold(m_mapFileLock);
    if (m_mapFile != nullptr)
        m_mapFileSystem->CloseFile(m_mapFile);
    m_mapFile = nullptr;
    m_mapFileSystem = nullptr;
}

void World::SetMapFile(File* file, FileSystem* fileSystem)
{
    CriticalSectionLock hold(m_mapFileLock);
    m_mapFile = file;
    m_mapFileSystem = fileSystem;
}

bool World::InstallMapChunkCallback(MapChunkCallback* callback)
{
    return gEngine != nullptr && gEngine->InstallMapChunkCallback(callback);
}

void World::SetNumQuestFiles(int count)
{
    m_questFiles.resize(static_cast<size_t>(std::max(count, 0)));
}

void World::SetQuestFile(int index, std::string const& name)
{
    if (index >= 0 && index < GetNumQuestFiles())
        m_questFiles[static_cast<size_t>(index)] = name;
}

std::string const& World::GetQuestFile(int index) const
{
    if (index < 0 || index >= GetNumQuestFiles())
        return EmptyText();
    return m_questFiles[static_cast<size_t>(index)];
}

void World::SetPlayerSpawnPoint(WorldCoords const& coords)
{
    if (coords.GetRegion() == nullptr)
        return;
    m_spawnPoints.assign(1, coords);
}

WorldCoords World::GetPlayerSpawnPoint(int n) const
{
    int const count = GetNumPlayerSpawnPoints();
    if (count == 0)
        return WorldCoords();
    return m_spawnPoints[static_cast<size_t>((n % count + count) % count)];
}

int World::AddRegion(std::string const& name, IntVec3 const& offset, ABBox const& bounds, RegionId const& id)
{
    int const index = GetNumRegions();
    m_regions.push_back(std::make_unique<Region>(this, index, name, bounds, offset, id, 0u, 0u));
    // A grid lists every region: a region added later widens it and joins.
    if (m_worldGrid) {
        Vec3 const shift = ToVec3(offset);
        m_worldBounds = m_worldBounds.Merge(ABBox(bounds.center + shift, bounds.half));
        CreateWorldGrid();
    }
    return index;
}

void World::RemoveRegion(int index)
{
    Region* region = GetRegion(index);
    if (region == nullptr)
        return;
    region->WaitForLoadingToFinish();
    SetRegionLoaded(region, false);
    // Portals elsewhere keep the region they lead into; it must not outlive
    // the region.
    for (auto const& other : m_regions) {
        other->RemoveNeighbor(region);
        for (int i = 0; i < other->GetNumPortals(); ++i)
            other->GetPortal(i)->ForgetConnectedRegion(region);
    }
    auto const registered = m_regionIds.find(region->GetRegionId());
    if (registered != m_regionIds.end() && registered->second == index)
        m_regionIds.erase(registered);
    m_regions.erase(m_regions.begin() + index);
    // The regions after it move down one place: their identifiers follow, so
    // that a lookup never finds a stale or missing index.
    for (int i = index; i < GetNumRegions(); ++i) {
        Region& moved = *m_regions[static_cast<size_t>(i)];
        moved.SetWorldIndex(i);
        RegisterRegionId(moved.GetRegionId(), i);
    }
    int const count = GetNumRegions();
    std::erase_if(m_regionIds, [count](auto const& entry) { return entry.second >= count; });
    // The grid must not keep the deleted region.
    if (m_worldGrid)
        CreateWorldGrid();
}

Region* World::GetRegion(int index) const
{
    if (index < 0 || index >= GetNumRegions())
        return nullptr;
    return m_regions[static_cast<size_t>(index)].get();
}

int World::GetRegionIndex(Region const* region) const
{
    for (size_t i = 0; i < m_regions.size(); ++i)
        if (m_regions[i].get() == region)
            return static_cast<int>(i);
    return -1;
}

int World::GetRegionIndex(RegionId const& id) const
{
    auto const found = m_regionIds.find(id);
    return found != m_regionIds.end() ? found->second : -1;
}

Region* World::GetRegionById(RegionId const& id) const
{
    return GetRegion(GetRegionIndex(id));
}

std::string const& World::GetRegionName(int index) const
{
    Region const* region = GetRegion(index);
    return region != nullptr ? region->GetName() : EmptyText();
}

void World::SetRegionName(int index, std::string const& name)
{
    if (Region* region = GetRegion(index))
        region->SetName(name);
}

void World::RegisterRegionId(RegionId const& id, int index)
{
    std::erase_if(m_regionIds, [index](auto const& entry) { return entry.second == index; });
    m_regionIds[id] = index;
}

int World::GetNumLevelsLoading() const
{
    return static_cast<int>(std::count_if(m_regions.begin(), m_regions.end(),
                                          [](auto const& region) { return region->IsLoadingMarked(); }));
}

int World::GetNumLevelsLoaded() const
{
    return static_cast<int>(
        std::count_if(m_regions.begin(), m_regions.end(), [](auto const& region) { return region->IsLevelLoaded(); }));
}

void World::SetRegionLoaded(Region* region, bool loaded)
{
    if (region == nullptr)
        return;
    auto const found = std::find(m_loadedRegions.begin(), m_loadedRegions.end(), region);
    if (loaded && found == m_loadedRegions.end())
        m_loadedRegions.push_back(region);
    else if (!loaded && found != m_loadedRegions.end())
        m_loadedRegions.erase(found);
}

void World::BuildConnectivity()
{
    mem::vector<Region*> regions;
    regions.reserve(m_regions.size());
    for (auto const& region : m_regions)
        regions.push_back(region.get());
    for (Region* region : regions)
        region->BuildRegionConnectivity(regions);
    m_connectivityBuilt = true;
}

File* World::LockMapFile()
{
    m_mapFileLock.Enter();
    // Held already by this thread (the lock is re-entrant), or nothing to
    // hold: this entry is left again, so that the holder's one unlock frees
    // the lock for other threads.
    if (m_mapFileLocked || m_mapFile == nullptr) {
        m_mapFileLock.Exit();
        return nullptr;
    }
    m_mapFileLocked = true;
    return m_mapFile;
}

void World::UnlockMapFile()
{
    m_mapFileLocked = false;
    m_mapFileLock.Exit();
}

void World::PreDeviceReset()
{
    // The generator is made by the first frame that draws; until then it
    // holds nothing on the device.
    if (GraphicsNoiseGen::HasInstantiated())
        GraphicsNoiseGen::Get()->PreDeviceReset();
    for (auto const& region : m_regions)
        region->PreDeviceReset();
}

void World::PostDeviceReset()
{
    if (GraphicsNoiseGen::HasInstantiated())
        GraphicsNoiseGen::Get()->PostDeviceReset();
    for (auto const& region : m_regions)
        region->PostDeviceReset();
}

void World::ReleaseMinimapImages()
{
    for (auto const& region : m_regions)
        region->ReleaseMinimapImage();
}

void World::LogRegionStates() const
{
    Log(LOG_NORMAL, "--- Region States");
    unsigned loaded = 0;
    for (size_t i = 0; i < m_regions.size(); ++i) {
        Region const& region = *m_regions[i];
        if (!region.IsLevelLoaded())
            continue;
        ++loaded;
        Log(LOG_NORMAL, "%u: %s (%u)", static_cast<unsigned>(i), region.GetName().c_str(),
            region.GetFramesNotUpdated());
    }
    Log(LOG_NORMAL, "%u/%u Regions Loaded", loaded, static_cast<unsigned>(m_regions.size()));
}

Region* FindEngineRegion(RegionId const& id)
{
    World const* world = CurrentWorld();
    return world != nullptr && !id.IsInvalid() ? world->GetRegionById(id) : nullptr;
}

} // namespace GAME
