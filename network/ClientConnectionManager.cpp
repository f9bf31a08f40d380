#include "network/ClientConnectionManager.h"

#include "core/EventManager.h"
#include "core/Log.h"
#include "network/AddressResolver.h"
#include "network/NetworkConnection.h"
#include "network/NetworkEvents.h"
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
    m_connectedToServer = false;
}

bool ClientConnectionManager::SendPacketToServer(NetPacket& packet)
{
    if (!m_connectedToServer || m_serverConnection == nullptr)
        return false;
    return m_serverConnection->Send(packet) != -1;
}

void ClientConnectionManager::ConnectionAttemptAborted(std::string const& reason)
{
    NetworkProblemEvent event;
    event.text = reason;
    event.flag = true;
    EventManager::Get()->Send(&event, NetworkProblemEvent::kKind);
}

std::unique_ptr<NetworkAddressResolver> ClientConnectionManager::CreateAddressResolver(NetworkInfrastructureType type,
                                                                                       NetworkMode,
                                                                                       std::wstring const& password)
{
    if (type == NETWORK_IT_UDP)
        return std::make_unique<DirectClientAddressResolver>(*this, password);
    return nullptr;
}

void ClientConnectionManager::DumpHostTable()
{
    Log(LOG_NORMAL, "+-------------- Client Host Table -------------------------");
    Log(LOG_NORMAL, "| HostID\tAddress\t\t\t\t\tPing");
    Log(LOG_NORMAL, "+----------------------------------------------------------");
}

} // namespace GAME
