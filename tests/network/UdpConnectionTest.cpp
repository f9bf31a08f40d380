#include "network/UdpConnection.h"

#include "core/Clock.h"
#include "core/TestClock.h"
#include "platform/IpSockets.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace GAME {
namespace {

IPVNetworkAddress Localhost(uint16_t port)
{
    return IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(port));
}

uint16_t PortOf(NetworkAddress const& address)
{
    return HostToNetwork16(static_cast<IPVNetworkAddress const&>(address).GetPort());
}

class UdpConnectionTest : public ::testing::Test
{
protected:
    UdpConnectionTest() { m_engine.SetNetPacketCreator(&m_creator); }
    ~UdpConnectionTest() override { m_engine.SetNetPacketCreator(nullptr); }

    GAME::Test::RecordingEngine m_engine;
    GAME::Test::AllFieldsPacketCreator m_creator;
};

// Two connections on 127.0.0.1, each aimed at the other, heartbeats on.
struct LinkedPair
{
    LinkedPair()
    {
        for (UdpConnection* connection : {&a, &b}) {
            EXPECT_TRUE(connection->Bind(Localhost(0)));
            connection->SetHeartbeatsEnabled(true);
        }
        EXPECT_TRUE(a.Connect(b.GetLocalAddress()));
        EXPECT_TRUE(b.Connect(a.GetLocalAddress()));
    }

    UdpConnection a{NETWORK_MODE_LAN};
    UdpConnection b{NETWORK_MODE_LAN};
};

TEST_F(UdpConnectionTest, FiveHundredPacketsArriveOnceAndInOrderThroughALossyLink)
{
    TestClock clock;
    LinkedPair link;
    GAME::Test::MakeLossy(link.a, 4711, {15, 10, 15});
    GAME::Test::MakeLossy(link.b, 815, {15, 10, 15});
    link.a.SetLinkLogging(false);
    link.b.SetLinkLogging(false);

    constexpr uint32_t kPackets = 500;
    constexpr uint32_t kPerFrame = 20;
    std::vector<uint32_t> received;
    uint32_t sent = 0;
    // Bounded in frames: each frame is 100 ms of test time, and every loss
    // is made good within a few re-request periods.
    for (int frame = 0; frame < 5000 && received.size() < kPackets; ++frame) {
        for (uint32_t i = 0; i < kPerFrame && sent < kPackets; ++i, ++sent) {
            std::unique_ptr<NetPacket> packet = GAME::Test::TaggedPacket(sent, 40 + sent % 300);
            ASSERT_GT(link.a.Send(*packet), 0);
        }
        clock.AdvanceMilliseconds(100);
        UpdateTime();
        link.a.Update();
        link.b.Update();
        while (std::unique_ptr<NetPacket> packet = link.b.GetNextPacket())
            received.push_back(GAME::Test::TagOf(*packet));
    }
    ASSERT_EQ(received.size(), kPackets);
    for (uint32_t i = 0; i < kPackets; ++i)
        ASSERT_EQ(received[i], i);
    auto const& lossy = *static_cast<GAME::Test::LossySocket*>(link.a.GetSocket());
    EXPECT_GT(lossy.GetDropped(), 0);
    EXPECT_GT(lossy.GetDuplicated(), 0);
    EXPECT_GT(lossy.GetReordered(), 0);
    EXPECT_GT(link.a.GetResentPacketCount(), 0u);
    EXPECT_FALSE(link.a.IsLinkLost());
}

// A UDP connection that notes every port it tries to bind.
class PortRecordingConnection final : public UdpConnection
{
public:
    PortRecordingConnection() : UdpConnection(NETWORK_MODE_LAN) {}
    bool Bind(NetworkAddress const& address) override
    {
        tried.push_back(PortOf(address));
        return UdpConnection::Bind(address);
    }
    std::vector<uint16_t> tried;
};

