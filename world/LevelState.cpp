// The saved level state: the state-keeping entities of a level written into
// chunk 5 when it unloads and recreated from it when it loads again. The
// block comes back from memory the engine wrote, but it is read as outside
// data all the same: every field within the block.

#include "world/Level.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/Log.h"
#include "core/Name.h"
#include "core/ObjectManager.h"
#include "core/UniqueId.h"
#include "core/UniqueIdMap.h"
#include "world/Entity.h"

#include <algorithm>

namespace GAME {

namespace {
// SaveState writes this one chunk; RestoreState steps over chunks with any other id.
constexpr uint32_t kStateChunkId = 5;
// An id word and a length word, four bytes each; the length leaves the header out.
constexpr size_t kChunkHeaderSize = 8;
} // namespace

// Writes one entry per state-keeping entity: name, object id, three axes and origin, id flag with
// an optional unique id, then the entity's own state. RestoreStateEntry reads them in this order,
// so both must change together. A level without a space still writes an empty chunk, which
// restores as no entities.
bool Level::SaveState(BinaryWriter* writer)
{
    if (writer == nullptr)
        return false;
    writer->BeginChunk(kStateChunkId);
    if (m_space) {
        mem::vector<Entity*> entities;
        m_space->GetAll(entities);
        for (Entity* entity : entities) {
            if (!entity->ShouldSaveState())
                continue;
            writer->WriteString(entity->GetObjectName());
            writer->WriteUInt32(entity->GetObjectId());
            Coords const frame = entity->GetCoords().GetRegionCoords();
            writer->WriteVec3(frame.X);
            writer->WriteVec3(frame.Y);
            writer->WriteVec3(frame.Z);
            writer->WriteVec3(frame.origin);
            // An id that belongs to the entity's parents is not stored as its own; the zero flag
            // says that no id words follow.
            if (!entity->HasUniqueID() || entity->HasParentsUniqueID()) {
                writer->WriteUInt32(0);
            } else {
                entity->EnsureUniqueID(true);
                UniqueId const& id = entity->GetUniqueID();
                writer->WriteUInt32(1);
                writer->WriteUInt32(id.w0);
                writer->WriteUInt32(id.w1);
                writer->WriteUInt32(id.w2);
                writer->WriteUInt32(id.w3);
            }
            // No length precedes this part, so an entity must read back exactly what it wrote, or
            // the next entry starts at the wrong byte.
            entity->SaveState(*writer);
        }
    }
    writer->EndChunk();
    return !writer->HasFailed();
}

// Missing data counts as success only when the size is zero too.
bool Level::RestoreState(void const* data, unsigned int size)
{
    if (data == nullptr)
        return size == 0;
    auto const* bytes = static_cast<uint8_t const*>(data);
    size_t position = 0;
    // The position never passes the size, so the subtraction cannot wrap. With 20 bytes and a
    // chunk length of 12, it goes from 0 to 8 to 20 and the loop ends.
    while (size - position >= kChunkHeaderSize) {
        BinaryReader header(bytes + position, kChunkHeaderSize);
        uint32_t const id = header.ReadUInt32();
        uint32_t const length = header.ReadUInt32();
        position += kChunkHeaderSize;
        // Comparing with what is left, rather than adding the length to the position, keeps a huge
        // length from overflowing the sum.
        if (length > size - position) {
            Log(LOG_ERROR, "Level state: chunk %u claims %u bytes, %u are left", id, length,
                static_cast<unsigned>(size - position));
            return false;
        }
        if (id == kStateChunkId) {
            // This reader covers the chunk alone, so an entry cannot run on into the next chunk.
            BinaryReader chunk(bytes + position, length);
            while (chunk.GetRemaining() > 0) {
                if (!RestoreStateEntry(chunk))
                    return false;
            }
        }
        position += length;
    }
    // One to seven bytes are too few for a header and make the block invalid.
    if (position != size) {
        Log(LOG_ERROR, "Level state: %u bytes after the last chunk", static_cast<unsigned>(size - position));
        return false;
    }
    return true;
}

// Creates one entity from its entry. On false the walk in RestoreState ends, but entities already
// restored stay in the level.
bool Level::RestoreStateEntry(BinaryReader& reader)
{
    std::string name;
    // A refused name reads empty; the walk goes on after its length word.
    reader.ReadString(name);
    uint32_t const objectId = reader.ReadUInt32();
    Coords frame;
    UniqueId id;
    bool const hasId = ReadPlacement(reader, frame, id);
    // Checked before anything is created, so a truncated head leaves no half-made entity behind.
    if (reader.HasOverrun()) {
        Log(LOG_ERROR, "Level state: an entry is cut short");
        return false;
    }

    ObjectManager* const objects = ObjectManager::Get();
    // Two live objects under one id would make the lookups by id find the
    // wrong one: a taken id gives way to a fresh one.
    uint32_t createdId = objectId;
    // Zero asks for a fresh id, so it is not looked up.
    if (createdId != 0 && objects->GetObject(createdId) != nullptr) {
        Log(LOG_WARNING, "Level state: object id %u of '%s' is taken; the entity gets a new one", createdId,
            name.c_str());
        createdId = 0;
    }
    Entity* const entity = objects->CreateObjectFromFile<Entity>(name, createdId, false);
    if (entity == nullptr) {
        Log(LOG_ERROR, "Failed to create entity '%s' while restoring level state", name.c_str());
        return false;
    }
    entity->SetRestored(true);
    if (hasId) {
        entity->EnsureUniqueID(false);
        entity->SetUniqueID(id, false);
        // A live entity registered under the id keeps it.
        UniqueIdMap::Get()->AddEntity(id, entity);
    }

    // On both paths the state is applied in two steps around LoadObjectData: the prepare step
    // before the object's data is loaded, the full step after it.
    if (entity->UseExistingObjectForRestore()) {
        entity->RestoreState(reader, RESTORATION_PREPARE);
        objects->LoadObjectData(entity);
        entity->RestoreState(reader, RESTORATION_FULL);
        Object* const existing = objects->GetObjectByNameHash(HashString(name));
        // When the name belongs to another live entity, the one created here is destroyed once it
        // has read its state, and the existing one takes the saved place.
        auto* const other = existing != entity ? RegistryCast<Entity>(existing) : nullptr;
        if (other != nullptr) {
            objects->DestroyObjectEx(entity, __FILE__, __LINE__);
            other->SetCoords(WorldCoords(m_region, frame));
            other->UpdatePunctuation();
            other->UpdateBoundingBox();
        }
    } else {
        // Placed and given its bounds before the space takes it in; the bounds are worked out
        // again after the full step, which may have changed them.
        entity->SetCoords(WorldCoords(m_region, frame));
        entity->RestoreState(reader, RESTORATION_PREPARE);
        objects->LoadObjectData(entity);
        entity->UpdateBoundingBox();
        if (m_space)
            m_space->Insert(entity);
        ++m_entityCount;
        entity->RestoreState(reader, RESTORATION_FULL);
        entity->UpdateBoundingBox();
    }
    // The entity's own reads are checked only afterwards, so on this failure it has already been
    // created.
    if (reader.HasOverrun()) {
        Log(LOG_ERROR, "Level state: the state of '%s' is cut short", name.c_str());
        return false;
    }
    return true;
}

} // namespace GAME
