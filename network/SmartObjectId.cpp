/*
 * Turns an entity that arrived in a packet with its id into a registered one in the world. The
 * read leaves the entity in m_held, unregistered and owned by the id; FinishReplication then
 * checks id and sender, gives up that ownership and registers, fills and places the entity.
 * Refusals destroy it, and those over a foreign or taken id, or a failed placement, also tell the
 * network controller. The lists own their ids and create them through a virtual CreateId, so that
 * the nullable list gets nullable ids.
 */
#include "network/SmartObjectId.h"

#include "core/Log.h"
#include "core/ObjectManager.h"
#include "engine/EngineAccess.h"
#include "network/NetworkControllerBase.h"
#include "network/NetworkEntityList.h"
#include "network/ObjectInteractionPacket.h"
#include "world/Entity.h"
#include "world/World.h"

namespace GAME {

namespace {

// The top four bits of an id name the host: 0x30000005 >> 28 is host 3, so host numbers from 0 to
// 15 fit.
constexpr int kHostShift = 28;

void TellControllerDropped(uint32_t objectId)
{
    if (NetworkControllerBase* controller = CurrentNetworkController())
        controller->EntityDropped(objectId);
}

} // namespace

void SmartObjectId::HeldDeleter::operator()(Entity* entity) const
{
    // Never registered, so nothing but this id knows it.
    ObjectManager::Get()->DestroyObjectEx(entity, __FILE__, __LINE__);
}

SmartObjectId::SmartObjectId(ObjectInteractionPacket& packet)
{
    packet.RegisterId(this);
}

SmartObjectId::~SmartObjectId() = default;

SmartObjectId::SmartObjectId(SmartObjectId const& other)
    : m_coords(other.m_coords), m_hasMotion(other.m_hasMotion), m_motion(other.m_motion), m_objectId(other.m_objectId),
      m_replicate(other.m_replicate), m_replicationResult(other.m_replicationResult)
{}

SmartObjectId& SmartObjectId::operator=(SmartObjectId const& other)
{
    // Without this test, assigning an id to itself would destroy the entity it holds at the reset
    // below.
    if (this == &other)
        return *this;
    m_coords = other.m_coords;
    m_hasMotion = other.m_hasMotion;
    m_motion = other.m_motion;
    m_held.reset();
    m_objectId = other.m_objectId;
    m_replicate = other.m_replicate;
    m_replicationResult = other.m_replicationResult;
    return *this;
}

Entity* SmartObjectId::GetEntity() const
{
    return ObjectManager::Get()->GetObject<Entity>(m_objectId);
}

void SmartObjectId::Drop()
{
    TellControllerDropped(m_objectId);
    if (!m_replicationResult)
        Log(LOG_ERROR, "SmartObjectId Spawn failed");
    m_held.reset();
}

void SmartObjectId::FinishReplication(int senderHostId)
{
    if (!m_replicate || m_held == nullptr) {
        m_replicationResult = false;
        m_held.reset();
        return;
    }
    if (!m_replicationResult) {
        Log(LOG_ERROR, "SmartObjectId Spawn failed");
        m_held.reset();
        return;
    }
    // A client creates objects under its own host id only: any other id would
    // file the entity under, or take the id of, another host's object. A
    // client hears only its server, which passes on every host's entities.
    int const idHost = static_cast<int>(m_objectId >> kHostShift);
    // On a server, id 0x30000005 arriving from host 2 is refused, because its host part is 3; a
    // client skips the test.
    if (!IsNetworkClient() && idHost != senderHostId) {
        Log(LOG_ERROR, "SmartObjectId Spawn refused, id %u belongs to host %d, not to the sending host %d", m_objectId,
            idHost, senderHostId);
        m_replicationResult = false;
        Drop();
        return;
    }
    ObjectManager* objects = ObjectManager::Get();
    if (Entity* existing = objects->GetObject<Entity>(m_objectId)) {
        Log(LOG_ERROR, "SmartObjectId Spawn failed, actor with ID %d already exists (%s)", static_cast<int>(m_objectId),
            existing->IsInWorld() ? "in world" : "not in world");
        // The held entity's name is logged before Drop, which destroys it.
        Log(LOG_ERROR, "    Entity attempting to be spawned: %s", m_held->GetObjectName());
        Log(LOG_ERROR, "    Existing actor: %s", existing->GetObjectName());
        m_replicationResult = false;
        Drop();
        return;
    }

    // From here the id no longer owns the entity, so the failure path below has to destroy it
    // itself and Drop finds nothing left to delete. A second call would find nothing held and turn
    // the result to false.
    Entity* entity = m_held.release();
    objects->FinishCreateObjectFromFilePartial(entity, m_objectId);
    entity->ApplyReplicationData();
    entity->SetShouldServerSpawn(true);
    World* world = CurrentWorld();
    if (world != nullptr && world->AddEntity(entity, m_coords, true)) {
        if (m_hasMotion) {
            entity->SetMotion(m_motion);
            entity->SetPhysicsSimulation(PHYSICS_SIMULATION_DYNAMIC);
        }
        if (NetworkEntityList* list = CurrentNetworkEntityList()) {
            // Filed under the host in the id, not the sender: a client told of host 3's entity by
            // its server lists it under 3, creating that entry if needed.
            if (list->GetClient(idHost) == nullptr)
                list->CreateNewClient(idHost);
            list->AddEntity(idHost, entity, -1);
        }
        Log(LOG_NORMAL, "*** Created entity %d (%s) in SmartObjectId deserializer.", static_cast<int>(m_objectId),
            entity->GetObjectName());
        return;
    }
    Log(LOG_ERROR, "SmartObjectId: Unable to add spawned object (%s, id: %d) to the world.", entity->GetObjectName(),
        static_cast<int>(entity->GetObjectId()));
    // The world destroys what it refuses only for some entities and some
    // refusals (a placement without a region is refused before that).
    if (!objects->IsObjectOnDeletedList(entity))
        objects->DestroyObjectEx(entity, __FILE__, __LINE__);
    Drop();
}

// ---------------------------------------------------------------- lists

SmartObjectIdList::~SmartObjectIdList() = default;

// The caller owns the returned id until it is handed to AddId; the list deletes only what it has
// been given.
SmartObjectId* SmartObjectIdList::CreateId()
{
    return new SmartObjectId(*m_packet);
}

SmartObjectId* SmartObjectIdListNullable::CreateId()
{
    return new SmartObjectIdNullable(*m_packet);
}

void SmartObjectIdList::AddId(uint32_t objectId)
{
    SmartObjectId* id = CreateId();
    *id = objectId;
    m_ids.emplace_back(id);
}

// Must be non-null and made with new: the list deletes it, and GetIdList reads through each entry.
void SmartObjectIdList::AddId(SmartObjectId* id)
{
    m_ids.emplace_back(id);
}

void SmartObjectIdList::AddIdList(std::vector<uint32_t> const& ids)
{
    for (uint32_t objectId : ids)
        AddId(objectId);
}

std::vector<uint32_t> SmartObjectIdList::GetIdList() const
{
    std::vector<uint32_t> ids;
    ids.reserve(m_ids.size());
    for (auto const& id : m_ids)
        ids.push_back(id->GetObjectId());
    return ids;
}

} // namespace GAME
