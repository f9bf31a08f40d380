/*
 * Puts an in-process socket under the connection and marks it bound at once, with no address
 * involved.
 */
#include "network/LoopbackConnection.h"

#include "network/LoopbackSocket.h"

namespace GAME {

LoopbackConnection::LoopbackConnection() : NetworkConnection(NETWORK_MODE_INTERNET, NETWORK_IT_LOOPBACK)
{
    m_socket = std::make_unique<LoopbackSocket>();
    m_bound = true;
    m_heartbeatsEnabled = true;
    CleanKeyList();
}

} // namespace GAME
