#include "network/ClientConnectionManager.h"

#include "core/Log.h"
#include "network/NetworkEntityList.h"

namespace GAME {

ClientConnectionManager::ClientConnectionManager()
{
    m_entityList = std::make_unique<ClientEntityList>();
}

bool ClientConnectionManager::Shutdown()
{
    if (m_mode == NETWORK_MODE_NONE)
        return true;
    DisconnectFromServer();
    return ConnectionManager::Shutdown();
}

void ClientConnectionManager::DisconnectFromServer()
{
    m_networkEnabled = false;
}

void ClientConnectionManager::DumpHostTable()
{
    Log(LOG_NORMAL, "+-------------- Client Host Table -------------------------");
    Log(LOG_NORMAL, "| HostID\tAddress\t\t\t\t\tPing");
    Log(LOG_NORMAL, "+----------------------------------------------------------");
}

} // namespace GAME
