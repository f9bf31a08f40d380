/*
 * Asks Steam for a list of servers and turns the answers it accepts into ServerInfo records for
 * the browser. UpdateServerList opens a request with the collected filters, ServerResponded builds
 * a record and starts a RulesQuery that holds it, and Update hands the record to the browser once
 * that query has ended. Queries move from m_pending to m_finished on the way, and m_request tells
 * the current request from older ones. AddFilter has to come before UpdateServerList, which resets
 * the filters once the request is made.
 */
#include "network/SteamServerList.h"

#include "platform/IpSockets.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace GAME {
namespace {

MatchMakingKeyValuePair MakeFilter(std::string const& key, std::string const& value)
{
    MatchMakingKeyValuePair pair;
    std::snprintf(pair.key, sizeof(pair.key), "%s", key.c_str());
    std::snprintf(pair.value, sizeof(pair.value), "%s", value.c_str());
    return pair;
}

} // namespace

// One server's rules query; it owns the record until the list hands it on.
class SteamServerList::RulesQuery : public ISteamMatchmakingRulesResponse
{
public:
    RulesQuery(SteamServerList& owner, std::unique_ptr<ServerInfo> server)
        : m_owner(owner), m_server(std::move(server))
    {
    }

    // Steam holds this object as the response target while the query runs, so it must be cancelled
    // before the memory goes.
    ~RulesQuery() override { Cancel(); }

    // Without the matchmaking interface the handle stays at -1, which HasEnded reads as ended, so
    // the next Update lists the server without rules.
    void Start(uint32_t ip, uint16_t queryPort)
    {
        if (ISteamMatchmakingServers* servers = SteamMatchmakingServers())
            m_handle = servers->ServerRules(ip, queryPort, this);
    }

    void Cancel()
    {
        if (m_handle == -1)
            return;
        if (ISteamMatchmakingServers* servers = SteamMatchmakingServers())
            servers->CancelServerQuery(m_handle);
        m_handle = -1;
    }

    bool HasEnded() const { return m_handle == -1; }
    std::unique_ptr<ServerInfo> TakeServer() { return std::move(m_server); }

    void RulesResponded(char const* key, char const* value) override
    {
        if (m_server != nullptr && key != nullptr && value != nullptr)
            m_owner.ParseServerKey(*m_server, key, value);
    }
    void RulesFailedToRespond() override { m_handle = -1; }
    void RulesRefreshComplete() override { m_handle = -1; }

private:
    SteamServerList& m_owner;
    ServerQueryHandle m_handle = -1;
    std::unique_ptr<ServerInfo> m_server;
};

// m_filters copies m_defaultFilter, so m_defaultFilter has to stay declared before it in the
// class.
SteamServerList::SteamServerList(NetworkServerBrowser& browser)
    : NetworkServerBrowserImpl(browser), m_defaultFilter(MakeFilter("gamedir", "morvane")), m_filters{m_defaultFilter}
{
    if (ISteamUtils* utils = SteamUtils())
        m_appId = utils->GetAppID();
}

SteamServerList::~SteamServerList()
{
    if (m_updating)
        CancelServerListUpdate();
    ClearServerList();
}

void SteamServerList::Update(int)
{
    for (auto query = m_pending.begin(); query != m_pending.end();) {
        if (!(*query)->HasEnded()) {
            ++query;
            continue;
        }
        if (std::unique_ptr<ServerInfo> server = (*query)->TakeServer())
            m_browser.AddServer(std::move(server), NETWORK_IT_STEAM);
        // The ended query lives on in m_finished until ClearServerList; its emptied slot is
        // erased, and erase gives the position to go on from.
        m_finished.push_back(std::move(*query));
        query = m_pending.erase(query);
    }
}

void SteamServerList::AddFilter(std::string const& key, std::string const& value)
{
    // For example, key "mode" and value "2" append the pair gametagsand / mode=2 behind the
    // gamedir filter.
    m_filters.push_back(MakeFilter("gametagsand", key + "=" + value));
}

