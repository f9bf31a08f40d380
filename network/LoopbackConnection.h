#pragma once

#include "network/NetworkConnection.h"

namespace GAME {

// A listen server's link to its own local player: what it sends it receives
// itself at its next update, both directions in one object. Bound, with
// heartbeats on and the pre-handshake key as its only key, from
// construction. Frame thread only.
class LoopbackConnection final : public NetworkConnection
{
public:
    LoopbackConnection();
    ~LoopbackConnection() override = default;

    NetworkAddress& GetDefaultAddress() override { return m_address; }

private:
    LoopbackNetworkAddress m_address;
};

} // namespace GAME