// Sockets holding ports on 127.0.0.1 for the length of a test.
class PortHolder
{
public:
    explicit PortHolder(std::vector<uint16_t> const& ports)
    {
        for (uint16_t port : ports) {
            SocketHandle const handle = OpenUdpSocket(IP_FAMILY_V4);
            EXPECT_NE(handle, kInvalidSocket);
            // Another program holding the port serves as well.
            BindSocket(handle, Localhost(port).ToEndpoint());
            m_handles.push_back(handle);
        }
    }
    ~PortHolder()
    {
        for (SocketHandle handle : m_handles)
            CloseSocket(handle);
    }
    PortHolder(PortHolder const&) = delete;
    PortHolder& operator=(PortHolder const&) = delete;

private:
    std::vector<SocketHandle> m_handles;
};

std::vector<uint16_t> PortRange(uint16_t first, uint16_t last)
{
    std::vector<uint16_t> ports;
    for (unsigned port = first; port <= last; ++port)
        ports.push_back(static_cast<uint16_t>(port));
    return ports;
}

struct PortSearchCase
{
    char const* name;
    uint16_t start;
    std::vector<uint16_t> held;
    std::vector<uint16_t> tried;
    // 0: a port the system chose.
    uint16_t bound;
};

class UdpConnectionPortSearchTest : public UdpConnectionTest, public ::testing::WithParamInterface<PortSearchCase>
{};

TEST_P(UdpConnectionPortSearchTest, TriesTwentyConnectionPortsWrappingThenLetsTheSystemChoose)
{
    PortSearchCase const& search = GetParam();
    PortHolder holder(search.held);
    PortRecordingConnection connection;
    int const port = connection.BindPortRange(Localhost(0), false, search.start, 1, 2);
    EXPECT_EQ(connection.tried, search.tried);
    ASSERT_GT(port, 0);
    EXPECT_EQ(port, PortOf(connection.GetLocalAddress()));
    if (search.bound != 0) {
        EXPECT_EQ(port, search.bound);
    } else {
        EXPECT_TRUE(port < UdpConnection::kLowestConnectionPort || port > UdpConnection::kHighestConnectionPort);
        EXPECT_TRUE(m_engine.Logged("NetworkConnection socket bind error."));
    }
    EXPECT_TRUE(connection.IsBound());
}

std::vector<uint16_t> AllTriesFrom42870()
{
    std::vector<uint16_t> tries = {42870, 42871, 42872};
    for (uint16_t port : PortRange(42852, 42868))
        tries.push_back(port);
    tries.push_back(0);
    return tries;
}

INSTANTIATE_TEST_SUITE_P(
    Ports, UdpConnectionPortSearchTest,
    ::testing::Values(PortSearchCase{"FreeStart", 42852, {}, {42852}, 42852},
                      PortSearchCase{
                          "WrapsPastTheTop", 42870, {42870, 42871, 42872}, {42870, 42871, 42872, 42852}, 42852},
                      PortSearchCase{"AllHeld", 42870, PortRange(42852, 42872), AllTriesFrom42870(), 0}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(UdpConnectionTest, AnInvalidModeIsLoggedAndStillGetsAUdpSocket)
{
    UdpConnection connection(NETWORK_MODE_NONE);
    EXPECT_TRUE(m_engine.Logged(
        "NetworkConnection: Attempt to create a connection with invalid network mode.  Defaulting to UDP connection."));
    ASSERT_NE(connection.GetSocket(), nullptr);
    EXPECT_EQ(connection.GetSocket()->GetSocketType(), Socket::TYPE_UDP);
    EXPECT_EQ(connection.GetMTU(), 1400u);
}

TEST_F(UdpConnectionTest, TheRemoteAddressIsTheConnectedPeer)
{
    LinkedPair link;
    EXPECT_EQ(link.a.GetRemoteAddress().ToString(), link.b.GetLocalAddress().ToString());
    link.a.Disconnect();
    EXPECT_FALSE(link.a.IsConnected());
    std::unique_ptr<NetPacket> packet = GAME::Test::TaggedPacket(1);
    EXPECT_EQ(link.a.Send(*packet), 0);
}

} // namespace
} // namespace GAME
