#pragma once

#include "network/NetworkAddress.h"
#include "network/Socket.h"
#include "platform/SteamAPI.h"

namespace GAME {

// A socket over Steam peer-to-peer packets: datagrams go, compressed, to the
// remote user's channel and are read from the local address's channel. It
// answers the client's session requests for its channel; both session
// callbacks run only inside the client's callback dispatch. Frame thread
// only.
class SteamSocket final : public Socket
{
public:
    SteamSocket();
    ~SteamSocket() override;

    int SendDatagram(uint8_t const* bytes, int length, int flags) override;
    // Sends out the queued bytes and aims at the user and channel; false for
    // a Steam id of 0 or an address that is not a Steam one.
    bool Connect(NetworkAddress const& address) override;
    // The channel to read from; false for an address that is not a Steam one.
    bool Bind(NetworkAddress const& address) override;
    // Both are the remote address.
    NetworkAddress& GetLocalAddress() override { return m_remoteAddress; }
    NetworkAddress& GetRemoteAddress() override { return m_remoteAddress; }
    // Reads every waiting packet of the channel, then hands out the oldest.
    NetPacket* Receive() override;
    void Disconnect() override;

    SteamNetworkAddress const& GetBoundAddress() const { return m_localAddress; }
    bool IsBound() const { return m_bound; }

private:
    // One client callback number, passed on to its socket.
    class SessionCallback final : public SteamCallbackBase
    {
    public:
        explicit SessionCallback(SteamSocket& socket) : m_socket(socket) {}
        void Run(int callbackId, void const* data) override;

    private:
        SteamSocket& m_socket;
    };

    void OnSessionRequest(SteamP2PSessionRequest const& request);
    void OnSessionConnectFail(SteamP2PSessionConnectFail const& failure);

    SteamNetworkAddress m_localAddress;
    SteamNetworkAddress m_remoteAddress;
    bool m_bound = false;
    SessionCallback m_requestCallback{*this};
    SessionCallback m_failureCallback{*this};
};

} // namespace GAME
