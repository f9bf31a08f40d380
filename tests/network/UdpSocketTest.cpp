/*
 * Exercises UdpSocket over real loopback traffic, with a fixture that holds two sockets connected
 * to each other. Sent packets wait in a queue, leave together as one compressed datagram when
 * Update runs or the next packet would overflow the MTU, and come out of Receive one at a time.
 * Byte counters taken before and after compression show when data really moved. Other tests feed a
 * socket raw datagrams it must drop, force bind and send failures to read back the logged and
 * stored errors, and check MTU limits and the interface listing.
 */
#include "network/UdpSocket.h"

#include "network/LinkPackets.h"
#include "platform/IpSockets.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/PortZeroSender.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/RecordingSocket.h"
#include "tests/support/TimeOut.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace GAME {
namespace {

using GAME::Test::MtuTestPacketBytes;

// Two UDP sockets on 127.0.0.1 with ports the system chose, each aimed at
// the other.
class UdpSocketTest : public ::testing::Test
{
protected:
    // Both sockets must be bound before either Connect, because each asked for port 0 and has no
    // usable address to aim at until Bind has read the chosen port back.
    UdpSocketTest()
    {
        m_engine.SetNetPacketCreator(&m_creator);
        sender = Open(kSenderMtu);
        receiver = Open(1400);
        sender->Connect(receiver->GetLocalAddress());
        receiver->Connect(sender->GetLocalAddress());
    }
    // The sockets go first, while the packet creator is still registered. Left to member
    // destruction they would outlive the registration, since members are destroyed only after this
    // body has run.
    ~UdpSocketTest() override
    {
        sender.reset();
        receiver.reset();
        m_engine.SetNetPacketCreator(nullptr);
    }

    // Uses EXPECT rather than ASSERT because a fatal gtest assertion returns void and cannot be
    // used in a function that returns a value.
    static std::unique_ptr<UdpSocket> Open(unsigned mtu)
    {
        auto socket = std::make_unique<UdpSocket>(1, mtu);
        EXPECT_TRUE(socket->Bind(IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "127.0.0.1", 0)));
        return socket;
    }

    // The receiver's packets once a datagram has arrived; the wait is for
    // the system, not a timing under test.
    std::vector<std::unique_ptr<NetPacket>> ReceiveAll(UdpSocket& socket)
    {
        EXPECT_EQ(WaitUntilReadable(socket.GetSocketHandle(), GAME::Test::kWaitLimitMicroseconds), 1);
        std::vector<std::unique_ptr<NetPacket>> packets;
        // Receive hands over ownership of each packet and returns null once nothing is left, so
        // every pointer goes straight into a unique_ptr.
        while (NetPacket* packet = socket.Receive())
            packets.emplace_back(packet);
        return packets;
    }

    // Small enough that a few test packets decide the batching: 40 + 40 + 40 = 120 fits in one
    // datagram, while 120 + 100 = 220 does not.
    static constexpr unsigned kSenderMtu = 200;
    GAME::Test::RecordingEngine m_engine;
    GAME::Test::AllFieldsPacketCreator m_creator;
    std::unique_ptr<UdpSocket> sender;
    std::unique_ptr<UdpSocket> receiver;
};

TEST_F(UdpSocketTest, BindingToPortZeroReadsTheChosenPortBack)
{
    auto const& local = static_cast<IPVNetworkAddress const&>(sender->GetLocalAddress());
    EXPECT_NE(local.GetPort(), 0);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test; the
    // port after the colon differs from run to run.
    EXPECT_EQ(local.ToString().rfind("127.0.0.1:", 0), 0u);
    EXPECT_EQ(sender->GetSocketType(), Socket::TYPE_UDP);
    EXPECT_EQ(sender->GetMTU(), kSenderMtu);
    // A lower bound, since the system may grant a larger buffer than it was asked for.
    EXPECT_GE(sender->GetReceiveBufferSize(), 131072);
    EXPECT_GE(sender->GetSendBufferSize(), 131072);
}

