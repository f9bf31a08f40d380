#pragma once

#include "network/NetworkConnection.h"
#include "platform/SteamAPI.h"

namespace GAME {

// The link to a peer over Steam peer-to-peer packets (a SteamSocket). Frame
// thread only.
class SteamConnection final : public NetworkConnection
{
public:
    SteamConnection();
    ~SteamConnection() override = default;

    NetworkAddress& GetDefaultAddress() override { return m_address; }

    // Gives this user's ticket back / ends the peer's validation on the
    // manager's server, as the link goes.
    void CancelSteamTicket(ConnectionManager* manager) override;
    void EndSteamAuthSession(ConnectionManager* manager) override;

    bool Connect(NetworkAddress const& address) override;

    // The peer the link was last pointed at.
    SteamId GetPeerSteamId() const { return m_peerSteamId; }
    void SetPeerSteamId(SteamId peer) { m_peerSteamId = peer; }

private:
    SteamNetworkAddress m_address;
    // The peer whose authentication session ends with the link when there
    // is no socket to ask.
    SteamId m_peerSteamId = 0;
};

} // namespace GAME
