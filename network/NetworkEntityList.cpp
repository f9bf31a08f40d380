/*
 * Tracks, per client host, which entities that host has been sent and how long each may still wait
 * for an acknowledgement. On the server a created entity is listed for the known hosts with a
 * countdown; RemoveTimeout stops that countdown, and Update drops whatever runs out. On a
 * receiving machine entities are filed under the host encoded in their id and mirrored into the
 * world's own list. Both roles share the entries in m_clients, so a host needs an entry before
 * entities can be listed for it. The debug methods only read these lists and compare them with
 * what lies in a client's view.
 */
#include "network/NetworkEntityList.h"

#include "core/Color.h"
#include "core/Log.h"
#include "core/ObjectManager.h"
#include "core/Singleton.h"
#include "engine/EngineAccess.h"
#include "graphics/DebugRenderManager.h"
#include "network/NetworkControllerBase.h"
#include "world/Entity.h"
#include "world/World.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace GAME {

NetworkEntityList::~NetworkEntityList()
{
    // The map keys are plain pointers, so this frees the entries but not the entities. In a
    // destructor the virtual call resolves to this class's own version.
    RemoveAllClients();
}

// Nothing counts down here; ServerEntityList does that. A client list inherits this empty version,
// so its entities stay until they are removed explicitly.
void NetworkEntityList::Update(int) {}

void NetworkEntityList::CreateNewClient(int hostId)
{
    // The two-argument overload is virtual, so on a server this call goes through
    // ServerEntityList's override before an entry is made. The default frustum serves until
    // UpdateFrustum supplies a real one.
    CreateNewClient(hostId, WorldFrustum());
}

void NetworkEntityList::CreateNewClient(int hostId, WorldFrustum const& frustum)
{
    // Host ids stay unique in m_clients because of this check. A repeated call keeps the existing
    // entry with its entities, its active flag and its old frustum.
    if (GetClient(hostId) != nullptr)
        return;
    auto entry = std::make_unique<FrustumEntry>();
    entry->hostId = hostId;
    entry->frustum = frustum;
    m_clients.push_back(std::move(entry));
}

// Entries start inactive, and ServerEntityList::GetClientFrustumList leaves them out until this is
// called. An unknown host is ignored.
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

// Entries are held by unique_ptr, so the returned pointer survives growth of m_clients, but not
// the removal of that host.
NetworkEntityList::FrustumEntry* NetworkEntityList::GetClient(int hostId)
{
    for (auto const& entry : m_clients) {
        if (entry->hostId == hostId)
            return entry.get();
    }
    return nullptr;
}

NetworkEntityList::FrustumEntry* NetworkEntityList::GetClientByIndex(unsigned index)
{
    return index < m_clients.size() ? m_clients[index].get() : nullptr;
}

// Deletes the entry together with its entity map, without a RemoveEntity call for what it held.
// Later entries move down, so an index used with GetClientByIndex may then name another host.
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
    // emplace does not overwrite, so a duplicate keeps the countdown it already had, or its -1 if
    // it was acknowledged.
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

// Erases directly instead of calling RemoveEntity, which would log an error for a host that never
// had the entity.
void NetworkEntityList::RemoveEntityFromAllClients(Entity* entity)
{
    for (auto const& entry : m_clients)
        entry->entities.erase(entity);
}

void NetworkEntityList::HandleCreatedEntity(Entity*) {}

// Being listed is enough: an entity still waiting for its acknowledgement counts as well.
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
    // An acknowledgement can arrive after Update has already dropped the entity; it then finds
    // nothing and is ignored, and the entity is not listed again.
    auto found = entry->entities.find(entity);
    if (found == entry->entities.end())
        return;
    // -1 is the mark that ServerEntityList::Update skips, so from here on the entity leaves the
    // map only by explicit removal.
    found->second = -1;
    Log(LOG_NORMAL, "NetworkEntityList: Client %d acked entity 0x%08X '%s' (%u)", hostId,
        static_cast<unsigned>(reinterpret_cast<uintptr_t>(entity)), entity->GetObjectName(), entity->GetObjectId());
}

WorldFrustum NetworkEntityList::WidenedView(WorldFrustum const& view)
{
    Frustum widened;
    Frustum::Inflate(view.GetFrustum(), kViewMargin, widened);
    return WorldFrustum(view.GetRegion(), widened);
}

void NetworkEntityList::DebugValidateClient(int, mem::vector<uint32_t> const* ids)
{
    // Keeps a copy that replaces the previous report. A null list leaves the last report in place.
    if (IsNetworkServer() && ids != nullptr)
        m_clientReportedIds = *ids;
}

