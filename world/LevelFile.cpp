// Reading and writing the level file: "LVL", a version byte, the stored box
// from version 15, then {u32 id, u32 length} chunks.

#include "world/Level.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/Log.h"
#include "core/ObjectManager.h"
#include "core/UniqueId.h"
#include "core/UniqueIdMap.h"
#include "effects/Billboard.h"
#include "engine/EngineAccess.h"
#include "environment/Terrain.h"
#include "environment/TerrainRT.h"
#include "environment/Water.h"
#include "navigation/ImpassableData.h"
#include "resources/File.h"
#include "resources/FileSystem.h"
#include "resources/StringTable.h"
#include "world/Entity.h"
#include "world/GridBase.h"
#include "world/InstanceGroup.h"
#include "world/LevelNetwork.h"
#include "world/Region.h"
#include "world/World.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace GAME {

namespace {
constexpr uint8_t kMagic[3] = {0x4C, 0x56, 0x4C};
// Equal to kFirstBoxVersion, so SaveToMemory has to write the box right after this byte; Load
// would otherwise take the first chunk's bytes for it.
constexpr int8_t kWrittenVersion = 15;
constexpr int kOldestVersion = 10;
constexpr int kFirstBoxVersion = 15;
constexpr int kFirstGroundKindVersion = 11;

// Chunks with other ids are stepped over by their length when loading, so they do not stop a file
// from being read.
enum ChunkId : uint32_t
{
    CHUNK_IMPASSABLE = 3,
    CHUNK_ENTITIES = 5,
    CHUNK_GROUND = 6,
    CHUNK_WATER = 9,
    CHUNK_EXTRA_DATA = 20,
    CHUNK_SECTOR_LAYERS = 23,
    CHUNK_NAVIGATION = 28,
};

// Leads the ground chunk from version 11 on. The two terrain codes pick the class that Load
// creates; the two grid codes both go to LoadGrid.
enum GroundKind : uint32_t
{
    GROUND_TERRAIN = 0,
    GROUND_GRID = 1,
    GROUND_RUN_TIME_TERRAIN = 2,
    GROUND_RANDOM_GRID = 3,
};

// Name index, three axes, origin and the unique-id flag.
constexpr size_t kMinRecordSize = 4 + 4 * 12 + 4;
// Shown in the editor on the billboard that takes the place of an entity whose record cannot be
// created.
constexpr char const* kMissingRecordTexture = "system/textures/missingrecord.tex";

void LogTruncated()
{
    Log(LOG_WARNING, "Level file truncated prematurely");
}

// A chunk's content, remembered during the walk and read afterwards.
struct ChunkRange
{
    // Counted from the start of the file's data, not from the chunk header.
    size_t offset = 0;
    size_t length = 0;
    bool seen = false;
};

void WriteVec3(BinaryWriter& writer, Vec3 const& v)
{
    writer.WriteFloat(v.x);
    writer.WriteFloat(v.y);
    writer.WriteFloat(v.z);
}
} // namespace

