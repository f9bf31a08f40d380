#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace GAME {

class IPVNetworkAddress;
class NetworkConnection;

// A connection manager's hosts: one entry per connected peer with its host
// id (0 to 14), its connection and link state, plus the ban list and the host
// limit. Main thread.
class HostTable
{
public:
    static constexpr int kHostIdCount = 15;

    // Link states the managers set.
    enum LinkState : int
    {
        LINK_NONE = 0,
        LINK_CONNECTING = 1,
        LINK_CONNECTED = 2,
    };

    struct HostEntry
    {
        HostEntry() = default;
        ~HostEntry();
        HostEntry(HostEntry const&) = delete;
        HostEntry& operator=(HostEntry const&) = delete;

        int hostId = 0;
        NetworkConnection* connection = nullptr;
        // The server takes packets from the connection only while it is set.
        bool delivery = true;
        bool ownsConnection = false;
        int linkState = LINK_NONE;
        // Disconnected, waiting to be purged.
        bool removed = false;
        uint32_t clientTag = 0;
        // Its ready packet came before Steam authorised its user.
        bool readyBeforeAuthorisation = false;
        // The client's verify came over the link under the agreed key: the
        // handshake can no longer take the host back.
        bool verified = false;
        // Made by a handshake and waiting for the client's verify: the
        // machine times its first and its latest request were answered. The
        // server drops the host when either wait runs too long.
        bool awaitingVerify = false;
        int firstAnsweredTime = 0;
        int latestAnsweredTime = 0;
        std::vector<uint32_t> playerIds;
        std::vector<uint32_t> removedEntityIds;
    };

    HostTable() = default;
    virtual ~HostTable();
    HostTable(HostTable const&) = delete;
    HostTable& operator=(HostTable const&) = delete;

    // The new host's id, or -1 when the table is full (the host limit, or
    // no free id).
    int AddHost(NetworkConnection* connection, bool ownsConnection, uint32_t clientTag);
    // The same under a given id; -1 when the table is full or the id is
    // taken or out of range.
    int AddHostAt(int hostId, NetworkConnection* connection, bool ownsConnection, uint32_t clientTag);
    // Purges, then the lowest id that no entry uses; -1 when none is free.
    int AllocateHostId();
    void PurgeRemovedHosts();
    // Destroys every entry of the id.
    void RemoveHost(int hostId);
    // Removed or not.
    HostEntry* FindHost(int hostId);
    HostEntry* FindActiveHost(int hostId);
    HostEntry* FindHostByAddress(IPVNetworkAddress const& address);
    HostEntry* FindHostBySteamId(uint64_t steamId);
    unsigned CountActiveHosts() const;
    // Whether AddHost would refuse a new host now.
    bool IsFull() const;
    // Whether the ban list holds exactly these ids, in this order.
    bool IsBanned(std::vector<uint32_t> const& playerIds) const;
    // No ids name no player: banning them would keep out every client that
    // sends none.
    void Ban(std::vector<uint32_t> const& playerIds)
    {
        if (!playerIds.empty())
            m_banList.push_back(playerIds);
    }
    // Steam vouches for the user a Steam link reaches, which player ids
    // cannot: a banned user stays out whatever ids it sends.
    void BanSteamUser(uint64_t steamId) { m_bannedSteamUsers.push_back(steamId); }
    bool IsSteamUserBanned(uint64_t steamId) const;
    // Destroys every entry and forgets the bans.
    void Clear();

    unsigned GetMaxHosts() const { return m_maxHosts; }
    void SetMaxHosts(unsigned maxHosts) { m_maxHosts = maxHosts; }
    unsigned GetGlobalMaxPlayers() const { return m_globalMaxPlayers; }
    void SetGlobalMaxPlayers(unsigned maxPlayers) { m_globalMaxPlayers = maxPlayers; }
    std::vector<std::unique_ptr<HostEntry>> const& GetHosts() const { return m_hosts; }

private:
    std::vector<std::unique_ptr<HostEntry>> m_hosts;
    std::vector<std::vector<uint32_t>> m_banList;
    std::vector<uint64_t> m_bannedSteamUsers;
    unsigned m_maxHosts = 4;
    unsigned m_globalMaxPlayers = 0;
};

} // namespace GAME
