#include "network/SteamConnection.h"

#include "network/SteamSocket.h"

namespace GAME {

SteamConnection::SteamConnection() : NetworkConnection(NETWORK_MODE_INTERNET, NETWORK_IT_STEAM)
{
    m_socket = std::make_unique<SteamSocket>();
}

} // namespace GAME
