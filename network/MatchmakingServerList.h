#pragma once

#include "network/MatchmakingSocket.h"
#include "network/ServerBrowser.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

// The internet list of the matchmaking service: one request to the
// service's list port, answered by one deflated datagram per listed server
// and an empty one at the end. Each listed server goes to the owning browser.
// Main thread (the browser's frame update drives it).
class MatchmakingServerList : public NetworkServerBrowserImpl
{
public:
    // An outstanding request counts as finished after this long without an
    // answer.
    static constexpr int kListTimeoutMs = 10000;
    static constexpr size_t kReceiveBufferSize = 65536;
    static constexpr int kSocketReceiveBuffer = 1024768;

    explicit MatchmakingServerList(NetworkServerBrowser& browser);
    ~MatchmakingServerList() override;

    // The service's own keys (game name, players, address...); the rest as
    // every list reads them.
    void ParseServerKey(ServerInfo& server, std::string const& key, std::string const& value) override;
    void Update(int elapsedMs) override;
    // Filters gather as "key=value" separated by spaces, for the next
    // request only.
    void AddFilter(std::string const& key, std::string const& value) override;
    // False for the history list and while a request is outstanding.
    bool UpdateServerList(ServerListType type) override;
    void ClearServerList() override { m_received = 0; }
    void CancelServerListUpdate() override { m_updating = false; }
    int GetServerCount() override { return m_received; }
    bool IsServerListUpdating() override { return m_updating; }
    // This machine's public IPv4 address (network byte order) as the
    // service's echo sees it, over this list's socket; 0 on failure. Blocks
    // for the echo's wait at most.
    uint32_t QueryPublicAddress();

    uint32_t GetRequestToken() const { return m_requestToken; }
    SocketHandle GetSocketHandle() const { return m_socket.GetHandle(); }

private:
    void OpenSocket();

    MatchmakingSocket m_socket;
    bool m_updating = false;
    uint32_t m_requestToken = 0;
    int m_timeoutLeft = 0;
    std::vector<uint8_t> m_receiveBuffer;
    // The records handed to the browser in this update: only counted, the
    // browser owns them.
    int m_received = 0;
    std::vector<uint8_t> m_inflateBuffer;
    std::string m_filterText;
};

} // namespace GAME