// Works in two passes. The walk over the chunks loads ground, water and layers but only notes
// where entities and extra data lie; the space is then built from the resulting box, and the
// entities are read into it. A bad header or a terrain that fails to load returns false, whereas
// truncation is logged and what was read up to there is kept.
bool Level::Load(void const* data, int size, bool restoreState, bool ignoreUniqueIds)
{
    // Four bytes are the three magic bytes and the version.
    if (data == nullptr || size < 4)
        return false;
    auto const* bytes = static_cast<uint8_t const*>(data);
    BinaryReader reader(data, static_cast<size_t>(size));
    uint8_t magic[3] = {};
    reader.ReadBytes(magic, sizeof(magic));
    if (!std::equal(magic, magic + 3, kMagic))
        return false;
    // The byte is taken as signed, so 0x80 and above turn negative and fail the oldest-version
    // test.
    int const version = static_cast<int8_t>(reader.ReadByte());
    if (version < kOldestVersion)
        return false;
    // A box that is cut short leaves m_staticBoundingBox as it was.
    if (version >= kFirstBoxVersion) {
        ABBox box;
        if (reader.ReadVec3(box.center) && reader.ReadVec3(box.half))
            m_staticBoundingBox = box;
        else
            LogTruncated();
    }

    ImpassableData impassable;
    ChunkRange entities;
    ChunkRange extraData;
    // Eight bytes make up a chunk's id and length, so a tail of one to seven bytes cannot be a
    // header and ends the walk.
    while (!reader.HasOverrun() && reader.GetRemaining() > 0) {
        if (reader.GetRemaining() < 8) {
            LogTruncated();
            break;
        }
        uint32_t const id = reader.ReadUInt32();
        uint32_t const length = reader.ReadUInt32();
        // Compared with what remains instead of adding length to the position, so a huge length
        // cannot overflow the sum.
        if (length > reader.GetRemaining()) {
            LogTruncated();
            break;
        }
        size_t const start = reader.GetPosition();
        // Every reader of a chunk stays inside it, and the walk goes on after
        // it whatever the reader took.
        BinaryReader chunk(bytes + start, length);
        switch (id) {
        case CHUNK_IMPASSABLE:
            impassable.Load(chunk);
            break;
        case CHUNK_ENTITIES:
            // Reading has to wait: the entities go into the space, whose size comes from the
            // bounding box after the walk, and SaveToMemory writes this chunk ahead of the ground.
            // If the chunk occurs twice, the last one counts.
            entities = ChunkRange{start, length, true};
            break;
        case CHUNK_EXTRA_DATA:
            extraData = ChunkRange{start, length, true};
            break;
        case CHUNK_GROUND: {
            // Version 10 and below carry no form code: the editable form.
            uint32_t const kind = version >= kFirstGroundKindVersion ? chunk.ReadUInt32() : GROUND_TERRAIN;
            if (chunk.HasOverrun())
                break;
            // Starts behind the form code, four bytes in from version 11 and at the chunk's start
            // for version 10, so the ground loaders see only their own data.
            BinaryReader ground(bytes + start + chunk.GetPosition(), chunk.GetRemaining());
            if (kind == GROUND_TERRAIN || kind == GROUND_RUN_TIME_TERRAIN) {
                std::unique_ptr<TerrainBase> terrain;
                if (kind == GROUND_TERRAIN)
                    terrain = std::make_unique<Terrain>(m_region);
                else
                    terrain = std::make_unique<TerrainRT>(m_region);
                // Loaded while still held locally: on failure the new terrain is freed and the
                // level's present ground stays in place.
                if (!terrain->Load(ground, version))
                    return false;
                // Terrain replaces any grid, so the ground queries find one kind of ground only.
                m_grid.reset();
                m_terrain = std::move(terrain);
            } else if (kind == GROUND_GRID || kind == GROUND_RANDOM_GRID) {
                // The grid forms read the rest of the chunk (LevelGrid.cpp).
                LoadGrid(kind, ground);
            }
            // A code above 3 is a form this reader does not know: skipped.
            break;
        }
        case CHUNK_WATER:
            NewWater()->Load(chunk);
            break;
        case CHUNK_SECTOR_LAYERS:
            m_sectorLayers.Load(chunk);
            break;
        case CHUNK_NAVIGATION:
            // Navigation data the level already has takes precedence over the file's, and of
            // several such chunks the first is used.
            if (!m_navigationData)
                SetNavigationData(bytes + start, length);
            break;
        default:
            break;
        }
        reader.SetPosition(start + length);
    }

    ABBox const box = GetBoundingBox();
    // Only for files whose layer chunk did not set the layers up. The size is the box's full width
    // and depth: half extents of 64 and 32 give 128 by 64.
    if (!m_sectorLayers.IsInitialized())
        m_sectorLayers.Initialize(static_cast<int>(2.0f * box.half.x), static_cast<int>(2.0f * box.half.z));
    // The space is made square from the longer side: half extents of 100 and 60 become 100 and 100
    // around the same centre.
    float const square = std::max(box.half.x, box.half.z);
    CreateSpace(Vec2(box.center.x, box.center.z), Vec2(square, square));
    // The region takes the box when its load is done (Region::InternalLoadLevel
    // or the post-load): a level read on the loading thread must not touch
    // the world's regions.

    mem::vector<Entity*> slots;
    // Each record read takes one slot, even when it yields no entity, because the extra data
    // refers to entities by record index. If the second of three is dropped, the slots hold A,
    // null, C, and a block with index 2 still reaches C.
    if (entities.seen) {
        BinaryReader records(bytes + entities.offset, entities.length);
        StringTable names;
        names.Read(records);
        uint32_t const count = records.ReadUInt32();
        // The count comes from the file, so the reservation is capped by what the remaining bytes
        // could hold. At 56 bytes a record, 5600 bytes left reserve at most 100 slots, whatever
        // the count says.
        slots.reserve(std::min<size_t>(count, records.GetRemaining() / kMinRecordSize));
        for (uint32_t i = 0; i < count && !records.HasOverrun(); ++i) {
            if (records.GetRemaining() < kMinRecordSize) {
                LogTruncated();
                break;
            }
            slots.push_back(ReadEntityRecord(records, names, restoreState, ignoreUniqueIds));
        }
    }
    if (extraData.seen) {
        BinaryReader blocks(bytes + extraData.offset, extraData.length);
        while (blocks.GetRemaining() >= 8) {
            uint32_t const index = blocks.ReadUInt32();
            uint32_t const length = blocks.ReadUInt32();
            if (length > blocks.GetRemaining()) {
                LogTruncated();
                break;
            }
            // Blocks for dropped entities or for an index beyond the slots are passed over. Each
            // entity gets a reader limited to its own block, so reading too little or too much
            // does not shift the next one.
            if (index < slots.size() && slots[index] != nullptr) {
                BinaryReader block(blocks.GetData() + blocks.GetPosition(), length);
                slots[index]->Read(block);
            }
            blocks.Skip(length);
        }
    }

    // Applied after the walk, since the impassable chunk may come before or after the ground
    // chunk. Only the editable terrain takes it.
    if (Terrain* terrain = GetEditableTerrain()) {
        terrain->SetImpassableData(impassable);
        if (IsEditorMode())
            terrain->ProcessDirtyRects();
    }
    m_sectorLayers.SetHeightCallbacks(m_terrain.get(), m_grid.get());
    // Set last, because the PickEntity and PickEntities calls rely on it to stay out of a level
    // that is still filling.
    m_loaded = true;
    return true;
}

