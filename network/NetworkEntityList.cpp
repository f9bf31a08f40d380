#include "network/NetworkEntityList.h"

#include "core/Log.h"
#include "world/Entity.h"

#include <algorithm>

namespace GAME {

NetworkEntityList::~NetworkEntityList()
{
    RemoveAllClients();
}

void NetworkEntityList::Update(int) {}

void NetworkEntityList::CreateNewClient(int hostId)
{
    CreateNewClient(hostId, WorldFrustum());
}

void NetworkEntityList::CreateNewClient(int hostId, WorldFrustum const& frustum)
{
    if (GetClient(hostId) != nullptr)
        return;
    auto entry = std::make_unique<FrustumEntry>();
    entry->hostId = hostId;
    entry->frustum = frustum;
    m_clients.push_back(std::move(entry));
}

void NetworkEntityList::ActivateClient(int hostId)
{
    if (FrustumEntry* entry = GetClient(hostId))
        entry->active = true;
}

bool NetworkEntityList::IsClientActive(int hostId)
{
    FrustumEntry const* entry = GetClient(hostId);
    return entry != nullptr && entry->active;
}

NetworkEntityList::FrustumEntry* NetworkEntityList::GetClient(int hostId)
{
    for (auto const& entry : m_clients) {
        if (entry->hostId == hostId)
            return entry.get();
    }
    return nullptr;
}

void NetworkEntityList::RemoveClient(int hostId)
{
    m_clients.erase(std::remove_if(m_clients.begin(), m_clients.end(),
                                   [hostId](auto const& entry) { return entry->hostId == hostId; }),
                    m_clients.end());
}

void NetworkEntityList::RemoveAllClients()
{
    m_clients.clear();
}

void NetworkEntityList::AddEntity(int hostId, Entity* entity, int countdownMs)
{
    FrustumEntry* entry = GetClient(hostId);
    if (entry == nullptr) {
        Log(LOG_ERROR, "NetworkEntityList::AddEntity - entity (%s) added to unknown host (%d).",
            entity->GetObjectName(), hostId);
        return;
    }
    if (!entry->entities.emplace(entity, countdownMs).second)
        Log(LOG_ERROR, "NetworkEntityList::AddEntity - attempt to add duplicate entity (%s) to host %d",
            entity->GetObjectName(), hostId);
}

void NetworkEntityList::AddEntityToAllClients(Entity*) {}

void NetworkEntityList::RemoveEntity(int hostId, Entity* entity)
{
    FrustumEntry* entry = GetClient(hostId);
    if (entry == nullptr) {
        Log(LOG_ERROR, "NetworkEntityList::RemoveEntity - entity (%s) removed from unknown host (%d).",
            entity->GetObjectName(), hostId);
        return;
    }
    if (entry->entities.erase(entity) == 0)
        Log(LOG_ERROR, "NetworkEntityList::RemoveEntity - attempt to remove nonexistent entity (%s) from host %d",
            entity->GetObjectName(), hostId);
}

void NetworkEntityList::RemoveEntityFromAllClients(Entity* entity)
{
    for (auto const& entry : m_clients)
        entry->entities.erase(entity);
}

void NetworkEntityList::HandleCreatedEntity(Entity*) {}

bool NetworkEntityList::IsEntityExistOnClient(int hostId, Entity* entity)
{
    FrustumEntry const* entry = GetClient(hostId);
    return entry != nullptr && entry->entities.count(entity) != 0;
}

bool NetworkEntityList::DoesEntityExistOnAnyClient(Entity* entity)
{
    return std::any_of(m_clients.begin(), m_clients.end(),
                       [entity](auto const& entry) { return entry->entities.count(entity) != 0; });
}

void NetworkEntityList::RemoveTimeout(int hostId, Entity* entity)
{
    FrustumEntry* entry = GetClient(hostId);
    if (entry == nullptr)
        return;
    auto found = entry->entities.find(entity);
    if (found == entry->entities.end())
        return;
    found->second = -1;
    Log(LOG_NORMAL, "NetworkEntityList: Client %d acked entity 0x%08X '%s' (%u)", hostId,
        static_cast<unsigned>(reinterpret_cast<uintptr_t>(entity)), entity->GetObjectName(), entity->GetObjectId());
}

void NetworkEntityList::GetClientFrustumList(mem::vector<WorldFrustum>&, mem::vector<Sphere>&) {}
void NetworkEntityList::UpdateFrustum(int, WorldFrustum const&, Sphere const&) {}

} // namespace GAME
