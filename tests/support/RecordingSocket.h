#pragma once

#include "network/NetworkAddress.h"
#include "network/Socket.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace GAME {
class NetPacket;
}

namespace GAME::Test {

// A socket that keeps the datagrams it would send and lets a test or a fuzz
// target feed datagrams to the split and the decompression directly.
class RecordingSocket final : public Socket
{
public:
    explicit RecordingSocket(Type type = TYPE_UDP) : Socket(type) {}

    int SendDatagram(uint8_t const* bytes, int length, int) override
    {
        datagrams.emplace_back(bytes, bytes + length);
        return length;
    }
    bool Connect(NetworkAddress const&) override { return true; }
    bool Bind(NetworkAddress const&) override { return true; }
    NetworkAddress& GetLocalAddress() override { return m_address; }
    NetworkAddress& GetRemoteAddress() override
    {
        return m_hasPeer ? static_cast<NetworkAddress&>(m_peer) : static_cast<NetworkAddress&>(m_address);
    }
    // An IP peer the socket's connection takes as its remote address when it
    // connects, so that packets from other addresses are strangers'.
    void SetPeer(IPVNetworkAddress const& peer)
    {
        m_peer = peer;
        m_hasPeer = true;
    }
    NetPacket* Receive() override { return PopReceivedPacket(); }
    void Disconnect() override { DeleteReceivedPackets(); }

    // The split of a raw datagram from `source`.
    void Split(std::vector<uint8_t> const& datagram, IPVNetworkAddress const& source, bool reportTrailingBytes)
    {
        SplitDatagram(datagram.data(), static_cast<unsigned>(datagram.size()), &source, reportTrailingBytes);
    }
    // A compressed datagram as a UDP socket takes it: false when it does not
    // decompress (and is dropped).
    bool SplitCompressed(std::vector<uint8_t> const& datagram, IPVNetworkAddress const& source);
    // Every packet received so far, oldest first.
    std::vector<std::unique_ptr<NetPacket>> TakeAll();
    using Socket::SetMTU;

    std::vector<std::vector<uint8_t>> datagrams;

private:
    LoopbackNetworkAddress m_address;
    IPVNetworkAddress m_peer;
    bool m_hasPeer = false;
};

// The bytes a packet serialises to.
std::vector<uint8_t> SerializedPacket(NetPacket& packet);
// An MTU test packet of exactly `size` bytes (at least 20), its payload all
// `fill`, serialised.
std::vector<uint8_t> MtuTestPacketBytes(unsigned size, uint8_t fill = 0xA5);
// Packets' bytes back to back, as one datagram.
std::vector<uint8_t> Concatenated(std::vector<std::vector<uint8_t>> const& packets);
// zlib's default compression of the bytes.
std::vector<uint8_t> Compressed(std::vector<uint8_t> const& bytes);

} // namespace GAME::Test