// Expects the name index to have been read already. A non-zero flag is followed by 16 bytes of id,
// making a whole record 72 bytes instead of 56; otherwise id stays untouched. Failed reads are not
// reported here, so the caller must check HasOverrun before using the results.
bool Level::ReadPlacement(BinaryReader& reader, Coords& frame, UniqueId& id)
{
    reader.ReadVec3(frame.X);
    reader.ReadVec3(frame.Y);
    reader.ReadVec3(frame.Z);
    reader.ReadVec3(frame.origin);
    bool const hasId = reader.ReadUInt32() != 0;
    if (hasId) {
        id.w0 = reader.ReadUInt32();
        id.w1 = reader.ReadUInt32();
        id.w2 = reader.ReadUInt32();
        id.w3 = reader.ReadUInt32();
    }
    return hasId;
}

// Returns null for a record that is cut short, cannot be created or is not wanted in this session.
// The space must exist beforehand. Unlike AddEntity, this inserts and counts the entity without
// calling OnAddToLevel.
Entity* Level::ReadEntityRecord(BinaryReader& reader, StringTable const& names, bool restoreState, bool ignoreUniqueIds)
{
    uint32_t const nameIndex = reader.ReadUInt32();
    Coords frame;
    UniqueId id;
    bool const hasId = ReadPlacement(reader, frame, id);
    if (reader.HasOverrun()) {
        LogTruncated();
        return nullptr;
    }

    char const* const name = nameIndex < static_cast<uint32_t>(names.GetNumStrings())
                                 ? names.GetString(static_cast<int>(nameIndex))
                                 : nullptr;
    ObjectManager* const objects = ObjectManager::Get();
    Entity* entity = name != nullptr ? objects->CreateObjectFromFile<Entity>(name, 0, false) : nullptr;
    bool missingRecord = false;
    if (entity == nullptr) {
        // Outside the editor an entity without a usable record is left out. The editor makes a
        // billboard for it, but only if the name index was valid.
        if (name == nullptr || !IsEditorMode())
            return nullptr;
        auto* billboard = RegistryCast<Billboard>(objects->CreateObject("Billboard"));
        if (billboard == nullptr)
            return nullptr;
        // The billboard carries the missing record's name, so saving it writes that name back and
        // not the billboard's own.
        billboard->SetObjectName(name);
        billboard->SetTexture(kMissingRecordTexture);
        billboard->SetOffsetFromOrigin(Vec3(0.0f, 1.5f, 0.0f));
        if (billboard->IsInWorld())
            billboard->UpdateBoundingBox();
        entity = billboard;
        missingRecord = true;
    }

    // Decides who owns the entity. With restoreState, a server or a single game leaves out
    // entities that save their own state; a client leaves out those the server spawns for it,
    // whatever restoreState says. The editor outside a network session keeps them all.
    bool drop = false;
    if (IsNetworkServer())
        drop = restoreState && entity->ShouldSaveState();
    else if (IsNetworkClient())
        drop = entity->ShouldServerSpawn(GetLocalHostId());
    else
        drop = !IsEditorMode() && restoreState && entity->ShouldSaveState();
    if (drop) {
        objects->DestroyObjectEx(entity, __FILE__, __LINE__);
        return nullptr;
    }

    // With ignoreUniqueIds the stored id has still been read, which keeps the reader in step, but
    // it is neither given to the entity nor registered.
    if (hasId && !ignoreUniqueIds) {
        entity->EnsureUniqueID(false);
        entity->SetUniqueID(id, false);
        UniqueIdMap::Get()->AddEntity(id, entity);
    }
    entity->SetCoords(WorldCoords(m_region, frame));
    // Skipped for the billboard, whose name refers to a record that could not be created.
    if (!missingRecord)
        objects->LoadObjectData(entity);
    // Comes after the object data and the coordinates, so the space files the entity by its final
    // extent.
    entity->UpdateBoundingBox();
    m_space->Insert(entity);
    ++m_entityCount;
    return entity;
}

