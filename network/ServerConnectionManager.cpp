#include "network/ServerConnectionManager.h"

#include "core/Log.h"
#include "network/NetworkEntityList.h"

namespace GAME {

ServerConnectionManager::ServerConnectionManager()
{
    m_entityList = std::make_unique<ServerEntityList>();
}

bool ServerConnectionManager::Shutdown()
{
    bool const result = m_mode == NETWORK_MODE_NONE || ConnectionManager::Shutdown();
    // A server opened for loading is closed again even when it never ran.
    DisconnectFromServer();
    return result;
}

void ServerConnectionManager::DisconnectFromServer()
{
    m_networkEnabled = false;
}

void ServerConnectionManager::DumpHostTable()
{
    Log(LOG_NORMAL, "+-------------- Server Host Table -------------------------");
    Log(LOG_NORMAL, "| HostID\tAddress\t\t\t\t\tPing");
    Log(LOG_NORMAL, "+----------------------------------------------------------");
}

} // namespace GAME
