/*
 * Builds the client, server and stub connection managers with their shims, and keeps one manager
 * and shim pair as the current one. CreateNetwork makes all three pairs and starts on the stub;
 * the SetAsNetwork methods switch pairs through SelectNetworkPair, and ShutdownNetwork falls back
 * to the stub. Packet statistics, dumps and entity lists go through whichever pair is current. On
 * a server, each new client view passes through UpdateFrustum to UpdateClientEntities, which
 * compares what the client holds with what it can now see and has the network controller remove or
 * send the difference.
 */
#include "engine/Engine.h"

#include "core/FileUtils.h"
#include "core/WorldFrustum.h"
#include "network/ClientConnectionManager.h"
#include "network/DiscoveryPackets.h"
#include "network/NetworkControllerBase.h"
#include "network/NetworkEntityList.h"
#include "network/NetworkPacketCreatorBase.h"
#include "network/NetworkShim.h"
#include "network/PublicAddressQuery.h"
#include "network/ServerConnectionManager.h"
#include "network/StubConnectionManager.h"
#include "platform/IpSockets.h"
#include "world/Entity.h"
#include "world/EntityListType.h"
#include "world/World.h"

#include <algorithm>
#include <cstring>

namespace GAME {

void Engine::CreateNetwork()
{
    // The engine owns all three managers for its whole networked life; the raw pointers set next
    // only borrow from these, so they must be cleared before the owners are reset.
    m_ownedClientManager = std::make_unique<ClientConnectionManager>();
    m_ownedServerManager = std::make_unique<ServerConnectionManager>();
    m_ownedStubManager = std::make_unique<StubConnectionManager>();
    m_clientConnectionManager = m_ownedClientManager.get();
    m_serverConnectionManager = m_ownedServerManager.get();
    // Captures the engine itself rather than a finished description, so each call reports the game
    // as it stands then. The stub manager gets neither this source nor the one for announced
    // games.
    auto describe = [this] { return DescribeSession(); };
    m_ownedClientManager->SetSessionDescriptionSource(describe);
    m_ownedServerManager->SetSessionDescriptionSource(describe);
    // Fills the caller's record in place, touching its game info and expansion level and leaving
    // any other field as it was.
    auto announce = [this](AnnouncedGame& game) {
        game.info = GetGameInfo();
        game.expansionLevel = GetLoadedExpansionId();
    };
    m_ownedClientManager->SetAnnouncedGameSource(announce);
    m_ownedServerManager->SetAnnouncedGameSource(announce);
    m_clientShim = std::make_unique<ClientNetworkShim>();
    m_serverShim = std::make_unique<ServerNetworkShim>();
    m_stubShim = std::make_unique<StubNetworkShim>();
    // Must come after the stub manager and shim exist, as it takes their raw pointers.
    SetAsNetworkStub();
}

// The mod and level names are written by the getters straight into the session's own fields. The
// checksums describe the local map file and the database archives, so two machines can be compared
// by content and not just by map name.
SessionDescription Engine::DescribeSession() const
{
    GameInfo const& info = GetGameInfo();
    SessionDescription session;
    session.numPlayers = info.GetNumOfPlayers();
    session.maxPlayers = info.GetMaxPlayers();
    session.password = info.GetPassword();
    session.playerLevel = info.GetPlayerLevel();
    session.levelRange = info.GetLevelRange();
    session.hardcore = info.GetHardcore();
    info.GetModName(session.modName);
    info.GetLevelName(session.mapName);
    session.mapChecksum = GetFileAdler32(info.GetLocalMapPath());
    session.databaseChecksum = GetDatabaseArchiveChecksum();
    session.eventInProgress = info.GetEventInProgress();
    return session;
}

// Shutdown has to run while the managers are still alive, and it leaves the current pointers on
// the stub pair. They are therefore nulled before the owners are reset, so nothing is left
// pointing at a destroyed manager or shim. A second call finds only nulls and does no harm.
void Engine::DestroyNetwork()
{
    ShutdownNetwork();
    m_networkConnectionManager = nullptr;
    m_clientConnectionManager = nullptr;
    m_serverConnectionManager = nullptr;
    m_ownedClientManager.reset();
    m_ownedServerManager.reset();
    m_ownedStubManager.reset();
    m_networkShim = nullptr;
    m_clientShim.reset();
    m_serverShim.reset();
    m_stubShim.reset();
}

// Changes the manager, its shim and both flags together, so that a role is never half selected. It
// neither starts nor stops a manager, and settings made on the previous pair, such as statistics
// gathering, are not carried over.
void Engine::SelectNetworkPair(ConnectionManager* manager, NetworkShim* shim, bool enabled, bool dedicated)
{
    m_networkConnectionManager = manager;
    m_networkShim = shim;
    m_networkEnabled = enabled;
    m_dedicatedServer = dedicated;
}

void Engine::SetAsNetworkClient()
{
    SelectNetworkPair(m_ownedClientManager.get(), m_clientShim.get(), true, false);
}

void Engine::SetAsNetworkServer(bool dedicated)
{
    SelectNetworkPair(m_ownedServerManager.get(), m_serverShim.get(), true, dedicated);
}

// Of the three roles this one alone leaves networking marked as disabled, though a manager is
// still current and calls through it need no special case.
void Engine::SetAsNetworkStub()
{
    SelectNetworkPair(m_ownedStubManager.get(), m_stubShim.get(), false, false);
}

// Shuts down every manager, not just the current one, since an earlier role may have used another.
// The null test lets it run before CreateNetwork or after DestroyNetwork, when the stub pair it
// then selects is simply null.
void Engine::ShutdownNetwork()
{
    for (auto* manager : {m_ownedClientManager.get(), m_ownedServerManager.get(), m_ownedStubManager.get()}) {
        if (manager != nullptr)
            manager->Shutdown();
    }
    SetAsNetworkStub();
}

bool Engine::IsNetworkClient() const
{
    // The null test matters: after DestroyNetwork both pointers are null and would compare equal,
    // making an engine without a network look like a client.
    return m_networkConnectionManager != nullptr && m_networkConnectionManager == m_clientConnectionManager;
}

NetworkEntityList* Engine::GetNetworkEntityList() const
{
    return m_networkConnectionManager != nullptr ? m_networkConnectionManager->GetNetworkEntityList() : nullptr;
}

NetPacket* Engine::CreateNetPacket(PACKET_TYPE type) const
{
    return m_netPacketCreator != nullptr ? m_netPacketCreator->CreatePacket(type) : nullptr;
}

void Engine::DumpHostTable()
{
    if (m_networkConnectionManager != nullptr)
        m_networkConnectionManager->DumpHostTable();
}

// Asks the configured echo host which address it sees for this machine. When the host does not
// parse as an IPv4 address, or no socket opens, the query is skipped, answer stays 0 and the line
// is logged with a zero address.
void Engine::LogPublicIP()
{
    PublicAddressEchoSettings const& settings = GetPublicAddressEchoSettings();
    IpEndpoint echo;
    uint32_t answer = 0;
    if (ParseNumericIpAddress(IP_FAMILY_V4, settings.host.c_str(), echo)) {
        SocketHandle const socket = OpenUdpSocket(IP_FAMILY_V4);
        if (socket != kInvalidSocket) {
            uint32_t echoAddress;
            // The address is copied as raw bytes, here and into the shown endpoint below, so its
            // byte order is untouched; only the port, a host-order number, needs converting.
            std::memcpy(&echoAddress, echo.address, 4);
            answer = QueryPublicIPAddress(socket, echoAddress, HostToNetwork16(settings.port));
            CloseSocket(socket);
        }
    }
    IpEndpoint shown;
    shown.family = IP_FAMILY_V4;
    std::memcpy(shown.address, &answer, 4);
    Log(LOG_NORMAL, "Public IP: %s", FormatIpAddress(shown).c_str());
}

void Engine::DumpNetworkStats()
{
    if (m_networkConnectionManager != nullptr)
        m_networkConnectionManager->DumpStats();
}

void Engine::SetNetworkLogging(bool enabled)
{
    if (m_networkConnectionManager != nullptr)
        m_networkConnectionManager->SetNetworkLogging(enabled);
}

void Engine::SetNetworkStats(bool enabled)
{
    // Manager and shim count separately, so both are switched, each only if present.
    if (m_networkConnectionManager != nullptr)
        m_networkConnectionManager->SetNetworkStatisticsGathering(enabled);
    if (m_networkShim != nullptr)
        m_networkShim->SetNetworkStats(enabled);
}

void Engine::DumpCharacterStatsToFile(std::string const& path)
{
    if (m_networkShim != nullptr)
        m_networkShim->DumpPacketStatsToFile(path);
}

// The replication work below goes through the current manager's entity list;
// while a role has none, there is nothing to store, compare or log.
void Engine::NetworkFrustumStats(bool enabled)
{
    // The flag is kept even when no entity list exists; switching off also drops the entities
    // gathered for debugging.
    m_networkFrustumStats = enabled;
    if (!enabled) {
        if (NetworkEntityList* list = GetNetworkEntityList())
            list->ClearDebugEntityList();
    }
}

// Stores the view before comparing, because UpdateClientEntities reads the frustum back from the
// client's record rather than taking it as an argument. Other roles than the server leave at once,
// even with an entity list of their own.
void Engine::UpdateFrustum(int clientHostId, WorldFrustum const& frustum, Sphere const& sphere)
{
    NetworkEntityList* list = GetNetworkEntityList();
    if (!IsNetworkServer() || list == nullptr)
        return;
    list->UpdateFrustum(clientHostId, frustum, sphere);
    UpdateClientEntities(clientHostId);
}

// Say the client has acknowledged A and B, C is still on its way, and the view now holds A and D.
// B is removed, C is left alone although out of view, A is skipped as already recorded, and D is
// sent if it agrees to spawn for this client.
void Engine::UpdateClientEntities(int clientHostId)
{
    NetworkEntityList* list = GetNetworkEntityList();
    NetworkEntityList::FrustumEntry const* client = list != nullptr ? list->GetClient(clientHostId) : nullptr;
    // A frustum without a region cannot be placed in the world, so a client that has not yet
    // reported a usable view keeps what it has.
    if (client == nullptr || client->frustum.GetRegion() == nullptr || m_world == nullptr ||
        m_networkController == nullptr)
        return;
    mem::vector<Entity*> inView;
    // The view is widened before the query, so entities just outside the client's real view are
    // sent early and are not taken back as soon as they cross its edge.
    m_world->GetEntitiesInFrustum(inView, NetworkEntityList::WidenedView(client->frustum), false, ENTITY_LIST_UPDATED,
                                  false, true);
    // Only what the client acknowledged is taken back; what is still on its
    // way times out on its own.
    mem::vector<Entity*> leftView;
    // Collected first and removed in one call afterwards, so the client's entity map is not
    // changed while it is being walked.
    for (auto const& [entity, timeToLive] : client->entities) {
        if (timeToLive == -1 && std::find(inView.begin(), inView.end(), entity) == inView.end())
            leftView.push_back(entity);
    }
    if (!leftView.empty())
        m_networkController->RemoveEntitiesFromClient(clientHostId, leftView);
    for (Entity* entity : inView) {
        // Looked up again each time: the host's replication code may change
        // the client's record, or drop the client, while it is told.
        client = list->GetClient(clientHostId);
        if (client == nullptr)
            return;
        // An entity already in the record is skipped whether acknowledged or still on its way, so
        // it is not sent twice.
        if (!entity->ShouldServerSpawn(clientHostId) || client->entities.count(entity) != 0)
            continue;
        m_networkController->SendEntityToClient(clientHostId, entity);
        Log(LOG_NORMAL, "[H%d] Server added %s (id %d) to client", clientHostId, entity->GetObjectName(),
            static_cast<int>(entity->GetObjectId()));
    }
}

// An unknown client, or a role without an entity list, logs nothing. A ttl of -1 in the output
// marks an entity the client has acknowledged.
void Engine::LogNetworkEntities(int clientIndex)
{
    NetworkEntityList* list = GetNetworkEntityList();
    NetworkEntityList::FrustumEntry const* client = list != nullptr ? list->GetClient(clientIndex) : nullptr;
    if (client == nullptr)
        return;
    Log(LOG_NORMAL, "Client %i has %u network entities:", clientIndex, static_cast<unsigned>(client->entities.size()));
    unsigned number = 0;
    for (auto const& [entity, timeToLive] : client->entities)
        Log(LOG_NORMAL, "%u: %s (%u) ttl=%i", number++, entity->GetObjectName(), entity->GetObjectId(), timeToLive);
}

} // namespace GAME
