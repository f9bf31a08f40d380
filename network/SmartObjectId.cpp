#include "network/SmartObjectId.h"

#include "core/ObjectManager.h"
#include "world/Entity.h"

namespace GAME {

Entity* SmartObjectId::GetEntity() const
{
    return ObjectManager::Get()->GetObject<Entity>(m_objectId);
}

void SmartObjectId::FinishReplication()
{
    if (!m_replicationResult)
        return;
    m_replicationResult = false;
    // Looked up again: the entity may have been destroyed since the read.
    Entity* entity = GetEntity();
    if (entity == nullptr)
        return;
    entity->ApplyReplicationData();
    if (m_hasMotion)
        entity->SetMotion(m_motion);
}

} // namespace GAME
