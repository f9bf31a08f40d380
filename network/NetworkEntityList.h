#pragma once

#include "core/Containers.h"
#include "core/Sphere.h"
#include "core/Timer.h"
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
    // Null at or past GetNumClients.
    FrustumEntry* GetClientByIndex(unsigned index);
    int GetLocalOperationTimeout() const { return m_localOperationTimeout; }
    // The listed entities the object manager is about to delete, each
    // logged: a list that still holds one would soon point at nothing.
    unsigned TestListValidity();

protected:
    void DebugDumpDiscrepancies(int hostId);

    mem::vector<std::unique_ptr<FrustumEntry>> m_clients;
    mem::vector<uint32_t> m_debugEntities;
    mem::vector<uint32_t> m_clientReportedIds;
    int m_localOperationTimeout = 1000;
};

// The server's list: an entity a client has not acknowledged within the
// time-out leaves the client's map, so that it is sent again; while clients
// join (from a client's creation until 20 s after the last one) the time-out
// given to new entities is long. Main thread.
class ServerEntityList : public NetworkEntityList
{
public:
    static constexpr int kDefaultTimeout = 1000;
    static constexpr int kJoinTimeout = 35000;
    static constexpr int kJoinPaddingMs = 20000;

    void Update(int elapsedMs) override;
    void CreateNewClient(int hostId) override;
    void CreateNewClient(int hostId, WorldFrustum const& frustum) override;
    void AddEntityToAllClients(Entity* entity) override;
    void HandleCreatedEntity(Entity* entity) override;
    void GetClientFrustumList(mem::vector<WorldFrustum>& frustums, mem::vector<Sphere>& spheres) override;
    void UpdateFrustum(int hostId, WorldFrustum const& frustum, Sphere const& sphere) override;
    // Lengthens the time-out for a client that joins or rejoins.
    void PadTimeout();

private:
    SystemTimer m_timer;
    bool m_joinPadding = false;
};

// A receiving machine's list: what arrived from each host, mirrored into the
// world's list of networked entities. Main thread.
class ClientEntityList : public NetworkEntityList
{
public:
    void AddEntity(int hostId, Entity* entity, int countdownMs) override;
    void RemoveEntity(int hostId, Entity* entity) override;
    void RemoveEntityFromAllClients(Entity* entity) override;
    // Files the entity under the host whose id it carries, acknowledged.
    void HandleCreatedEntity(Entity* entity) override;
};

} // namespace GAME