TEST_F(UdpSocketTest, QueuedPacketsLeaveAsOneDatagramAndArriveApart)
{
    std::vector<uint8_t> const packets[] = {MtuTestPacketBytes(40, 1), MtuTestPacketBytes(40, 2),
                                            MtuTestPacketBytes(40, 3)};
    for (auto const& packet : packets)
        ASSERT_EQ(sender->Send(packet.data(), 40, 0, true), 40);
    // With the last argument true, Send reports the full 40 bytes but only queues them; the
    // counter stays at 0 until Update sends the batch.
    EXPECT_EQ(sender->GetBytesSentUncompressed(), 0u);
    sender->Update();
    EXPECT_EQ(sender->GetBytesSentUncompressed(), 120u);
    EXPECT_GT(sender->GetBytesSentCompressed(), 0u);

    auto const received = ReceiveAll(*receiver);
    ASSERT_EQ(received.size(), 3u);
    for (size_t i = 0; i < received.size(); ++i) {
        auto const& test = static_cast<LinkMTUTestPacket const&>(*received[i]);
        ASSERT_EQ(test.GetPacketType(), PACKET_TYPE_LINK_MTU_TEST);
        // A 40-byte test packet carries 20 payload bytes, all set to its fill value, so packet i
        // must hold i + 1 throughout. This proves both the order and the boundaries between
        // packets.
        EXPECT_EQ(test.Payload, std::vector<uint8_t>(20, static_cast<uint8_t>(i + 1)));
        EXPECT_EQ(test.GetHeader().Address, static_cast<IPVNetworkAddress const&>(sender->GetLocalAddress()));
    }
    EXPECT_EQ(receiver->GetBytesRecvUncompressed(), 120u);
    EXPECT_EQ(receiver->GetBytesRecvCompressed(), sender->GetBytesSentCompressed());
}

TEST_F(UdpSocketTest, PacketsSummingOverTheMtuLeaveAsTwoDatagrams)
{
    std::vector<uint8_t> const first = MtuTestPacketBytes(120, 1), second = MtuTestPacketBytes(100, 2);
    ASSERT_EQ(sender->Send(first.data(), 120, 0, true), 120);
    ASSERT_EQ(sender->Send(second.data(), 100, 0, true), 100);
    // Queueing the second packet would make 220 bytes against an MTU of 200, so that Send first
    // pushes out the 120 already waiting. The remaining 100 leave with Update.
    EXPECT_EQ(sender->GetBytesSentUncompressed(), 120u) << "the first left alone when the second came";
    sender->Update();
    EXPECT_EQ(sender->GetBytesSentUncompressed(), 220u);

    auto const received = ReceiveAll(*receiver);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0]->GetHeader().PacketSize, 120);
    EXPECT_EQ(received[1]->GetHeader().PacketSize, 100);
}

TEST_F(UdpSocketTest, DatagramsThatDoNotDecompressAreDroppedAndTheNextStillArrives)
{
    // A bare socket bypasses UdpSocket's compression, so the test decides exactly which bytes
    // arrive. Its port is not the one the receiver is connected to, yet its datagrams are still
    // read.
    SocketHandle const raw = OpenUdpSocket(IP_FAMILY_V4);
    ASSERT_NE(raw, kInvalidSocket);
    IpEndpoint const to = static_cast<IPVNetworkAddress const&>(receiver->GetLocalAddress()).ToEndpoint();
    std::vector<uint8_t> const plain = MtuTestPacketBytes(40);
    ASSERT_EQ(SendDatagram(raw, to, plain.data(), plain.size()), 40) << "uncompressed bytes are not a datagram";
    std::vector<uint8_t> const good = GAME::Test::Compressed(MtuTestPacketBytes(60));
    ASSERT_EQ(SendDatagram(raw, to, good.data(), good.size()), static_cast<int>(good.size()));
    CloseSocket(raw);

    auto const received = ReceiveAll(*receiver);
    // The bad datagram was sent first, and ReceiveAll stops at the first null. Receive must
    // therefore go on to the next datagram after a drop instead of returning null for it.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]->GetHeader().PacketSize, 60);
    // The dropped datagram still adds its 40 bytes to both counters, but it is not recorded as a
    // socket error.
    EXPECT_EQ(receiver->GetBytesRecvCompressed(), 40u + good.size());
    EXPECT_EQ(receiver->GetBytesRecvUncompressed(), 40u + 60u);
    EXPECT_EQ(receiver->GetErrorCount(), 0);
}