bool SteamServerList::UpdateServerList(ServerListType type)
{
    // Rules still arriving for the last list would list its servers again.
    if (m_request != 0 || !m_pending.empty())
        CancelServerListUpdate();
    ISteamMatchmakingServers* servers = SteamMatchmakingServers();
    if (servers != nullptr) {
        auto const count = static_cast<uint32_t>(m_filters.size());
        switch (type) {
        case SERVER_LIST_INTERNET:
            m_request = servers->RequestInternetServerList(m_appId, m_filters.data(), count, this);
            break;
        case SERVER_LIST_FRIENDS:
            m_request = servers->RequestFriendsServerList(m_appId, m_filters.data(), count, this);
            break;
        case SERVER_LIST_HISTORY:
            m_request = servers->RequestHistoryServerList(m_appId, m_filters.data(), count, this);
            break;
        }
    }
    m_updating = true;
    m_filters.assign(1, m_defaultFilter);
    return true;
}

void SteamServerList::ClearServerList()
{
    // Deleting a running query cancels it and frees its unlisted record.
    m_finished.clear();
    m_pending.clear();
}

void SteamServerList::CancelServerListUpdate()
{
    m_updating = false;
    if (m_request != 0) {
        if (ISteamMatchmakingServers* servers = SteamMatchmakingServers())
            servers->ReleaseRequest(m_request);
        m_request = 0;
    }
    // Records still waiting for rules are deleted with their queries and never reach the browser;
    // servers already handed over stay there.
    m_pending.clear();
}

int SteamServerList::GetServerCount()
{
    ISteamMatchmakingServers* servers = SteamMatchmakingServers();
    return servers != nullptr ? servers->GetServerCount(m_request) : 0;
}

void SteamServerList::ServerResponded(ServerListRequestHandle request, int index)
{
    ISteamMatchmakingServers* servers = SteamMatchmakingServers();
    // Answers to a request that was since released or replaced carry another handle and are
    // ignored.
    if (request != m_request || servers == nullptr)
        return;
    SteamServerDetails const* details = servers->GetServerDetails(request, index);
    if (details == nullptr || details->appId != m_appId || details->steamId == 0 || details->doNotRefresh)
        return;

    auto server = std::make_unique<ServerInfo>();
    std::string name(details->name, strnlen(details->name, sizeof(details->name)));
    if (name.empty()) {
        char text[32];
        std::snprintf(text, sizeof(text), "%u.%u.%u.%u:%i", (details->ip >> 24) & 0xffu, (details->ip >> 16) & 0xffu,
                      (details->ip >> 8) & 0xffu, details->ip & 0xffu, static_cast<int>(details->connectionPort));
        name = text;
    }
    server->gameInfo.SetGameNameFromStr(name);
    server->browsingMode = NETWORK_BROWSING_INTERNET;
    static_cast<IPVNetworkAddress&>(*server) =
        IPVNetworkAddress(HostToNetwork32(details->ip), HostToNetwork16(details->connectionPort));
    server->ping = details->ping;
    server->passwordProtected = details->password;
    // A negative count would turn into a huge unsigned number, so it becomes 0.
    server->gameInfo.SetNumOfPlayers(static_cast<uint32_t>(std::max(details->players, 0)));
    server->gameInfo.SetMaxPlayers(static_cast<uint32_t>(std::max(details->maxPlayers, 0)));
    server->gameInfo.SetLevelName(std::string(details->map, strnlen(details->map, sizeof(details->map))));
    server->reachableBy = NETWORK_IT_STEAM;

    uint32_t const ip = details->ip;
    uint16_t const queryPort = details->queryPort;
    auto query = std::make_unique<RulesQuery>(*this, std::move(server));
    // The reference stays good after the move: only the pointer goes into m_pending, the query
    // itself stays where it is.
    RulesQuery& started = *query;
    m_pending.push_back(std::move(query));
    started.Start(ip, queryPort);
}

void SteamServerList::RefreshComplete(ServerListRequestHandle request, int)
{
    if (request != m_request)
        return;
    // Only the naming of servers is over. Rules may still be arriving, and m_pending keeps
    // IsServerListUpdating true until Update has passed them on. Setting m_request to 0 keeps a
    // later cancel from releasing it twice.
    m_updating = false;
    if (ISteamMatchmakingServers* servers = SteamMatchmakingServers())
        servers->ReleaseRequest(m_request);
    m_request = 0;
}

} // namespace GAME
