#pragma once

#include "network/ServerBrowser.h"
#include "platform/SteamAPI.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace GAME {

// The internet list of Steam's server browser: Steam names this game's
// servers, each server's rules are then asked for, and a server goes to the
// owning browser once its rules arrived or the query failed. Main thread
// (Steam answers inside its callback dispatch).
class SteamServerList : public NetworkServerBrowserImpl, private ISteamMatchmakingServerListResponse
{
public:
    explicit SteamServerList(NetworkServerBrowser& browser);
    ~SteamServerList() override;

    void Update(int elapsedMs) override;
    // Tags every given pair must match, for the next request only.
    void AddFilter(std::string const& key, std::string const& value) override;
    bool UpdateServerList(ServerListType type) override;
    void ClearServerList() override;
    void CancelServerListUpdate() override;
    int GetServerCount() override;
    bool IsServerListUpdating() override { return m_updating || !m_pending.empty(); }

private:
    class RulesQuery;

    void ServerResponded(ServerListRequestHandle request, int server) override;
    void ServerFailedToRespond(ServerListRequestHandle, int) override {}
    void RefreshComplete(ServerListRequestHandle request, int response) override;

    bool m_updating = false;
    uint32_t m_appId = 0;
    std::vector<std::unique_ptr<RulesQuery>> m_finished;
    std::vector<std::unique_ptr<RulesQuery>> m_pending;
    ServerListRequestHandle m_request = 0;
    MatchMakingKeyValuePair m_defaultFilter;
    std::vector<MatchMakingKeyValuePair> m_filters;
};

} // namespace GAME