// No answer reaches port 0: a datagram from it, sent over 127.0.0.1 as a
// spoofer sends it, is dropped as it arrives, counted, and costs a socket
// that answers anyone (none aimed at a peer) no error; the next datagram
// still arrives.
TEST_F(UdpSocketTest, ADatagramFromPortZeroIsDroppedAsItArrives)
{
    GAME::Test::PortZeroSender spoofer("127.0.0.1");
    if (!spoofer.IsReady())
        GTEST_SKIP() << "no raw socket to send from port 0 (needs root or CAP_NET_RAW)";
    std::unique_ptr<UdpSocket> const listener = Open(1400);
    auto const& local = static_cast<IPVNetworkAddress const&>(listener->GetLocalAddress());
    std::vector<uint8_t> const spoofed = GAME::Test::Compressed(MtuTestPacketBytes(40));
    constexpr int kSpoofed = 3;
    for (int i = 0; i < kSpoofed; ++i)
        ASSERT_TRUE(spoofer.Send(HostToNetwork16(local.GetPort()), spoofed));
    // Sent after them from a port of its own: once it is read, so were they.
    SocketHandle const raw = OpenUdpSocket(IP_FAMILY_V4);
    ASSERT_NE(raw, kInvalidSocket);
    std::vector<uint8_t> const genuine = GAME::Test::Compressed(MtuTestPacketBytes(60));
    ASSERT_EQ(SendDatagram(raw, local.ToEndpoint(), genuine.data(), genuine.size()), static_cast<int>(genuine.size()));
    CloseSocket(raw);

    std::vector<std::unique_ptr<NetPacket>> received;
    // Each poll drains the listener. Dropped datagrams count as received bytes too, so reaching
    // three spoofed sizes plus the genuine one means all four have been read and the checks below
    // are final.
    ASSERT_TRUE(GAME::Test::WaitUntil([&] {
        while (NetPacket* packet = listener->Receive())
            received.emplace_back(packet);
        return listener->GetBytesRecvCompressed() >= kSpoofed * spoofed.size() + genuine.size();
    }));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]->GetHeader().PacketSize, 60);
    EXPECT_NE(received[0]->GetHeader().Address.GetPort(), 0);
    EXPECT_EQ(listener->GetPortZeroDatagramCount(), static_cast<uint64_t>(kSpoofed));
    EXPECT_EQ(listener->GetErrorCount(), 0);
}

TEST_F(UdpSocketTest, FailuresAreLoggedWithTheSocketErrorAndKept)
{
    // Bound twice to one port.
    auto second = std::make_unique<UdpSocket>(1, 1400);
    EXPECT_FALSE(second->Bind(receiver->GetLocalAddress()));
    EXPECT_TRUE(m_engine.Logged("Socket Bind Error (" + receiver->GetLocalAddress().ToString() + ") : WSAEADDRINUSE"));

    // Aimed nowhere a datagram can go.
    EXPECT_FALSE(second->Connect(LoopbackNetworkAddress()));
    std::vector<uint8_t> const packet = MtuTestPacketBytes(40);
    EXPECT_EQ(second->Send(packet.data(), 40, 0, false), -1);
    EXPECT_EQ(second->Send(packet.data(), 40, 0, false), -1);
    EXPECT_TRUE(m_engine.Logged("UDP Send Error: WSAEAFNOSUPPORT"));
    // The same failure is stored twice, once per Send, as the number behind the logged
    // WSAEAFNOSUPPORT. The earlier failed Bind and Connect add nothing to this list.
    EXPECT_EQ(second->GetErrors(), (std::vector<int>{10047, 10047}));
    EXPECT_EQ(second->GetErrorCount(), 2);
    second->ClearErrors();
    EXPECT_EQ(second->GetErrorCount(), 0);
    EXPECT_TRUE(second->GetErrors().empty());

    // Closed, it can be bound no more.
    second->Disconnect();
    // Disconnect gives up the handle for good: a later Bind logs and fails instead of opening a
    // new one, and Receive returns null.
    EXPECT_EQ(second->GetSocketHandle(), kInvalidSocket);
    EXPECT_FALSE(second->Bind(IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "127.0.0.1", 0)));
    EXPECT_TRUE(m_engine.Logged("Attempt to bind uninitialized socket.  Initialization failed, aborting."));
    EXPECT_EQ(second->Receive(), nullptr);
}

TEST_F(UdpSocketTest, AnMtuTooSmallToFragmentKeepsTheOption)
{
    // An MTU of 28 is not taken over and the socket reports 1400. The other end is accepted
    // unchanged: 65507 is the largest IPv4 UDP payload, 65535 less 20 bytes of IP header and 8 of
    // UDP header.
    auto tiny = std::make_unique<UdpSocket>(1, 28);
    EXPECT_EQ(tiny->GetMTU(), 1400u);
    EXPECT_EQ(std::make_unique<UdpSocket>(1, 65507)->GetMTU(), 65507u);
}

TEST_F(UdpSocketTest, InterfaceListIncludesLoopback)
{
    // The text passed in is put in front of the logged lines, which is why the expected strings
    // begin with it.
    sender->DumpInterfaceInfo("> ");
    EXPECT_TRUE(m_engine.Logged("> WSAIoctl returned "));
    EXPECT_TRUE(m_engine.Logged(">     Address: 127.0.0.1"));
    EXPECT_TRUE(m_engine.Logged(">     Netmask: 255.0.0.0"));
}

} // namespace
} // namespace GAME