bool Level::Load(char const* fileName, bool restoreState, bool ignoreUniqueIds)
{
    FileSystem* const fileSystem = CurrentFileSystem();
    File* file = fileSystem != nullptr ? fileSystem->OpenFile(fileName, FILE_MODE_READ) : nullptr;
    if (file == nullptr)
        return false;
    void* const contents = file->Lock();
    uint32_t const length = file->GetLength();
    // The length is capped before the cast, since one of 3000000000 would otherwise turn into a
    // negative int. Contents that could not be locked arrive as null and are refused by the other
    // Load.
    bool const result = Load(contents, static_cast<int>(std::min<uint32_t>(length, std::numeric_limits<int>::max())),
                             restoreState, ignoreUniqueIds);
    if (contents != nullptr)
        file->Unlock();
    fileSystem->CloseFile(file);
    return result;
}

// Saving also changes the live level: the static box is recomputed, and entities outside any
// instance group lose their unique ids. The output is assigned only on success, so a failure
// leaves the caller's bytes alone.
bool Level::SaveToMemory(mem::vector<uint8_t>& bytes, bool runTimeTerrain)
{
    mem::vector<Entity*> all;
    GetEntities(all, ENTITY_LIST_ALL);
    mem::vector<Entity*> saved;
    for (Entity* entity : all) {
        if (entity->IsSavedByEditor())
            saved.push_back(entity);
    }

    // Starts from the level's box and grows it by static entities only. If the box spans -50 to 50
    // in x and a static entity is centred at 48 with half extent 5, the upper edge becomes 53,
    // stored as centre 1.5 and half extent 51.5.
    ABBox const ground = GetBoundingBox();
    Vec3 low = ground.center - ground.half;
    Vec3 high = ground.center + ground.half;
    for (Entity* entity : saved) {
        if (!entity->IsStatic())
            continue;
        ABBox const box = entity->GetRegionBoundingBox(false);
        low = Vec3(std::min(low.x, box.center.x - box.half.x), std::min(low.y, box.center.y - box.half.y),
                   std::min(low.z, box.center.z - box.half.z));
        high = Vec3(std::max(high.x, box.center.x + box.half.x), std::max(high.y, box.center.y + box.half.y),
                    std::max(high.z, box.center.z + box.half.z));
    }
    m_staticBoundingBox = ABBox((low + high) * 0.5f, (high - low) * 0.5f);

    // All names go in before anything is written, because the table precedes the records that
    // refer to it by index.
    StringTable names;
    for (Entity* entity : saved)
        names.Add(entity->GetObjectName());

    BinaryWriter writer(1024);
    writer.WriteBytes(kMagic, sizeof(kMagic));
    writer.WriteByte(static_cast<uint8_t>(kWrittenVersion));
    WriteVec3(writer, m_staticBoundingBox.center);
    WriteVec3(writer, m_staticBoundingBox.half);

    writer.BeginChunk(CHUNK_ENTITIES);
    names.Write(&writer);
    writer.WriteUInt32(static_cast<uint32_t>(saved.size()));
    for (Entity* entity : saved) {
        writer.WriteUInt32(static_cast<uint32_t>(names.IndexOf(std::string(entity->GetObjectName()))));
        // Stored relative to the region; loading combines it with m_region again.
        Coords const frame = entity->GetCoords().GetRegionCoords();
        WriteVec3(writer, frame.X);
        WriteVec3(writer, frame.Y);
        WriteVec3(writer, frame.Z);
        WriteVec3(writer, frame.origin);
        // Only ids that an instance group names are kept: the group finds its
        // member by it after a reload. The others are dropped, so that a level
        // saved again and again does not keep ids nobody asks for.
        InstanceGroupManager const* groups = InstanceGroupManager::Existing();
        if (entity->HasUniqueID() && groups != nullptr && groups->IsGrouped(entity->GetUniqueID())) {
            entity->EnsureUniqueID(true);
            UniqueId const& id = entity->GetUniqueID();
            writer.WriteUInt32(1);
            writer.WriteUInt32x4(id.w0, id.w1, id.w2, id.w3);
            continue;
        }
        // Takes the id from the live entity too, so that it agrees with the zero flag in the file.
        entity->RemoveUniqueID();
        writer.WriteUInt32(0);
    }
    writer.EndChunk();

    writer.BeginChunk(CHUNK_EXTRA_DATA);
    // The index is the entity's position in the entity chunk, so both loops must run over the same
    // list in the same order. Entities that write nothing get no block.
    for (size_t i = 0; i < saved.size(); ++i) {
        BinaryWriter extra(1024);
        saved[i]->Write(extra);
        if (extra.GetLength() == 0)
            continue;
        writer.WriteUInt32(static_cast<uint32_t>(i));
        writer.WriteUInt32(static_cast<uint32_t>(extra.GetLength()));
        writer.WriteBytes(extra.GetBuffer(), extra.GetLength());
    }
    writer.EndChunk();

    // Written always, third: empty for a level with neither an editable
    // terrain nor a grid (a run-time terrain has no save form).
    writer.BeginChunk(CHUNK_GROUND);
    // When neither branch applies the chunk has length zero. Load then overruns on reading the
    // form code and leaves the level's ground as it is.
    if (Terrain const* terrain = GetEditableTerrain()) {
        if (runTimeTerrain) {
            writer.WriteUInt32(GROUND_RUN_TIME_TERRAIN);
            terrain->SaveRunTimeFormat(writer);
        } else {
            writer.WriteUInt32(GROUND_TERRAIN);
            terrain->Save(writer);
        }
    } else if (m_grid) {
        SaveGrid(writer);
    }
    writer.EndChunk();

    if (m_water) {
        writer.BeginChunk(CHUNK_WATER);
        m_water->Save(writer);
        writer.EndChunk();
    }
    if (m_navigationData) {
        writer.BeginChunk(CHUNK_NAVIGATION);
        writer.WriteBytes(m_navigationData.get(), m_navigationDataSize);
        writer.EndChunk();
    }
    writer.BeginChunk(CHUNK_SECTOR_LAYERS);
    m_sectorLayers.Save(writer);
    writer.EndChunk();

    // One check covers all the writes above, which do not test their own results.
    if (writer.HasFailed())
        return false;
    bytes.assign(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
    return true;
}

// The file is opened for writing only after the whole level has been assembled in memory, so a
// failure there leaves an existing file untouched.
bool Level::Save(char const* fileName, bool runTimeTerrain)
{
    // The substitute is for the log messages only; OpenFile receives fileName itself.
    char const* const name = fileName != nullptr ? fileName : "(no name)";
    mem::vector<uint8_t> bytes;
    if (!SaveToMemory(bytes, runTimeTerrain)) {
        Log(LOG_ERROR, "Level::Save(): %s is not written: the level could not be assembled in memory", name);
        return false;
    }
    FileSystem* const fileSystem = CurrentFileSystem();
    File* file = fileSystem != nullptr ? fileSystem->OpenFile(fileName, FILE_MODE_WRITE) : nullptr;
    if (file == nullptr) {
        Log(LOG_ERROR, "Level::Save(): %s cannot be opened for writing: %s", name,
            fileSystem != nullptr ? std::strerror(errno) : "there is no file system");
        return false;
    }
    // A write or commit that fails is logged by the file, with its reason.
    bool const written = file->Write(0, bytes.data(), static_cast<uint32_t>(bytes.size())) && file->Commit();
    // Reached after a failed write as well, in which case Commit was not attempted.
    fileSystem->CloseFile(file);
    return written;
}

} // namespace GAME
