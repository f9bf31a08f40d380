#pragma once

#include "core/Containers.h"
#include "core/Sphere.h"
#include "core/WorldFrustum.h"

#include <map>
#include <memory>

namespace GAME {

class Entity;

// Which entities each client host has been sent, with an acknowledgement
// countdown per entity (-1 once acknowledged), and each client's view. Every
// connection manager owns one; the server and client roles derive their own.
// Main thread.
class NetworkEntityList
{
public:
    struct FrustumEntry
    {
        int hostId = 0;
        WorldFrustum frustum;
        Sphere sphere;
        std::map<Entity*, int32_t> entities;
        bool active = false;
    };

    // How far beyond a client's view entities are still replicated to it.
    static constexpr float kViewMargin = 30.0f;
    // The view with every plane pushed out by that margin.
    static WorldFrustum WidenedView(WorldFrustum const& view);

    NetworkEntityList() = default;
    virtual ~NetworkEntityList();
    NetworkEntityList(NetworkEntityList const&) = delete;
    NetworkEntityList& operator=(NetworkEntityList const&) = delete;

    virtual void Update(int elapsedMs);
    virtual void CreateNewClient(int hostId);
    virtual void CreateNewClient(int hostId, WorldFrustum const& frustum);
    virtual void ActivateClient(int hostId);
    // The first entry of the host, or null.
    virtual FrustumEntry* GetClient(int hostId);
    virtual void RemoveClient(int hostId);
    virtual void RemoveAllClients();
    virtual void AddEntity(int hostId, Entity* entity, int countdownMs);
    virtual void AddEntityToAllClients(Entity* entity);
    virtual void RemoveEntity(int hostId, Entity* entity);
    // Silent where the entity is not listed.
    virtual void RemoveEntityFromAllClients(Entity* entity);
    virtual void HandleCreatedEntity(Entity* entity);
    virtual bool IsEntityExistOnClient(int hostId, Entity* entity);
    virtual bool DoesEntityExistOnAnyClient(Entity* entity);
    virtual void RemoveTimeout(int hostId, Entity* entity);
    virtual void GetClientFrustumList(mem::vector<WorldFrustum>& frustums, mem::vector<Sphere>& spheres);
    virtual void UpdateFrustum(int hostId, WorldFrustum const& frustum, Sphere const& sphere);

    // The replication debug view of the frame: on the server each client's
    // view and what it should have, on a client what this machine holds;
    // lines go to the engine's statistics overlay, shapes to the debug queue.
    void DebugRender(WorldFrustum const* frustum);
    // On the server: the ids a client says it holds, compared by DebugRender.
    void DebugValidateClient(int hostId, mem::vector<uint32_t> const* ids);
    mem::vector<uint32_t>* GetDebugEntityList() { return &m_debugEntities; }
    void ClearDebugEntityList() { m_debugEntities.clear(); }

    bool IsClientActive(int hostId);
    unsigned GetNumClients() const { return static_cast<unsigned>(m_clients.size()); }
    int GetLocalOperationTimeout() const { return m_localOperationTimeout; }

protected:
    void DebugDumpDiscrepancies(int hostId);

    mem::vector<std::unique_ptr<FrustumEntry>> m_clients;
    mem::vector<uint32_t> m_debugEntities;
    mem::vector<uint32_t> m_clientReportedIds;
    int m_localOperationTimeout = 1000;
};

} // namespace GAME
