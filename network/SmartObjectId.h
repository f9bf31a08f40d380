#pragma once

#include "core/Vec3.h"
#include "core/WorldCoords.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace GAME {

class Entity;
class ObjectInteractionPacket;

// An object id in a packet, which may carry the entity it names. A sender
// marks it for replication; the entity's record, placement, motion and state
// then travel with the id. Reading one builds the entity from its record
// without registering or placing it: the copy is held here, owned, and
// deleted with the id unless FinishReplication, called once the packet is
// accepted from a known host, registers it and puts it in the world. Main
// thread.
class SmartObjectId
{
public:
    SmartObjectId() = default;
    explicit SmartObjectId(uint32_t objectId, bool replicate = false) : m_objectId(objectId), m_replicate(replicate) {}
    // Registered with the packet, whose FinishObjectProcessing finishes it.
    explicit SmartObjectId(ObjectInteractionPacket& packet);
    virtual ~SmartObjectId();
    // Copies the id and what was read with it, never the held entity.
    SmartObjectId(SmartObjectId const& other);
    SmartObjectId& operator=(SmartObjectId const& other);
    SmartObjectId& operator=(uint32_t objectId)
    {
        m_objectId = objectId;
        return *this;
    }

    virtual bool IsNullAllowed() const { return false; }

    uint32_t GetObjectId() const { return m_objectId; }
    void SetObjectId(uint32_t objectId) { m_objectId = objectId; }
    // Whether the writer sends the entity with the id; on a read id, whether
    // the entity came.
    void MarkForReplication(bool replicate) { m_replicate = replicate; }
    bool ShouldReplicate() const { return m_replicate; }
    void SetReplicationResult(bool result) { m_replicationResult = result; }
    bool GetReplicationResult() const { return m_replicationResult; }

    // What the read brought: placement and motion, and the entity built from
    // the record (null when none came or it has been finished).
    WorldCoords const& GetCoords() const { return m_coords; }
    bool HasMotion() const { return m_hasMotion; }
    Vec3 const& GetMotion() const { return m_motion; }
    Entity* GetHeldEntity() const { return m_held.get(); }

    // The registered entity under the id, or null.
    Entity* GetEntity() const;
    // Turns the held entity into a world entity, once, for a packet from
    // `senderHostId`: an id that is already taken, or on a server one whose
    // host part is not the sending client's, is dropped (the host's
    // controller is told); otherwise the entity is registered, takes its
    // state, enters the world and the entity list of the host in its id (on
    // a client, whatever host the server passes it on from).
    void FinishReplication(int senderHostId);

private:
    friend class NetPacketInBuffer;
    struct HeldDeleter
    {
        void operator()(Entity* entity) const;
    };
    void Drop();

    WorldCoords m_coords;
    bool m_hasMotion = false;
    Vec3 m_motion;
    std::unique_ptr<Entity, HeldDeleter> m_held;
    uint32_t m_objectId = 0;
    bool m_replicate = false;
    bool m_replicationResult = true;
};

// An id that may be 0.
class SmartObjectIdNullable : public SmartObjectId
{
public:
    using SmartObjectId::SmartObjectId;
    using SmartObjectId::operator=;
    bool IsNullAllowed() const override { return true; }
};

// A packet's list of ids; it owns them, each registered with the packet.
// Travels as a u32 count, then the ids.
class SmartObjectIdList
{
public:
    explicit SmartObjectIdList(ObjectInteractionPacket& packet) : m_packet(&packet) {}
    virtual ~SmartObjectIdList();
    SmartObjectIdList(SmartObjectIdList const&) = delete;
    SmartObjectIdList& operator=(SmartObjectIdList const&) = delete;

    // A new id registered with the owning packet, not yet in the list.
    virtual SmartObjectId* CreateId();

    void AddId(uint32_t objectId);
    // Takes the id over as it is (not registered again).
    void AddId(SmartObjectId* id);
    void AddIdList(std::vector<uint32_t> const& ids);
    // Appends, as AddIdList does.
    std::vector<uint32_t> const& operator=(std::vector<uint32_t> const& ids)
    {
        AddIdList(ids);
        return ids;
    }
    std::vector<uint32_t> GetIdList() const;
    unsigned Size() const { return static_cast<unsigned>(m_ids.size()); }
    // Null at or past the size.
    SmartObjectId* operator[](unsigned index) const { return index < m_ids.size() ? m_ids[index].get() : nullptr; }

protected:
    ObjectInteractionPacket* m_packet;

private:
    std::vector<std::unique_ptr<SmartObjectId>> m_ids;
};

class SmartObjectIdListNullable : public SmartObjectIdList
{
public:
    using SmartObjectIdList::SmartObjectIdList;
    using SmartObjectIdList::operator=;
    SmartObjectId* CreateId() override;
};

} // namespace GAME