namespace {

void AddFrustumLines(Frustum const& frustum)
{
    for (uint32_t i = 0; i < frustum.GetPlaneCount(); ++i) {
        Plane const& plane = frustum.planes[i];
        AddEngineStatisticText("   plane %d (%f, %f, %f, %f)", static_cast<int>(i), plane.normal.x, plane.normal.y,
                               plane.normal.z, plane.d);
    }
}

// The engine makes the queue at start-up; without it nothing is drawn.
DebugRenderManager* ExistingDebugDrawing()
{
    return Singleton<DebugRenderManager>::HasInstantiated() ? Singleton<DebugRenderManager>::Get() : nullptr;
}

// A ring on the ground around the entity and its short name beside it.
void DrawEntityMarker(Entity& entity, Color const& color)
{
    WorldCoords const coords = entity.GetCoords();
    Vec3 const position = coords.GetRegionCoords().origin;
    // Half a unit is the smallest ring, so an entity of radius 0.1 is still drawn at 0.5.
    float const radius = entity.GetRadius() <= 0.5f ? 0.5f : entity.GetRadius();
    char const* name = entity.GetObjectName();
    // Shows only the part after the last slash: "props/crate" with id 12 is labelled "crate (12)".
    // A name without a slash is used whole, and snprintf cuts a label that exceeds the buffer.
    char const* slash = std::strrchr(name, '/');
    char label[512];
    std::snprintf(label, sizeof(label), "%s (%u)", slash != nullptr ? slash + 1 : name, entity.GetObjectId());
    if (DebugRenderManager* drawing = ExistingDebugDrawing()) {
        drawing->RenderCircleXZ(coords.GetRegion(), position, radius, color);
        drawing->RenderText(label, coords.GetRegion(), position, color);
    }
}

// Each client in a colour of its own.
Color ClientColor(int hostId)
{
    // The low three bits, inverted, become red, green and blue. Host 0 gives (1, 1, 1), white;
    // host 1 gives (1, 1, 0), yellow; host 7 gives black. Ids that differ by a multiple of 8 share
    // a colour.
    unsigned const bits = ~static_cast<unsigned>(hostId);
    return Color(static_cast<float>((bits >> 2) & 1), static_cast<float>((bits >> 1) & 1),
                 static_cast<float>(bits & 1));
}

bool Contains(mem::vector<Entity*> const& entities, Entity* entity)
{
    return std::find(entities.begin(), entities.end(), entity) != entities.end();
}

} // namespace

// The server branch works from the world: it gathers what lies in a client's widened view, keeps
// what ShouldServerSpawn approves for that host, and holds the result against the list. The other
// branch has no such reference and simply draws what is listed. The frustum argument is used only
// there and may be null.
void NetworkEntityList::DebugRender(WorldFrustum const* frustum)
{
    if (IsNetworkServer()) {
        for (auto const& client : m_clients) {
            AddEngineStatisticText("Client %d Frustum:", client->hostId);
            AddFrustumLines(client->frustum.GetFrustum());
            WorldFrustum const widened = WidenedView(client->frustum);
            DebugRenderManager* drawing = ExistingDebugDrawing();
            if (drawing != nullptr && drawing->IsEnabled()) {
                drawing->RenderFrustum(client->frustum.GetRegion(), client->frustum.GetFrustum(), Color(0, 1, 0));
                drawing->RenderFrustum(widened.GetRegion(), widened.GetFrustum(), Color(1, 1, 1));
            }
            // Gathered with the widened view, not the client's own, because entities within the
            // margin are meant to be replicated too.
            mem::vector<Entity*> inView;
            CollectWorldEntitiesInFrustum(inView, widened);
            mem::vector<Entity*> spawned;
            for (Entity* entity : inView) {
                if (!entity->ShouldServerSpawn(client->hostId))
                    continue;
                DrawEntityMarker(*entity, ClientColor(client->hostId));
                spawned.push_back(entity);
            }
            for (auto const& [entity, timeToLive] : client->entities) {
                // Compared with the approved entities, not with everything in view, so the line
                // also appears for a listed entity that is inside the frustum but that
                // ShouldServerSpawn turns down.
                if (!Contains(spawned, entity))
                    AddEngineStatisticText("%s (%u) in list but not in frustum!", entity->GetObjectName(),
                                           entity->GetObjectId());
            }
            AddEngineStatisticText("   Client %d: %d entities spawned, %d total, %d in list.", client->hostId,
                                   static_cast<int>(spawned.size()), static_cast<int>(inView.size()),
                                   static_cast<int>(client->entities.size()));
            DebugDumpDiscrepancies(client->hostId);
        }
        return;
    }
    if (frustum != nullptr && frustum->GetRegion() != nullptr) {
        AddEngineStatisticText("My Frustum:");
        AddFrustumLines(frustum->GetFrustum());
    }
    for (size_t index = 0; index < m_clients.size(); ++index) {
        FrustumEntry const& client = *m_clients[index];
        for (auto const& [entity, timeToLive] : client.entities) {
            // White marks the first entry whatever its countdowns; in the others green is
            // acknowledged and red still waiting. At index 1, an entity with 400 left is red and
            // one at -1 is green. Blue replaces any of these while the entity is not activated.
            Color color = index == 0 ? Color(1, 1, 1) : timeToLive == -1 ? Color(0, 1, 0) : Color(1, 0, 0);
            if (!entity->IsActivated())
                color = Color(0, 0, 1);
            DrawEntityMarker(*entity, color);
        }
        AddEngineStatisticText("Client %i: %u Entities", static_cast<int>(index),
                               static_cast<unsigned>(client.entities.size()));
    }
}

