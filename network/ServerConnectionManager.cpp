#include "network/ServerConnectionManager.h"

#include "core/Log.h"
#include "network/AddressResolver.h"
#include "network/NetworkConnection.h"
#include "network/NetworkEntityList.h"
#include "network/Socket.h"

namespace GAME {

ServerConnectionManager::ServerConnectionManager()
{
    m_entityList = std::make_unique<ServerEntityList>();
}

ServerConnectionManager::~ServerConnectionManager() = default;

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

std::unique_ptr<NetworkAddressResolver> ServerConnectionManager::CreateAddressResolver(NetworkInfrastructureType type,
                                                                                       NetworkMode)
{
    if (type == NETWORK_IT_UDP)
        return std::make_unique<DirectServerAddressResolver>(*this);
    return nullptr;
}

int ServerConnectionManager::CreateNewConnection(std::unique_ptr<NetworkConnection> connection,
                                                 NetworkAddress const* bindAddress, NetworkAddress const* peer,
                                                 uint32_t clientTag)
{
    if (connection == nullptr)
        return -1;
    if (bindAddress != nullptr) {
        if (!connection->Bind(*bindAddress))
            return -1;
    } else {
        int const port = connection->BindPortRange(m_localAddress, false, m_nextConnectionPort, kFirstConnectionPort,
                                                   kLastConnectionPort);
        m_nextConnectionPort = port == -1 ? kFirstConnectionPort : GetNextEphemeralPort(port);
        if (port == -1)
            return -1;
    }
    if (peer != nullptr)
        connection->Connect(*peer);
    if (Socket* socket = connection->GetSocket())
        socket->SetNetworkLogging(m_networkLogging);
    connection->SetStatisticsGathering(m_statisticsGathering);
    int const hostId = m_hostTable.AddHost(connection.get(), true, clientTag);
    if (hostId == -1)
        return -1;
    connection.release();
    m_hostTable.FindHost(hostId)->linkState = HostTable::LINK_CONNECTING;
    return hostId;
}

void ServerConnectionManager::SetClientTagHasAuthKey(uint32_t clientTag, std::vector<uint8_t> const& key)
{
    m_tagKeys.emplace(clientTag, key);
}

bool ServerConnectionManager::GetClientTagHasAuthKey(uint32_t clientTag, std::vector<uint8_t>& key) const
{
    auto const found = m_tagKeys.find(clientTag);
    if (found == m_tagKeys.end())
        return false;
    key = found->second;
    return true;
}

} // namespace GAME
