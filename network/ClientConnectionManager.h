#pragma once

#include "network/ConnectionManager.h"

#include <memory>
#include <string>

namespace GAME {

class NetworkAddressResolver;

// The joining side of a session: one connection, to the server. Main thread.
class ClientConnectionManager : public ConnectionManager
{
public:
    ClientConnectionManager();
    bool Shutdown() override;
    void DisconnectFromServer() override;
    void DumpHostTable() override;
    // Over the server connection once the handshake has connected it.
    bool SendPacketToServer(NetPacket& packet) override;
    // Tells the host game that the connect attempt ended, with the server's
    // reason (empty on a time-out).
    virtual void ConnectionAttemptAborted(std::string const& reason);
    // The resolver of a connect attempt over the infrastructure; null for one
    // this engine cannot join over.
    std::unique_ptr<NetworkAddressResolver> CreateAddressResolver(NetworkInfrastructureType type, NetworkMode mode,
                                                                  std::wstring const& password);
};

} // namespace GAME