// Compares the reported ids with the widened view in both directions. With 5 and 7 in view and 7
// and 9 reported, 5 is listed as only on the server, provided ShouldServerSpawn approves it, and 9
// as only on the client. Prints nothing until a non-empty report has been stored.
void NetworkEntityList::DebugDumpDiscrepancies(int hostId)
{
    if (!IsNetworkServer() || m_clientReportedIds.empty())
        return;
    // A frustum without a region is the state of an entry made from a host id alone; there is no
    // view to compare with yet.
    auto const found = std::find_if(m_clients.begin(), m_clients.end(), [hostId](auto const& entry) {
        return entry->hostId == hostId && entry->frustum.GetRegion() != nullptr;
    });
    if (found == m_clients.end())
        return;
    mem::vector<Entity*> inView;
    CollectWorldEntitiesInFrustum(inView, WidenedView((*found)->frustum));
    AddEngineStatisticText("Client %d entity out-of syncs:", hostId);
    ObjectManager* objects = ObjectManager::Get();
    for (Entity* entity : inView) {
        uint32_t const id = entity->GetObjectId();
        if (!entity->ShouldServerSpawn(hostId) ||
            std::find(m_clientReportedIds.begin(), m_clientReportedIds.end(), id) != m_clientReportedIds.end())
            continue;
        if (Object const* object = objects->GetObject<Object>(id))
            AddEngineStatisticText("   Only on server: %d: %s", static_cast<int>(id), object->GetObjectName());
        else
            AddEngineStatisticText("   Only on server: %d: (NULL)", static_cast<int>(id));
    }
    // This direction does not ask ShouldServerSpawn, and "only on client" means outside the
    // widened view: the server may still have the object, in which case its name is printed.
    for (uint32_t id : m_clientReportedIds) {
        bool const onServer =
            std::any_of(inView.begin(), inView.end(), [id](Entity* entity) { return entity->GetObjectId() == id; });
        if (onServer)
            continue;
        if (Object const* object = objects->GetObject<Object>(id))
            AddEngineStatisticText("   Only on client: %d %s", static_cast<int>(id), object->GetObjectName());
        else
            AddEngineStatisticText("   Only on client: %d (NULL)", static_cast<int>(id));
    }
}

void NetworkEntityList::GetClientFrustumList(mem::vector<WorldFrustum>&, mem::vector<Sphere>&) {}
void NetworkEntityList::UpdateFrustum(int, WorldFrustum const&, Sphere const&) {}

// Reports only and removes nothing. The result counts listings, so one doomed entity listed for
// two hosts adds 2.
unsigned NetworkEntityList::TestListValidity()
{
    ObjectManager* objects = ObjectManager::Get();
    unsigned pending = 0;
    for (auto const& client : m_clients) {
        for (auto const& [entity, timeToLive] : client->entities) {
            if (!objects->IsObjectOnDeletedList(entity))
                continue;
            Log(LOG_ERROR, "Entity '%s' is pending destruction but is still on the client list for host %i",
                entity->GetObjectName(), client->hostId);
            ++pending;
        }
    }
    return pending;
}

// ---------------------------------------------------------------- server

void ServerEntityList::Update(int elapsedMs)
{
    for (auto const& client : m_clients) {
        // Expired entities are collected first because RemoveEntity erases from the map being
        // walked, which would invalidate the loop's iterator.
        mem::vector<Entity*> expired;
        for (auto& [entity, timeToLive] : client->entities) {
            if (timeToLive == -1)
                continue;
            // With a countdown of 1000 and steps of 400 it goes 600, 200, -200, and the entity
            // expires on the third step. A countdown that lands exactly on -1 is not mistaken for
            // an acknowledged one, since it is removed within this same call.
            timeToLive -= elapsedMs;
            if (timeToLive <= 0)
                expired.push_back(entity);
        }
        int const hostId = client->hostId;
        for (Entity* entity : expired) {
            Log(LOG_NORMAL, "NetworkEntityList: Removing entity (%s) from client %d due to timeout.",
                entity->GetObjectName(), hostId);
            RemoveEntity(hostId, entity);
        }
    }
    // Ends the long time-out for entities added from now on. Those already listed keep the
    // countdown they were given, up to kJoinTimeout.
    if (m_joinPadding && m_timer.GetTotalElapsedTime() >= kJoinPaddingMs) {
        m_joinPadding = false;
        m_localOperationTimeout = kDefaultTimeout;
        Log(LOG_WARNING, "NetworkEntityList: Increased entity timeout ended.");
    }
}

