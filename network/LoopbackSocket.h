#pragma once

#include "network/NetworkAddress.h"
#include "network/Socket.h"

namespace GAME {

// The in-process link: what it sends is split straight into its own
// received packets, uncompressed and uncounted, so a loopback connection
// receives its own sends at its next update. Frame thread only.
class LoopbackSocket final : public Socket
{
public:
    LoopbackSocket() : Socket(TYPE_LOOPBACK) {}
    ~LoopbackSocket() override = default;

    int SendDatagram(uint8_t const* bytes, int length, int flags) override;
    bool Connect(NetworkAddress const&) override
    {
        Update();
        return true;
    }
    bool Bind(NetworkAddress const&) override { return true; }
    NetworkAddress& GetLocalAddress() override { return m_address; }
    NetworkAddress& GetRemoteAddress() override { return m_address; }
    NetPacket* Receive() override { return PopReceivedPacket(); }
    void Disconnect() override { DeleteReceivedPackets(); }

private:
    LoopbackNetworkAddress m_address;
};

} // namespace GAME
