/*
 * Keeps the hosts in one vector and finds them by linear search. A host leaves in two steps: once
 * its removed flag is set, the active count and all finders but FindHost pass over it, and a later
 * purge destroys the entry. Until that purge its id stays taken, which is why AllocateHostId and
 * AddHostAt purge first. Adding a host does not consult the ban lists, so the caller has to check
 * them.
 */
#include "network/HostTable.h"

#include "network/NetworkAddress.h"
#include "network/NetworkConnection.h"
#include "network/SteamConnection.h"

#include <algorithm>

namespace GAME {

HostTable::HostEntry::~HostEntry()
{
    // Without ownership the connection belongs to someone else, who must keep it alive as long as
    // the entry, since the address and Steam finders follow the pointer.
    if (ownsConnection)
        delete connection;
}

HostTable::~HostTable()
{
    Clear();
}

int HostTable::AddHost(NetworkConnection* connection, bool ownsConnection, uint32_t clientTag)
{
    if (CountActiveHosts() >= m_maxHosts)
        return -1;
    // With no free id AllocateHostId gives -1, which AddHostAt refuses as out of range.
    return AddHostAt(AllocateHostId(), connection, ownsConnection, clientTag);
}

// On -1 no entry is made, so the connection stays the caller's even when ownsConnection is true.
int HostTable::AddHostAt(int hostId, NetworkConnection* connection, bool ownsConnection, uint32_t clientTag)
{
    PurgeRemovedHosts();
    if (CountActiveHosts() >= m_maxHosts || hostId < 0 || hostId >= kHostIdCount || FindHost(hostId) != nullptr)
        return -1;
    auto entry = std::make_unique<HostEntry>();
    entry->hostId = hostId;
    entry->connection = connection;
    entry->ownsConnection = ownsConnection;
    entry->clientTag = clientTag;
    m_hosts.push_back(std::move(entry));
    return hostId;
}

int HostTable::AllocateHostId()
{
    PurgeRemovedHosts();
    // Ids are reused from the bottom: with 0, 1 and 3 taken, the next is 2.
    for (int id = 0; id < kHostIdCount; ++id) {
        if (FindHost(id) == nullptr)
            return id;
    }
    return -1;
}

void HostTable::PurgeRemovedHosts()
{
    for (;;) {
        // The search starts afresh each round because RemoveHost erases from m_hosts, which
        // invalidates the iterator. Each round destroys at least one entry, so the loop ends.
        auto const found =
            std::find_if(m_hosts.begin(), m_hosts.end(), [](auto const& entry) { return entry->removed; });
        if (found == m_hosts.end())
            return;
        RemoveHost((*found)->hostId);
    }
}

void HostTable::RemoveHost(int hostId)
{
    // Out of the table first: a connection's destructor may look the host up.
    std::vector<std::unique_ptr<HostEntry>> taken;
    for (auto& entry : m_hosts) {
        if (entry->hostId == hostId)
            taken.push_back(std::move(entry));
    }
    // The moved entries left null pointers behind, which the finders would dereference. They must
    // be gone before `taken` destroys the hosts at the end of the method.
    m_hosts.erase(std::remove(m_hosts.begin(), m_hosts.end(), nullptr), m_hosts.end());
}

HostTable::HostEntry* HostTable::FindHost(int hostId)
{
    for (auto const& entry : m_hosts) {
        if (entry->hostId == hostId)
            return entry.get();
    }
    return nullptr;
}

HostTable::HostEntry* HostTable::FindActiveHost(int hostId)
{
    for (auto const& entry : m_hosts) {
        if (entry->hostId == hostId && !entry->removed)
            return entry.get();
    }
    return nullptr;
}

HostTable::HostEntry* HostTable::FindHostByAddress(IPVNetworkAddress const& address)
{
    for (auto const& entry : m_hosts) {
        if (entry->removed || entry->connection == nullptr ||
            entry->connection->GetInfrastructureType() != NETWORK_IT_UDP)
            continue;
        // The pointer form of the cast gives null for another address class, so such a host is
        // passed over instead of throwing.
        auto const* remote = dynamic_cast<IPVNetworkAddress const*>(&entry->connection->GetRemoteAddress());
        if (remote != nullptr && *remote == address)
            return entry.get();
    }
    return nullptr;
}

HostTable::HostEntry* HostTable::FindHostBySteamId(uint64_t steamId)
{
    for (auto const& entry : m_hosts) {
        if (entry->removed || entry->connection == nullptr ||
            entry->connection->GetInfrastructureType() != NETWORK_IT_STEAM)
            continue;
        auto const* steam = dynamic_cast<SteamConnection const*>(entry->connection);
        if (steam != nullptr && steam->GetPeerSteamId() == steamId)
            return entry.get();
    }
    return nullptr;
}

unsigned HostTable::CountActiveHosts() const
{
    return static_cast<unsigned>(
        std::count_if(m_hosts.begin(), m_hosts.end(), [](auto const& entry) { return !entry->removed; }));
}

// The smaller bound decides: a limit of 20 is full at 15 active hosts, when the ids run out, and a
// limit of 0 is full from the start.
bool HostTable::IsFull() const
{
    // Removed entries give their ids back when the new host is added.
    return CountActiveHosts() >= std::min<unsigned>(m_maxHosts, kHostIdCount);
}

bool HostTable::IsBanned(std::vector<uint32_t> const& playerIds) const
{
    return std::find(m_banList.begin(), m_banList.end(), playerIds) != m_banList.end();
}

bool HostTable::IsSteamUserBanned(uint64_t steamId) const
{
    // BanSteamUser stores an id of 0 like any other, and this test keeps it from matching.
    return steamId != 0 &&
           std::find(m_bannedSteamUsers.begin(), m_bannedSteamUsers.end(), steamId) != m_bannedSteamUsers.end();
}

void HostTable::Clear()
{
    // As in RemoveHost, the table is empty before the first connection is destroyed, so a lookup
    // from its destructor finds nothing. The host and player limits stay as set.
    std::vector<std::unique_ptr<HostEntry>> taken = std::move(m_hosts);
    m_hosts.clear();
    taken.clear();
    m_banList.clear();
    m_bannedSteamUsers.clear();
}

} // namespace GAME