void ServerEntityList::CreateNewClient(int hostId)
{
    NetworkEntityList::CreateNewClient(hostId);
    // Runs even if the host already had an entry, so a client that rejoins also gets the longer
    // time-out.
    PadTimeout();
}

void ServerEntityList::CreateNewClient(int hostId, WorldFrustum const& frustum)
{
    NetworkEntityList::CreateNewClient(hostId, frustum);
    PadTimeout();
}

void ServerEntityList::PadTimeout()
{
    // Restarting the timer extends a window that is already open: joins at 0 s and 15 s keep the
    // long time-out until 35 s, not 20 s.
    m_timer.Reset();
    m_joinPadding = true;
    m_localOperationTimeout = kJoinTimeout;
    Log(LOG_WARNING, "NetworkEntityList: increasing timeout for client join.");
}

// Inactive clients are included. The countdown is the time-out in force at this moment: 35000
// while clients are joining, otherwise 1000.
void ServerEntityList::AddEntityToAllClients(Entity* entity)
{
    // By index: AddEntity is virtual and may change the entries.
    for (size_t i = 0; i < m_clients.size(); ++i)
        AddEntity(m_clients[i]->hostId, entity, m_localOperationTimeout);
}

void ServerEntityList::HandleCreatedEntity(Entity* entity)
{
    AddEntityToAllClients(entity);
}

// Appends to both vectors in step, one frustum and one sphere per client that is active and has a
// region. Skipped clients leave no gap, so positions in the output do not match GetClientByIndex.
void ServerEntityList::GetClientFrustumList(mem::vector<WorldFrustum>& frustums, mem::vector<Sphere>& spheres)
{
    frustums.reserve(frustums.size() + m_clients.size());
    spheres.reserve(spheres.size() + m_clients.size());
    for (auto const& client : m_clients) {
        if (!client->active || client->frustum.GetRegion() == nullptr)
            continue;
        frustums.push_back(client->frustum);
        spheres.push_back(client->sphere);
    }
}

void ServerEntityList::UpdateFrustum(int hostId, WorldFrustum const& frustum, Sphere const& sphere)
{
    bool found = false;
    for (auto const& client : m_clients) {
        if (client->hostId != hostId)
            continue;
        client->frustum = frustum;
        client->sphere = sphere;
        found = true;
    }
    if (found)
        return;
    // A view from an unknown host registers it, which also lengthens the time-out through the
    // override. The new entry stays inactive until ActivateClient. CreateNewClient takes no
    // sphere, so that is filled in afterwards.
    CreateNewClient(hostId, frustum);
    if (FrustumEntry* entry = GetClient(hostId))
        entry->sphere = sphere;
}

// ---------------------------------------------------------------- client

void ClientEntityList::AddEntity(int hostId, Entity* entity, int countdownMs)
{
    NetworkEntityList::AddEntity(hostId, entity, countdownMs);
    // Without a current world only the host's list is updated.
    if (World* world = CurrentWorld())
        world->AddEntityToNetworkList(entity);
}

void ClientEntityList::RemoveEntity(int hostId, Entity* entity)
{
    NetworkEntityList::RemoveEntity(hostId, entity);
    // An entity without a region is taken off the host's list only; the world's list is not
    // touched.
    if (entity->GetRegion() == nullptr)
        return;
    if (World* world = CurrentWorld())
        world->RemoveEntityFromNetworkList(entity);
}

void ClientEntityList::RemoveEntityFromAllClients(Entity* entity)
{
    NetworkEntityList::RemoveEntityFromAllClients(entity);
    if (World* world = CurrentWorld())
        world->RemoveEntityFromNetworkList(entity);
    // The controller is given the id, not the pointer, so the entity must still be alive when this
    // runs.
    if (NetworkControllerBase* controller = CurrentNetworkController())
        controller->EntityDropped(entity->GetObjectId());
}

void ClientEntityList::HandleCreatedEntity(Entity* entity)
{
    // The top four bits of the 32-bit id name the host, giving 0 to 15: id 0x30000012 belongs to
    // host 3.
    int const hostId = static_cast<int>(entity->GetObjectId() >> 28);
    // The first entity from a host creates its entry; without one AddEntity would log an error and
    // list nothing.
    if (GetClient(hostId) == nullptr)
        CreateNewClient(hostId);
    // Listed with -1 because an entity that has arrived here has no acknowledgement to wait for.
    // The virtual call also enters it in the world's list.
    AddEntity(hostId, entity, -1);
}

} // namespace GAME
