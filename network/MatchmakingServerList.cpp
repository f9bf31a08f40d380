/*
 * Asks the matchmaking service for its server list and passes the answers to the browser as they
 * arrive. UpdateServerList sends one request under a new token with the gathered filters; Update
 * then takes at most one datagram per call, checks it against the token, and turns its pairs into
 * a server record. A reply without an entry ends the request, as does a timeout that restarts with
 * each accepted server.
 */
#include "network/MatchmakingServerList.h"

#include "core/Log.h"
#include "network/MatchmakingMessages.h"
#include "network/PublicAddressQuery.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace GAME {

namespace {

// As atoi reads a number, without its undefined overflow.
long ReadListNumber(std::string const& text)
{
    // Text without leading digits gives 0 and "12abc" gives 12. Where long is 64 bits wide,
    // 99999999999 is cut to 2147483647.
    return std::clamp<long>(std::strtol(text.c_str(), nullptr, 10), INT_MIN, INT_MAX);
}

} // namespace

MatchmakingServerList::MatchmakingServerList(NetworkServerBrowser& browser)
    : NetworkServerBrowserImpl(browser), m_receiveBuffer(kReceiveBufferSize),
      m_inflateBuffer(kMaxMatchmakingReplyInflated)
{
    OpenSocket();
}

MatchmakingServerList::~MatchmakingServerList() = default;

void MatchmakingServerList::OpenSocket()
{
    if (m_socket.Open(nullptr, kSocketReceiveBuffer))
        m_socket.Connect();
}

void MatchmakingServerList::ParseServerKey(ServerInfo& server, std::string const& key, std::string const& value)
{
    GameInfo& info = server.gameInfo;
    if (key == "xn")
        info.SetGameNameFromStr(value);
    else if (key == "xq")
        info.SetNumOfPlayers(static_cast<uint32_t>(ReadListNumber(value)));
    else if (key == "xr")
        info.SetMaxPlayers(static_cast<uint32_t>(ReadListNumber(value)));
    else if (key == "gameaddr") {
        // Splits "address:port", the form the advertiser writes. Without a colon the whole text is
        // the address and the port is 0.
        size_t const colon = value.find(':');
        std::string const address = value.substr(0, colon);
        long const port = colon == std::string::npos ? 0 : ReadListNumber(value.substr(colon + 1));
        // Assigning through the base class replaces only the address part of the record, so fields
        // already parsed from other pairs stay.
        static_cast<IPVNetworkAddress&>(server) =
            IPVNetworkAddress(NETWORK_ADDRESS_IPV4, address.c_str(), HostToNetwork16(static_cast<uint16_t>(port)));
    } else if (key == "xs")
        server.passwordProtected = value != "0";
    else if (key == "xm")
        info.SetLevelName(value);
    else
        NetworkServerBrowserImpl::ParseServerKey(server, key, value);
}

void MatchmakingServerList::AddFilter(std::string const& key, std::string const& value)
{
    // The space goes only between filters: xs=0 followed by df=2 gives "xs=0 df=2".
    if (!m_filterText.empty())
        m_filterText += ' ';
    m_filterText += key;
    m_filterText += '=';
    m_filterText += value;
}

bool MatchmakingServerList::UpdateServerList(ServerListType type)
{
    // A refused call returns before the filters are cleared, so they stay gathered for the next
    // request that is sent.
    if (type == SERVER_LIST_HISTORY || m_updating)
        return false;
    m_updating = true;
    m_timeoutLeft = kListTimeoutMs;
    m_requestToken = DrawMatchmakingToken(m_requestToken);
    std::vector<uint8_t> const request = WriteServerListRequest(m_requestToken, m_filterText);
    // One retry on a reopened socket. If that fails too, the request still counts as outstanding
    // until the timeout ends it.
    if (!m_socket.Send(request)) {
        OpenSocket();
        m_socket.Send(request);
    }
    m_filterText.clear();
    return true;
}

void MatchmakingServerList::Update(int elapsedMs)
{
    // The timeout is counted before receiving, so a reply picked up in the very update that
    // expires the request is discarded.
    if (m_updating) {
        m_timeoutLeft -= elapsedMs;
        if (m_timeoutLeft <= 0)
            m_updating = false;
    }
    size_t size = 0;
    MatchmakingSocket::ReceiveResult const result =
        m_socket.Receive(m_receiveBuffer.data(), m_receiveBuffer.size(), size);
    if (result == MatchmakingSocket::FAILED) {
        OpenSocket();
        return;
    }
    // The socket is read even with no request outstanding, which removes late datagrams from its
    // queue.
    if (result == MatchmakingSocket::NOTHING || !m_updating)
        return;
    ServerListReply reply;
    // A bad or outdated reply neither ends the request nor extends its timeout.
    if (!ReadServerListReply(m_receiveBuffer.data(), size, m_inflateBuffer,
                             GetPublicAddressEchoSettings().protocolMarker, reply) ||
        reply.token != m_requestToken) {
        Log(LOG_DEBUG, "Received bad packet from Quillmark matchmaking server.");
        return;
    }
    if (!reply.entryPresent) {
        m_updating = false;
        return;
    }
    auto server = std::make_unique<ServerInfo>();
    server->browsingMode = NETWORK_BROWSING_INTERNET;
    server->reachableBy = NETWORK_IT_UDP;
    // The record is filled completely before ownership passes to the browser.
    for (auto const& [key, value] : reply.pairs)
        ParseServerKey(*server, key, value);
    m_browser.AddServer(std::move(server), NETWORK_IT_UDP);
    ++m_received;
    m_timeoutLeft = kListTimeoutMs;
}

uint32_t MatchmakingServerList::QueryPublicAddress()
{
    PublicAddressEchoSettings const& settings = GetPublicAddressEchoSettings();
    IpEndpoint echo;
    if (!MatchmakingSocket::GetServiceEndpoint(settings.port, echo))
        return 0;
    uint32_t address;
    // A plain copy keeps the address in network order, unlike the advertiser, which stores its
    // result in host order.
    std::memcpy(&address, echo.address, 4);
    return QueryPublicIPAddress(m_socket.GetHandle(), address, echo.port);
}

} // namespace GAME
