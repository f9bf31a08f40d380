/*
 * Holds the servers a client can join in the current browsing mode and turns the pairs a server
 * describes itself with into record fields. Internet lists hand their records to AddServer, which
 * drops those of another mode, so the mode must be set before records arrive. Updates, filters and
 * cancellations reach the internet lists only in internet mode, while LAN records are expired here
 * by age. The browser owns the records, so clearing the list also tells the internet lists to
 * forget theirs.
 */
#include "network/ServerBrowser.h"

#include "core/Clock.h"
#include "core/WideText.h"
#include "network/MatchmakingServerList.h"
#include "network/SteamServerList.h"
#include "platform/SteamAPI.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace GAME {

// strtol saturates at the limits of long, and the clamp then narrows to int where long is wider:
// "9999999999" gives 2147483647. Text that starts with no number gives 0, and "12ab" gives 12.
int ReadServerNumber(char const* text)
{
    errno = 0;
    long const value = std::strtol(text, nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

namespace {

// The number passes through int first, so "-1" becomes 4294967295 and "4000000000" becomes
// 2147483647.
uint32_t ReadKeyNumber(std::string const& value)
{
    return static_cast<uint32_t>(ReadServerNumber(value.c_str()));
}

bool ReadFlag(std::string const& value)
{
    return value != "0";
}

// "5:7:9" gives 5 and 7: each piece that ends at a colon, empty ones skipped.
void AppendNumberList(std::string const& value, std::vector<uint32_t>& numbers)
{
    size_t start = 0;
    for (size_t colon = value.find(':'); colon != std::string::npos; colon = value.find(':', start)) {
        if (colon > start)
            numbers.push_back(static_cast<uint32_t>(ReadServerNumber(value.substr(start, colon - start).c_str())));
        start = colon + 1;
    }
}

// GameInfo hands its players out read-only: a change is a new list.
void ReplacePlayers(GameInfo& info, std::vector<GameInfoPlayer> const& players)
{
    // Clearing comes first, so the list passed in must be a copy and not the one inside info.
    // Every player field has to be passed on below, or it would be lost whenever any player key
    // arrives.
    info.ClearPlayerList();
    for (GameInfoPlayer const& p : players)
        info.AddPlayer(p.name, p.firstText, p.attachedItems, p.value, p.secondText, p.thirdText, p.numberList, p.number,
                       p.flag, p.flagIndex, p.cinematicStringTag);
}

// Matches the whole key, so "pl" sets the game's level while "pl0" returns false and goes on to
// the player keys. "gu" and "eu" count as known but change nothing.
bool ApplyGameKey(ServerInfo& server, std::string const& key, std::string const& value)
{
    GameInfo& info = server.gameInfo;
    if (key == "mn")
        info.SetModName(value);
    else if (key == "md")
        info.SetMode(ReadKeyNumber(value));
    else if (key == "df")
        info.SetDifficulty(ReadKeyNumber(value));
    else if (key == "cm")
        info.SetChallenge(ReadKeyNumber(value));
    else if (key == "el")
        info.SetGameStartTime(ReadKeyNumber(value));
    else if (key == "pl")
        info.SetPlayerLevel(ReadKeyNumber(value));
    else if (key == "lv")
        info.SetLevelRange(ReadKeyNumber(value));
    else if (key == "ap")
        info.SetAutoParty(ReadFlag(value));
    else if (key == "pv")
        info.SetPvP(ReadFlag(value));
    else if (key == "in")
        info.SetInstancedLoot(ReadFlag(value));
    else if (key == "hc")
        info.SetHardcore(ReadFlag(value));
    else if (key == "si")
        server.serviceId = std::strtoull(value.c_str(), nullptr, 10);
    else if (key == "gu" || key == "eu")
        ;
    else if (key == "vr")
        server.version = value;
    else if (key == "ip")
        info.SetEventInProgress(ReadFlag(value));
    else if (key == "ex")
        server.expansionLevel = ReadServerNumber(value.c_str());
    else
        return false;
    return true;
}

// Handles the same prefixes as kPlayerKeys in ParseServerKey; a new one must be added in both
// places, as that table is checked first.
bool ApplyPlayerKey(GameInfoPlayer& player, std::string const& prefix, std::string const& value)
{
    if (prefix == "pn")
        UTF8ToWide(value, player.name);
    else if (prefix == "pc")
        player.firstText = value;
    else if (prefix == "pt")
        player.secondText = value;
    else if (prefix == "pl")
        player.value = ReadServerNumber(value.c_str());
    else if (prefix == "pm")
        player.flag = ReadFlag(value);
    else if (prefix == "pi") {
        // Parsing into a fresh list makes a repeated key replace the player's items instead of
        // adding to them.
        GameInfo::ItemList items;
        GameInfo::AttachedItemsFromStr(value, items);
        player.attachedItems = std::move(items);
    } else if (prefix == "pg")
        player.cinematicStringTag = value;
    else if (prefix == "pf")
        player.thirdText = value;
    else if (prefix == "pq")
        AppendNumberList(value, player.numberList);
    else if (prefix == "il")
        player.number = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    else
        return false;
    return true;
}

} // namespace

void NetworkServerBrowserImpl::ParseServerKey(ServerInfo& server, std::string const& key, std::string const& value)
{
    // Game keys are tried first. The length check keeps the index pointer below within the string:
    // for a bare "pn" it points at the terminator, which reads as index 0.
    if (ApplyGameKey(server, key, value) || key.size() < 2)
        return;
    // The prefix is checked before the player list can grow; otherwise an unknown key such as
    // "zz5" would add blank players.
    static char const* const kPlayerKeys[] = {"pn", "pc", "pt", "pl", "pm", "pi", "pg", "pf", "pq", "il"};
    std::string const prefix = key.substr(0, 2);
    if (std::none_of(std::begin(kPlayerKeys), std::end(kPlayerKeys),
                     [&prefix](char const* known) { return prefix == known; }))
        return;
    // "pn63" is accepted and "pn64" ignored. A huge index clamps to the largest int and is refused
    // too, rather than wrapping to a small one.
    int const index = ReadServerNumber(key.c_str() + 2);
    if (index < 0 || index >= kMaxKeyedPlayers)
        return;
    // Works on a copy because the keys may come in any order: "pc3" on an empty list makes four
    // players, with 0 to 2 at their defaults until their own keys arrive.
    std::vector<GameInfoPlayer> players = server.gameInfo.GetPlayers();
    if (static_cast<size_t>(index) >= players.size())
        players.resize(static_cast<size_t>(index) + 1);
    ApplyPlayerKey(players[static_cast<size_t>(index)], prefix, value);
    ReplacePlayers(server.gameInfo, players);
}

NetworkServerBrowser::~NetworkServerBrowser()
{
    // The internet lists hold a reference to this browser, so they are shut down while its members
    // still exist. The second clear drops any record added during that shutdown.
    ClearServerList();
    ShutdownInternetBrowser();
    ClearServerList();
    m_lanEnabled = false;
}

void NetworkServerBrowser::ShutdownLANBrowser()
{
    ClearServerList();
    m_lanEnabled = false;
}

bool NetworkServerBrowser::InitializeInternetBrowser()
{
    // Steam's list is made first and is therefore driven first; it is left out when Steam is not
    // running. Lists are appended to those already held, so a repeated call needs
    // ShutdownInternetBrowser before it.
    for (NetworkInfrastructureType type : {NETWORK_IT_STEAM, NETWORK_IT_UDP}) {
        if (std::unique_ptr<NetworkServerBrowserImpl> implementation = CreateImplementation(type))
            AddImplementation(std::move(implementation));
    }
    return m_internetEnabled;
}

void NetworkServerBrowser::ShutdownInternetBrowser()
{
    // Must precede the destruction of the lists: in internet mode this tells them to forget their
    // records while they are still alive.
    ClearServerList();
    m_implementations.clear();
    m_internetEnabled = false;
}

std::unique_ptr<NetworkServerBrowserImpl> NetworkServerBrowser::CreateImplementation(NetworkInfrastructureType type)
{
    if (type == NETWORK_IT_UDP)
        return std::make_unique<MatchmakingServerList>(*this);
    if (type == NETWORK_IT_STEAM && SteamAPI_IsRunning())
        return std::make_unique<SteamServerList>(*this);
    return nullptr;
}

void NetworkServerBrowser::AddImplementation(std::unique_ptr<NetworkServerBrowserImpl> implementation)
{
    m_implementations.push_back(std::move(implementation));
    m_internetEnabled = true;
}

bool NetworkServerBrowser::IsBrowserEnabled() const
{
    if (m_browsingMode == NETWORK_BROWSING_LAN)
        return m_lanEnabled;
    if (m_browsingMode == NETWORK_BROWSING_INTERNET)
        return m_internetEnabled;
    return false;
}

void NetworkServerBrowser::Update(int elapsedMs)
{
    if (m_browsingMode == NETWORK_BROWSING_INTERNET) {
        for (auto& implementation : m_implementations)
            implementation->Update(elapsedMs);
        return;
    }
    if (m_browsingMode != NETWORK_BROWSING_LAN)
        return;
    // Machine time wraps: the age is the unsigned distance.
    uint32_t const now = static_cast<uint32_t>(GetMachineTime());
    // Stale records are collected first, since RemoveServer reorders and shrinks m_servers and
    // would break the loop over it.
    std::vector<ServerInfo const*> stale;
    for (auto const& server : m_servers) {
        // A record seen at 0x7FFFFFF0 and checked at 0x80000010 is 32 ms old, although the second
        // time is negative as an int.
        uint32_t const age = now - static_cast<uint32_t>(server->lastSeenTime);
        // Widening both sides avoids comparing signed with unsigned. With a time-out of 5000 an
        // age of 5000 stays and 5001 goes; a negative time-out drops every record.
        if (static_cast<int64_t>(age) > static_cast<int64_t>(m_serverListTimeout))
            stale.push_back(server.get());
    }
    for (ServerInfo const* server : stale)
        RemoveServer(server);
}

void NetworkServerBrowser::AddServer(std::unique_ptr<ServerInfo> server, NetworkInfrastructureType infrastructure)
{
    // The mode is tested explicitly because a record's default mode is NONE, which would otherwise
    // match a browser that is not browsing.
    bool const listed = (m_browsingMode == NETWORK_BROWSING_LAN || m_browsingMode == NETWORK_BROWSING_INTERNET) &&
                        server->browsingMode == m_browsingMode;
    if (!listed)
        return;
    // Id 0 means the server has no id, so such records are never merged with each other.
    if (server->serviceId != 0) {
        for (auto& known : m_servers) {
            if (known->serviceId == server->serviceId) {
                // Only the ping and the infrastructure bit are taken from a duplicate. The new
                // record is destroyed on return, so a pointer the caller kept to it is no longer
                // valid.
                known->reachableBy |= static_cast<int>(infrastructure);
                known->ping = server->ping;
                return;
            }
        }
    }
    m_servers.push_back(std::move(server));
}

void NetworkServerBrowser::RemoveServer(ServerInfo const* server)
{
    // Compares pointers only and never reads through the argument, so one that is not listed
    // changes nothing.
    auto const found =
        std::find_if(m_servers.begin(), m_servers.end(),
                     [server](std::unique_ptr<ServerInfo> const& known) { return known.get() == server; });
    if (found == m_servers.end())
        return;
    *found = std::move(m_servers.back());
    // Removing A from A, B, C leaves C, B, so indexes do not survive a removal. If the record was
    // the last one, the move onto itself keeps it and this call deletes it.
    m_servers.pop_back();
}

void NetworkServerBrowser::ClearServerList()
{
    // The records are gone before the lists are told, so their ClearServerList must not read
    // through stored record pointers. Outside internet mode they are not told at all: clear before
    // leaving that mode.
    m_servers.clear();
    if (m_browsingMode == NETWORK_BROWSING_INTERNET) {
        for (auto& implementation : m_implementations)
            implementation->ClearServerList();
    }
}

bool NetworkServerBrowser::UpdateServerList(ServerListType type)
{
    ClearServerList();
    // In the other modes an update only empties the list, and new records come in through
    // AddServer.
    if (m_browsingMode != NETWORK_BROWSING_INTERNET)
        return true;
    bool all = true;
    // The call stands left of && so that each list is asked even after an earlier one failed.
    for (auto& implementation : m_implementations)
        all = implementation->UpdateServerList(type) && all;
    return all;
}

void NetworkServerBrowser::AddFilter(std::string const& key, std::string const& value)
{
    if (m_browsingMode != NETWORK_BROWSING_INTERNET)
        return;
    // The browser keeps no copy of a filter, so a list added later does not receive it.
    for (auto& implementation : m_implementations)
        implementation->AddFilter(key, value);
}

bool NetworkServerBrowser::IsServerListUpdating() const
{
    if (m_browsingMode != NETWORK_BROWSING_INTERNET)
        return false;
    return std::any_of(m_implementations.begin(), m_implementations.end(),
                       [](auto const& implementation) { return implementation->IsServerListUpdating(); });
}

void NetworkServerBrowser::CancelServerListUpdate()
{
    if (m_browsingMode != NETWORK_BROWSING_INTERNET)
        return;
    for (auto& implementation : m_implementations)
        implementation->CancelServerListUpdate();
}

ServerInfo* NetworkServerBrowser::GetServer(IPVNetworkAddress const& address) const
{
    for (auto const& server : m_servers) {
        // The cast compares the address part alone. The pointer returned stays owned by the
        // browser and is valid until that record is removed or the list cleared.
        if (static_cast<IPVNetworkAddress const&>(*server) == address)
            return server.get();
    }
    return nullptr;
}

int NetworkServerBrowser::GetPing(IPVNetworkAddress const& address) const
{
    ServerInfo const* server = GetServer(address);
    // -1 covers both an unlisted address and a listed server whose ping is not yet measured.
    return server != nullptr ? server->ping : -1;
}

void NetworkServerBrowser::GetPlayerLevel(ServerInfo const& server, int& level, int& range)
{
    level = static_cast<int>(server.gameInfo.GetPlayerLevel());
    range = static_cast<int>(server.gameInfo.GetLevelRange());
}

} // namespace GAME
