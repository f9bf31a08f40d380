#pragma once

#include "core/Vec3.h"
#include "core/WorldCoords.h"

#include <cstdint>
#include <string>

namespace GAME {

class Entity;

// An object id in a packet, with the replicated state of the entity it names
// when it is marked for replication. Reading one stages that state here and
// in the entity (its ReadReplicationData) without changing anything live;
// FinishReplication, called once the packet is accepted, applies it. Main
// thread.
class SmartObjectId
{
public:
    SmartObjectId() = default;
    explicit SmartObjectId(uint32_t objectId, bool replicate = false) : m_objectId(objectId), m_replicate(replicate) {}

    uint32_t GetObjectId() const { return m_objectId; }
    void SetObjectId(uint32_t objectId) { m_objectId = objectId; }
    // Whether the writer sends the entity's state with the id; on a read id,
    // whether the state came.
    bool IsReplicated() const { return m_replicate; }
    void SetReplicate(bool replicate) { m_replicate = replicate; }

    // What the last read staged: whether the entity's state was read whole
    // (into the entity registered under the id), its record name,
    // coordinates and motion.
    bool GetReplicationResult() const { return m_replicationResult; }
    std::string const& GetObjectName() const { return m_objectName; }
    WorldCoords const& GetCoords() const { return m_coords; }
    bool HasMotion() const { return m_hasMotion; }
    Vec3 const& GetMotion() const { return m_motion; }

    // The entity registered under the id, or null.
    Entity* GetEntity() const;
    // Applies the staged state to the entity registered under the id (its
    // replication data and, when one came, its motion), once; nothing when
    // the read did not succeed or the entity has gone since.
    void FinishReplication();

private:
    friend class NetPacketInBuffer;

    uint32_t m_objectId = 0;
    bool m_replicate = false;
    bool m_replicationResult = false;
    std::string m_objectName;
    WorldCoords m_coords;
    bool m_hasMotion = false;
    Vec3 m_motion;
};

} // namespace GAME
