/*
 * Decides, id by id, whether a packet can go to one host and which entities need no data there,
 * and after receipt lets each id finish its replication for the sender.
 */
#include "network/ObjectInteractionPacket.h"

#include "core/ObjectManager.h"
#include "engine/EngineAccess.h"
#include "network/NetworkEntityList.h"
#include "network/SmartObjectId.h"
#include "world/Entity.h"

namespace GAME {

bool ObjectInteractionPacket::CheckObjects(int hostId)
{
    ObjectManager* objects = ObjectManager::Get();
    for (SmartObjectId* id : m_ids) {
        uint32_t const objectId = id->GetObjectId();
        if (id->IsNullAllowed() && objectId == 0)
            continue;
        Entity* entity = objects->GetObject<Entity>(objectId);
        if (entity == nullptr)
            continue;
        // The top 4 bits of the id are compared with the host: 0x30000012 gives 3, so host 3 needs
        // no list check for that client-owned entity.
        if (entity->IsOwnedByClient() && static_cast<int>(objectId >> 28) == hostId)
            continue;
        NetworkEntityList* list = CurrentNetworkEntityList();
        if (list == nullptr || !list->IsEntityExistOnClient(hostId, entity))
            return false;
        id->MarkForReplication(false);
    }
    return true;
}

void ObjectInteractionPacket::FinishObjectProcessing()
{
    int const sender = GetHeader().HostID;
    for (SmartObjectId* id : m_ids)
        id->FinishReplication(sender);
}

} // namespace GAME
