/*
 * Ties a peer link to a SteamSocket and to the manager's ticket objects: Connect remembers the
 * peer's Steam id, and EndSteamAuthSession later ends that peer's validation by it.
 */
#include "network/SteamConnection.h"

#include "network/ConnectionManager.h"
#include "network/SteamAuth.h"
#include "network/SteamSocket.h"

namespace GAME {

SteamConnection::SteamConnection() : NetworkConnection(NETWORK_MODE_INTERNET, NETWORK_IT_STEAM)
{
    m_socket = std::make_unique<SteamSocket>();
}

bool SteamConnection::Connect(NetworkAddress const& address)
{
    // Kept past a disconnect, which forgets the socket's peer: the peer's
    // validation ends after the link.
    if (address.GetNetworkIT() == NETWORK_IT_STEAM)
        m_peerSteamId = static_cast<SteamNetworkAddress const&>(address).GetSteamId();
    return NetworkConnection::Connect(address);
}

void SteamConnection::CancelSteamTicket(ConnectionManager* manager)
{
    if (manager != nullptr && manager->GetSteamAuthRequester() != nullptr)
        manager->GetSteamAuthRequester()->Cancel();
}

void SteamConnection::EndSteamAuthSession(ConnectionManager* manager)
{
    // End ignores an id the provider has not listed, so a link whose peer was not validated here
    // can call this too.
    if (manager != nullptr && manager->GetSteamAuthProvider() != nullptr)
        manager->GetSteamAuthProvider()->End(GetPeerSteamId());
}

} // namespace GAME
