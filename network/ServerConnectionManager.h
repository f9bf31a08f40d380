#pragma once

#include "network/ConnectionManager.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace GAME {

class NetworkAddressResolver;

// The hosting side of a session: host 0 is its own player. Main thread.
class ServerConnectionManager : public ConnectionManager
{
public:
    ServerConnectionManager();
    ~ServerConnectionManager() override;
    bool Shutdown() override;
    void DisconnectFromServer() override;
    void DumpHostTable() override;

    // The resolver of a joining client over the infrastructure; null for one
    // this server cannot take joins over.
    std::unique_ptr<NetworkAddressResolver> CreateAddressResolver(NetworkInfrastructureType type, NetworkMode mode);
    // Binds the connection (to `bindAddress`, or from the next connection
    // port), points it at `peer` when given and enters it as a connecting
    // host with the tag. The host id, or -1 when it could not be bound or
    // the table is full; the connection is gone then.
    int CreateNewConnection(std::unique_ptr<NetworkConnection> connection, NetworkAddress const* bindAddress,
                            NetworkAddress const* peer, uint32_t clientTag);
    // The Key block this server acknowledged a client tag with. The first
    // stored for a tag stays: a repeated request must get the same key.
    void SetClientTagHasAuthKey(uint32_t clientTag, std::vector<uint8_t> const& key);
    bool GetClientTagHasAuthKey(uint32_t clientTag, std::vector<uint8_t>& key) const;

private:
    std::map<uint32_t, std::vector<uint8_t>> m_tagKeys;
};

} // namespace GAME
