#include "network/AddressResolver.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "network/ClientConnectionManager.h"
#include "network/ConnectHandshakePackets.h"
#include "network/NetworkConnection.h"
#include "network/NetworkKeyExchange.h"

namespace GAME {

NetworkAddressResolver::NetworkAddressResolver() = default;

NetworkAddressResolver::~NetworkAddressResolver() = default;

DirectClientAddressResolver::DirectClientAddressResolver(ClientConnectionManager& manager, std::wstring password)
    : m_manager(manager), m_clientTag(static_cast<uint32_t>(GetMachineTime())), m_password(std::move(password))
{}

void DirectClientAddressResolver::Start(NetworkAddress const& server, uint32_t)
{
    m_keyHolder = std::make_unique<NetworkKeyHolder>();
    if (!m_keyHolder->IsReady()) {
        // Without a key pair of its own the link's key could be guessed.
        Log(LOG_ERROR, gLogRelease, "Unable to generate a connection key, aborting.");
        Abort(std::string());
        return;
    }
    m_serverAddress = IPVNetworkAddress::FromNetworkAddress(server);
    m_requesting = true;
    m_keyExchangeStarted = true;
    m_resendTimer.Reset();
}

void DirectClientAddressResolver::Update()
{
    if (m_requesting && m_resendTimer.GetTotalElapsedTime() > kResendInterval) {
        SendConnectRequest();
        m_resendTimer.Reset();
    }
    if (m_started && !m_done && m_abortTimer.GetTotalElapsedTime() >= kAbortTime) {
        Abort(std::string());
        Log(LOG_ERROR, gLogRelease, "Timeout while attempting to connect to server, aborting.");
    }
}

void DirectClientAddressResolver::Abort(std::string const& reason)
{
    m_manager.ConnectionAttemptAborted(reason);
    m_done = true;
    m_requesting = false;
    m_manager.DisconnectFromServer();
}

void DirectClientAddressResolver::SendConnectRequest()
{
    if (m_done)
        return;
    if (!m_started) {
        m_abortTimer.Reset();
        m_started = true;
    }
    SessionDescription const self = m_manager.DescribeSession();
    ServerConnectRequestPacket request;
    request.ClientControlPort = m_manager.GetListeningPort();
    if (NetworkConnection* connection = m_manager.GetServerConnection())
        request.ClientAddress = IPVNetworkAddress::FromNetworkAddress(connection->GetLocalAddress());
    request.ClientTag = m_clientTag;
    request.Password = m_password;
    request.NetworkVersion = ServerConnectRequestPacket::kNetworkVersion;
    request.DatabaseChecksum = self.databaseChecksum;
    m_keyHolder->WriteKeyParams(request.KeyParams);
    m_keyHolder->WriteKey(request.Key);
    request.ModName = self.modName;
    request.MapName = self.mapName;
    request.MapChecksum = self.mapChecksum;
    request.PlayerLevel = self.playerLevel;
    request.PlayerHardcore = self.hardcore;
    m_manager.SendControlPackets(m_serverAddress, request);
    Log(LOG_NORMAL, gLogRelease, "Sending Server connect request (tag=%u) to %s.", m_clientTag,
        m_serverAddress.ToString().c_str());
}

void DirectClientAddressResolver::HandlePacket(NetPacket& packet)
{
    if (m_done || !m_keyExchangeStarted)
        return;
    if (auto* reject = dynamic_cast<ServerConnectRejectPacket*>(&packet)) {
        // Rejections of a first request carry tag 0, so the tag cannot tell
        // them apart: only the server being joined may end the attempt.
        if (!packet.GetHeader().Address.IsIPAddressEqual(m_serverAddress))
            return;
        Log(LOG_NORMAL, gLogRelease, "Connection Rejected.  Reason: %s", reject->Reason.c_str());
        Abort(reject->Reason);
        return;
    }
    auto* ack = dynamic_cast<ServerConnectAckPacket*>(&packet);
    NetworkConnection* connection = m_manager.GetServerConnection();
    if (ack == nullptr || ack->ClientTag != m_clientTag || connection == nullptr)
        return;
    std::vector<uint8_t> shared;
    if (!m_keyHolder->DeriveSharedKey(ack->Key, shared)) {
        Log(LOG_ERROR, gLogRelease, "Refused the key of the connect acknowledgement (tag=%u).", m_clientTag);
        return;
    }
    Log(LOG_NORMAL, gLogRelease, "Received Server Connect Ack Packet (tag=%u) from %s, connect to %s:%u", m_clientTag,
        packet.GetHeader().Address.ToString().c_str(), ack->ServerAddress.ToString().c_str(),
        static_cast<unsigned>(ack->ServerAddress.GetPort()));
    Log(LOG_NORMAL, gLogRelease, "Client is assigned hostID %d", static_cast<int>(ack->ClientHostID));
    m_manager.SetLocalHostID(static_cast<int>(ack->ClientHostID));
    connection->Connect(ack->ServerAddress);
    connection->SetKey(shared.data(), shared.size());
    // Only the agreed key signs from here on: the built-in one is known to
    // every engine.
    connection->CleanKeyList();
    Log(LOG_NORMAL, "Setting key:");
    m_manager.SetConnectedToServer(true);
    m_requesting = false;
    ConnectionVerifyPacket verify;
    verify.ClientTag = m_clientTag;
    m_manager.SendPacketToServer(verify);
    // Heartbeats from the verify on: their answers free what the server
    // stored for this link.
    connection->SetHeartbeatsEnabled(true);
    Log(LOG_WARNING, gLogRelease, "Sending ConnectionVerifyPacket to server.");
    m_done = true;
    m_manager.GlobalEnableNetwork();
}

void DirectClientAddressResolver::Complete()
{
    m_done = false;
    if (NetworkConnection* connection = m_manager.GetServerConnection()) {
        connection->SetHeartbeatsEnabled(true);
        connection->CleanKeyList();
    }
    Log(LOG_WARNING, "Connection complete, cleaning key list.");
}

} // namespace GAME
